/*
 * Keeps and checks a plain-text record of packed releases. recordRelease reads the record, or only
 * the heading when the file is missing, refuses a damaged one, and appends a line unless that
 * exact line is already there. checkReleased reads a record that must exist and accepts a manifest
 * only when one line matches its version, its archive hash and the hash of its release members.
 * Both go through readRecord and parseRecord, so any malformed line stops either one.
 */
#include "release_packer/release_record.h"

#include <sstream>
#include <vector>

#include "base/result.h"
#include "gamekit/platform/kit_file.h"
#include "gamekit/trust/release_manifest.h"
#include "gamekit/trust/sha256.h"

namespace tov::packer {
namespace {

// A line is about 200 bytes: a release every day for decades stays far below this.
constexpr std::size_t kMaxRecordBytes = 16 * 1024 * 1024;
// Written at the top of a new record; it starts with '#', so parseRecord skips it.
constexpr std::string_view kRecordHeading =
    "# release_packer's record of releases: version, archive SHA-256, SHA-256 of the release members\n";
// Only the version and the hashes are read from the manifest; its archive URL is resolved against
// a base of no consequence.
constexpr std::string_view kAnyManifestUrl = "https://release-record.invalid/latest.json";

struct RecordedRelease {
    std::string version, archiveSha256, membersSha256;
};

Result<std::string> readRecord(const std::string& path, bool mayBeMissing) {
    Result<std::string> bytes = gamekit::readWholeFile(path, kMaxRecordBytes);
    // Only a missing file is excused, and only when the caller allows it: the record then begins
    // as the heading alone.
    if (!bytes && mayBeMissing && isNotExist(bytes.error())) return std::string(kRecordHeading);
    if (!bytes) return Error::wrapping("the record of releases " + path + ": " + bytes.error().text(), bytes.error());
    return bytes;
}

Result<std::vector<RecordedRelease>> parseRecord(const std::string& path, const std::string& bytes) {
    std::vector<RecordedRelease> releases;
    std::istringstream lines(bytes);
    std::string line;
    // The number counts every line, skipped ones included, so a reported line number is the file's
    // own.
    for (int number = 1; std::getline(lines, line); ++number) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        RecordedRelease release;
        std::string extra;
        // Exactly three whitespace-separated fields are needed: fewer fail the first read, and a
        // fourth is caught by reading one more.
        if (!(fields >> release.version >> release.archiveSha256 >> release.membersSha256) || (fields >> extra)) {
            return Error("the record of releases " + path + " is damaged at line " + std::to_string(number) +
                         ": a line is a version and two SHA-256 values");
        }
        releases.push_back(std::move(release));
    }
    return releases;
}

std::string recordLine(std::string_view version, std::string_view archiveSha256, std::string_view releaseMembers) {
    return std::string(version) + " " + std::string(archiveSha256) + " " + gamekit::sha256Text(releaseMembers) + "\n";
}

}  // namespace

Error recordRelease(const std::string& path, std::string_view version, std::string_view archiveSha256,
                    std::string_view releaseMembers) {
    Result<std::string> record = readRecord(path, /*mayBeMissing=*/true);
    if (!record) return record.error();
    // The parsed lines are not used here; parsing only stops a damaged record from being extended.
    if (Result<std::vector<RecordedRelease>> parsed = parseRecord(path, *record); !parsed) return parsed.error();
    const std::string line = recordLine(version, archiveSha256, releaseMembers);
    // An entry counts as present only after a line end, and the heading's own line end makes this
    // hold for the first entry too, so packing the same release twice writes nothing.
    if (record->find("\n" + line) != std::string::npos) return {};
    // A record whose last line lacks its line end gets one, so the new line does not run into it.
    if (!record->empty() && record->back() != '\n') *record += '\n';
    return gamekit::writeFileReplacing(path, *record + line);
}

Error checkReleased(const std::string& path, std::string_view payload, std::string_view releaseMembers) {
    Result<std::string> record = readRecord(path, /*mayBeMissing=*/false);
    if (!record) return record.error();
    Result<std::vector<RecordedRelease>> releases = parseRecord(path, *record);
    if (!releases) return releases.error();
    Result<gamekit::Release> release = gamekit::parseReleaseManifest(payload, kAnyManifestUrl);
    if (!release) return release.error();
    const std::string membersSha256 = gamekit::sha256Text(releaseMembers);
    bool versionKnown = false, archiveKnown = false;
    for (const RecordedRelease& recorded : *releases) {
        // Matching narrows field by field, and the flags keep how far the best line got: a line
        // with the same version and archive but other members leaves both set and yields the
        // members error.
        if (recorded.version != release->version) continue;
        versionKnown = true;
        if (recorded.archiveSha256 != release->sha256) continue;
        archiveKnown = true;
        if (recorded.membersSha256 == membersSha256) return {};
    }
    const std::string where = " (the record of releases " + path + ")";
    if (!versionKnown) {
        return Error("it offers version " + release->version + ", which the studio never released" + where);
    }
    if (!archiveKnown) {
        return Error("its archive of version " + release->version + " (SHA-256 " + release->sha256 +
                     ") is not the one the studio released as " + release->version + where);
    }
    return Error("its release members (executables, deltas) are not the ones the studio released as " +
                 release->version + where);
}

}  // namespace tov::packer
