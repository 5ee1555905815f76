#include "app/launcher_modes.h"

#include "base/release_names.h"
#include "app/executable_swap.h"
#include "app/game_folder_lock.h"
#include "app/install_mode.h"
#include "app/install_recovery.h"
#include "base/winpath.h"
#include "win/process.h"

namespace tov {

LaunchMode chooseMode(const std::vector<std::string>& args) {
    if (args.size() == 3 && args[1] == kInstallSwitch) return LaunchMode::install;
    if (args.size() == 2 && args[1] == kRollbackSwitch) return LaunchMode::rollback;
    return LaunchMode::launcher;
}

std::string gamePathFor(const std::string& ownPath) {
    return winpath::join(winpath::folderPart(ownPath), kGameExecutableName);
}

int runLauncher(const std::vector<std::string>& args, const std::string& ownPath,
                const ShowErrorFunction& showErrorDialog) {
    const LaunchMode mode = chooseMode(args);
    // Install mode decides the exit code and never falls back to starting the game here.
    if (mode == LaunchMode::install) return runInstallMode(args[2], ownPath, showErrorDialog);

    const std::string gameFolder = winpath::folderPart(ownPath);
    const std::string gamePath = gamePathFor(ownPath);
    if (mode == LaunchMode::rollback) {
        // Held until the rollback is done; the game is started after that.
        const GameFolderLock folderLock = lockGameFolder(gameFolder);
        if (folderLock.state == FolderLockState::busy) {
            showErrorDialog(std::string(kRollbackFailedText) + std::string(kGameFolderBusy));
            return 0;
        }
        RecoveryOutcome recovered;
        if (folderLock.state == FolderLockState::taken) recovered = recoverInterruptedInstalls(gameFolder, ownPath);
        // When recovery has just put the previous game back, the player already has what was asked
        // for; its backup copy is used up, and a restore would only fail.
        if (!recovered.previousGameRestored) {
            if (Error e = restore(gamePath)) {
                showErrorDialog(std::string(kRollbackFailedText) + e.text());
                return 0;
            }
        }
    } else if (recoveryMayBeNeeded(gameFolder)) {
        // A live install or rollback holds the lock: what it is doing is not ours to change.
        const GameFolderLock folderLock = lockGameFolder(gameFolder);
        if (folderLock.state == FolderLockState::taken) (void)recoverInterruptedInstalls(gameFolder, ownPath);
    }
    // The launcher's own arguments are never passed on, and it keeps nothing of the game.
    Result<ProcessCommand> game = startProcess(gamePath);
    if (!game) showErrorDialog(std::string(kStartFailedText) + game.error().text());
    return 0;
}

}  // namespace tov
