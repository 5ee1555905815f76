/*
 * Reads and writes the signed envelope. parseSignedEnvelope walks one JSON object, decoding
 * "signed" from base64 into the payload and handing "signatures" to readSignatures, which reads
 * each element with readSignature. The helpers word their errors to follow "envelope", which
 * parseSignedEnvelope prefixes, and JSON syntax errors get "is not JSON: " in front.
 * signedEnvelopeJson writes the same two members back, compact and in a fixed order.
 */
#include "gamekit/trust/signed_envelope.h"

#include <optional>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/sha256_text.h"
#include "gamekit/trust/base64.h"
#include "gamekit/trust/json_members.h"

namespace tov::gamekit {
namespace {

// Reads a text member and decodes it; text that decodeBase64 rejects refuses the member by its
// quoted name.
Result<std::string> readBase64(json::Reader& reader, std::string_view name) {
    Result<std::string> text = json_members::readText(reader, name);
    if (!text) return text.error();
    std::optional<std::string> bytes = decodeBase64(*text);
    if (!bytes) return Error(json_members::quotedName(name) + " is not base64");
    return *bytes;
}

Result<EnvelopeSignature> readSignature(json::Reader& reader) {
    std::optional<std::string> keyId, signature;
    // The callback returns true for a member it has read and false for any other name, leaving
    // that member to readObject.
    Error e = json_members::readObject(reader, [&](const std::string& name) -> Result<bool> {
        if (name == "key") {
            Result<std::string> text = json_members::readText(reader, "key");
            if (!text) return text.error();
            // Upper-case digits are refused, not folded, so a key id compares byte for byte.
            if (!isLowerSha256Text(*text)) return Error("key id \"" + *text + "\" is not 64 lower-case hexadecimal digits");
            keyId = *text;
        } else if (name == "signature") {
            Result<std::string> bytes = readBase64(reader, "signature");
            if (!bytes) return bytes.error();
            signature = *bytes;
        } else {
            return false;
        }
        return true;
    });
    if (e) return e;
    if (!keyId) return Error("has a signature without \"key\"");
    if (!signature) return Error("has a signature without \"signature\"");
    return EnvelopeSignature{*keyId, *signature};
}

Error readSignatures(json::Reader& reader, std::vector<EnvelopeSignature>& out) {
    // If peekKind itself fails, the kind check is skipped and beginArray reports the JSON error.
    Result<json::Kind> kind = reader.peekKind();
    if (kind && *kind != json::Kind::Array) return Error("\"signatures\" is not an array");
    if (Error e = reader.beginArray()) return Error::wrapping("is not JSON: " + e.text(), e);
    for (;;) {
        Result<bool> more = reader.nextElement();
        if (!more) return Error::wrapping("is not JSON: " + more.error().text(), more.error());
        // nextElement gives false when the array closes, which ends a successful read.
        if (!*more) return {};
        // The count is checked before each element is read, so a ninth signature is refused as it
        // starts, with out holding eight.
        if (out.size() == kMaxEnvelopeSignatures) {
            return Error("has more than " + std::to_string(kMaxEnvelopeSignatures) + " signatures");
        }
        Result<EnvelopeSignature> signature = readSignature(reader);
        if (!signature) return signature.error();
        out.push_back(std::move(signature).value());
    }
}

}  // namespace

// The length is checked first, then every character against 0-9 and a-f only.
bool isKeyId(std::string_view text) {
    if (text.size() != kKeyIdDigits) return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

Result<SignedEnvelope> parseSignedEnvelope(std::string_view bytes) {
    json::Reader reader(bytes);
    std::optional<std::string> payload;
    std::optional<std::vector<EnvelopeSignature>> signatures;
    Error e = json_members::readWholeObject(reader, [&](const std::string& name) -> Result<bool> {
        if (name == "signed") {
            Result<std::string> decoded = readBase64(reader, "signed");
            if (!decoded) return decoded.error();
            payload = std::move(decoded).value();
        } else if (name == "signatures") {
            // emplace marks "signatures" as present even if the array is empty, so an empty array
            // gets its own error below rather than "no signatures".
            signatures.emplace();
            if (Error failed = readSignatures(reader, *signatures)) return failed;
        } else {
            return false;
        }
        return true;
    });
    if (e) return Error::wrapping("envelope " + e.text(), e);
    if (!payload) return Error("envelope has no \"signed\"");
    if (!signatures) return Error("envelope has no \"signatures\"");
    if (signatures->empty()) return Error("envelope holds no signature");
    return SignedEnvelope{std::move(*payload), std::move(*signatures)};
}

std::string signedEnvelopeJson(const SignedEnvelope& envelope) {
    std::string json = "{\"signed\":";
    json::appendQuoted(json, encodeBase64(envelope.payload));
    json += ",\"signatures\":[";
    for (std::size_t i = 0; i < envelope.signatures.size(); ++i) {
        // Every element after the first gets a leading comma; an envelope without signatures
        // writes "signatures":[].
        json += i == 0 ? "{\"key\":" : ",{\"key\":";
        json::appendQuoted(json, envelope.signatures[i].keyId);
        json += ",\"signature\":";
        json::appendQuoted(json, encodeBase64(envelope.signatures[i].signature));
        json += '}';
    }
    return json + "]}\n";
}

}  // namespace tov::gamekit
