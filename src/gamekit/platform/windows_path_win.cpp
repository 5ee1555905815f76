/*
 * Refuses a path holding a NUL or invalid UTF-8, before converting it to UTF-16 for the Windows
 * calls.
 */
#include "gamekit/platform/windows_path.h"

#include "base/utf8.h"
#include "win/utf16.h"

namespace tov::gamekit {

Result<std::wstring> windowsPath(const std::string& path) {
    if (path.find('\0') != std::string::npos) return Error("path holds a NUL character");
    // Invalid bytes are found as any difference after replaceInvalid: a valid path comes back
    // identical.
    if (utf8::replaceInvalid(path) != path) return Error("path is not valid UTF-8");
    return toUtf16(path);
}

}  // namespace tov::gamekit
