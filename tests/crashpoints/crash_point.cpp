// The crash-test build's half of crashPoint: TOV_CRASH_AT names the step at which the launcher
// ends itself with TerminateProcess, so that nothing of its own (no destructor, no flush, no
// handle closed in order) runs after it, exactly as when the player ends it in Task Manager.

#include "app/crash_point.h"

#include <windows.h>

#include <string>

#include "win/utf16.h"

namespace tov {
namespace {

// What a crash shows as its exit code (an access violation), so the tests can tell it apart.
constexpr UINT kCrashExitCode = 0xC0000005;

std::string crashStep() {
    wchar_t buffer[256];
    const DWORD length = GetEnvironmentVariableW(L"TOV_CRASH_AT", buffer, 256);
    if (length == 0 || length >= 256) return {};
    return toUtf8(std::wstring_view(buffer, length));
}

}  // namespace

void crashPoint(std::string_view step, std::string_view detail) {
    static const std::string wanted = crashStep();
    std::string here(step);
    if (!detail.empty()) {
        here.push_back(':');
        here.append(detail);
    }
    if (!wanted.empty() && wanted == here) TerminateProcess(GetCurrentProcess(), kCrashExitCode);
}

}  // namespace tov
