// The kit's whole-folder calls from a Windows program, for the tests under Wine. Each command
// writes its outcome to RESULT ("error <kind> <text>" on failure):
//
//   FolderKitTool RESULT download GAME INDEX_URL INDEX_SIZE INDEX_SHA256 CHUNKS_URL
//       "staged <folder>\n<index sha256>\n<version>\nfetched <n>\nwritten <n>"
//   FolderKitTool RESULT verify GAME                  one line per file: "missing <path>" or "damaged <path>"
//   FolderKitTool RESULT repair GAME CHUNKS_URL PATH...   as download
//   FolderKitTool RESULT request STAGED INDEX_SHA256 VERSION UPDATE_FOLDER   "requested <job path>"

#include <string>
#include <vector>

#include "gamekit/gamekit.h"
#include "gamekit/platform/kit_file.h"
#include "gamekit/platform/process_arguments.h"

namespace {

using namespace tov;
using namespace tov::gamekit;

// Gives each ErrorKind the name written after "error " in the RESULT file; a value outside the
// listed kinds gives "?".
const char* kindName(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::other: return "other";
        case ErrorKind::cancelled: return "cancelled";
        case ErrorKind::timedOut: return "timedOut";
        case ErrorKind::network: return "network";
        case ErrorKind::httpStatus: return "httpStatus";
        case ErrorKind::untrusted: return "untrusted";
        case ErrorKind::corrupt: return "corrupt";
        case ErrorKind::diskFull: return "diskFull";
        case ErrorKind::fileSystem: return "fileSystem";
        case ErrorKind::invalidInput: return "invalidInput";
        case ErrorKind::launcherMissing: return "launcherMissing";
    }
    return "?";
}

// Writes the RESULT file whether or not the write succeeds, and returns `code` so that main can
// return it as the exit code.
int finish(const std::string& resultPath, const std::string& text, int code) {
    (void)writeFileReplacing(resultPath, text);
    return code;
}

int failed(const std::string& resultPath, const Error& error) {
    return finish(resultPath, std::string("error ") + kindName(error.kind()) + " " + error.text(), 1);
}

// Shared by download and repair: on success, five lines: staged folder, index sha256, version,
// bytes fetched and bytes written; otherwise the error line and exit code 1.
int staged(const std::string& resultPath, const Result<StagedFolderRelease>& got) {
    if (!got) return failed(resultPath, got.error());
    return finish(resultPath,
                  "staged " + got->stagedFolder + "\n" + got->indexSha256 + "\n" + got->version + "\nfetched " +
                      std::to_string(got->bytesFetched) + "\nwritten " + std::to_string(got->bytesWritten),
                  0);
}

// A release with only a folder part and the fixed version "folder"; a size that is not a number
// throws from std::stoull, which nothing here catches.
Release folderRelease(const std::string& indexUrl, const std::string& size, const std::string& sha256, const std::string& chunks) {
    Release release;
    release.version = "folder";
    release.folder = ReleaseFolder{.indexUrl = indexUrl, .indexSize = std::stoull(size), .indexSha256 = sha256, .chunksUrl = chunks};
    return release;
}

}  // namespace

int main() {
    const std::vector<std::string> args = processArguments();
    // Too few arguments, like any command and count not matched below, ends with exit code 2 and
    // writes no RESULT file.
    if (args.size() < 4) return 2;
    const std::string& result = args[1];
    const std::string& command = args[2];
    FolderDownloadOptions options;
    options.gameFolder = args[3];
    // Four connections are used by both download and repair.
    options.connections = 4;
    // Download needs exactly eight arguments: the tool, RESULT, the command, GAME, INDEX_URL,
    // INDEX_SIZE, INDEX_SHA256 and CHUNKS_URL.
    if (command == "download" && args.size() == 8) {
        return staged(result, downloadFolderRelease(folderRelease(args[4], args[5], args[6], args[7]), options));
    }
    if (command == "verify") {
        Result<std::vector<DamagedFile>> found = verifyGameFolder(args[3]);
        if (!found) return failed(result, found.error());
        std::string text;
        // Every reported file ends its line with a newline; an empty list writes an empty RESULT
        // file with exit code 0.
        for (const DamagedFile& file : *found) text += (file.missing ? "missing " : "damaged ") + file.path + "\n";
        return finish(result, text, 0);
    }
    if (command == "repair" && args.size() >= 6) {
        std::vector<DamagedFile> damaged;
        // Every path from the sixth argument on is reported as damaged, not missing; args[4] is
        // the chunks URL.
        for (std::size_t i = 5; i < args.size(); ++i) damaged.push_back(DamagedFile{args[i], false});
        return staged(result, repairGameFolder(args[4], damaged, options));
    }
    if (command == "request" && args.size() == 7) {
        // For request, args[3] is the staged folder, not a game folder, and both byte counts are
        // zero because nothing is fetched here.
        StagedFolderRelease stagedRelease{.version = args[5], .stagedFolder = args[3], .indexSha256 = args[4], .bytesFetched = 0, .bytesWritten = 0};
        Result<UpdateFiles> started = requestUpdate(updateRequestForFolder(stagedRelease, args[6]));
        if (!started) return failed(result, started.error());
        return finish(result, "requested " + started->job, 0);
    }
    return 2;
}
