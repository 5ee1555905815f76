#pragma once
// One install or rollback at a time per game folder. Two launchers that swap the same executables
// at once destroy each other's backup copies (a double click on "Update" is enough), so install
// and rollback hold the game folder's lock for their whole run, and a second one that finds it
// taken ends at once without touching a file. Recovery of interrupted installs runs under it too.

#include <optional>
#include <string>
#include <string_view>

#include "win/named_lock.h"

namespace tov {

// The reason a rollback gives after its dialog's text, when another install or rollback runs.
inline constexpr std::string_view kGameFolderBusy = "another install or rollback of this game is running";
// What the player sees when a second install is asked for while one runs.
inline constexpr std::string_view kInstallAlreadyRunningText =
    "Обновление уже устанавливается. Дождитесь окончания установки.";

enum class FolderLockState {
    taken,        // this process holds it
    busy,         // another install or rollback holds it
    unavailable,  // the system would not make the lock: the run goes on as it always did
};

struct GameFolderLock {
    FolderLockState state = FolderLockState::unavailable;
    std::optional<NamedLock> lock;  // held while this lives, when taken
};

// Tries to take the lock of `folder` (any spelling of it) without waiting.
GameFolderLock lockGameFolder(const std::string& folder);

}  // namespace tov
