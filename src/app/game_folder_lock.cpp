/*
 * Takes a game folder's lock file without waiting and sorts the outcome into taken, busy or
 * unavailable.
 */
#include "app/game_folder_lock.h"

#include "base/winpath.h"

namespace tov {

std::string gameFolderLockPath(const std::string& folder) {
    return winpath::join(folder, kGameFolderLockFileName);
}

GameFolderLock lockGameFolder(const std::string& folder, Error* unavailableBecause) {
    Result<LockFile> lock = LockFile::take(gameFolderLockPath(folder), LockFile::Afterwards::removed);
    if (lock) return {FolderLockState::taken, std::move(*lock)};
    if (heldByAnother(lock.error())) return {FolderLockState::busy, std::nullopt};
    if (unavailableBecause) *unavailableBecause = lock.error();
    // The default result is unavailable, with no lock held.
    return {};
}

}  // namespace tov
