#pragma once
// A SHA-256 written as text: 64 hexadecimal digits, as every digest in a manifest, an install job,
// an update request and the channel's kept state is written, and every key id.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/hex_digit.h"

namespace tov {

inline constexpr std::size_t kSha256TextDigits = 64;

// True for exactly kSha256TextDigits lower-case hexadecimal digits: the form that is written.
constexpr bool isLowerSha256Text(std::string_view text) {
    if (text.size() != kSha256TextDigits) return false;
    for (const char c : text) {
        if (hexDigitValue(c) < 0 || (c >= 'A' && c <= 'F')) return false;
    }
    return true;
}

// `text` with its letters lower-cased when it is kSha256TextDigits hexadecimal digits of either
// case, the form that is read; nothing otherwise.
inline std::optional<std::string> lowerSha256Text(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'F') c = char(c - 'A' + 'a');
    }
    if (!isLowerSha256Text(lower)) return std::nullopt;
    return lower;
}

}  // namespace tov
