#pragma once
// The one form of the channel's signed files (the manifest latest.json and the keys document
// keys.json): a small JSON object that carries the signed bytes exactly, as base64, and one or
// more signatures, each naming its key:
//
//   {"signed":"<base64 of the payload>","signatures":[{"key":"<key id>","signature":"<base64 of DER>"}]}
//
// A signature is the DER ECDSA P-256 signature over SHA-256 of the payload bytes, the form that
// `openssl dgst -sha256 -sign` writes; a key id is the lower-case hexadecimal SHA-256 of the key's
// 64 bytes X || Y (key_id.h). No JSON canonicalisation is involved: the payload is checked as the
// bytes it is, and only then read.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/sha256_text.h"

namespace tov::gamekit {

// A file names a few keys at most: the keys in use and those being rotated in.
inline constexpr std::size_t kMaxEnvelopeSignatures = 8;
// A key id is the SHA-256 of the key, written as text.
inline constexpr std::size_t kKeyIdDigits = kSha256TextDigits;

struct EnvelopeSignature {
    std::string keyId;      // 64 lower-case hexadecimal digits
    std::string signature;  // DER, decoded from base64
};

struct SignedEnvelope {
    std::string payload;  // the signed bytes, decoded from base64
    std::vector<EnvelopeSignature> signatures;
};

// True for a key id: 64 lower-case hexadecimal digits.
bool isKeyId(std::string_view text);

// Refused with the reason: not one JSON object, a member missing, given twice or of the wrong
// kind, base64 that is not canonical, a key id that is not 64 lower-case hexadecimal digits, no
// signature or more than kMaxEnvelopeSignatures. Other members are passed over.
Result<SignedEnvelope> parseSignedEnvelope(std::string_view bytes);

// The envelope as the packer writes it: compact, ending with a line end.
std::string signedEnvelopeJson(const SignedEnvelope& envelope);

}  // namespace tov::gamekit
