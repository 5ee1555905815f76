#pragma once
// UTF-8 and UTF-16 at the Windows calls of the kit, and the system's messages as error texts.
// Only the kit's _win.cpp files use it; the header itself needs no <windows.h>.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"

namespace tov::gamekit {

// Fails on text that is not valid UTF-8.
Result<std::wstring> toUtf16(std::string_view utf8);
// Fails on an unpaired surrogate, which no UTF-8 text can carry.
Result<std::string> toUtf8(std::wstring_view utf16);

// A path for a Windows call; fails on invalid UTF-8 and on a NUL, which would silently cut it short.
Result<std::wstring> windowsPath(const std::string& path);

// "<operation>: <the system's message for code>", with the code kept for isNotExist.
Error systemError(const std::string& operation, std::uint32_t code);

}  // namespace tov::gamekit
