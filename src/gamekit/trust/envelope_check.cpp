/*
 * Checks a signed envelope's signatures against trusted keys, matching each signature to keys by
 * key id. trustedSigners collects the positions of each trusted key whose signature verifies, and
 * checkEnvelopeSignatures keeps only whether that succeeded. One verified signature outweighs any
 * failing ones. A failure is reported only when nothing verified.
 */
#include "gamekit/trust/envelope_check.h"

#include <algorithm>

#include "gamekit/trust/signature_check.h"
#include "gamekit/trust/key_id.h"

namespace tov::gamekit {
namespace {

constexpr std::string_view kChangedAfterSigning = "the signed bytes were changed after signing";

}  // namespace

Error checkEnvelopeSignatures(const SignedEnvelope& envelope, const TrustedKeys& trusted) {
    Result<std::vector<std::size_t>> signers = trustedSigners(envelope, trusted);
    return signers ? Error() : signers.error();
}

Result<std::vector<std::size_t>> trustedSigners(const SignedEnvelope& envelope, const TrustedKeys& trusted) {
    std::vector<std::size_t> signers;
    Error failure;
    // Each signature is tried against each key with the same id. A position already in signers is
    // not added again, for example when the same key signed twice.
    for (const EnvelopeSignature& signature : envelope.signatures) {
        for (std::size_t i = 0; i < trusted.keys.size(); ++i) {
            const P256PublicKey& key = trusted.keys[i];
            if (keyIdOf(key) != signature.keyId) continue;
            Error e = verifySignature(envelope.payload, signature.signature, key);
            if (!e) {
                if (std::find(signers.begin(), signers.end(), i) == signers.end()) signers.push_back(i);
                continue;
            }
            // Only the first failure is kept for the message.
            if (failure) continue;
            // The key is named, so a mismatch can only mean changed bytes (or a forged name).
            const std::string reason = e.text() == kSignatureMismatch ? std::string(kChangedAfterSigning) : e.text();
            failure = Error::wrapping("the signature by " + std::string(trusted.noun) + " " + signature.keyId +
                                          " does not match: " + reason,
                                      e);
        }
    }
    // Sorting puts positions in key order, whatever order the envelope lists its signatures in.
    if (!signers.empty()) {
        std::sort(signers.begin(), signers.end());
        return signers;
    }
    if (failure) return failure;
    // With no failure kept, no signature named a trusted key, so the message lists every id the
    // envelope named, separated by commas.
    std::string named;
    for (const EnvelopeSignature& signature : envelope.signatures) named += (named.empty() ? "" : ", ") + signature.keyId;
    return Error("it is signed by no " + std::string(trusted.noun) + " that " + std::string(trusted.whoTrusts) +
                 " (it names the key " + named + ")");
}

}  // namespace tov::gamekit
