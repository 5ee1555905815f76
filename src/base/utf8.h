#pragma once
// UTF-8 decoding and encoding, and conversion between UTF-8 and UTF-16, without any OS call.
// Invalid input never fails: each invalid sequence becomes U+FFFD. A UTF-8 sequence is replaced
// by its "maximal subpart" (the longest start of a valid sequence, or one byte), as the Unicode
// standard recommends, so "\xE2\x82" followed by "x" gives U+FFFD and then "x".

#include <cstddef>
#include <string>
#include <string_view>

namespace tov::utf8 {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes the character that starts at `position` (which must be inside `text`) and moves
// `position` past it; an invalid sequence gives U+FFFD and moves past its maximal subpart.
char32_t decodeNext(std::string_view text, std::size_t& position);

// Appends the UTF-8 form of `codePoint`; a surrogate or a value above U+10FFFF appends U+FFFD.
void append(std::string& out, char32_t codePoint);

// `text` with each invalid sequence replaced by U+FFFD; valid text comes back unchanged.
std::string replaceInvalid(std::string_view text);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string fromUtf16(std::u16string_view text);

// UTF-8 to UTF-16; each invalid sequence becomes U+FFFD.
std::u16string toUtf16(std::string_view text);

}  // namespace tov::utf8
