#include "app/game_folder_lock.h"

#include "base/winpath.h"

namespace tov {

std::string gameFolderLockPath(const std::string& folder) {
    return winpath::join(folder, kGameFolderLockFileName);
}

GameFolderLock lockGameFolder(const std::string& folder) {
    Result<std::optional<FolderLockFile>> lock = FolderLockFile::tryTake(gameFolderLockPath(folder));
    if (!lock) return {};
    if (!*lock) return {FolderLockState::busy, std::nullopt};
    return {FolderLockState::taken, std::move(*lock)};
}

}  // namespace tov
