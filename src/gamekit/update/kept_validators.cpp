/*
 * Keeps the validators of the last fetched manifest and keys document, and builds the conditional
 * request that reuses them. readKeptValidators and writeKeptValidators read and write
 * channel-validators.json. validatorOf makes a Validator from a fetched answer. conditionalRequest
 * adds the If-None-Match and If-Modified-Since headers only when the kept bytes still hash to the
 * validator's sha256. readKeptManifest and keepManifest read and write the manifest bytes that
 * those validators belong to.
 */
#include "gamekit/update/kept_validators.h"

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "gamekit/platform/kit_file.h"
#include "gamekit/trust/json_members.h"
#include "gamekit/trust/sha256.h"

namespace tov::gamekit {
namespace {

constexpr std::size_t kMaxValidatorLength = 1024;
// Two validators with their URLs.
constexpr std::size_t kMaxValidatorsFileBytes = 16 * 1024;
// The same bound as the check's: a manifest is a few kilobytes.
constexpr std::size_t kMaxKeptManifestBytes = 64 * 1024;

// Fields that are absent stay empty. Any other member name returns false, which leaves it to
// readObject.
Result<Validator> readValidator(json::Reader& reader) {
    Validator validator;
    Error e = json_members::readObject(reader, [&](const std::string& name) -> Result<bool> {
        std::string* field = name == "url"             ? &validator.url
                             : name == "sha256"        ? &validator.sha256
                             : name == "etag"          ? &validator.etag
                             : name == "last_modified" ? &validator.lastModified
                                                       : nullptr;
        if (field == nullptr) return false;
        Result<std::string> value = json_members::readText(reader, name);
        if (!value) return value.error();
        *field = std::move(value).value();
        return true;
    });
    if (e) return e;
    // An empty etag or lastModified is allowed, since it means the server sent none, but a
    // non-empty one must be one that can be sent as a header.
    for (const std::string* value : {&validator.etag, &validator.lastModified}) {
        if (!value->empty() && !isSendableValidator(*value)) return Error("validator not sendable");
    }
    // A validator without its URL or hash could never be matched by conditionalRequest, so it
    // counts as damage.
    if (validator.url.empty() || validator.sha256.empty()) return Error("validator incomplete");
    return validator;
}

void appendValidator(std::string& out, std::string_view name, const Validator& validator) {
    // A size of 1 means only the opening "{" is there, so the first entry gets no comma. The
    // caller must start `out` with "{".
    out += out.size() == 1 ? "" : ",";
    json::appendQuoted(out, name);
    out += ":{\"url\":" + json::quoted(validator.url) + ",\"sha256\":" + json::quoted(validator.sha256) +
           ",\"etag\":" + json::quoted(validator.etag) + ",\"last_modified\":" + json::quoted(validator.lastModified) +
           "}";
}

}  // namespace

bool isSendableValidator(std::string_view value) {
    // The upper bound is kMaxValidatorLength (1024). An empty value is rejected here, and callers
    // treat empty as "none".
    if (value.empty() || value.size() > kMaxValidatorLength) return false;
    for (const char c : value) {
        // char may be signed, so bytes from 0x80 up are negative and fail the first test. Tab
        // fails too, and space (0x20) passes.
        if (c < 0x20 || c > 0x7e) return false;
    }
    return true;
}

std::optional<Validator> validatorOf(std::string_view url, std::string_view body, const std::optional<std::string>& etag,
                                     const std::optional<std::string>& lastModified) {
    Validator validator{std::string(url), sha256Text(body), "", ""};
    if (etag && isSendableValidator(*etag)) validator.etag = *etag;
    if (lastModified && isSendableValidator(*lastModified)) validator.lastModified = *lastModified;
    // A validator with neither header could never make a request conditional, so none is returned.
    if (validator.etag.empty() && validator.lastModified.empty()) return std::nullopt;
    return validator;
}

ConditionalRequest conditionalRequest(const std::optional<Validator>& validator, std::string_view url,
                                      const std::optional<std::string>& keptBody) {
    // Any mismatch gives a plain GET with an empty keptBody. Examples are an unknown validator, no
    // kept bytes, another URL, or kept bytes that changed since the validator was taken. A 304 can
    // then never stand for bytes the kit lacks.
    if (!validator || !keptBody || validator->url != url || validator->sha256 != sha256Text(*keptBody)) return {};
    ConditionalRequest request{"", *keptBody};
    if (!validator->etag.empty()) request.headers += "If-None-Match: " + validator->etag + "\r\n";
    if (!validator->lastModified.empty()) request.headers += "If-Modified-Since: " + validator->lastModified + "\r\n";
    return request;
}

KeptValidators readKeptValidators(const std::string& updateFolder) {
    Result<std::string> bytes = readWholeFile(joinPath(updateFolder, kValidatorsFileName), kMaxValidatorsFileBytes);
    // A missing, unreadable or oversized file gives empty validators, which only costs a whole
    // download.
    if (!bytes) return {};
    json::Reader reader(*bytes);
    KeptValidators kept;
    Error e = json_members::readWholeObject(reader, [&](const std::string& name) -> Result<bool> {
        std::optional<Validator>* slot = name == "manifest" ? &kept.manifest : name == "keys" ? &kept.keys : nullptr;
        if (slot == nullptr) return false;
        Result<Validator> validator = readValidator(reader);
        if (!validator) return validator.error();
        *slot = std::move(validator).value();
        return true;
    });
    // One bad entry discards both entries, not just the damaged one.
    return e ? KeptValidators() : kept;
}

Error writeKeptValidators(const std::string& updateFolder, const KeptValidators& validators) {
    // Absent validators are left out, so with neither kind the file is "{}\n".
    std::string json = "{";
    if (validators.manifest) appendValidator(json, "manifest", *validators.manifest);
    if (validators.keys) appendValidator(json, "keys", *validators.keys);
    json += "}\n";
    return writeFileReplacing(joinPath(updateFolder, kValidatorsFileName), json);
}

std::optional<std::string> readKeptManifest(const std::string& updateFolder) {
    Result<std::string> bytes = readWholeFile(joinPath(updateFolder, kKeptManifestFileName), kMaxKeptManifestBytes);
    // Any failed read gives none, and the next check then fetches the manifest whole.
    if (!bytes) return std::nullopt;
    return std::move(bytes).value();
}

Error keepManifest(const std::string& updateFolder, std::string_view bytes) {
    return writeFileReplacing(joinPath(updateFolder, kKeptManifestFileName), bytes);
}

}  // namespace tov::gamekit
