#pragma once
// UTF-8 <-> UTF-16 at the Windows calls. Neither direction fails: a byte sequence that is not
// UTF-8, or a lone surrogate, becomes U+FFFD.

#include <optional>
#include <string>
#include <string_view>

namespace tov {

std::wstring toUtf16(std::string_view utf8);
std::string toUtf8(std::wstring_view utf16);

// A path for a Windows call, or nothing when it holds a NUL character: the call would end the
// path there and act on another file than the one named.
std::optional<std::wstring> toUtf16Path(std::string_view path);

}  // namespace tov
