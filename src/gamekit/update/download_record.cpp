/*
 * Keeps downloaded-files.txt, the list of files that downloads wrote, and removes those of
 * installed and older releases. readRecord and writeRecord convert between the file and a list of
 * version–name pairs. recordDownloadedFile appends an entry before a download writes, and
 * removeDownloadsNotNewerThan filters the list, deleting files and rewriting the record only when
 * it changed. isDownloadFileName gates every removal, so only names a download could have made are
 * deleted.
 */
#include "gamekit/update/download_record.h"

#include <vector>

#include "gamekit/platform/kit_file.h"
#include "gamekit/transfer/release_url.h"
#include "gamekit/transfer/resume_headers.h"
#include "gamekit/trust/release_version.h"
#include "gamekit/update_files.h"
#include "gamekit/update_status.h"

namespace tov::gamekit {
namespace {

// Far above the few releases that one update folder sees between two installs.
constexpr std::size_t kMaxRecordBytes = 1 << 20;

// One line of the record.
struct RecordedFile {
    std::string version, name;
};

std::string recordPath(const std::string& updateFolder) { return joinPath(updateFolder, kDownloadRecordFileName); }

// The record's lines; a missing or unreadable record is empty (it only frees disk space).
std::vector<RecordedFile> readRecord(const std::string& updateFolder) {
    Result<std::string> text = readWholeFile(recordPath(updateFolder), kMaxRecordBytes);
    std::vector<RecordedFile> files;
    if (!text) return files;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        // A last line with no line end is still read.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const std::size_t blank = line.find(' ');
        // Lines with no blank, or beginning with one, are skipped; the name is everything after
        // the first blank, so it may hold blanks itself.
        if (blank == std::string_view::npos || blank == 0) continue;
        files.push_back({std::string(line.substr(0, blank)), std::string(line.substr(blank + 1))});
    }
    return files;
}

Error writeRecord(const std::string& updateFolder, const std::vector<RecordedFile>& files) {
    // An empty list removes the record instead of leaving an empty file.
    if (files.empty()) return removeFileIfPresent(recordPath(updateFolder));
    std::string text;
    for (const RecordedFile& file : files) text += file.version + " " + file.name + "\n";
    return writeFileReplacing(recordPath(updateFolder), text);
}

// A "~" and a digit, as in CHANNE~2.JSO: on a volume with 8.3 short names such a name can be
// another file's second name, one of the update's own files among them.
bool mayBeShortNameAlias(std::string_view name) {
    // Every "~" is tried, so "A~B~3" is caught at its second one.
    for (std::size_t tilde = name.find('~'); tilde != std::string_view::npos; tilde = name.find('~', tilde + 1)) {
        if (tilde + 1 < name.size() && name[tilde + 1] >= '0' && name[tilde + 1] <= '9') return true;
    }
    return false;
}

}  // namespace

bool isDownloadFileName(std::string_view name) {
    // A name passes only when it comes back unchanged from a URL whose last segment is that name,
    // percent-encoded.
    Result<std::string> roundTrip = downloadFileName("https://host/" + percentEncodeSegment(name));
    return roundTrip && *roundTrip == name && !isUpdateFileName(name) && !mayBeShortNameAlias(name);
}

Error recordDownloadedFile(const std::string& updateFolder, std::string_view version, std::string_view name) {
    std::vector<RecordedFile> files = readRecord(updateFolder);
    for (const RecordedFile& file : files) {
        // A pair already recorded causes no write.
        if (file.version == version && file.name == name) return {};
    }
    // A version holds no blank or line end (release_version.h), a download's name no line end.
    files.push_back({std::string(version), std::string(name)});
    return writeRecord(updateFolder, files);
}

void removeDownloadsNotNewerThan(const std::string& updateFolder, std::string_view installed,
                                 std::string_view requested) {
    const Result<ReleaseVersion> installedVersion = ReleaseVersion::parse(installed);
    // An installed version that does not parse removes nothing and leaves the record as it is.
    if (!installedVersion) return;
    const Result<ReleaseVersion> requestedVersion = ReleaseVersion::parse(requested);
    const auto isRequested = [&](std::string_view version, const ReleaseVersion& parsed) {
        // Matched by text or by equal parsed version, so a version that orders equal to
        // `requested` is kept even when written differently.
        return version == requested || (requestedVersion && parsed == *requestedVersion);
    };
    const std::vector<RecordedFile> files = readRecord(updateFolder);
    if (files.empty()) return;
    std::vector<RecordedFile> kept;
    for (const RecordedFile& file : files) {
        // Such names are left out of `kept`, so forgotten, and never deleted.
        if (!isDownloadFileName(file.name)) continue;
        const Result<ReleaseVersion> version = ReleaseVersion::parse(file.version);
        // Kept untouched: versions that do not parse, are newer than the installed one, or are the
        // requested one.
        if (!version || *version > *installedVersion || isRequested(file.version, *version)) {
            kept.push_back(file);
            continue;
        }
        const std::string path = joinPath(updateFolder, file.name);
        const std::string part = partPathOf(path);
        bool removed = true;
        // All three paths are tried even after one fails; a returned Error that holds a failure
        // marks the entry as not removed.
        for (const std::string& each : {path, part, part + std::string(kValidatorSuffix)}) {
            if (removeFileIfPresent(each)) removed = false;
        }
        // A file that could not be removed keeps its entry for the next run.
        if (!removed) kept.push_back(file);
    }
    // Rewritten only when some entry was dropped; a failed write is ignored, as the removal is
    // best effort.
    if (kept.size() != files.size()) (void)writeRecord(updateFolder, kept);
}

void removeDownloadsOfInstalledRelease(const std::string& updateFolder, std::string_view requested) {
    Result<UpdateStatus> status = readUpdateStatus(joinPath(updateFolder, kStatusFileName));
    // Only a Complete report removes anything; an unreadable status file removes nothing.
    if (status && status->phase == UpdatePhase::Complete) {
        removeDownloadsNotNewerThan(updateFolder, status->version, requested);
    }
}

}  // namespace tov::gamekit
