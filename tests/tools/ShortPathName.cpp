// Writes the 8.3 spelling of a path, as the system hands it out, for the end-to-end tests:
//
//   ShortPathName.exe <path> <output file>
//
// The output is the short path in UTF-8. Exit code 0 when written, 1 on bad arguments, 2 when the
// system gives no short spelling (the error is written to stderr).

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "win/file_ops.h"
#include "win/own_process.h"
#include "win/utf16.h"

int main() {
    const std::vector<std::string> args = tov::commandLineArguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: ShortPathName <path> <output file>\n");
        return 1;
    }
    const std::wstring path = tov::toUtf16(args[1]);
    std::wstring shortPath(GetShortPathNameW(path.c_str(), nullptr, 0), L'\0');
    const DWORD length = GetShortPathNameW(path.c_str(), shortPath.data(), static_cast<DWORD>(shortPath.size()));
    if (length == 0 || length >= shortPath.size()) {
        std::fprintf(stderr, "GetShortPathNameW: error %lu\n", GetLastError());
        return 2;
    }
    shortPath.resize(length);
    return tov::writeWholeFile(args[2], tov::toUtf8(shortPath)) ? 2 : 0;
}
