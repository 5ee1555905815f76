#include "release_packer/key_delegation.h"

#include "gamekit/platform/kit_file.h"
#include "gamekit/trust/key_id.h"
#include "gamekit/trust/keys_document.h"
#include "gamekit/trust/signed_envelope.h"
#include "release_packer/channel_manifest.h"
#include "release_packer/manifest_signing.h"
#include "release_packer/signed_file.h"

namespace tov::packer {
namespace {

constexpr std::size_t kMaxDocumentBytes = 64 * 1024;

// The version of the keys document at `path`, if there is one the kit can read.
std::optional<std::uint64_t> versionOfDocumentAt(const std::string& path) {
    Result<std::string> bytes = gamekit::readWholeFile(path, kMaxDocumentBytes);
    Result<gamekit::SignedEnvelope> envelope = bytes ? gamekit::parseSignedEnvelope(*bytes) : bytes.error();
    if (!envelope) return std::nullopt;
    Result<gamekit::KeysDocument> document = gamekit::parseKeysDocument(envelope->payload);
    if (!document) return std::nullopt;
    return document->version;
}

// Writing the document over a key would lose the key.
Error refuseOverwritingAKey(const DelegateRequest& request) {
    std::vector<std::string> keys = request.releaseKeys;
    keys.push_back(request.rootKey);
    for (const std::string& key : keys) {
        Result<bool> same = gamekit::sameFile(request.output, key);
        if (!same) return same.error();
        if (*same) return Error("--out " + request.output + " is the key " + key + "; the packer would overwrite it");
    }
    return {};
}

}  // namespace

Result<std::string> delegateKeys(const DelegateRequest& request) {
    if (Error e = checkSignedName("--game", request.game)) return e;
    if (request.releaseKeys.empty()) return Error("no --release-key: the keys document lists at least one");
    if (request.releaseKeys.size() > gamekit::kMaxReleaseKeys) {
        return Error("more than " + std::to_string(gamekit::kMaxReleaseKeys) + " release keys");
    }
    if (Error e = refuseOverwritingAKey(request)) return e;
    Result<std::string> root = readKeyFile(request.rootKey);
    if (!root) return root.error();
    gamekit::KeysDocument document;
    document.game = request.game;
    for (const std::string& path : request.releaseKeys) {
        Result<std::string> pem = readKeyFile(path);
        if (!pem) return pem.error();
        document.keys.push_back(*publicKeyOf(*pem));
        if (document.keys.back() == *publicKeyOf(*root)) {
            return Error(path + " is the root key; a root key signs only the keys document, so that it can stay offline");
        }
    }
    if (request.supersededRoots.size() > gamekit::kMaxSupersededRoots) {
        return Error("more than " + std::to_string(gamekit::kMaxSupersededRoots) + " superseded roots");
    }
    for (const std::string& text : request.supersededRoots) {
        Result<gamekit::P256PublicKey> superseded = gamekit::parsePublicKey(text);
        if (!superseded) return Error::wrapping("--supersede " + text + ": " + superseded.error().text(), superseded.error());
        if (*superseded == *publicKeyOf(*root)) {
            return Error("--supersede names the root key " + request.rootKey + " itself; a root supersedes earlier roots");
        }
        document.supersedes.push_back(gamekit::keyIdOf(*superseded));
    }
    const gamekit::UtcSeconds now = gamekit::utcNow();
    Result<gamekit::UtcSeconds> expires = expiryAfter(now, request.expiresInDays.value_or(kDefaultKeysExpiryDays));
    if (!expires) return expires.error();
    document.expires = *expires;
    document.version = request.version ? *request.version : nextCounter(now, versionOfDocumentAt(request.output));

    const std::string payload = gamekit::keysDocumentJson(document);
    Result<std::string> envelope = signedFile(payload, {*root});
    if (!envelope) return envelope.error();
    if (Error e = gamekit::writeFileReplacing(request.output, *envelope)) return e;
    return payload;
}

}  // namespace tov::packer
