#include "win/utf16.h"

#include <windows.h>

#include <climits>

#include "base/winpath.h"

namespace tov {

// Both conversions use flags 0: the system then replaces invalid input with U+FFFD instead of
// failing (MB_ERR_INVALID_CHARS / WC_ERR_INVALID_CHARS would make it fail).

std::wstring toUtf16(std::string_view utf8) {
    if (utf8.empty() || utf8.size() > INT_MAX) return {};
    const int size = static_cast<int>(utf8.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    if (length <= 0) return {};
    std::wstring utf16(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, utf16.data(), length);
    return utf16;
}

std::optional<std::wstring> toUtf16Path(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return std::nullopt;
    return toUtf16(path);
}

std::optional<std::wstring> toFileSystemPath(std::string_view path) {
    std::optional<std::wstring> wide = toUtf16Path(path);
    if (!wide || wide->size() <= kLongestPlainPath) return wide;
    std::string absolute(path);
    if (!winpath::isAbsolute(path)) {
        // Relative to the current directory (or a drive's): the system's own rules make it whole.
        const DWORD units = GetFullPathNameW(wide->c_str(), 0, nullptr, nullptr);
        if (units == 0) return wide;  // the call that uses it reports what is wrong
        std::wstring full(units, L'\0');
        const DWORD written = GetFullPathNameW(wide->c_str(), units, full.data(), nullptr);
        if (written == 0 || written >= units) return wide;
        full.resize(written);
        absolute = toUtf8(full);
    }
    return toUtf16(winpath::extendedLengthForm(absolute));
}

std::string toUtf8(std::wstring_view utf16) {
    if (utf16.empty() || utf16.size() > INT_MAX) return {};
    const int size = static_cast<int>(utf16.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

}  // namespace tov
