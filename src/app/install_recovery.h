#pragma once
// Finishing the story of installs whose process ended half-way: killed from Task Manager during
// the start-up wait, a crash, a power loss. Every start of the launcher looks for them first.
//
// An install leaves its staging folder in the game folder, and in it its journal (how far it got,
// which files it moves) and its lock file (held while its process lives). For each staging folder
// whose install no longer runs:
//   - nothing swapped yet: the game folder is as it was; the folder is removed;
//   - swapping, or swapped but not confirmed: each executable that the install moved is put back
//     from its backup copy, as after a failed start-up; the game hears of it through the "error"
//     phase and install-error.txt;
//   - confirmed (also when the new game's receipt shows that it confirmed after the install's
//     process was gone): the new version stays, and the status file says "complete".
// A staging folder whose lock is held, or whose new game still runs unconfirmed (its executable
// cannot be replaced), is left for a later start; so is one whose executables cannot be read now
// (held without sharing by a scanner, say), and one whose journal breaks the install job's rules
// or names another game folder. The executables are told apart by their SHA-256,
// recorded before the swap, which holds on every file system. A game executable missing beside its backup copy,
// as an interrupted swap or restore (a rollback's too) can leave it, gets its backup copy back.

#include <string>
#include <string_view>

namespace tov {

// What the game and install-error.txt are told about an interrupted install.
inline constexpr std::string_view kInterruptedBeforeChange = "install was interrupted before the game was changed";
inline constexpr std::string_view kInterruptedAndRestored = "install was interrupted; previous game restored";
inline constexpr std::string_view kInterruptedNotRestored =
    "install was interrupted; the previous game could not be restored";

struct RecoveryOutcome {
    // The previous game executable was put back from its backup copy.
    bool previousGameRestored = false;
};

// True when `gameFolder` holds anything that recovery acts on. Costs one folder search and one
// or two status queries, so that a start with nothing to recover stays as fast as before.
bool recoveryMayBeNeeded(const std::string& gameFolder);

// Recovers every interrupted install in `gameFolder`, oldest first. The caller holds the game
// folder's lock, so no install or rollback runs there meanwhile. Failures are not reported: what
// cannot be recovered now is left as it is for a later start.
RecoveryOutcome recoverInterruptedInstalls(const std::string& gameFolder);

// Moves Tovellark.exe.previous back to Tovellark.exe when only the backup copy is there (an
// install or rollback ended between two renames). Never replaces a file. True when it did.
bool restoreMissingGame(const std::string& gameFolder);

}  // namespace tov
