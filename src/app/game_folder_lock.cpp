#include "app/game_folder_lock.h"

#include "base/game_folder_lock_name.h"

namespace tov {

GameFolderLock lockGameFolder(const std::string& folder) {
    Result<std::optional<NamedLock>> lock = NamedLock::tryTake(gameFolderLockName(folder));
    if (!lock) return {};
    if (!*lock) return {FolderLockState::busy, std::nullopt};
    return {FolderLockState::taken, std::move(*lock)};
}

}  // namespace tov
