#pragma once
// A P-256 private key in the PEM files that openssl writes: SEC 1's "EC PRIVATE KEY" (openssl
// ecparam -genkey, openssl ec) or PKCS #8's "PRIVATE KEY" (openssl genpkey, openssl pkey). The
// Windows packer reads them this way and hands the numbers to CNG; natively libcrypto reads them.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "gamekit/trust/ecdsa_p256.h"

namespace tov::packer {

struct P256PrivateKey {
    std::array<std::uint8_t, gamekit::kP256CoordinateBytes> d{};  // the secret scalar, big-endian
    gamekit::P256PublicKey publicKey{};                            // its point, X || Y
};

// The key in `pemText`. Refused with its reason: no key block, an encrypted key, another curve,
// a key without its public point, broken DER.
Result<P256PrivateKey> parsePrivateKeyPem(std::string_view pemText);

// The key as SEC 1 "EC PRIVATE KEY" PEM, with the curve and the public point, as openssl writes it.
std::string privateKeyPem(const P256PrivateKey& key);

}  // namespace tov::packer
