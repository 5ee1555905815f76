#include "gamekit/update/download_record.h"

#include <vector>

#include "gamekit/platform/kit_file.h"
#include "gamekit/transfer/release_url.h"
#include "gamekit/transfer/resume_headers.h"
#include "gamekit/update_files.h"

namespace tov::gamekit {
namespace {

// Far above the few releases that one update folder sees between two installs.
constexpr std::size_t kMaxRecordBytes = 1 << 20;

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
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const std::size_t blank = line.find(' ');
        if (blank == std::string_view::npos || blank == 0) continue;
        files.push_back({std::string(line.substr(0, blank)), std::string(line.substr(blank + 1))});
    }
    return files;
}

Error writeRecord(const std::string& updateFolder, const std::vector<RecordedFile>& files) {
    if (files.empty()) return removeFileIfPresent(recordPath(updateFolder));
    std::string text;
    for (const RecordedFile& file : files) text += file.version + " " + file.name + "\n";
    return writeFileReplacing(recordPath(updateFolder), text);
}

}  // namespace

bool isDownloadFileName(std::string_view name) {
    Result<std::string> roundTrip = downloadFileName("https://host/" + percentEncodeSegment(name));
    return roundTrip && *roundTrip == name && !isUpdateFileName(name);
}

Error recordDownloadedFile(const std::string& updateFolder, std::string_view version, std::string_view name) {
    std::vector<RecordedFile> files = readRecord(updateFolder);
    for (const RecordedFile& file : files) {
        if (file.version == version && file.name == name) return {};
    }
    // A version holds no blank or line end (release_version.h), a download's name no line end.
    files.push_back({std::string(version), std::string(name)});
    return writeRecord(updateFolder, files);
}

void removeOtherReleasesFiles(const std::string& updateFolder, std::string_view installed) {
    const std::vector<RecordedFile> files = readRecord(updateFolder);
    if (files.empty()) return;
    std::vector<RecordedFile> kept;
    for (const RecordedFile& file : files) {
        if (!isDownloadFileName(file.name)) continue;
        if (file.version == installed) {
            kept.push_back(file);
            continue;
        }
        const std::string path = joinPath(updateFolder, file.name);
        const std::string part = partPathOf(path);
        bool removed = true;
        for (const std::string& each : {path, part, part + std::string(kValidatorSuffix)}) {
            if (removeFileIfPresent(each)) removed = false;
        }
        if (!removed) kept.push_back(file);
    }
    (void)writeRecord(updateFolder, kept);
}

}  // namespace tov::gamekit
