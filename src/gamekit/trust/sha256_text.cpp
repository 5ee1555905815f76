/*
 * Writes a digest as lower-case hexadecimal text, and hashes a whole string in one call through
 * Sha256.
 */
#include "gamekit/trust/sha256.h"

namespace tov::gamekit {

std::string digestText(const Sha256Digest& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * digest.size());
    for (const std::uint8_t byte : digest) {
        // The high nibble comes first, so the byte 0xa7 becomes "a7".
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0f];
    }
    return text;
}

std::string sha256Text(std::string_view bytes) {
    Sha256 hash;
    hash.update(bytes);
    // sha256Text gives no sign of a hash failure; a caller that must know uses Sha256 and
    // failure() directly.
    return digestText(hash.finish());
}

}  // namespace tov::gamekit
