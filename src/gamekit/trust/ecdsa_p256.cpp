/*
 * Converts P-256 keys and signatures between outside and inside forms. Public keys move between
 * 128 hexadecimal digits and 64 bytes. Signatures move between the DER ECDSA-Sig-Value and the raw
 * 64-byte r || s, with the der helpers doing the parsing and writing.
 */
#include "gamekit/trust/ecdsa_p256.h"

#include <algorithm>

#include "base/hex_digit.h"
#include "gamekit/trust/der.h"

namespace tov::gamekit {

Result<P256PublicKey> parsePublicKey(std::string_view text) {
    const Error wrongForm("public key is not " + std::to_string(kPublicKeyDigits) +
                          " hexadecimal digits (X and Y of a P-256 point)");
    if (text.size() != kPublicKeyDigits) return wrongForm;
    P256PublicKey key{};
    // Each byte takes two digits, high nibble first. A negative hexDigitValue from any non-digit
    // refuses the whole text.
    for (std::size_t i = 0; i < key.size(); ++i) {
        const int high = hexDigitValue(text[2 * i]);
        const int low = hexDigitValue(text[2 * i + 1]);
        if (high < 0 || low < 0) return wrongForm;
        key[i] = std::uint8_t(high << 4 | low);
    }
    return key;
}

std::string publicKeyText(const P256PublicKey& key) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    // The high nibble is written first, the same order parsePublicKey reads, so the text parses
    // back to the same key.
    for (const std::uint8_t byte : key) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0f];
    }
    return text;
}

// The SEQUENCE must be the whole input and hold exactly two INTEGERs; trailing bytes at either
// level are refused. r and s are each right-aligned in their 32-byte half, so a 31-byte r gets one
// zero byte in front.
Result<P256RawSignature> rawSignatureFromDer(std::string_view bytes) {
    const Error malformed("signature is not a DER ECDSA P-256 signature");
    der::Reader outer(bytes);
    const auto sequence = outer.read(der::kSequence);
    if (!sequence || !outer.finished()) return malformed;
    der::Reader inner(*sequence);
    const auto r = inner.read(der::kInteger);
    // s is read only after r succeeded, because a failed read leaves the reader unmoved or
    // spoiled.
    const auto s = r ? inner.read(der::kInteger) : std::nullopt;
    if (!s || !inner.finished()) return malformed;
    const auto rValue = der::unsignedInteger(*r, kP256CoordinateBytes);
    const auto sValue = der::unsignedInteger(*s, kP256CoordinateBytes);
    if (!rValue || !sValue) return malformed;
    P256RawSignature raw{};
    std::copy(rValue->begin(), rValue->end(), raw.begin());
    std::copy(sValue->begin(), sValue->end(), raw.begin() + kP256CoordinateBytes);
    return raw;
}

// Each half is written as a minimal INTEGER. A half with its high bit set gains a zero byte, and a
// half with leading zeros loses them.
std::string derSignatureFromRaw(const P256RawSignature& raw) {
    const std::string_view bytes(reinterpret_cast<const char*>(raw.data()), raw.size());
    return der::element(der::kSequence, der::unsignedIntegerElement(bytes.substr(0, kP256CoordinateBytes)) +
                                            der::unsignedIntegerElement(bytes.substr(kP256CoordinateBytes)));
}

}  // namespace tov::gamekit
