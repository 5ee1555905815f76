/*
 * Retries a no-replace rename until a tick-count deadline while the source is in use, and probes
 * use by opening the file for writing with full sharing.
 */
#include "win/held_file.h"

#include <windows.h>

#include "win/file_replace.h"
#include "win/unique_handle.h"
#include "win/utf16.h"

namespace tov {
namespace {

constexpr DWORD kRetryPauseMs = 100;

}  // namespace

Error renameWhenFree(const std::string& from, const std::string& to, std::chrono::milliseconds patience) {
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(patience.count());
    for (;;) {
        Error moved = renameNoReplace(from, to);
        // Checked after each attempt, so even zero patience makes one; any other error returns at
        // once.
        if (!moved || !isInUse(moved) || GetTickCount64() >= deadline) return moved;
        Sleep(kRetryPauseMs);
    }
}

bool isFileInUse(const std::string& path) {
    const std::optional<std::wstring> wide = toFileSystemPath(path);
    if (!wide) return false;
    UniqueFileHandle file(CreateFileW(wide->c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    // With every share mode granted, only a holder sharing nothing or a running image blocks the
    // open.
    if (file) return false;
    const DWORD code = GetLastError();
    // Not access denied: a read-only file is refused so too, and it is not in use.
    return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
}

}  // namespace tov
