#pragma once
// Checks a detached ECDSA P-256 signature over SHA-256 with the system's own cryptography: CNG's
// BCryptVerifySignature on Windows, OpenSSL's libcrypto elsewhere.

#include <string_view>

#include "base/error.h"
#include "gamekit/trust/ecdsa_p256.h"

namespace tov::gamekit {

// ECDSA cannot tell a changed message from one signed by another key: both are this failure.
inline constexpr std::string_view kSignatureMismatch =
    "signature does not match: the manifest was changed, or signed with another key than the game's";

// Succeeds only when `derSignature` (see ecdsa_p256.h) is `publicKey`'s signature of `message`.
// A malformed signature, a key that is not a point of the curve and a mismatch each have their text.
Error verifySignature(std::string_view message, std::string_view derSignature, const P256PublicKey& publicKey);

}  // namespace tov::gamekit
