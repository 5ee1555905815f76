#include "gamekit/last_install.h"

#include "base/install_error_texts.h"
#include "base/job.h"
#include "gamekit/install_error.h"
#include "gamekit/platform/kit_file.h"
#include "gamekit/trust/release_version.h"
#include "gamekit/update_files.h"

namespace tov::gamekit {
namespace {

// Far above any job the kit writes.
constexpr std::size_t kMaxJobBytes = 1 << 20;

// The launcher's reason when it put the old executables back after starting the new version.
bool putBackAfterStart(std::string_view errorText) {
    return errorText.starts_with(kRestoredPrefix) || errorText.starts_with(kStartupFailedPrefix);
}

bool olderThan(std::string_view running, std::string_view installed) {
    Result<ReleaseVersion> a = ReleaseVersion::parse(running);
    Result<ReleaseVersion> b = ReleaseVersion::parse(installed);
    return a && b && *a < *b;
}

// The version the install job named, or an empty text when there is no readable job.
std::string jobVersion(const std::string& folder) {
    Result<std::string> bytes = readWholeFile(joinPath(folder, kInstallJobFileName), kMaxJobBytes);
    job record;
    if (!bytes || decodeJob(*bytes, record)) return {};
    return record.Version;
}

}  // namespace

Result<LastInstall> readLastInstall(const std::string& updateFolder, std::string_view runningVersion) {
    Result<UpdateStatus> status = readUpdateStatus(joinPath(updateFolder, kStatusFileName));
    if (!status) return status.error();
    LastInstall last;
    if (status->phase != UpdatePhase::NoReportYet) {
        last = {true, status->version, status->phase, status->phaseName, status->message, false};
    }
    // The launcher may fail to write its last report; install-error.txt, written after it, then tells.
    if (last.phase != UpdatePhase::Error && last.phase != UpdatePhase::Complete) {
        Result<std::string> reason = readInstallError(joinPath(updateFolder, kInstallErrorFileName));
        if (!reason) return reason.error();
        if (!reason->empty()) {
            const std::string version = last.any ? last.version : jobVersion(updateFolder);
            last = {true, version, UpdatePhase::Error, "error", *reason, false};
        }
    }
    if (last.phase == UpdatePhase::Error) {
        last.oldVersionPutBack = putBackAfterStart(last.message) && runningVersion != last.version;
    } else if (last.phase == UpdatePhase::Complete) {
        last.oldVersionPutBack = olderThan(runningVersion, last.version);
    }
    return last;
}

}  // namespace tov::gamekit
