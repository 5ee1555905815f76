/*
 * Reports a failed install to the status file, to install-error.txt beside the job file and to the
 * dialog, in that order.
 */
#include "app/install_failure.h"

#include "app/status_file.h"
#include "base/status_record.h"
#include "base/winpath.h"
#include "win/file_ops.h"

namespace tov {

std::string installErrorPath(const std::string& jobFilePath) {
    return winpath::join(winpath::folderPart(jobFilePath), kInstallErrorFileName);
}

void reportFailedInstall(const std::string& jobFilePath, const job& decoded, const Error& failure,
                         const ShowErrorFunction& showErrorDialog) {
    // validateJob returns an Error, so a false one means the job passed its checks.
    if (!validateJob(decoded)) (void)writeStatus(kPhaseError, failure.text(), decoded);
    (void)writeWholeFile(installErrorPath(jobFilePath), failure.text());
    showErrorDialog(std::string(kInstallFailedText) + failure.text());
}

}  // namespace tov
