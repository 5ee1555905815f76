#include "app/game_folder_lock.h"

#include "base/winpath.h"

namespace tov {

std::string gameFolderLockPath(const std::string& folder) {
    return winpath::join(folder, kGameFolderLockFileName);
}

GameFolderLock lockGameFolder(const std::string& folder) {
    Result<std::optional<LockFile>> lock = LockFile::tryTake(gameFolderLockPath(folder), LockFile::Afterwards::removed);
    if (!lock) return {FolderLockState::unavailable, std::nullopt, lock.error()};
    if (!*lock) return {FolderLockState::busy, std::nullopt, {}};
    return {FolderLockState::taken, std::move(*lock), {}};
}

}  // namespace tov
