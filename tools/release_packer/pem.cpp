/*
 * Reads and writes PEM armour with a base64 codec of its own. pemBlock finds the first BEGIN
 * marker for a label and the next END marker after it, then decodes what lies between. pemArmour
 * encodes the bytes and wraps them 64 characters a line. The decoder skips spaces, tabs and both
 * line-end characters, counts '=' padding and refuses data after it.
 */
#include "release_packer/pem.h"

namespace tov::packer {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t kLineLength = 64;

// The index of c in the base64 alphabet, found by linear search; -1 for any other character, which
// the decoder treats as broken input.
int sextet(char c) {
    for (int i = 0; i < 64; ++i) {
        if (kAlphabet[i] == c) return i;
    }
    return -1;
}

// Each character adds 6 bits to the accumulator, and every fourth character flushes three bytes. A
// leftover group of 2 or 3 characters becomes 1 or 2 bytes only when padding brings it to four.
std::optional<std::string> decodeBase64(std::string_view text) {
    std::string out;
    std::uint32_t bits = 0;
    int pending = 0, padding = 0;
    for (const char c : text) {
        if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        const int value = sextet(c);
        if (value < 0 || padding > 0) return std::nullopt;  // no data after the padding
        bits = (bits << 6) | std::uint32_t(value);
        if (++pending == 4) {
            out += char(bits >> 16);
            out += char((bits >> 8) & 0xff);
            out += char(bits & 0xff);
            bits = 0;
            pending = 0;
        }
    }
    // A single leftover character carries 6 bits, never a whole byte. More than two '=', or
    // padding that does not complete the group, is refused, so unpadded input fails too. Example:
    // "QQ==" leaves pending 2 and padding 2, and yields the one byte 65.
    if (pending == 1 || padding > 2 || (pending != 0 && pending + padding != 4)) return std::nullopt;
    // Two characters hold 12 bits, of which the top 8 are the byte. Three characters hold 18 bits,
    // of which the top 16 are two bytes.
    if (pending == 2) out += char(bits >> 4);
    if (pending == 3) {
        out += char(bits >> 10);
        out += char((bits >> 2) & 0xff);
    }
    return out;
}

// Takes three bytes at a time into a 24-bit group and emits four characters. A character that only
// the missing bytes would fill becomes '=', so one trailing byte gives two characters and "==".
std::string encodeBase64(std::string_view bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        std::uint32_t bits = std::uint32_t(std::uint8_t(bytes[i])) << 16;
        if (left > 1) bits |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
        if (left > 2) bits |= std::uint8_t(bytes[i + 2]);
        out += kAlphabet[bits >> 18];
        out += kAlphabet[(bits >> 12) & 63];
        out += left > 1 ? kAlphabet[(bits >> 6) & 63] : '=';
        out += left > 2 ? kAlphabet[bits & 63] : '=';
    }
    return out;
}

}  // namespace

std::optional<std::string> pemBlock(std::string_view text, std::string_view label) {
    const std::string begin = "-----BEGIN " + std::string(label) + "-----";
    const std::string end = "-----END " + std::string(label) + "-----";
    // The END marker is searched for only after the BEGIN marker, so an END belonging to an
    // earlier block is not taken. The first BEGIN for the label wins.
    const std::size_t start = text.find(begin);
    if (start == std::string_view::npos) return std::nullopt;
    const std::size_t body = start + begin.size();
    const std::size_t stop = text.find(end, body);
    if (stop == std::string_view::npos) return std::nullopt;
    return decodeBase64(text.substr(body, stop - body));
}

std::string pemArmour(std::string_view label, std::string_view der) {
    const std::string base64 = encodeBase64(der);
    std::string out = "-----BEGIN " + std::string(label) + "-----\n";
    // Cut every kLineLength characters; the last line may be shorter.
    for (std::size_t i = 0; i < base64.size(); i += kLineLength) out += base64.substr(i, kLineLength) + "\n";
    return out + "-----END " + std::string(label) + "-----\n";
}

}  // namespace tov::packer
