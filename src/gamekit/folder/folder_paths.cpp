/*
 * Maps index paths and the update's own folder names onto a game folder. The staged, cache and
 * record names start with the prefix that checkFolderPath refuses as a first element, so no index
 * path can reach them.
 */
#include "gamekit/folder/folder_paths.h"

#include "gamekit/platform/kit_file.h"

namespace tov::gamekit {

std::string pathUnder(const std::string& folder, std::string_view relative) {
    std::string local(relative);
#ifdef _WIN32
    // Index paths use '/'; on Windows they become '\' before joining.
    for (char& c : local) c = c == '/' ? '\\' : c;
#endif
    return joinPath(folder, local);
}

std::string stagedFolderOf(const std::string& gameFolder, std::string_view version) {
    return joinPath(gameFolder, std::string(kStagedFolderPrefix) + std::string(version));
}

std::string chunkCacheOf(const std::string& gameFolder, std::string_view version) {
    return joinPath(gameFolder, ".tovellark-chunks-" + std::string(version));
}

std::string fileRecordOf(const std::string& gameFolder) { return joinPath(gameFolder, ".tovellark-file-record.json"); }

std::filesystem::path fsPath(const std::string& utf8) {
    // Built from a u8string so the bytes are taken as UTF-8 and not in the system's narrow
    // encoding.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace tov::gamekit
