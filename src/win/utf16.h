#pragma once
// UTF-8 <-> UTF-16 at the Windows calls. Neither direction fails: a byte sequence that is not
// UTF-8, or a lone surrogate, becomes U+FFFD.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tov {

std::wstring toUtf16(std::string_view utf8);
std::string toUtf8(std::wstring_view utf16);

// A path for a Windows call, or nothing when it holds a NUL character: the call would end the
// path there and act on another file than the one named.
std::optional<std::wstring> toUtf16Path(std::string_view path);

// A path for a file-system call, refused like toUtf16Path. A path too long for the plain form
// (MAX_PATH, less room for a file name in a folder) is made absolute and given the
// extended-length form, since the launcher has no manifest that would lift the limit; shorter
// paths go to the system exactly as written.
std::optional<std::wstring> toFileSystemPath(std::string_view path);

// From this many UTF-16 units on, a path is given the extended-length form: CreateDirectoryW
// refuses MAX_PATH - 12 and more in the plain form.
inline constexpr std::size_t kLongestPlainPath = 247;

}  // namespace tov
