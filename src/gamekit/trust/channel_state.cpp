/*
 * Reads and writes the two kept files of the update folder: the channel state as JSON, and the
 * kept keys envelope as raw bytes. parseChannelState walks the top object member by member with
 * the json_members helpers, using readRecord for each channel and readKeyIds for lists of key ids.
 * channelStateJson writes the same members back in a fixed order, leaving out signers and lists
 * that are empty. Both readers go through readIfPresent, so a missing file reads as nothing while
 * any other read failure is an error. Both writers go through writeFileReplacing.
 */
#include "gamekit/trust/channel_state.h"

#include <algorithm>
#include <optional>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "gamekit/platform/kit_file.h"
#include "gamekit/trust/json_members.h"
#include "gamekit/trust/signed_envelope.h"

namespace tov::gamekit {
namespace {

// The state of a few channels is a few hundred bytes; a keys document a few kilobytes.
constexpr std::size_t kMaxStateBytes = 1 << 20;
// A SHA-256 digest is 32 bytes, so its hexadecimal text has 64 digits.
constexpr std::size_t kDigestDigits = 64;
// Far more roots than a game holds, and more release keys than a keys document lists.
constexpr std::size_t kMaxKeptKeyIds = 64;

// Upper-case digits are refused, so one digest has only one accepted spelling in the file.
bool isDigestText(std::string_view text) {
    if (text.size() != kDigestDigits) return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

Result<std::vector<std::string>> readKeyIds(json::Reader& reader, std::string_view name) {
    Result<json::Kind> kind = reader.peekKind();
    // A value that is not an array is named plainly. When the peek itself fails, beginArray
    // reports the error as not JSON.
    if (kind && *kind != json::Kind::Array) return Error(json_members::quotedName(name) + " is not an array");
    if (Error e = reader.beginArray()) return Error::wrapping("is not JSON: " + e.text(), e);
    std::vector<std::string> ids;
    for (;;) {
        Result<bool> more = reader.nextElement();
        if (!more) return Error::wrapping("is not JSON: " + more.error().text(), more.error());
        if (!*more) break;
        // The count is checked before each element is read, so a list of exactly 64 ids passes and
        // a 65th id is refused.
        if (ids.size() == kMaxKeptKeyIds) return Error(json_members::quotedName(name) + " names too many keys");
        Result<std::string> id = json_members::readKeyId(reader, name);
        if (!id) return id.error();
        ids.push_back(*id);
    }
    // Sorted, so the list read does not depend on the order in the file.
    std::sort(ids.begin(), ids.end());
    return ids;
}

Result<ChannelRecord> readRecord(json::Reader& reader) {
    ChannelRecord record;
    bool hasSequence = false;
    Error e = json_members::readObject(reader, [&](const std::string& name) -> Result<bool> {
        if (name == "sequence") {
            Result<std::uint64_t> sequence = json_members::readUnsigned(reader, name);
            if (!sequence) return sequence.error();
            record.sequence = *sequence;
            hasSequence = true;
        } else if (name == "sha256") {
            Result<std::string> digest = json_members::readText(reader, name);
            if (!digest) return digest.error();
            if (!isDigestText(*digest)) return Error("\"sha256\" is not 64 lower-case hexadecimal digits");
            record.payloadSha256 = *digest;
        } else if (name == "signer") {
            Result<std::string> signer = json_members::readKeyId(reader, name);
            if (!signer) return signer.error();
            record.signer = *signer;
        } else if (name == "cosigners") {
            Result<std::vector<std::string>> cosigners = readKeyIds(reader, name);
            if (!cosigners) return cosigners.error();
            record.cosigners = *cosigners;
        } else {
            // A member name this record does not know returns false, which leaves the decision
            // about it to readObject.
            return false;
        }
        return true;
    });
    if (e) return e;
    // A sequence of 0 still counts as present, since hasSequence tracks it apart from the value.
    // "signer" and "cosigners" may be absent.
    if (!hasSequence || record.payloadSha256.empty()) return Error("a channel's record is incomplete");
    return record;
}

std::string keyIdsJson(const std::vector<std::string>& ids) {
    std::string json = "[";
    // Two ids give ["a","b"]; no ids give [].
    for (std::size_t i = 0; i < ids.size(); ++i) json += (i == 0 ? "\"" : ",\"") + ids[i] + "\"";
    return json + ']';
}

// The file's bytes; none when there is no file (an empty file is a damaged one, since both files
// are only ever replaced whole).
Result<std::optional<std::string>> readIfPresent(const std::string& path) {
    Result<std::string> bytes = readWholeFile(path, kMaxStateBytes);
    // Only a file that does not exist reads as none. A file that cannot be read, or that goes past
    // kMaxStateBytes, is an error.
    if (!bytes && isNotExist(bytes.error())) return std::optional<std::string>();
    if (!bytes) return bytes.error();
    return std::optional(std::move(bytes).value());
}

}  // namespace

Result<ChannelState> parseChannelState(std::string_view bytes) {
    json::Reader reader(bytes);
    ChannelState state;
    // "keys_version" is required, even when it is 0. "channels" may be missing, which leaves the
    // map empty.
    bool hasKeysVersion = false;
    Error e = json_members::readWholeObject(reader, [&](const std::string& name) -> Result<bool> {
        if (name == "keys_version") {
            Result<std::uint64_t> version = json_members::readUnsigned(reader, name);
            if (!version) return version.error();
            state.keysVersion = *version;
            hasKeysVersion = true;
            return true;
        }
        if (name == "keys_signer") {
            Result<std::string> signer = json_members::readKeyId(reader, name);
            if (!signer) return signer.error();
            state.keysSigner = *signer;
            return true;
        }
        if (name == "superseded_roots") {
            Result<std::vector<std::string>> roots = readKeyIds(reader, name);
            if (!roots) return roots.error();
            state.supersededRoots = *roots;
            return true;
        }
        if (name != "channels") return false;
        // The nested object is read from the same reader. readRecord reads each channel's value in
        // turn, and a channel named twice keeps its later record.
        json::Reader& channels = reader;
        Error inner = json_members::readObject(channels, [&](const std::string& channel) -> Result<bool> {
            Result<ChannelRecord> record = readRecord(reader);
            if (!record) return record.error();
            state.channels[channel] = *record;
            return true;
        });
        if (inner) return inner;
        return true;
    });
    if (e) return e;
    // The message has no file name in it; readChannelState adds the path.
    if (!hasKeysVersion) return Error("has no \"keys_version\"");
    return state;
}

std::string channelStateJson(const ChannelState& state) {
    // The optional members are left out when empty, so a parse of this text leaves them empty too.
    std::string json = "{\"keys_version\":" + std::to_string(state.keysVersion);
    if (!state.keysSigner.empty()) json += ",\"keys_signer\":\"" + state.keysSigner + "\"";
    if (!state.supersededRoots.empty()) {
        json += ",\"superseded_roots\":" + keyIdsJson(state.supersededRoots);
    }
    json += ",\"channels\":{";
    bool first = true;
    for (const auto& [channel, record] : state.channels) {
        if (!first) json += ',';
        first = false;
        json::appendQuoted(json, channel);
        // "sequence" and "sha256" are always written, since readRecord refuses a record without
        // them. The channel name is quoted by json::appendQuoted.
        json += ":{\"sequence\":" + std::to_string(record.sequence) + ",\"sha256\":\"" + record.payloadSha256 + "\"";
        if (!record.signer.empty()) json += ",\"signer\":\"" + record.signer + "\"";
        if (!record.cosigners.empty()) json += ",\"cosigners\":" + keyIdsJson(record.cosigners);
        json += '}';
    }
    // The two braces close "channels" and the top object.
    return json + "}}\n";
}

Result<ChannelState> readChannelState(const std::string& updateFolder) {
    const std::string path = joinPath(updateFolder, kChannelStateFileName);
    Result<std::optional<std::string>> bytes = readIfPresent(path);
    if (!bytes) return bytes.error();
    // With no file yet, the state is a default one: keys version 0, no signer and no channels.
    if (!*bytes) return ChannelState();
    Result<ChannelState> state = parseChannelState(**bytes);
    // A damaged file becomes an error naming the path, never a fresh state. The channel stays
    // untrusted until the file is removed.
    if (!state) {
        return Error::wrapping("the channel state " + path + " is damaged (" + state.error().text() +
                                   "); the channel is not trusted until the file is removed",
                               state.error());
    }
    return state;
}

Error writeChannelState(const std::string& updateFolder, const ChannelState& state) {
    // The whole file is replaced with the text that channelStateJson gives.
    return writeFileReplacing(joinPath(updateFolder, kChannelStateFileName), channelStateJson(state));
}

Result<std::optional<std::string>> readKeptKeys(const std::string& updateFolder) {
    return readIfPresent(joinPath(updateFolder, kKeptKeysFileName));
}

// The envelope is stored as given, without being parsed here.
Error keepKeys(const std::string& updateFolder, std::string_view envelope) {
    return writeFileReplacing(joinPath(updateFolder, kKeptKeysFileName), envelope);
}

}  // namespace tov::gamekit
