/*
 * Parses and writes the keys document, a JSON object with game, version, expiry, release keys and
 * optional superseded root ids. parseKeysDocument walks the object once, storing known members and
 * skipping unknown ones. It then requires the four mandatory members, a non-empty game and at
 * least one key, and only then parses the expiry text. keysDocumentJson writes the members back in
 * a fixed order and indentation and leaves supersedes out when it is empty.
 */
#include "gamekit/trust/keys_document.h"

#include <optional>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "gamekit/trust/json_members.h"
#include "gamekit/trust/signed_envelope.h"

namespace tov::gamekit {
namespace {

// Puts "keys document" before the member-level texts, for example keys document "keys" is not an
// array.
Error documentError(const Error& e) { return Error::wrapping("keys document " + e.text(), e); }

// The count is checked before each element, so at most kMaxReleaseKeys keys are stored, and one
// more is refused without being read. Each element must be a string of 128 hexadecimal digits, and
// the first bad one ends the array with an error.
Error readKeys(json::Reader& reader, std::vector<P256PublicKey>& keys) {
    Result<json::Kind> kind = reader.peekKind();
    // When peekKind fails, beginArray reports the JSON error instead.
    if (kind && *kind != json::Kind::Array) return Error("\"keys\" is not an array");
    if (Error e = reader.beginArray()) return Error::wrapping("is not JSON: " + e.text(), e);
    for (;;) {
        Result<bool> more = reader.nextElement();
        if (!more) return Error::wrapping("is not JSON: " + more.error().text(), more.error());
        if (!*more) return {};
        if (keys.size() == kMaxReleaseKeys) return Error("lists more than " + std::to_string(kMaxReleaseKeys) + " keys");
        Result<std::string> text = json_members::readText(reader, "keys");
        if (!text) return text.error();
        Result<P256PublicKey> key = parsePublicKey(*text);
        if (!key) return Error::wrapping("lists a key that is not 128 hexadecimal digits: " + *text, key.error());
        keys.push_back(*key);
    }
}

// Follows the same pattern as readKeys, holding at most kMaxSupersededRoots ids. Ids are checked
// only for their form here, not against any roots.
Error readSupersededRoots(json::Reader& reader, std::vector<std::string>& roots) {
    Result<json::Kind> kind = reader.peekKind();
    if (kind && *kind != json::Kind::Array) return Error("\"supersedes\" is not an array");
    if (Error e = reader.beginArray()) return Error::wrapping("is not JSON: " + e.text(), e);
    for (;;) {
        Result<bool> more = reader.nextElement();
        if (!more) return Error::wrapping("is not JSON: " + more.error().text(), more.error());
        if (!*more) return {};
        if (roots.size() == kMaxSupersededRoots) {
            return Error("supersedes more than " + std::to_string(kMaxSupersededRoots) + " roots");
        }
        Result<std::string> id = json_members::readText(reader, "supersedes");
        if (!id) return id.error();
        if (!isKeyId(*id)) return Error("supersedes a root that is not a key id (64 lower-case hexadecimal digits): " + *id);
        roots.push_back(*id);
    }
}

}  // namespace

Result<KeysDocument> parseKeysDocument(std::string_view payload) {
    json::Reader reader(payload);
    KeysDocument document;
    std::optional<std::string> expires;
    bool hasGame = false, hasVersion = false, hasKeys = false;
    // Members may come in any order. readWholeObject refuses a repeated name before this callback
    // runs, so each field is set at most once.
    Error e = json_members::readWholeObject(reader, [&](const std::string& name) -> Result<bool> {
        if (name == "game") {
            Result<std::string> game = json_members::readText(reader, "game");
            if (!game) return game.error();
            document.game = *game;
            hasGame = true;
        } else if (name == "version") {
            Result<std::uint64_t> version = json_members::readUnsigned(reader, "version");
            if (!version) return version.error();
            document.version = *version;
            hasVersion = true;
        } else if (name == "expires") {
            Result<std::string> text = json_members::readText(reader, "expires");
            if (!text) return text.error();
            expires = *text;
        } else if (name == "keys") {
            if (Error failed = readKeys(reader, document.keys)) return failed;
            hasKeys = true;
        } else if (name == "supersedes") {
            if (Error failed = readSupersededRoots(reader, document.supersedes)) return failed;
        } else {
            return false;
        }
        return true;
    });
    if (e) return documentError(e);
    // Missing members are checked in the order game, version, expires, keys, and only the first
    // one missing is named.
    for (const auto& [present, name] : {std::pair{hasGame, "game"}, std::pair{hasVersion, "version"},
                                        std::pair{expires.has_value(), "expires"}, std::pair{hasKeys, "keys"}}) {
        if (!present) return Error(std::string("keys document has no \"") + name + "\"");
    }
    // An empty game string or an empty keys array counts as present but is still refused.
    if (document.game.empty()) return Error("keys document names no game");
    if (document.keys.empty()) return Error("keys document lists no key");
    // The expiry is parsed last, so a missing member is reported before a badly written time.
    Result<UtcSeconds> time = parseUtcTime(*expires);
    if (!time) return Error::wrapping("keys document's \"expires\": " + time.error().text(), time.error());
    document.expires = *time;
    return document;
}

// Keys are written in the lower-case hexadecimal that parsePublicKey accepts, and the game goes
// through appendQuoted. An empty supersedes is left out, which parseKeysDocument also reads as an
// empty list.
std::string keysDocumentJson(const KeysDocument& document) {
    std::string json = "{\n  \"game\": ";
    json::appendQuoted(json, document.game);
    json += ",\n  \"version\": " + std::to_string(document.version);
    json += ",\n  \"expires\": \"" + utcTimeText(document.expires) + "\"";
    json += ",\n  \"keys\": [";
    for (std::size_t i = 0; i < document.keys.size(); ++i) {
        // Only the first element goes without a leading comma, which puts one element on each
        // line.
        json += (i == 0 ? "\n    \"" : ",\n    \"") + publicKeyText(document.keys[i]) + "\"";
    }
    json += "\n  ]";
    if (!document.supersedes.empty()) {
        json += ",\n  \"supersedes\": [";
        for (std::size_t i = 0; i < document.supersedes.size(); ++i) {
            json += (i == 0 ? "\n    \"" : ",\n    \"") + document.supersedes[i] + "\"";
        }
        json += "\n  ]";
    }
    return json + "\n}\n";
}

}  // namespace tov::gamekit
