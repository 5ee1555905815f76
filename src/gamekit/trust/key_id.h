#pragma once
// The id by which a signed file names the key of each signature: the lower-case hexadecimal
// SHA-256 of the key's 64 bytes X || Y (ecdsa_p256.h). Anyone can compute it from the public key:
//   printf '%s' <128 hexadecimal digits> | xxd -r -p | sha256sum

#include <string>

#include "gamekit/trust/ecdsa_p256.h"

namespace tov::gamekit {

std::string keyIdOf(const P256PublicKey& key);

}  // namespace tov::gamekit
