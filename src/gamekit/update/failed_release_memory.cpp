#include "gamekit/update/failed_release_memory.h"

#include "base/job.h"
#include "gamekit/platform/kit_file.h"
#include "gamekit/trust/release_version.h"
#include "gamekit/install_error.h"
#include "gamekit/update_files.h"
#include "gamekit/update_status.h"

namespace tov::gamekit {
namespace {

// Far above any job or version the kit writes.
constexpr std::size_t kMaxFileBytes = 1 << 20;

Result<std::string> readIfPresent(const std::string& path) {
    Result<std::string> bytes = readWholeFile(path, kMaxFileBytes);
    if (!bytes && isNotExist(bytes.error())) return std::string();
    return bytes;
}

// The version of the last install when it failed, or nothing.
Result<std::optional<std::string>> failedVersionOfLastInstall(const std::string& folder) {
    Result<UpdateStatus> status = readUpdateStatus(joinPath(folder, kStatusFileName));
    if (!status) return status.error();
    if (status->phase == UpdatePhase::Error) return std::optional(status->version);
    // The launcher may fail to write its last report; install-error.txt then tells, and the job
    // names the version.
    Result<std::string> installError = readInstallError(joinPath(folder, kInstallErrorFileName));
    if (!installError) return installError.error();
    if (installError->empty()) return std::optional<std::string>();
    Result<std::string> jobBytes = readIfPresent(joinPath(folder, kInstallJobFileName));
    if (!jobBytes) return jobBytes.error();
    job record;
    if (decodeJob(*jobBytes, record) || record.Version.empty()) return std::optional<std::string>();
    return std::optional(record.Version);
}

}  // namespace

Result<std::optional<std::string>> rememberFailedInstall(const std::string& updateFolder) {
    const std::string memoryPath = joinPath(updateFolder, kFailedReleaseFileName);
    Result<std::string> remembered = readIfPresent(memoryPath);
    if (!remembered) return remembered.error();
    // A memory that is not a version (damaged, edited by hand) is forgotten rather than trusted.
    Result<ReleaseVersion> rememberedVersion = ReleaseVersion::parse(*remembered);
    std::optional<std::string> highest;
    if (rememberedVersion) highest = *remembered;

    Result<std::optional<std::string>> failed = failedVersionOfLastInstall(updateFolder);
    if (!failed) return failed.error();
    if (!*failed) return highest;
    Result<ReleaseVersion> failedVersion = ReleaseVersion::parse(**failed);
    // A version the channel cannot order was never offered by it.
    if (!failedVersion) return highest;
    if (highest && *failedVersion <= *rememberedVersion) return highest;
    if (Error e = writeFileReplacing(memoryPath, **failed)) return e;
    return *failed;
}

}  // namespace tov::gamekit
