#pragma once
// Which signatures of a signed file count: those by one of the keys that the reader trusts (the
// game's root keys for the keys document, the keys document's release keys for a manifest).
// Signatures by keys it does not know are passed over, so a file can carry the signature of a key
// being rotated in beside the current one.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "gamekit/trust/ecdsa_p256.h"
#include "gamekit/trust/signed_envelope.h"

namespace tov::gamekit {

// What the reader calls the keys it trusts, for the texts: {"release key", "the keys document lists"}.
struct TrustedKeys {
    std::span<const P256PublicKey> keys;
    std::string_view noun;
    std::string_view whoTrusts;
};

// Succeeds when a signature by one of the trusted keys verifies over the payload. Otherwise:
// "it is signed by no <noun> that <whoTrusts> (it names the key …)" when no signature names a
// trusted key, and "the signature by <noun> <id> does not match: …" when one does and fails.
Error checkEnvelopeSignatures(const SignedEnvelope& envelope, const TrustedKeys& trusted);

// The same check, giving which of the trusted keys signed: their positions in `trusted.keys`, in
// order, at least one; the channel keeps who signed what it accepted.
Result<std::vector<std::size_t>> trustedSigners(const SignedEnvelope& envelope, const TrustedKeys& trusted);

}  // namespace tov::gamekit
