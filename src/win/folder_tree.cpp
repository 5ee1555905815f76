/*
 * Makes missing folders by recursing upward only while a parent is missing, lists files by walking
 * subfolders through listFolder, and removes empty folders by climbing until a removal fails.
 */
#include "win/folder_tree.h"

#include <windows.h>

#include <utility>

#include "base/winpath.h"
#include "win/folder_listing.h"
#include "win/system_error.h"
#include "win/utf16.h"

namespace tov {

Error createFolders(const std::string& folder) {
    const std::optional<std::wstring> wide = toFileSystemPath(folder);
    if (!wide) return systemError("create folder " + folder, ERROR_INVALID_NAME);
    if (CreateDirectoryW(wide->c_str(), nullptr)) return {};
    DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS) return {};
    // Only a missing parent is worth going up for; any other failure is final.
    if (code != ERROR_PATH_NOT_FOUND) return systemError("create folder " + folder, code);
    const std::string parent = winpath::folderPart(folder);
    // A parent equal to the cleaned folder itself leaves nothing higher to make, and recursing
    // would never end.
    if (parent == winpath::clean(folder)) return systemError("create folder " + folder, code);
    if (Error e = createFolders(parent)) return e;
    // Tried again now that the parents exist; another process making it meanwhile counts as made.
    if (CreateDirectoryW(wide->c_str(), nullptr)) return {};
    code = GetLastError();
    return code == ERROR_ALREADY_EXISTS ? Error() : systemError("create folder " + folder, code);
}

Result<std::vector<std::string>> listFilesBelow(const std::string& folder) {
    std::vector<std::string> files;
    // Relative paths of folders still to list; an explicit stack, as a tree may be deep.
    std::vector<std::string> pending{std::string()};
    while (!pending.empty()) {
        const std::string relative = std::move(pending.back());
        pending.pop_back();
        Result<std::vector<FolderEntry>> entries = listFolder(winpath::join(folder, relative), "*");
        if (!entries) return entries.error();
        for (FolderEntry& entry : *entries) {
            // Top-level names get no prefix: folder 'a/b' with entry 'c' gives 'a/b/c'.
            std::string path = relative.empty() ? std::move(entry.name) : relative + "/" + entry.name;
            (entry.isDirectory ? pending : files).push_back(std::move(path));
        }
    }
    return files;
}

void removeEmptyFoldersAbove(const std::string& root, const std::string& path) {
    const std::string top = winpath::clean(root);
    // Climbs while the folder is longer than the cleaned root, so the root itself is never
    // removed.
    for (std::string folder = winpath::folderPart(path); folder.size() > top.size();
         folder = winpath::folderPart(folder)) {
        const std::optional<std::wstring> wide = toFileSystemPath(folder);
        if (!wide || !RemoveDirectoryW(wide->c_str())) return;
    }
}

}  // namespace tov
