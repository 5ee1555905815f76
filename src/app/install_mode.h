#pragma once
// Install mode: installs the update that an install job file describes and ends the process.

#include <string>

#include "app/launcher_modes.h"

namespace tov {

// Runs the whole install for the job file at `jobFilePath` and returns the process's exit code:
// 0 after success, 1 after a failure (shown to the player first).
int runInstallMode(const std::string& jobFilePath);

// The same, with the failure shown through `showErrorDialog`.
int runInstallMode(const std::string& jobFilePath, const ShowErrorFunction& showErrorDialog);

// The same for the launcher at `ownPath`: first the lock of its game folder is taken (when another
// install or rollback holds it, the player is told so and the process ends with exit code 1
// without a file written), and interrupted installs there are recovered.
int runInstallMode(const std::string& jobFilePath, const std::string& ownPath,
                   const ShowErrorFunction& showErrorDialog);

}  // namespace tov
