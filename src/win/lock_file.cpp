/*
 * Takes a lock by opening or creating a file with no sharing, deleted on close when asked, and
 * tells a lock file's state by opening it read-only with full sharing, so only a holder that
 * shares nothing makes that open fail.
 */
#include "win/lock_file.h"

#include <windows.h>

#include "base/error.h"
#include "base/winpath.h"
#include "win/system_error.h"
#include "win/utf16.h"

namespace tov {
namespace {

// Unreadable attributes count as no folder, so take goes on to open the path itself.
bool isFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

Result<LockFile> LockFile::take(const std::string& path, Afterwards afterwards) {
    std::optional<std::wstring> widePath = toFileSystemPath(path);
    // A folder at the lock's name moves the lock inside it, to a file named after that folder's
    // last element.
    if (widePath && isFolder(*widePath)) widePath = toFileSystemPath(winpath::join(path, winpath::lastElement(path)));
    if (!widePath) return systemError("lock " + path, ERROR_INVALID_NAME);
    // No sharing at all, and a handle that no child process inherits: a game started meanwhile
    // must not keep the folder marked after this process has ended.
    const bool removed = afterwards == Afterwards::removed;
    // DELETE access is asked for only together with delete-on-close, which needs it.
    UniqueFileHandle file(CreateFileW(widePath->c_str(), GENERIC_READ | GENERIC_WRITE | (removed ? DELETE : 0), 0,
                                      nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL | (removed ? FILE_FLAG_DELETE_ON_CLOSE : 0), nullptr));
    if (!file) return systemError("lock " + path, GetLastError());
    return LockFile(std::move(file));
}

bool heldByAnother(const Error& error) { return error.systemCode() == ERROR_SHARING_VIOLATION; }

Result<LockFileState> lockFileState(const std::string& path) {
    const std::optional<std::wstring> widePath = toFileSystemPath(path);
    if (!widePath) return systemError("open " + path, ERROR_INVALID_NAME);
    UniqueFileHandle file(CreateFileW(widePath->c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file) return LockFileState::free;
    const DWORD code = GetLastError();
    if (code == ERROR_SHARING_VIOLATION) return LockFileState::held;
    // isNotExist classes the code through an error made only to carry it.
    if (isNotExist(Error("", code))) return LockFileState::absent;
    return systemError("open " + path, code);
}

}  // namespace tov
