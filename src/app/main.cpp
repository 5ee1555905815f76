// Entry point of TovellarkLauncher.exe, a GUI-subsystem program without a window of its own.

#include "app/launcher_modes.h"
#include "win/dialog.h"
#include "win/own_process.h"

int main() {
    // Without its own path the launcher cannot know its game folder: it does nothing at all.
    const tov::Result<std::string> ownPath = tov::ownExecutablePath();
    if (!ownPath) return 0;
    return tov::runLauncher(tov::commandLineArguments(), *ownPath, tov::showError);
}
