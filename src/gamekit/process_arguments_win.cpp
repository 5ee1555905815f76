#include <windows.h>

#include "base/cmdline.h"
#include "gamekit/process_arguments.h"

namespace tov::gamekit {

std::vector<std::string> processArguments() {
    // Converted leniently: an unpaired surrogate in the program's own path becomes U+FFFD, and
    // the arguments after it, which the launcher built from UTF-8, still arrive intact.
    const wchar_t* line = GetCommandLineW();
    const int size = WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return splitCommandLine("");
    std::string utf8(std::size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line, -1, utf8.data(), size, nullptr, nullptr);
    utf8.pop_back();  // the terminating zero
    return splitCommandLine(utf8);
}

}  // namespace tov::gamekit
