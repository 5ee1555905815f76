#include "app/launcher_modes.h"

#include "base/release_names.h"
#include "app/executable_swap.h"
#include "app/install_mode.h"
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
    if (mode == LaunchMode::install) return runInstallMode(args[2], showErrorDialog);

    const std::string gamePath = gamePathFor(ownPath);
    if (mode == LaunchMode::rollback) {
        if (Error e = restore(gamePath)) {
            showErrorDialog(std::string(kRollbackFailedText) + e.text());
            return 0;
        }
    }
    // The launcher's own arguments are never passed on, and it keeps nothing of the game.
    Result<GameCommand> game = startGame(gamePath);
    if (!game) showErrorDialog(std::string(kStartFailedText) + game.error().text());
    return 0;
}

}  // namespace tov
