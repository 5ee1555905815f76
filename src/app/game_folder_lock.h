#pragma once
// One install or rollback at a time per game folder. Two launchers that swap the same executables
// at once destroy each other's backup copies (a double click on "Update" is enough), so install
// and rollback hold the game folder's lock for their whole run, and a second one that finds it
// taken ends at once without touching a file. Recovery of interrupted installs runs under it too.
// The lock is a file in the game folder itself (see LockFile): a process that cannot write the
// game's files cannot hold it, and any spelling of the folder meets the same lock. Neither an
// install nor a recovery ever runs without it.

#include <optional>
#include <string>
#include <string_view>

#include "base/release_names.h"
#include "base/error.h"
#include "win/lock_file.h"

namespace tov {

// The reason a rollback gives after its dialog's text, when another install or rollback runs.
inline constexpr std::string_view kGameFolderBusy = "another install or rollback of this game is running";
// What the player sees when a second install is asked for while one runs.
inline constexpr std::string_view kInstallAlreadyRunningText =
    "Обновление уже устанавливается. Дождитесь окончания установки.";

enum class FolderLockState {
    taken,        // this process holds it
    busy,         // another install or rollback holds it
    unavailable,  // the lock file cannot be made (a folder the player may not write): an install is
                  // refused with that error, recovery waits; the game is still started
};

struct GameFolderLock {
    FolderLockState state = FolderLockState::unavailable;
    std::optional<LockFile> lock;  // held while this lives, when taken
};

// The lock file of `folder`.
std::string gameFolderLockPath(const std::string& folder);

// Tries to take the lock of `folder` (any spelling of it) without waiting. When it is unavailable,
// `unavailableBecause` (if given) receives the reason. (Not a member of the result: every caller
// would then carry an Error, and the launcher has little room.)
GameFolderLock lockGameFolder(const std::string& folder, Error* unavailableBecause = nullptr);

}  // namespace tov
