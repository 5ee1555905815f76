#include "gamekit/update/failed_release_memory.h"

#include "base/install_error_texts.h"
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

// Blanks and line ends that an editor adds around a version written by hand.
std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// True when the launcher's error text tells the release itself as the cause: its new game did not
// confirm its start-up (it ended, could not start or wrote no receipt in time), or its archive or
// executables are not what was signed. An install cut off (the game told of it by recovery) or a
// game that did not quit in time says nothing against the release, which may be tried again.
bool releaseCausedFailure(std::string_view errorText) {
    for (const std::string_view releaseFault : {kDownloadChecksumMismatch, kDuplicateOrOversizedExecutable,
                                                kIncompleteWindowsRelease, kExecutableChecksumMismatch}) {
        if (errorText == releaseFault) return true;
    }
    return errorText.starts_with(kRestoredPrefix) || errorText.starts_with(kStartupFailedPrefix);
}

// True when the install reported complete was of a version newer than the game that runs now.
bool rolledBack(const UpdateStatus& status, std::string_view runningVersion) {
    if (status.phase != UpdatePhase::Complete || runningVersion.empty()) return false;
    Result<ReleaseVersion> installed = ReleaseVersion::parse(status.version);
    Result<ReleaseVersion> running = ReleaseVersion::parse(runningVersion);
    return installed && running && *running < *installed;
}

// The version of the last install when it failed (or was rolled back), or nothing.
Result<std::optional<std::string>> failedVersionOfLastInstall(const std::string& folder,
                                                              std::string_view runningVersion) {
    Result<UpdateStatus> status = readUpdateStatus(joinPath(folder, kStatusFileName));
    if (!status) return status.error();
    if (status->phase == UpdatePhase::Error) {
        return releaseCausedFailure(status->message) ? std::optional(status->version) : std::nullopt;
    }
    if (rolledBack(*status, runningVersion)) return std::optional(status->version);
    // The launcher may fail to write its last report; install-error.txt then tells, and the job
    // names the version.
    Result<std::string> installError = readInstallError(joinPath(folder, kInstallErrorFileName));
    if (!installError) return installError.error();
    if (!releaseCausedFailure(*installError)) return std::optional<std::string>();
    Result<std::string> jobBytes = readIfPresent(joinPath(folder, kInstallJobFileName));
    if (!jobBytes) return jobBytes.error();
    job record;
    if (decodeJob(*jobBytes, record) || record.Version.empty()) return std::optional<std::string>();
    return std::optional(record.Version);
}

}  // namespace

Result<std::optional<std::string>> rememberFailedInstall(const std::string& updateFolder,
                                                         std::string_view runningVersion) {
    const std::string memoryPath = joinPath(updateFolder, kFailedReleaseFileName);
    Result<std::string> rememberedText = readIfPresent(memoryPath);
    if (!rememberedText) return rememberedText.error();
    // A memory that is not a version (damaged) is forgotten rather than trusted; one written by
    // hand with a line end after it still counts.
    const std::string remembered(trimmed(*rememberedText));
    Result<ReleaseVersion> rememberedVersion = ReleaseVersion::parse(remembered);
    std::optional<std::string> highest;
    if (rememberedVersion) highest = remembered;

    Result<std::optional<std::string>> failed = failedVersionOfLastInstall(updateFolder, runningVersion);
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
