#include "win/lock_file.h"

#include <windows.h>

#include "base/error.h"
#include "win/system_error.h"
#include "win/utf16.h"

namespace tov {

Result<HeldLockFile> HeldLockFile::hold(const std::string& path) {
    const std::optional<std::wstring> widePath = toFileSystemPath(path);
    if (!widePath) return systemError("lock " + path, ERROR_INVALID_NAME);
    // No sharing at all, and a handle that no child process inherits: a game started meanwhile
    // must not keep the folder marked after this process has ended.
    UniqueFileHandle file(
        CreateFileW(widePath->c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return systemError("lock " + path, GetLastError());
    return HeldLockFile(std::move(file));
}

Result<LockFileState> lockFileState(const std::string& path) {
    const std::optional<std::wstring> widePath = toFileSystemPath(path);
    if (!widePath) return systemError("open " + path, ERROR_INVALID_NAME);
    UniqueFileHandle file(CreateFileW(widePath->c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file) return LockFileState::free;
    const DWORD code = GetLastError();
    if (code == ERROR_SHARING_VIOLATION) return LockFileState::held;
    if (isNotExist(Error("", code))) return LockFileState::absent;
    return systemError("open " + path, code);
}

}  // namespace tov
