/*
 * Reports the running program's own executable path and its command line, both converted to UTF-8
 * from the wide-character Windows calls.
 */
#include "win/own_process.h"

#include <windows.h>

#include "base/cmdline.h"
#include "win/system_error.h"
#include "win/utf16.h"

namespace tov {

Result<std::string> ownExecutablePath() {
    // A path can be up to 32767 characters long; the buffer grows until the path fits.
    constexpr DWORD kLongestPath = 32768;
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), size);
        if (length == 0) return systemError("get own executable path", GetLastError());
        // GetModuleFileNameW returns the full buffer size when it truncates, so only a shorter
        // length proves the whole path fit. For example, a 300-unit path in a 260-unit buffer
        // returns 260, and the buffer grows to 520.
        if (length < size) {
            buffer.resize(length);
            return toUtf8(buffer);
        }
        // Doubling from 260 reaches 33280, which is the first size not below 32768. Only a path
        // still cut at that size is an error.
        if (size >= kLongestPath) return systemError("get own executable path", ERROR_INSUFFICIENT_BUFFER);
        buffer.resize(size * 2);
    }
}

std::vector<std::string> commandLineArguments() {
    return splitCommandLine(toUtf8(GetCommandLineW()));
}

}  // namespace tov
