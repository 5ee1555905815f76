#include "win/folder_lock_file.h"

#include <windows.h>

#include "win/system_error.h"
#include "win/utf16.h"

namespace tov {

Result<std::optional<FolderLockFile>> FolderLockFile::tryTake(const std::string& path) {
    const std::optional<std::wstring> widePath = toFileSystemPath(path);
    if (!widePath) return systemError("lock " + path, ERROR_INVALID_NAME);
    // No sharing: a second open fails while this handle lives. No security attributes: the handle
    // is not inherited, so a game started meanwhile does not keep the folder locked after this
    // process has ended.
    UniqueFileHandle file(CreateFileW(widePath->c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (file) return std::optional<FolderLockFile>(FolderLockFile(std::move(file)));
    const DWORD code = GetLastError();
    if (code == ERROR_SHARING_VIOLATION) return std::optional<FolderLockFile>();
    return systemError("lock " + path, code);
}

}  // namespace tov
