/*
 * Builds and writes the install job for a release staged as a folder beside the game.
 * makeFolderInstallJob checks the request and the running game in order and returns the first
 * fault as an Error. Otherwise it fills the folder fields, leaving the archive and its hashes
 * empty so that installJobText writes the folder form. writeFolderInstallJob then checks that the
 * staged index opens, brings the failed-release memory up to date, clears the last attempt's
 * reports and writes the job.
 */
#include "base/release_names.h"
#include "base/sha256_text.h"
#include "base/utf8.h"
#include "base/winpath.h"
#include "gamekit/update/failed_release_memory.h"
#include "gamekit/update/install_job.h"
#include "gamekit/platform/kit_file.h"

namespace tov::gamekit {
namespace {

constexpr std::string_view kFolderJobKind = "folder";
constexpr std::string_view kStagedPrefix = ".tovellark-staged-";
constexpr std::string_view kStagedIndexName = "tovellark-index.json";

// Valid only when replacing invalid sequences changes nothing.
bool isValidUtf8(std::string_view text) { return utf8::replaceInvalid(text) == text; }

}  // namespace

Result<InstallJobFields> makeFolderInstallJob(const UpdateRequest& request, const RunningGame& game) {
    if (game.pid <= 0) return Error("process id is not positive: " + std::to_string(game.pid));
    if (!isValidUtf8(game.executable) || !winpath::isAbsolute(game.executable)) {
        return Error("game executable path is not absolute: " + game.executable);
    }
    // Only the last element of the path is compared with kGameExecutableName.
    if (winpath::lastElement(game.executable) != kGameExecutableName) {
        return Error("game executable is not named " + std::string(kGameExecutableName) +
                     ", so the launcher will not replace it: " + game.executable);
    }
    // The cleaned path is the one checked and the one put into the job.
    const std::string staged = winpath::clean(request.stagedFolder);
    if (!isValidUtf8(staged) || !winpath::isAbsolute(staged)) return Error("staged folder path is not absolute: " + request.stagedFolder);
    // The launcher installs by renames inside the game folder: the staged folder must lie there.
    if (winpath::folderPart(staged) != winpath::folderPart(winpath::clean(game.executable)) ||
        winpath::lastElement(staged).rfind(kStagedPrefix, 0) != 0) {
        // Both must hold: the staged folder's parent equals the game's folder, and its last
        // element starts with the prefix (rfind at position 0 tests the start).
        return Error("staged folder is not a \"" + std::string(kStagedPrefix) + "…\" folder of the game's folder: " + request.stagedFolder);
    }
    // The hash is stored in its lower-case form.
    const std::optional<std::string> indexSha256 = lowerSha256Text(request.stagedIndexSha256);
    if (!indexSha256) return Error("staged index SHA-256 is not 64 hexadecimal digits: " + request.stagedIndexSha256);
    if (!isValidUtf8(request.updateFolder) || !winpath::isAbsolute(request.updateFolder)) {
        return Error("update folder path is not absolute: " + request.updateFolder);
    }
    if (request.version.empty()) return Error("version is empty");
    if (!isValidUtf8(request.version)) return Error("version is not valid UTF-8");
    // Receipt and status paths are taken beside where the job file will lie in the update folder.
    const UpdateFiles files = updateFilesBeside(winpath::join(request.updateFolder, kInstallJobFileName));
    // A non-empty kind selects the folder form in installJobText.
    return InstallJobFields{
        .pid = game.pid,
        .archive = {},
        .sha256 = {},
        .executableSha256 = {},
        .target = game.executable,
        .version = request.version,
        .ack = files.receipt,
        .status = files.status,
        .kind = std::string(kFolderJobKind),
        .staged = staged,
        .indexSha256 = *indexSha256,
    };
}

Error writeFolderInstallJob(const InstallJobFields& job) {
    const UpdateFiles files = updateFilesOf(job);
    // A missing staged index would only be found by the launcher, after the game has ended.
    if (Result<KitFile> index = KitFile::open(winpath::join(job.staged, kStagedIndexName), KitFile::Mode::Read); !index) {
        return index.error();
    }
    const std::string updateFolder = winpath::folderPart(files.job);
    // Must run before the removals below, which erase the reports it reads; its result is only
    // checked for failure.
    if (Result<std::optional<std::string>> failed = rememberFailedInstall(updateFolder); !failed) return failed.error();
    if (Error e = removeFileIfPresent(files.status)) return e;
    if (Error e = removeFileIfPresent(files.installError)) return e;
    // The job is written last, after the earlier reports are gone.
    return writeFileReplacing(files.job, installJobText(job));
}

}  // namespace tov::gamekit
