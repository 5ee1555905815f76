#pragma once
// One hexadecimal digit's value, for every reader of hexadecimal text (JSON escapes, percent
// escapes in URLs, public keys). No locale: only ASCII 0-9, a-f and A-F are digits.

namespace tov {

// 0 to 15, or -1 when `c` is not a hexadecimal digit.
constexpr int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace tov
