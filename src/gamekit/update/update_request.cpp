/*
 * Turns a request to install a downloaded archive into the job the launcher reads. Each field is
 * checked first, and the job is written beside the archive after the reports of an earlier install
 * are cleared. Requests with a staged folder, and jobs with a kind, take the folder route instead.
 * The paths of the job and its reports are derived from the folder.
 */
#include "gamekit/update/install_job.h"

#include "base/utf8.h"
#include "base/winpath.h"
#include "gamekit/update/failed_release_memory.h"
#include "gamekit/platform/kit_file.h"
#include "base/release_names.h"
#include "base/sha256_text.h"

namespace tov::gamekit {
namespace {

// Lower-cases the hexadecimal digits; empty when `text` is not 64 of them.
std::string digestOrEmpty(std::string_view text) { return lowerSha256Text(text).value_or(""); }

// Replacing invalid sequences changes the text only when some are present, so equality means the
// text is valid.
bool isValidUtf8(std::string_view text) { return utf8::replaceInvalid(text) == text; }

Error checkPath(const std::string& path, const char* what) {
    if (!isValidUtf8(path)) return Error(std::string(what) + " path is not valid UTF-8");
    if (!winpath::isAbsolute(path)) return Error(std::string(what) + " path is not absolute: " + path);
    return {};
}

}  // namespace

Result<InstallJobFields> makeInstallJob(const UpdateRequest& request, const RunningGame& game) {
    // A staged folder takes the folder route; the checks below apply only to single-archive
    // requests.
    if (!request.stagedFolder.empty()) return makeFolderInstallJob(request, game);
    if (game.pid <= 0) return Error("process id is not positive: " + std::to_string(game.pid));
    if (Error e = checkPath(game.executable, "game executable")) return e;
    // Compared exactly, case included.
    if (winpath::lastElement(game.executable) != kGameExecutableName) {
        return Error("game executable is not named " + std::string(kGameExecutableName) +
                     ", so the launcher will not replace it: " + game.executable);
    }
    if (Error e = checkPath(request.archive, "archive")) return e;
    const std::string archiveName = winpath::lastElement(request.archive);
    // Paths ending in a separator, or whose last element is "\\", "." or "..", name a folder
    // rather than a file.
    if (winpath::isSeparator(request.archive.back()) || archiveName == "\\" || archiveName == "." ||
        archiveName == "..") {
        return Error("archive path names no file: " + request.archive);
    }
    // Otherwise the archive would share its name with a job, report or kept state in the same
    // folder.
    if (isUpdateFileName(archiveName)) {
        return Error("archive has the name of a file the update writes beside it: " + request.archive);
    }

    // Normalised to lower case, so 64 upper-case digits pass, while 63 digits give an empty string
    // and are refused.
    const std::string sha256 = digestOrEmpty(request.archiveSha256);
    if (sha256.empty()) return Error("archive SHA-256 is not 64 hexadecimal digits: " + request.archiveSha256);
    const std::string executableSha256 = digestOrEmpty(request.executableSha256);
    if (executableSha256.empty()) {
        return Error("game executable SHA-256 is not 64 hexadecimal digits: " + request.executableSha256);
    }
    if (request.version.empty()) return Error("version is empty");
    // The launcher reads a job's invalid UTF-8 as U+FFFD, so such a version could never be confirmed.
    if (!isValidUtf8(request.version)) return Error("version is not valid UTF-8");

    // The ack and status paths point into the archive's folder, where writeInstallJob puts the
    // job.
    const UpdateFiles files = updateFilesBeside(request.archive);
    return InstallJobFields{
        .pid = game.pid,
        .archive = request.archive,
        .sha256 = sha256,
        .executableSha256 = executableSha256,
        .target = game.executable,
        .version = request.version,
        .ack = files.receipt,
        .status = files.status,
    };
}

Error writeInstallJob(const InstallJobFields& job) {
    // A job with a kind is a folder job and is written by its own route.
    if (!job.kind.empty()) return writeFolderInstallJob(job);
    const UpdateFiles files = updateFilesBeside(job.archive);
    // A missing archive would only be found by the launcher, after the game has ended.
    if (Result<KitFile> archive = KitFile::open(job.archive, KitFile::Mode::Read); !archive) return archive.error();
    // The reports of a failed earlier install are about to go: keep what they say first.
    if (Result<std::optional<std::string>> failed = rememberFailedInstall(folderOf(job.archive)); !failed) {
        return failed.error();
    }
    // The old reports are removed before the new job exists, so any report seen afterwards
    // concerns this job.
    if (Error e = removeFileIfPresent(files.status)) return e;
    if (Error e = removeFileIfPresent(files.installError)) return e;
    return writeFileReplacing(files.job, installJobText(job));
}

UpdateFiles updateFilesOf(const InstallJobFields& job) {
    // Folder jobs find their files from the receipt's folder; the job name is appended only so
    // that updateFilesBeside strips it off again.
    return job.kind.empty() ? updateFilesBeside(job.archive) : updateFilesBeside(winpath::join(winpath::folderPart(job.ack), kInstallJobFileName));
}

std::string launcherBeside(std::string_view gameExecutable) {
    return winpath::join(winpath::folderPart(gameExecutable), kLauncherExecutableName);
}

}  // namespace tov::gamekit
