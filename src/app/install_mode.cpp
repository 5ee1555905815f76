#include "app/install_mode.h"

#include "app/game_folder_lock.h"
#include "app/install_failure.h"
#include "app/install_job_file.h"
#include "app/install_recovery.h"
#include "app/install_sequence.h"
#include "base/winpath.h"
#include "win/dialog.h"
#include "win/file_identity.h"

namespace tov {
namespace {

constexpr int kInstallFailedExitCode = 1;

// Where recovery, in a later process, writes install-error.txt: only a folder that does not
// depend on this process's current directory.
std::string jobFolderForRecovery(const std::string& jobFilePath) {
    const std::string folder = winpath::folderPart(jobFilePath);
    return winpath::isAbsolute(folder) ? folder : std::string();
}

int installHolding(const std::string& jobFilePath, const std::optional<std::string>& lockedFolder,
                   const ShowErrorFunction& showErrorDialog) {
    // The record stays as reading and decoding left it: the failure report checks it again.
    job record;
    Error failure = readInstallJob(jobFilePath, record);
    // The game folder is the target's; a launcher started from elsewhere locks that one too.
    GameFolderLock targetLock;
    if (!failure && !validateJob(record)) {
        const std::string targetFolder = winpath::folderPart(record.Target);
        // The lock already held is this folder's when the file system says it is the same folder.
        if (!lockedFolder || !sameFolder(targetFolder, *lockedFolder)) {
            // Where no lock can be made its error refuses the install: run unlocked, it could meet
            // a second install half-way.
            targetLock = lockGameFolder(targetFolder, &failure);
            if (targetLock.state == FolderLockState::busy) {
                showErrorDialog(kInstallAlreadyRunningText);
                return kInstallFailedExitCode;
            }
        }
    }
    if (!failure) failure = install(record, jobFolderForRecovery(jobFilePath));
    if (!failure) return 0;  // the new game is running; there is nothing left to start
    reportFailedInstall(jobFilePath, record, failure, showErrorDialog);
    return kInstallFailedExitCode;
}

}  // namespace

int runInstallMode(const std::string& jobFilePath, const ShowErrorFunction& showErrorDialog) {
    return installHolding(jobFilePath, std::nullopt, showErrorDialog);
}

int runInstallMode(const std::string& jobFilePath, const std::string& ownPath,
                   const ShowErrorFunction& showErrorDialog) {
    const std::string gameFolder = winpath::folderPart(ownPath);
    // Held for the whole run, the error dialog included: a second install must not begin while
    // this one may still report.
    const GameFolderLock folderLock = lockGameFolder(gameFolder);
    if (folderLock.state == FolderLockState::busy) {
        // The running install owns the files, the status file and install-error.txt alike.
        showErrorDialog(kInstallAlreadyRunningText);
        return kInstallFailedExitCode;
    }
    // Without the lock here, the target folder's lock is taken (or its error refuses the install).
    const bool held = folderLock.state == FolderLockState::taken;
    if (held) (void)recoverInterruptedInstalls(gameFolder);
    return installHolding(jobFilePath, held ? std::optional(gameFolder) : std::nullopt, showErrorDialog);
}

int runInstallMode(const std::string& jobFilePath) { return runInstallMode(jobFilePath, showError); }

}  // namespace tov
