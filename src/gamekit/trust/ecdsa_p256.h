#pragma once
// The forms of ECDSA P-256 keys and signatures that the release channel uses, all standard:
//
// - The public key that a game compiles in: 128 hexadecimal digits, the X and then the Y coordinate
//   of the key's point, big-endian (the last 64 bytes of the DER public key that
//   `openssl ec -pubout -outform DER` writes). `release_packer keygen` prints it.
// - A signature file: the DER ECDSA-Sig-Value (SEQUENCE of the INTEGERs r and s) that
//   `openssl dgst -sha256 -sign` writes and `openssl dgst -sha256 -verify` checks.
// - CNG signs and verifies the raw form instead: r and then s, 32 bytes each, big-endian.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tov::gamekit {

inline constexpr std::size_t kP256CoordinateBytes = 32;
inline constexpr std::size_t kPublicKeyDigits = 4 * kP256CoordinateBytes;

// X || Y.
using P256PublicKey = std::array<std::uint8_t, 2 * kP256CoordinateBytes>;
// r || s.
using P256RawSignature = std::array<std::uint8_t, 2 * kP256CoordinateBytes>;

// The key from its 128 hexadecimal digits (either letter case, nothing else around them).
Result<P256PublicKey> parsePublicKey(std::string_view text);
// The key's 128 lower-case hexadecimal digits.
std::string publicKeyText(const P256PublicKey& key);

// The raw form of a DER signature; anything but one well-formed ECDSA-Sig-Value whose r and s fit
// 32 bytes is refused.
Result<P256RawSignature> rawSignatureFromDer(std::string_view der);
// The DER form of a raw signature, as OpenSSL writes it.
std::string derSignatureFromRaw(const P256RawSignature& raw);

}  // namespace tov::gamekit
