// A child program for the process tests. It records how it was started and then ends as told,
// all through environment variables, so that its command line stays exactly what the parent built:
//   TOV_ARGSECHO_OUT    file to write: process id, raw command line and current directory, UTF-8,
//                       each followed by a NUL
//   TOV_ARGSECHO_PROBE  a handle value (decimal) that the parent holds open on a file as
//                       inheritable; the record then gets a fourth field: the path of the file
//                       that this value names here, or nothing when it names no file
//   TOV_ARGSECHO_SLEEP  milliseconds to wait before ending
//   TOV_ARGSECHO_EXIT   the exit code, decimal or 0x hexadecimal (default 0)

#include <windows.h>

#include <cstdlib>
#include <string>

#include "win/file_ops.h"
#include "win/utf16.h"

namespace {

std::string environmentVariable(const wchar_t* name) {
    wchar_t buffer[32768];
    const DWORD length = GetEnvironmentVariableW(name, buffer, 32768);
    if (length == 0 || length >= 32768) return {};
    return tov::toUtf8(std::wstring_view(buffer, length));
}

std::string currentDirectory() {
    wchar_t buffer[32768];
    const DWORD length = GetCurrentDirectoryW(32768, buffer);
    return tov::toUtf8(std::wstring_view(buffer, length));
}

}  // namespace

int main() {
    const std::string out = environmentVariable(L"TOV_ARGSECHO_OUT");
    if (!out.empty()) {
        std::string record = std::to_string(GetCurrentProcessId());
        record.push_back('\0');
        record += tov::toUtf8(GetCommandLineW());
        record.push_back('\0');
        record += currentDirectory();
        record.push_back('\0');
        const std::string probe = environmentVariable(L"TOV_ARGSECHO_PROBE");
        if (!probe.empty()) {
            const HANDLE handle = reinterpret_cast<HANDLE>(std::strtoull(probe.c_str(), nullptr, 10));
            wchar_t path[32768];
            const DWORD length = GetFinalPathNameByHandleW(handle, path, 32768, 0);
            if (length > 0 && length < 32768) record += tov::toUtf8(std::wstring_view(path, length));
            record.push_back('\0');
        }
        // Written under another name first, so the parent never reads half a record.
        if (tov::writeWholeFile(out + ".part", record) || tov::renameReplace(out + ".part", out)) return 100;
    }
    const std::string sleep = environmentVariable(L"TOV_ARGSECHO_SLEEP");
    if (!sleep.empty()) Sleep(static_cast<DWORD>(std::strtoul(sleep.c_str(), nullptr, 10)));
    const std::string exitCode = environmentVariable(L"TOV_ARGSECHO_EXIT");
    ExitProcess(static_cast<UINT>(std::strtoul(exitCode.c_str(), nullptr, 0)));
}
