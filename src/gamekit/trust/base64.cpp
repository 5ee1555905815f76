/*
 * Encodes bytes as standard padded base64 three bytes at a time, and decodes only canonical text
 * back. Each four-character group is turned into 24 bits through sextet. Padding is allowed only
 * in the last group, and the bits it hides must be zero.
 */
#include "gamekit/trust/base64.h"

#include <cstdint>

namespace tov::gamekit {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPadding = '=';

// The value 0 to 63 of a character in kAlphabet's order. Anything else, including '=' and blanks,
// gives -1, which makes decoding fail.
int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string encodeBase64(std::string_view bytes) {
    std::string out;
    // Every started group of three bytes becomes four characters: 4 bytes give (4 + 2) / 3 * 4 =
    // 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        std::uint32_t bits = std::uint32_t(std::uint8_t(bytes[i])) << 16;
        if (left > 1) bits |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
        if (left > 2) bits |= std::uint8_t(bytes[i + 2]);
        out += kAlphabet[bits >> 18];
        out += kAlphabet[(bits >> 12) & 63];
        // With one byte left, such as "M", the bits are 0x4D0000 and the group is "TQ==".
        out += left > 1 ? kAlphabet[(bits >> 6) & 63] : kPadding;
        out += left > 2 ? kAlphabet[bits & 63] : kPadding;
    }
    return out;
}

std::optional<std::string> decodeBase64(std::string_view text) {
    // An empty text passes both checks and decodes to no bytes.
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // "xx==" and "xxx=" only in the last group.
        const int padding = last && text[i + 3] == kPadding ? (text[i + 2] == kPadding ? 2 : 1) : 0;
        std::uint32_t bits = 0;
        for (int j = 0; j < 4; ++j) {
            // Padded positions count as zero, so sextet never sees a '=' that belongs there. A '='
            // anywhere else, as in "x=x=" or in a group before the last, gives -1.
            const int value = j < 4 - padding ? sextet(text[i + j]) : 0;
            if (value < 0) return std::nullopt;
            bits = (bits << 6) | std::uint32_t(value);
        }
        // The bits below the last byte must be zero: otherwise two texts would give the same bytes.
        if ((padding == 1 && (bits & 0xff) != 0) || (padding == 2 && (bits & 0xffff) != 0)) return std::nullopt;
        out += char(bits >> 16);
        if (padding < 2) out += char((bits >> 8) & 0xff);
        if (padding < 1) out += char(bits & 0xff);
    }
    return out;
}

}  // namespace tov::gamekit
