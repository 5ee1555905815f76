/*
 * Turns a verified manifest into a Release. parseReleaseManifest walks the top-level object itself
 * and refuses any member seen twice. It reads five text members and three sizes, and hands
 * "deltas", "folder" and "notes" to their own readers at the value's position; other members are
 * skipped. After finish(), it checks presence and form, resolves the archive's URL and builds the
 * Release. Deltas are attached only when both executables' sizes and the launcher's digest are
 * present; otherwise they are still read and checked, then dropped.
 */
#include "gamekit/trust/release_manifest.h"

#include <optional>
#include <set>

#include "base/json_reader.h"
#include "gamekit/transfer/release_url.h"
#include "base/sha256_text.h"
#include "gamekit/trust/release_delta_list.h"
#include "gamekit/trust/release_folder_member.h"
#include "gamekit/trust/release_notes_file.h"
#include "gamekit/trust/release_version.h"
#include "gamekit/update_files.h"

namespace tov::gamekit {
namespace {

// 2^53: every size up to this is exact in any JSON reader, and far above any release.
constexpr std::uint64_t kMaxArchiveSize = std::uint64_t(1) << 53;

Error manifestError(const std::string& text) { return Error("manifest " + text); }

// Reads the number's literal digit by digit, so a sign, a point or an exponent is refused. The
// test before each digit stops any value above 900719925474099 (2^53 / 10) from being multiplied
// by ten, which keeps the product within 64 bits. For example, 9007199254740999 gets through the
// digit loop and is then refused by the range test that follows.
Result<std::uint64_t> readSize(json::Reader& reader, const char* name) {
    Result<std::string_view> literal = reader.readNumber();
    if (!literal) return literal.error();
    std::uint64_t value = 0;
    for (const char c : *literal) {
        if (c < '0' || c > '9' || value > kMaxArchiveSize / 10) {
            return manifestError(std::string("\"") + name + "\" is not a whole number of bytes: " + std::string(*literal));
        }
        value = value * 10 + std::uint64_t(c - '0');
    }
    if (value == 0 || value > kMaxArchiveSize) {
        return manifestError(std::string("\"") + name + "\" is out of range: " + std::string(*literal));
    }
    return value;
}

// A missing member and a malformed one get different messages; the form that lowerSha256Text
// returns is the one kept.
Result<std::string> digest(const std::optional<std::string>& text, const char* name) {
    if (!text) return manifestError(std::string("has no \"") + name + "\"");
    std::optional<std::string> lower = lowerSha256Text(*text);
    if (!lower) return manifestError(std::string("\"") + name + "\" is not 64 hexadecimal digits: " + *text);
    return *lower;
}

}  // namespace

Result<Release> parseReleaseManifest(std::string_view manifest, std::string_view manifestUrl) {
    json::Reader reader(manifest);
    // Unlike the nested readers, a failed peek here is reported at once as "not JSON".
    Result<json::Kind> kind = reader.peekKind();
    if (!kind) return Error::wrapping("manifest is not JSON: " + kind.error().text(), kind.error());
    if (*kind != json::Kind::Object) return manifestError("is not a JSON object");
    if (Error e = reader.beginObject()) return Error::wrapping("manifest is not JSON: " + e.text(), e);

    std::optional<std::string> version, archive, sha256, executableSha256, launcherSha256;
    std::optional<std::uint64_t> archiveSize, executableSize, launcherSize;
    std::vector<ReleaseDelta> deltas;
    std::optional<ReleaseFolder> folder;
    std::optional<NotesFileBinding> notes;
    // Tracks top-level names only; members inside "deltas", "folder" or "notes" are left to their
    // own readers.
    std::set<std::string> seen;
    for (std::string name;;) {
        Result<bool> more = reader.nextMember(name);
        if (!more) return Error::wrapping("manifest is not JSON: " + more.error().text(), more.error());
        if (!*more) break;
        // A signed text has one meaning: a member given twice could be read either way.
        if (!seen.insert(name).second) return manifestError("gives \"" + name + "\" twice");
        std::optional<std::string>* text = name == "version"             ? &version
                                           : name == "archive"           ? &archive
                                           : name == "sha256"            ? &sha256
                                           : name == "executable_sha256" ? &executableSha256
                                           : name == "launcher_sha256"   ? &launcherSha256
                                                                         : nullptr;
        if (text != nullptr) {
            Result<json::Kind> valueKind = reader.peekKind();
            // A failed peek falls through to readString, whose error is reported as "not JSON".
            if (valueKind && *valueKind != json::Kind::String) return manifestError("\"" + name + "\" is not a string");
            Result<std::string> value = reader.readString();
            if (!value) return Error::wrapping("manifest is not JSON: " + value.error().text(), value.error());
            *text = std::move(value).value();
        } else if (name == "archive_size" || name == "executable_size" || name == "launcher_size") {
            Result<json::Kind> valueKind = reader.peekKind();
            if (valueKind && *valueKind != json::Kind::Number) return manifestError("\"" + name + "\" is not a number");
            Result<std::uint64_t> size = readSize(reader, name.c_str());
            if (!size) return size.error();
            (name == "archive_size" ? archiveSize : name == "executable_size" ? executableSize : launcherSize) = *size;
        } else if (name == "deltas") {
            Result<std::vector<ReleaseDelta>> list = readReleaseDeltaList(reader, manifestUrl);
            if (!list) return list.error();
            deltas = std::move(list).value();
        } else if (name == "folder") {
            Result<ReleaseFolder> member = readReleaseFolder(reader, manifestUrl);
            if (!member) return member.error();
            folder = std::move(member).value();
        } else if (name == "notes") {
            Result<NotesFileBinding> binding = readNotesFileBinding(reader, manifestUrl);
            if (!binding) return binding.error();
            notes = std::move(binding).value();
        } else if (Error e = reader.skipValue()) {
            return Error::wrapping("manifest is not JSON: " + e.text(), e);
        }
    }
    // An error from finish() after the object is reported as "not JSON" before any check on the
    // content.
    if (Error e = reader.finish()) return Error::wrapping("manifest is not JSON: " + e.text(), e);

    // The content checks run in a fixed order: version, archive, archive_size, sha256,
    // executable_sha256, then the URL. The first one that fails is the one reported.
    if (!version) return manifestError("has no \"version\"");
    // The version must parse, but the Release keeps the text as written.
    if (Result<ReleaseVersion> parsed = ReleaseVersion::parse(*version); !parsed) {
        return Error::wrapping("manifest " + parsed.error().text(), parsed.error());
    }
    if (!archive) return manifestError("has no \"archive\"");
    if (!archiveSize) return manifestError("has no \"archive_size\"");
    Result<std::string> archiveDigest = digest(sha256, "sha256");
    if (!archiveDigest) return archiveDigest.error();
    // The executable's digest is required, while the launcher's is optional (see below).
    Result<std::string> executableDigest = digest(executableSha256, "executable_sha256");
    if (!executableDigest) return executableDigest.error();
    Result<std::string> url = resolveUrl(manifestUrl, *archive);
    if (!url) return Error::wrapping("manifest's archive URL refused: " + url.error().text(), url.error());
    Result<std::string> fileName = downloadFileName(*url);
    if (!fileName) return Error::wrapping("manifest's archive URL refused: " + fileName.error().text(), fileName.error());
    if (isUpdateFileName(*fileName)) {
        return Error("manifest's archive URL refused: it names a file the update keeps beside the archive: " + *url);
    }
    // The Release is built with executable and launcher sizes of 0, no launcher digest and no
    // deltas; these are filled in below only when all of their parts are present. When "notes" is
    // absent, notesUrl is empty and notesSize is 0.
    Release release{
        .version = *version,
        .archiveUrl = *url,
        .archiveFileName = *fileName,
        .archiveSize = *archiveSize,
        .sha256 = *archiveDigest,
        .executableSha256 = *executableDigest,
        .executableSize = 0,
        .launcherSize = 0,
        .launcherSha256 = std::string(),
        .deltas = {},
        .folder = std::move(folder),
        .notesUrl = notes ? notes->url : std::string(),
        .notesSize = notes ? notes->size : 0,
        .notesSha256 = notes ? notes->sha256 : std::string(),
        .downgrade = false,
    };
    // Delta file names are checked against the archive even when the deltas are dropped below.
    if (Error e = checkDeltaFileNames(deltas, release.archiveFileName)) return e;
    // A delta's result is checked against both executables' sizes and hashes: without all four
    // the manifest offers the archive alone.
    if (launcherSha256) {
        // Only a launcher digest that is present is checked, but a malformed one refuses the whole
        // manifest even when the sizes are missing.
        Result<std::string> launcherDigest = digest(launcherSha256, "launcher_sha256");
        if (!launcherDigest) return launcherDigest.error();
        release.launcherSha256 = *launcherDigest;
    }
    // With executable_size and launcher_size given but no launcher_sha256, the release keeps sizes
    // of 0 and no deltas, and is not refused.
    if (executableSize && launcherSize && !release.launcherSha256.empty()) {
        release.executableSize = *executableSize;
        release.launcherSize = *launcherSize;
        release.deltas = std::move(deltas);
    }
    return release;
}

}  // namespace tov::gamekit
