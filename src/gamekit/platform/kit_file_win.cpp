// The file operations of the Windows build, with UTF-16 paths and the system's error texts.
#include <windows.h>

#include <optional>

#include "base/winpath.h"
#include "gamekit/platform/kit_file.h"
#include "gamekit/platform/windows_path.h"
#include "win/system_error.h"
#include "win/unique_handle.h"
#include "win/utf16.h"

namespace tov::gamekit {
namespace {

// Reverses the reinterpret_cast that stored the HANDLE in handle_ when the file was opened.
HANDLE asHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// A failed file operation is of kind fileSystem, unless the system said more (a full disk).
Error fileError(Error error) {
    // A kind already set on the error, such as diskFull, is kept; only ErrorKind::other becomes
    // fileSystem.
    return error.kind() == ErrorKind::other ? std::move(error).withKind(ErrorKind::fileSystem) : error;
}

}  // namespace

Result<KitFile> KitFile::open(const std::string& path, Mode mode) {
    Result<std::wstring> wide = windowsPath(path);
    // A path that cannot be converted fails before any system call, naming the operation and the
    // path.
    if (!wide) return Error("open " + path + ": " + wide.error().text());
    // A reader shares delete access: the launcher renames the status file over the one being read.
    const bool reading = mode == Mode::Read, locking = mode == Mode::Lock;
    // Append uses OPEN_EXISTING, so a missing file fails; Lock uses OPEN_ALWAYS, which creates a
    // missing file and never truncates; CreateTruncate uses CREATE_ALWAYS, which empties an
    // existing one.
    const DWORD disposition = reading                   ? OPEN_EXISTING
                              : mode == Mode::CreateNew ? CREATE_NEW
                              : mode == Mode::Append    ? OPEN_EXISTING
                              : locking                 ? OPEN_ALWAYS
                                                        : CREATE_ALWAYS;
    const DWORD access = reading ? GENERIC_READ : locking ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE;
    // A file opened for writing shares only reading, so while it is open another open for writing,
    // renaming or deleting it fails; readers and lock files share all three.
    const DWORD sharing =
        reading || locking ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE : FILE_SHARE_READ;
    const HANDLE handle =
        CreateFileW(wide->c_str(), access, sharing, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return fileError(writeError("open " + path, GetLastError()));
    // The KitFile owns the handle before the seek, so its destructor closes it when the seek fails
    // and the error is returned.
    KitFile file(path, reinterpret_cast<std::intptr_t>(handle));
    if (mode == Mode::Append) {
        LARGE_INTEGER zero{};
        // A zero distance from FILE_END moves the pointer to the end once, at open; it does not
        // follow later growth of the file.
        if (!SetFilePointerEx(handle, zero, nullptr, FILE_END)) {
            return fileError(systemError("seek " + path, GetLastError()));
        }
    }
    return file;
}

Result<bool> KitFile::tryLock() {
    OVERLAPPED whole{};
    // The lock starts at offset 0 (the zeroed OVERLAPPED) and spans MAXDWORD:MAXDWORD bytes, the
    // largest length the call takes, so it covers the whole file at any size.
    // LOCKFILE_FAIL_IMMEDIATELY makes the call return instead of waiting.
    if (LockFileEx(asHandle(handle_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
        return true;
    }
    const DWORD code = GetLastError();
    // ERROR_LOCK_VIOLATION, and ERROR_IO_PENDING as well, are read as the lock being held
    // elsewhere, not as failures.
    if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return false;
    return fileError(systemError("lock " + path_, code));
}

Result<std::size_t> KitFile::read(void* buffer, std::size_t size) {
    DWORD got = 0;
    // ReadFile takes a DWORD count, so a request above MAXDWORD is capped and comes back short; a
    // successful read of 0 bytes means the end of the file.
    const DWORD ask = size > MAXDWORD ? MAXDWORD : DWORD(size);
    if (!ReadFile(asHandle(handle_), buffer, ask, &got, nullptr)) {
        return fileError(systemError("read " + path_, GetLastError()));
    }
    return std::size_t(got);
}

Error KitFile::write(const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // Writes at most MAXDWORD bytes per call: 5 GiB go out as one call of 4294967295 bytes and
        // further calls for the rest.
        const DWORD ask = size > MAXDWORD ? MAXDWORD : DWORD(size);
        DWORD put = 0;
        if (!WriteFile(asHandle(handle_), bytes, ask, &put, nullptr)) {
            return fileError(writeError("write " + path_, GetLastError()));
        }
        bytes += put;
        size -= put;
    }
    return {};
}

Error KitFile::seek(std::uint64_t offset) {
    LARGE_INTEGER position;
    position.QuadPart = LONGLONG(offset);
    if (!SetFilePointerEx(asHandle(handle_), position, nullptr, FILE_BEGIN)) {
        return fileError(systemError("seek " + path_, GetLastError()));
    }
    return {};
}

Result<std::uint64_t> KitFile::size() {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(asHandle(handle_), &size)) return fileError(systemError("size of " + path_, GetLastError()));
    return std::uint64_t(size.QuadPart);
}

Error KitFile::flush() {
    if (!FlushFileBuffers(asHandle(handle_))) return fileError(writeError("flush " + path_, GetLastError()));
    return {};
}

Error KitFile::close() {
    if (handle_ == kNoHandle) return {};
    const HANDLE handle = asHandle(handle_);
    handle_ = kNoHandle;
    // As in close elsewhere, the handle is forgotten first, so a second close does nothing even
    // after a failed CloseHandle.
    if (!CloseHandle(handle)) return fileError(writeError("close " + path_, GetLastError()));
    return {};
}

Error renameReplacing(const std::string& from, const std::string& to) {
    const std::string operation = "rename " + from + " " + to;
    Result<std::wstring> wideFrom = windowsPath(from);
    if (!wideFrom) return Error(operation + ": " + wideFrom.error().text());
    Result<std::wstring> wideTo = windowsPath(to);
    if (!wideTo) return Error(operation + ": " + wideTo.error().text());
    // MOVEFILE_REPLACE_EXISTING without MOVEFILE_COPY_ALLOWED, so a move to another volume fails
    // rather than copying.
    if (!MoveFileExW(wideFrom->c_str(), wideTo->c_str(), MOVEFILE_REPLACE_EXISTING)) {
        return fileError(systemError(operation, GetLastError()));
    }
    return {};
}

namespace {

// What the file system says of an existing file or folder (its volume and index are its
// identity); nothing when it does not exist.
Result<std::optional<BY_HANDLE_FILE_INFORMATION>> fileInformation(const std::string& path) {
    Result<std::wstring> wide = windowsPath(path);
    if (!wide) return Error("open " + path + ": " + wide.error().text());
    // No access asked for: only the identity is read. Backup semantics open folders too.
    const UniqueFileHandle handle(CreateFileW(wide->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    // Opened with no access rights and all sharing, so a file that others hold open for writing or
    // deleting can still be identified.
    if (!handle) {
        // Read before any other call could overwrite the thread's last error.
        const DWORD code = GetLastError();
        // Both not-found codes mean "does not exist": a missing folder on the way gives
        // ERROR_PATH_NOT_FOUND. The empty optional becomes false in sameFile.
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return std::optional<BY_HANDLE_FILE_INFORMATION>();
        return fileError(systemError("open " + path, code));
    }
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(handle.get(), &information)) {
        return fileError(systemError("identify " + path, GetLastError()));
    }
    return std::optional(information);
}

}  // namespace

Result<bool> sameFile(const std::string& a, const std::string& b) {
    Result<std::optional<BY_HANDLE_FILE_INFORMATION>> first = fileInformation(a);
    // Both paths are looked up before existence is checked, so a lookup error on `b` is returned
    // even when `a` is missing.
    if (!first) return first.error();
    Result<std::optional<BY_HANDLE_FILE_INFORMATION>> second = fileInformation(b);
    if (!second) return second.error();
    if (!*first || !*second) return false;
    // The volume serial number and the two halves of the 64-bit file index together identify a
    // file whatever path was used to reach it.
    return (*first)->dwVolumeSerialNumber == (*second)->dwVolumeSerialNumber &&
           (*first)->nFileIndexHigh == (*second)->nFileIndexHigh && (*first)->nFileIndexLow == (*second)->nFileIndexLow;
}

std::string folderOf(const std::string& path) { return winpath::folderPart(path); }

std::string joinPath(const std::string& folder, std::string_view name) { return winpath::join(folder, name); }

Error removeFile(const std::string& path) {
    Result<std::wstring> wide = windowsPath(path);
    if (!wide) return Error("remove " + path + ": " + wide.error().text());
    // The system's code goes into the error unchanged, so a missing file stays
    // ERROR_FILE_NOT_FOUND.
    if (!DeleteFileW(wide->c_str())) return fileError(systemError("remove " + path, GetLastError()));
    return {};
}

Result<std::uint64_t> freeDiskSpace(const std::string& folder) {
    Result<std::wstring> wide = windowsPath(folder);
    if (!wide) return Error("free space of " + folder + ": " + wide.error().text());
    // A folder's path with its final separator, as the call wants it for a network share.
    if (wide->empty() || wide->back() != L'\\') wide->push_back(L'\\');
    ULARGE_INTEGER available{};
    // Only the first count is asked for: the bytes free to this caller, which takes its quota into
    // account; the total and free byte counts are not requested.
    if (!GetDiskFreeSpaceExW(wide->c_str(), &available, nullptr, nullptr)) {
        return fileError(systemError("free space of " + folder, GetLastError()));
    }
    return std::uint64_t(available.QuadPart);
}

}  // namespace tov::gamekit
