#include "release_packer/manifest_refresh.h"

#include "gamekit/platform/kit_file.h"
#include "gamekit/trust/envelope_check.h"
#include "gamekit/trust/manifest_binding.h"
#include "gamekit/trust/signed_envelope.h"
#include "release_packer/channel_manifest.h"
#include "release_packer/manifest_signing.h"
#include "release_packer/signed_file.h"

namespace tov::packer {
namespace {

constexpr std::size_t kMaxManifestBytes = 64 * 1024;
constexpr std::string_view kPayloadStart = "{\n";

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
    if (Error e = gamekit::checkEnvelopeSignatures(*envelope, {{&key, 1}, "key", "the packer was given with --key"})) {
        return Error::wrapping(refused + e.text(), e);
    }
    Result<gamekit::ManifestBinding> binding = gamekit::parseManifestBinding(envelope->payload);
    if (!binding) return Error::wrapping(refused + binding.error().text(), binding.error());
    // The packer writes the binding first, in one form: anything else was not written by it.
    const std::string head = std::string(kPayloadStart) + gamekit::manifestBindingLines(*binding);
    if (envelope->payload.compare(0, head.size(), head) != 0) {
        return Error(refused + "its payload is not in the form release_packer writes");
    }

    const gamekit::UtcSeconds now = gamekit::utcNow();
    Result<gamekit::UtcSeconds> expires = expiryAfter(now, request.expiresInDays.value_or(kDefaultManifestExpiryDays));
    if (!expires) return expires.error();
    gamekit::ManifestBinding next = *binding;
    next.expires = *expires;
    next.sequence = request.sequence ? *request.sequence : nextCounter(now, binding->sequence);
    const std::string payload =
        std::string(kPayloadStart) + gamekit::manifestBindingLines(next) + envelope->payload.substr(head.size());
    if (Error e = publishSignedManifest(request.manifest, payload, *pem)) return e;
    return payload;
}

}  // namespace tov::packer
