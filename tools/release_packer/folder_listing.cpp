/*
 * Walks a game folder into the sorted list of its release paths, turning file-system failures into
 * errors of the file-system kind. It converts between UTF-8 strings and std::filesystem::path
 * through char8_t strings, so the bytes are read as UTF-8 rather than in a local code page.
 */
#include "release_packer/folder_listing.h"

#include <algorithm>
#include <system_error>

#include "base/release_path_rules.h"

namespace tov::packer {
namespace {

Error fileSystemError(const std::string& operation, const std::error_code& code) {
    return Error(operation + ": " + code.message()).withKind(ErrorKind::fileSystem);
}

}  // namespace

std::filesystem::path nativePath(const std::string& utf8) { return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())); }

std::string utf8Path(const std::filesystem::path& path) {
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

Error createFolders(const std::string& folder) {
    std::error_code code;
    std::filesystem::create_directories(nativePath(folder), code);
    if (code) return fileSystemError("create folder " + folder, code);
    return {};
}

Result<std::vector<std::string>> listReleaseFiles(const std::string& folder, const FolderExclusions& exclusions) {
    std::error_code code;
    const std::filesystem::path root = nativePath(folder);
    // Built with an error code, so a folder that cannot be opened returns an error instead of
    // throwing.
    std::filesystem::recursive_directory_iterator walk(root, code), end;
    if (code) return fileSystemError("list " + folder, code);
    std::vector<std::string> paths;
    for (; walk != end; walk.increment(code)) {
        if (code) return fileSystemError("list " + folder, code);
        const std::filesystem::directory_entry& entry = *walk;
        // The relative path in generic form, with '/' separators, is what both the exclusions and
        // the path rules read.
        const std::string relative = utf8Path(entry.path().lexically_relative(root));
        if (exclusions.excludes(relative)) {
            // An excluded folder is not entered, so nothing below it is listed or checked.
            if (entry.is_directory(code) && !entry.is_symlink(code)) walk.disable_recursion_pending();
            continue;
        }
        // symlink_status does not follow a link, so a link to a file is refused below rather than
        // listed as that file.
        const std::filesystem::file_status status = entry.symlink_status(code);
        if (code) return fileSystemError("read the kind of " + utf8Path(entry.path()), code);
        if (std::filesystem::is_directory(status)) continue;
        if (!std::filesystem::is_regular_file(status)) {
            return Error(utf8Path(entry.path()) + " is not a regular file (a link or a device); a release holds files only");
        }
        if (Error e = checkReleasePath(relative)) return e;
        paths.push_back(relative);
    }
    // An error set by the increment that ended the loop is reported here rather than dropped.
    if (code) return fileSystemError("list " + folder, code);
    // Sorting before the set check gives the index's order, whatever order the walk returned.
    std::sort(paths.begin(), paths.end());
    std::vector<std::string_view> views(paths.begin(), paths.end());
    if (Error e = checkReleasePathSet(views)) return e;
    return paths;
}

}  // namespace tov::packer
