/*
 * Asks Windows for this process's image path in its Win32 form, written into a buffer of
 * kImagePathCapacity wide characters, trims the buffer to the length the call reports back through
 * `size`, and converts it to UTF-8; a failure names the step.
 */
#include "gamekit/platform/own_executable.h"

#include <windows.h>

#include "win/system_error.h"
#include "win/utf16.h"

namespace tov::gamekit {
namespace {

constexpr DWORD kImagePathCapacity = 32768;

}  // namespace

Result<std::string> ownImagePath() {
    std::wstring buffer(kImagePathCapacity, L'\0');
    DWORD size = kImagePathCapacity;
    if (!QueryFullProcessImageNameW(GetCurrentProcess(), 0, buffer.data(), &size)) {
        return systemError("find the game's own executable", GetLastError());
    }
    // On success `size` holds the characters written without the terminating zero, so the resize
    // drops the unused tail.
    buffer.resize(size);
    return toUtf8(buffer);
}

}  // namespace tov::gamekit
