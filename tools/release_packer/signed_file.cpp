/*
 * Reads and checks private keys, signs payloads into envelopes, and computes the counters,
 * expiries and command-line numbers that signing uses.
 */
#include "release_packer/signed_file.h"

#include <limits>

#include "gamekit/platform/kit_file.h"
#include "gamekit/trust/key_id.h"
#include "gamekit/trust/signed_envelope.h"
#include "release_packer/manifest_signing.h"

namespace tov::packer {
namespace {

// A PEM key is a few hundred bytes; anything far larger is not one.
constexpr std::size_t kMaxKeyFileBytes = 64 * 1024;

}  // namespace

Result<std::string> readKeyFile(const std::string& path) {
    Result<std::string> pem = gamekit::readWholeFile(path, kMaxKeyFileBytes);
    if (!pem) return pem.error();
    // A key is accepted only if a public key can be derived from it; the PEM text itself is
    // returned unchanged.
    if (Result<gamekit::P256PublicKey> key = publicKeyOf(*pem); !key) {
        return Error::wrapping(path + ": " + key.error().text(), key.error());
    }
    return pem;
}

Result<std::string> signedFile(std::string_view payload, const std::vector<std::string>& keyPems) {
    gamekit::SignedEnvelope envelope{std::string(payload), {}};
    // Keys sign in the given order, each signature tagged with its key's id; with no keys the
    // envelope carries no signatures.
    for (const std::string& pem : keyPems) {
        Result<gamekit::P256PublicKey> key = publicKeyOf(pem);
        if (!key) return key.error();
        Result<std::string> signature = signMessage(pem, payload);
        if (!signature) return signature.error();
        envelope.signatures.push_back({gamekit::keyIdOf(*key), *signature});
    }
    return gamekit::signedEnvelopeJson(envelope);
}

std::uint64_t nextCounter(gamekit::UtcSeconds now, std::optional<std::uint64_t> previous) {
    // A clock before the epoch counts as 0.
    const std::uint64_t clock = now < 0 ? 0 : std::uint64_t(now);
    // For example, at now 1000: previous 1000 gives 1001 and previous 87400 gives 87401, but
    // previous 999, 87401 or 2^64-1 gives 1000, since incrementing the last would overflow.
    if (previous && *previous >= clock && *previous - clock <= kMaxCounterLead &&
        *previous < std::numeric_limits<std::uint64_t>::max()) {
        return *previous + 1;
    }
    return clock;
}

Result<gamekit::UtcSeconds> expiryAfter(gamekit::UtcSeconds now, unsigned days) {
    if (days == 0 || days > kMaxExpiryDays) {
        return Error("--expires-in takes a number of days from 1 to " + std::to_string(kMaxExpiryDays));
    }
    return now + std::int64_t(days) * kSecondsPerDay;
}

Result<std::uint64_t> parseCount(std::string_view option, std::string_view text) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    const Error wrong(std::string(option) + " takes a whole number from 0 to 2^64-1, not \"" + std::string(text) + "\"");
    if (text.empty()) return wrong;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return wrong;
        const std::uint64_t digit = std::uint64_t(c - '0');
        // The check comes before multiplying, so 18446744073709551615 is accepted and one more is
        // refused; signs, spaces and empty text are refused as well.
        if (value > (kMax - digit) / 10) return wrong;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace tov::packer
