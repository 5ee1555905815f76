#include "win/game_wait.h"

#include <windows.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "base/casefold.h"
#include "base/winpath.h"
#include "win/unique_handle.h"
#include "win/utf16.h"

namespace tov {
namespace {

// Enough to wait on the process and to ask for its image path, and nothing more, so that a game
// running as the same user can always be opened.
constexpr DWORD kWaitAndQueryAccess = SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION;
// The longest path the system can report, in UTF-16 units.
constexpr DWORD kImagePathUnits = 32768;

// The process's executable as the system names it (Win32 form), or empty when it will not say.
std::string imagePath(HANDLE process) {
    std::vector<wchar_t> buffer(kImagePathUnits);
    DWORD size = kImagePathUnits;
    if (!QueryFullProcessImageNameW(process, 0, buffer.data(), &size)) return {};
    std::wstring_view path(buffer.data(), std::min(size, kImagePathUnits));
    path = path.substr(0, path.find(L'\0'));
    return toUtf8(path);
}

// Whole milliseconds, truncated; a negative timeout only tests the state, and one beyond what a
// DWORD holds stops short of INFINITE.
DWORD wholeMilliseconds(std::chrono::nanoseconds timeout) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();
    return static_cast<DWORD>(std::clamp<decltype(timeout)::rep>(ms, 0, INFINITE - 1));
}

}  // namespace

Error waitForGame(std::int64_t pid, const std::string& target, std::chrono::nanoseconds timeout) {
    // No Windows process has an id beyond 32 bits. Cut to 32 bits it would name another process,
    // or none, and then count as a game that has ended while the game still runs.
    if (pid < 0 || static_cast<std::uint64_t>(pid) > std::numeric_limits<DWORD>::max()) {
        return Error(std::string(kCannotVerifyGame));
    }
    // The id goes to the system as its 32-bit process id, as the game wrote it.
    const UniqueKernelHandle process(OpenProcess(kWaitAndQueryAccess, FALSE, static_cast<DWORD>(pid)));
    if (!process) {
        // No process has this id: the game has ended already.
        if (GetLastError() == ERROR_INVALID_PARAMETER) return {};
        return Error(std::string(kCannotVerifyGame));
    }

    const std::string image = imagePath(process.get());
    if (image.empty() || !equalFold(winpath::clean(image), winpath::clean(target))) {
        return Error(std::string(kNotThisGame));
    }
    if (WaitForSingleObject(process.get(), wholeMilliseconds(timeout)) != WAIT_OBJECT_0) {
        return Error(std::string(kGameStillRunning));
    }
    return {};
}

}  // namespace tov
