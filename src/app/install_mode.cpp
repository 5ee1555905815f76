#include "app/install_mode.h"

#include "app/install_failure.h"
#include "app/install_job_file.h"
#include "app/install_sequence.h"
#include "win/dialog.h"

namespace tov {
namespace {

constexpr int kInstallFailedExitCode = 1;

}  // namespace

int runInstallMode(const std::string& jobFilePath, const ShowErrorFunction& showErrorDialog) {
    // The record stays as reading and decoding left it: the failure report checks it again.
    job record;
    Error failure = readInstallJob(jobFilePath, record);
    if (!failure) failure = install(record);
    if (!failure) return 0;  // the new game is running; there is nothing left to start
    reportFailedInstall(jobFilePath, record, failure, showErrorDialog);
    return kInstallFailedExitCode;
}

int runInstallMode(const std::string& jobFilePath) { return runInstallMode(jobFilePath, showError); }

}  // namespace tov
