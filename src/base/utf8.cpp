/*
 * Implements the UTF-8 helpers around one decoder. decodeNext validates and decodes a single
 * sequence, and replaceInvalid and toUtf16 both loop over it. append encodes one code point for
 * replaceInvalid and fromUtf16. Because decodeNext never yields a surrogate or a value above
 * U+10FFFF, decoded text re-encodes without further checks, and no state is shared between calls.
 */
#include "base/utf8.h"

namespace tov::utf8 {
namespace {

bool isContinuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// The valid range of the second byte for a lead byte: narrower than 80..BF after E0, ED, F0 and
// F4, which excludes overlong forms, surrogates and values above U+10FFFF.
struct SecondByteRange {
    unsigned char low, high;
};

// Example: E0 80 80 would encode U+0000 in overlong form, and ED A0 80 would be the surrogate
// U+D800; both are refused at their second byte.
SecondByteRange secondByteRange(unsigned char lead) {
    switch (lead) {
        case 0xE0: return {0xA0, 0xBF};
        case 0xED: return {0x80, 0x9F};
        case 0xF0: return {0x90, 0xBF};
        case 0xF4: return {0x80, 0x8F};
        default: return {0x80, 0xBF};
    }
}

}  // namespace

char32_t decodeNext(std::string_view text, std::size_t& position) {
    const auto lead = static_cast<unsigned char>(text[position]);
    if (lead < 0x80) {
        ++position;
        return lead;
    }
    std::size_t length;
    char32_t value;
    // C0 and C1 could only start overlong two-byte forms, and F5 to FF start values above
    // U+10FFFF. Those leads, like stray continuation bytes 80 to BF, fall to the else branch and
    // take one byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07u;
    } else {
        ++position;
        return kReplacementCharacter;
    }
    const SecondByteRange second = secondByteRange(lead);
    std::size_t used = 1;
    while (used < length) {
        // A sequence cut off by the end of the text stops here and becomes U+FFFD covering the
        // bytes read so far.
        if (position + used >= text.size()) break;
        const auto byte = static_cast<unsigned char>(text[position + used]);
        const bool fits = used == 1 ? byte >= second.low && byte <= second.high : isContinuation(byte);
        // The byte that does not fit is not consumed, so it starts the next decode: "\xE2\x82x"
        // gives U+FFFD for two bytes, then 'x'.
        if (!fits) break;
        // For E2 82 AC: 0x2, then (0x2<<6)|0x02 = 0x82, then (0x82<<6)|0x2C = 0x20AC.
        value = (value << 6) | (byte & 0x3Fu);
        ++used;
    }
    position += used;
    return used == length ? value : kReplacementCharacter;
}

void append(std::string& out, char32_t c) {
    // Only fromUtf16 can pass a surrogate here, when it is unpaired; decodeNext never produces
    // one.
    if (isSurrogate(c) || c > 0x10FFFF) c = kReplacementCharacter;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        // For U+00E9: 0xC0|(0xE9>>6) = 0xC3 and 0x80|(0xE9&0x3F) = 0xA9.
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string replaceInvalid(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t position = 0;
    while (position < text.size()) append(out, decodeNext(text, position));
    return out;
}

std::string fromUtf16(std::u16string_view text) {
    std::string out;
    // Each UTF-16 unit becomes at least one byte, so this reserve is a lower bound.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // For D83D DE00: 0x10000 + (0x3D<<10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        append(out, c);  // a surrogate left alone here is unpaired and becomes U+FFFD
    }
    return out;
}

std::u16string toUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t position = 0;
    while (position < text.size()) {
        const char32_t c = decodeNext(text, position);
        // U+FFFD from an invalid sequence also fits in one unit, and decoded values are never
        // surrogates, so no unit written here can be taken for half of a pair.
        if (c < 0x10000) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            // For U+1F600: 0xF600 >> 10 = 0x3D gives D83D, and 0xF600 & 0x3FF = 0x200 gives DE00.
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
    }
    return out;
}

}  // namespace tov::utf8
