/*
 * Re-signs an already published channel manifest with a new expiry and sequence. It reads the
 * signing key and the signed manifest, then builds the list of acceptable signers from the keys
 * document, or from the given key alone when there is none. It requires a good existing signature
 * from one of those signers, a payload whose head matches the binding exactly as the packer writes
 * it, and a release the studio's record holds. Only the binding lines are regenerated. The rest of
 * the payload is appended unchanged and handed to publishSignedManifest with the key.
 */
#include "release_packer/manifest_refresh.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "gamekit/platform/kit_file.h"
#include "gamekit/trust/envelope_check.h"
#include "gamekit/trust/keys_document.h"
#include "gamekit/trust/manifest_binding.h"
#include "gamekit/trust/signed_envelope.h"
#include "gamekit/update_check.h"
#include "release_packer/channel_manifest.h"
#include "release_packer/manifest_signing.h"
#include "release_packer/release_record.h"
#include "release_packer/signed_file.h"

namespace tov::packer {
namespace {

constexpr std::size_t kMaxManifestBytes = 64 * 1024;
constexpr std::size_t kMaxKeysDocumentBytes = 64 * 1024;
// Every payload the packer writes opens with these bytes, then the binding lines; refreshManifest
// rebuilds this head to compare and to find where the release's own members begin.
constexpr std::string_view kPayloadStart = "{\n";

// The release keys of the keys document at `path` (the one named, else keys.json beside the
// manifest); none when no document was named and there is none beside the manifest.
Result<std::optional<std::vector<gamekit::P256PublicKey>>> listedReleaseKeys(const RefreshRequest& request) {
    const bool named = !request.keysDocument.empty();
    const std::string path =
        named ? request.keysDocument : gamekit::joinPath(gamekit::folderOf(request.manifest), gamekit::kKeysDocumentName);
    Result<std::string> bytes = gamekit::readWholeFile(path, kMaxKeysDocumentBytes);
    // Only a missing default keys.json gives none. A missing document that was named with --keys,
    // or any other read failure, is returned as an error.
    if (!bytes && !named && isNotExist(bytes.error())) return std::optional<std::vector<gamekit::P256PublicKey>>();
    if (!bytes) return bytes.error();
    Result<gamekit::SignedEnvelope> envelope = gamekit::parseSignedEnvelope(*bytes);
    // A failure to parse either the envelope or the keys document inside it is reported the same
    // way, as the file not being a keys document.
    Result<gamekit::KeysDocument> document =
        envelope ? gamekit::parseKeysDocument(envelope->payload) : Result<gamekit::KeysDocument>(envelope.error());
    if (!document) return Error::wrapping(path + " is not a keys document: " + document.error().text(), document.error());
    return std::optional(std::move(document->keys));
}

}  // namespace

Result<std::string> refreshManifest(const RefreshRequest& request) {
    Result<std::string> pem = readKeyFile(request.signingKey);
    if (!pem) return pem.error();
    Result<std::string> bytes = gamekit::readWholeFile(request.manifest, kMaxManifestBytes);
    if (!bytes) return bytes.error();
    const std::string refused = request.manifest + " cannot be refreshed: ";
    Result<gamekit::SignedEnvelope> envelope = gamekit::parseSignedEnvelope(*bytes);
    if (!envelope) return Error::wrapping(refused + "it is not a signed file: " + envelope.error().text(), envelope.error());
    const gamekit::P256PublicKey key = *publicKeyOf(*pem);
    Result<std::optional<std::vector<gamekit::P256PublicKey>>> listed = listedReleaseKeys(request);
    if (!listed) return Error::wrapping(refused + listed.error().text(), listed.error());
    // Without a keys document, the only accepted signer of the current manifest is the given key.
    std::vector<gamekit::P256PublicKey> signers{key};
    if (*listed) {
        // With a keys document, the signing key must be listed, and then any listed key may have
        // signed the current manifest. For example, if the document lists A and B and we sign with
        // B, a manifest signed by A is accepted.
        if (std::find((*listed)->begin(), (*listed)->end(), key) == (*listed)->end()) {
            return Error(refused + "the keys document does not list the key " + request.signingKey +
                         ": the games would refuse its signature; delegate it first");
        }
        signers = **listed;
    }
    // Names where the signer list came from; it is passed to checkEnvelopeSignatures along with
    // the list.
    const std::string_view whoTrusts = *listed ? "the keys document lists" : "the packer was given with --key";
    if (Error e = gamekit::checkEnvelopeSignatures(*envelope, {signers, "key", whoTrusts})) {
        return Error::wrapping(refused + e.text(), e);
    }
    Result<gamekit::ManifestBinding> binding = gamekit::parseManifestBinding(envelope->payload);
    if (!binding) return Error::wrapping(refused + binding.error().text(), binding.error());
    // The packer writes the binding first, in one form: anything else was not written by it.
    const std::string head = std::string(kPayloadStart) + gamekit::manifestBindingLines(*binding);
    // The head is regenerated from the parsed binding, so any difference in spacing, order or
    // extra members before the release's members refuses the refresh.
    if (envelope->payload.compare(0, head.size(), head) != 0) {
        return Error(refused + "its payload is not in the form release_packer writes");
    }
    // The record check gets the whole current payload and, separately, the tail after the head,
    // which is the part carried forward unchanged.
    if (Error e = checkReleased(request.releasesRecord, envelope->payload, envelope->payload.substr(head.size()))) {
        return Error::wrapping(refused + e.text(), e);
    }

    const gamekit::UtcSeconds now = gamekit::utcNow();
    Result<gamekit::UtcSeconds> expires = expiryAfter(now, request.expiresInDays.value_or(kDefaultManifestExpiryDays));
    if (!expires) return expires.error();
    gamekit::ManifestBinding next = *binding;
    next.expires = *expires;
    // An explicit --sequence is used as given; otherwise nextCounter derives the value from the
    // current time and the old sequence.
    next.sequence = request.sequence ? *request.sequence : nextCounter(now, binding->sequence);
    // Without --rollout, the copied binding keeps the manifest's own rollout, including having
    // none.
    if (request.rollout) next.rollout = request.rollout;
    const std::string payload =
        std::string(kPayloadStart) + gamekit::manifestBindingLines(next) + envelope->payload.substr(head.size());
    // The payload is returned only after publishing succeeds; on failure nothing is printed by the
    // caller.
    if (Error e = publishSignedManifest(request.manifest, payload, *pem)) return e;
    return payload;
}

}  // namespace tov::packer
