#pragma once
// The packer's half of the release channel's signatures, with the system's own cryptography (CNG
// on Windows, OpenSSL's libcrypto elsewhere): ECDSA P-256 over SHA-256, keys in PEM as openssl
// writes them, signatures in DER as `openssl dgst -sha256 -sign` writes them.

#include <string>
#include <string_view>

#include "base/result.h"
#include "gamekit/trust/ecdsa_p256.h"

namespace tov::packer {

struct KeyPair {
    std::string privateKeyPem;          // SEC 1 "EC PRIVATE KEY", as openssl ecparam -genkey writes it
    gamekit::P256PublicKey publicKey;  // what the game compiles in (gamekit::publicKeyText)
};

// A new key pair from the system's random generator.
Result<KeyPair> generateKeyPair();

// The public half of the private key in `privateKeyPem`.
Result<gamekit::P256PublicKey> publicKeyOf(std::string_view privateKeyPem);

// The DER signature of `message` with the private key in `privateKeyPem`.
Result<std::string> signMessage(std::string_view privateKeyPem, std::string_view message);

}  // namespace tov::packer
