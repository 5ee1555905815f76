#pragma once
// How the last install in an update folder went, for a game that starts again afterwards (the new
// version, or the old one put back) and kept nothing of its own about it:
//
//   Result<LastInstall> last = readLastInstall(updateFolder, kGameVersion);
//   if (last && last->oldVersionPutBack) tellThePlayer("the update to " + last->version + " failed");
//
// It reads only the update folder: the launcher's status file, its install-error.txt and the
// install job, under their fixed names (update_files.h).

#include <string>
#include <string_view>

#include "base/result.h"
#include "gamekit/update_status.h"

namespace tov::gamekit {

struct LastInstall {
    bool any = false;             // false when the folder holds no report of an install
    std::string version;          // the version that was installed, or that an install failed to install
    UpdatePhase phase = UpdatePhase::NoReportYet;  // Complete or Error once the install is over
    std::string phaseName;        // as the launcher wrote it; "error" when only install-error.txt told
    std::string message;          // the status's message; in the Error phase the launcher's reason
    // True when the running game is the old version that the launcher put back after the new one
    // did not confirm its start-up (or that TovellarkLauncher.exe --rollback put back after a
    // complete install); false after a failure before the swap, which left the old game in place.
    bool oldVersionPutBack = false;
};

// The last install's report in `updateFolder`, judged for the game of `runningVersion`. A folder
// without reports is `any == false`, not an error; a report that cannot be read is the error. Like
// readUpdateStatus, it changes no file.
Result<LastInstall> readLastInstall(const std::string& updateFolder, std::string_view runningVersion);

}  // namespace tov::gamekit
