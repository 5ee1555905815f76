/*
 * Reads the manifest's "deltas" array into ReleaseDelta values. readReleaseDeltaList walks the
 * array, hands each element to readEntry and keeps two sets, so that no two entries start from the
 * same version or share a file name once ASCII letters are folded. readEntry collects the members
 * through json_members::readObject, then checks them in a fixed order: version, size, the three
 * digests, and last the URL. The URL is resolved against the manifest's URL and must give a
 * download file name that is not one of the update's own files. checkDeltaFileNames is run
 * separately, once the archive's file name is known.
 */
#include "gamekit/trust/release_delta_list.h"

#include <optional>
#include <set>

#include "gamekit/transfer/release_url.h"
#include "base/sha256_text.h"
#include "gamekit/trust/json_members.h"
#include "gamekit/trust/release_version.h"
#include "gamekit/update_files.h"

namespace tov::gamekit {
namespace {

// 2^53, as for the archive: exact in any JSON reader, far above any release.
constexpr std::uint64_t kMaxDeltaSize = std::uint64_t(1) << 53;
// A studio keeps a handful of previous releases; a longer list is not a packer's.
constexpr std::size_t kMaxDeltas = 64;

// File names as Windows compares them, for the ASCII letters that packers write.
std::string foldedName(std::string name) {
    // Only 'A' to 'Z' are folded and every other byte is compared as it is, so "Game.DELTA" and
    // "game.delta" collide but non-ASCII letters that differ in case do not.
    for (char& c : name) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    return name;
}

Error deltaError(const std::string& text) { return Error("manifest's \"deltas\" " + text); }

// Shared by the three digests: a missing member and a malformed one get different messages. The
// value kept is the form that lowerSha256Text returns, not the text as the packer wrote it.
Result<std::string> lowerDigest(const std::optional<std::string>& text, std::string_view name) {
    if (!text) return deltaError("has an entry without " + json_members::quotedName(name));
    std::optional<std::string> lower = lowerSha256Text(*text);
    if (!lower) return deltaError(json_members::quotedName(name) + " is not 64 hexadecimal digits: " + *text);
    return *lower;
}

Result<ReleaseDelta> readEntry(json::Reader& reader, std::string_view manifestUrl) {
    // A failed peek is not refused here; only a kind that is known and is not an object is
    // refused, and a JSON failure is left for readObject to report.
    Result<json::Kind> kind = reader.peekKind();
    if (kind && *kind != json::Kind::Object) return deltaError("has an entry that is not an object");
    std::optional<std::string> from, previousExecutable, previousLauncher, url, sha256;
    std::optional<std::uint64_t> size;
    Error e = json_members::readObject(reader, [&](const std::string& name) -> Result<bool> {
        std::optional<std::string>* text = name == "from"                     ? &from
                                           : name == "from_executable_sha256" ? &previousExecutable
                                           : name == "from_launcher_sha256"   ? &previousLauncher
                                           : name == "url"                    ? &url
                                           : name == "sha256"                 ? &sha256
                                                                              : nullptr;
        if (text != nullptr) {
            Result<std::string> value = json_members::readText(reader, name);
            if (!value) return value.error();
            *text = std::move(value).value();
            return true;
        }
        // "size" is the only number member, and every other unknown name returns false and is
        // passed over.
        if (name != "size") return false;
        Result<std::uint64_t> value = json_members::readUnsigned(reader, name);
        if (!value) return value.error();
        size = *value;
        return true;
    });
    if (e) return Error::wrapping("manifest's \"deltas\" " + e.text(), e);
    if (!from) return deltaError("has an entry without \"from\"");
    // "from" must parse as a ReleaseVersion, but the text is kept as written, and the duplicate
    // test in readReleaseDeltaList compares that text.
    if (Result<ReleaseVersion> version = ReleaseVersion::parse(*from); !version) {
        return Error::wrapping("manifest's \"deltas\" " + version.error().text(), version.error());
    }
    if (!size) return deltaError("has an entry without \"size\"");
    // 2^53 itself (9007199254740992) is accepted; 0 and 9007199254740993 are refused.
    if (*size == 0 || *size > kMaxDeltaSize) return deltaError("\"size\" is out of range: " + std::to_string(*size));
    // The digests are checked in the order executable, launcher, delta, and only the first one
    // that fails is reported.
    Result<std::string> executable = lowerDigest(previousExecutable, "from_executable_sha256");
    if (!executable) return executable.error();
    Result<std::string> launcher = lowerDigest(previousLauncher, "from_launcher_sha256");
    if (!launcher) return launcher.error();
    Result<std::string> digest = lowerDigest(sha256, "sha256");
    if (!digest) return digest.error();
    if (!url) return deltaError("has an entry without \"url\"");
    // The URL is resolved only after every other member has passed, so a bad URL is reported only
    // for an entry that is otherwise well formed.
    Result<std::string> resolved = resolveUrl(manifestUrl, *url);
    if (!resolved) return Error::wrapping("manifest's delta URL refused: " + resolved.error().text(), resolved.error());
    Result<std::string> fileName = downloadFileName(*resolved);
    if (!fileName) return Error::wrapping("manifest's delta URL refused: " + fileName.error().text(), fileName.error());
    if (isUpdateFileName(*fileName)) {
        return Error("manifest's delta URL refused: it names a file the update keeps beside the archive: " + *resolved);
    }
    return ReleaseDelta{
        .fromVersion = *from,
        .previousExecutableSha256 = *executable,
        .previousLauncherSha256 = *launcher,
        .url = *resolved,
        .fileName = *fileName,
        .size = *size,
        .sha256 = *digest,
    };
}

}  // namespace

// Each entry's checks run as it is read, so the first faulty entry in array order is the one
// reported.
Result<std::vector<ReleaseDelta>> readReleaseDeltaList(json::Reader& reader, std::string_view manifestUrl) {
    Result<json::Kind> kind = reader.peekKind();
    // As in readEntry, only a known kind that is not an array is refused here; a failed peek
    // surfaces from beginArray as "is not JSON".
    if (kind && *kind != json::Kind::Array) return deltaError("is not an array");
    if (Error e = reader.beginArray()) return Error::wrapping("manifest is not JSON: " + e.text(), e);
    std::vector<ReleaseDelta> deltas;
    std::set<std::string> versions, fileNames;
    for (;;) {
        Result<bool> more = reader.nextElement();
        if (!more) return Error::wrapping("manifest is not JSON: " + more.error().text(), more.error());
        if (!*more) break;
        // The count is tested before an element is parsed, so 64 entries are accepted and the 65th
        // is refused without being read.
        if (deltas.size() == kMaxDeltas) return deltaError("lists more than " + std::to_string(kMaxDeltas) + " deltas");
        Result<ReleaseDelta> delta = readEntry(reader, manifestUrl);
        if (!delta) return delta.error();
        // One delta per previous release and file: which one applies must not be a choice.
        if (!versions.insert(delta->fromVersion).second) return deltaError("lists two deltas from " + delta->fromVersion);
        // File names are compared folded, so "A.delta" and "a.delta" in one list are refused as
        // two deltas with the same name.
        if (!fileNames.insert(foldedName(delta->fileName)).second) return deltaError("lists two deltas named " + delta->fileName);
        deltas.push_back(std::move(delta).value());
    }
    return deltas;
}

// Uses the same folding, so a delta named "Game.ZIP" clashes with an archive named "game.zip"; the
// first clashing delta in list order is the one named in the error.
Error checkDeltaFileNames(const std::vector<ReleaseDelta>& deltas, const std::string& archiveFileName) {
    for (const ReleaseDelta& delta : deltas) {
        if (foldedName(delta.fileName) == foldedName(archiveFileName)) return deltaError("names the archive's own file: " + delta.fileName);
    }
    return {};
}

}  // namespace tov::gamekit
