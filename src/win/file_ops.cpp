/*
 * File-system operations on UTF-8 paths. Each converts its path with toFileSystemPath first and
 * refuses a path that cannot be converted with ERROR_INVALID_NAME. Failures become Error values
 * that carry the operation, the path and the system's code. A WritableFile owns a handle from
 * create until close; write, flush and close each refuse to run once the handle is gone.
 * makeUniqueDirectory draws its names from the system random generator, and removeTree walks a
 * folder depth-first through removePath, keeping the first error while it goes on removing what it
 * can.
 */
#include "win/file_ops.h"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "base/winpath.h"
#include "win/cng_calls.h"
#include "win/system_error.h"
#include "win/utf16.h"

namespace tov {
namespace {

// The code comes from GetLastError, so this must be called straight after the call that failed.
Error lastError(const std::string& operation, const std::string& path) {
    return systemError(operation + " " + path, GetLastError());
}

// A path holding a NUL character is refused as the system refuses a malformed name.
Error invalidName(const std::string& operationAndPaths) { return systemError(operationAndPaths, ERROR_INVALID_NAME); }

bool isReparsePoint(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
bool isDirectory(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// The attributes of the path itself (a link is not followed).
Result<DWORD> ownAttributes(const std::string& path) {
    const std::optional<std::wstring> widePath = toFileSystemPath(path);
    if (!widePath) return invalidName("stat " + path);
    const DWORD attributes = GetFileAttributesW(widePath->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return lastError("stat", path);
    return attributes;
}

Result<std::uint32_t> randomNumber() {
    std::uint32_t number = 0;
    // With the system-preferred generator, no algorithm handle is needed, so no provider is
    // opened. A failed status, including a missing bcrypt.dll, is reported as an unsigned decimal
    // number.
    const NTSTATUS status = cng::genRandom(nullptr, reinterpret_cast<PUCHAR>(&number), sizeof number,
                                           BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status)) {
        return Error("random number: BCryptGenRandom status " + std::to_string(static_cast<ULONG>(status)));
    }
    return number;
}

std::string childPath(const std::string& folder, const std::wstring& name) {
    std::string child = folder;
    // A backslash is added only when the folder does not already end in a separator. "C:\tmp" and
    // "C:\tmp\" both give "C:\tmp\a" for the name "a".
    if (child.empty() || !winpath::isSeparator(child.back())) child.push_back('\\');
    return child + toUtf8(name);
}

}  // namespace

bool FileStatus::isDirectory() const { return tov::isDirectory(attributes); }

Result<FileStatus> statPath(const std::string& path) {
    const std::optional<std::wstring> widePath = toFileSystemPath(path);
    if (!widePath) return invalidName("stat " + path);
    // Opening the file follows links; asking only for its attributes passes most locks.
    UniqueFileHandle file(CreateFileW(widePath->c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) {
        const DWORD code = GetLastError();
        // A file opened by someone who shares nothing can still be looked up in its folder.
        if (code == ERROR_SHARING_VIOLATION) {
            WIN32_FILE_ATTRIBUTE_DATA data{};
            if (GetFileAttributesExW(widePath->c_str(), GetFileExInfoStandard, &data)) {
                return FileStatus{data.dwFileAttributes,
                                  (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow};
            }
        }
        // Any other failure, or a failed lookup, reports the code from the open and not the one
        // from the lookup.
        return systemError("stat " + path, code);
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info)) return lastError("stat", path);
    return FileStatus{info.dwFileAttributes, (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow};
}

Error removePath(const std::string& path) {
    const std::optional<std::wstring> wide = toFileSystemPath(path);
    if (!wide) return invalidName("remove " + path);
    const std::wstring& widePath = *wide;
    // Plain files go on the first try; the other cases are handled only after it fails.
    if (DeleteFileW(widePath.c_str())) return {};
    const DWORD deleteCode = GetLastError();

    const DWORD attributes = GetFileAttributesW(widePath.c_str());
    // If the path cannot even be asked about, for example because it does not exist, the delete's
    // own code is reported.
    if (attributes == INVALID_FILE_ATTRIBUTES) return systemError("remove " + path, deleteCode);
    if (isDirectory(attributes)) {
        // RemoveDirectoryW removes only an empty folder; this function never empties one.
        if (RemoveDirectoryW(widePath.c_str())) return {};
        return lastError("remove", path);
    }
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        if (!SetFileAttributesW(widePath.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY})) {
            // If the attribute cannot be cleared, the original delete failure is reported rather
            // than the attribute error.
            return systemError("remove " + path, deleteCode);
        }
        if (DeleteFileW(widePath.c_str())) return {};
        const DWORD code = GetLastError();
        // The file stays, so it keeps its read-only attribute too.
        SetFileAttributesW(widePath.c_str(), attributes);
        return systemError("remove " + path, code);
    }
    return systemError("remove " + path, deleteCode);
}

Error renameReplace(const std::string& from, const std::string& to) {
    const std::optional<std::wstring> wideFrom = toFileSystemPath(from);
    const std::optional<std::wstring> wideTo = toFileSystemPath(to);
    if (!wideFrom || !wideTo) return invalidName("rename " + from + " " + to);
    // An existing target file is overwritten. Without MOVEFILE_COPY_ALLOWED, a move to another
    // volume fails instead of copying.
    if (MoveFileExW(wideFrom->c_str(), wideTo->c_str(), MOVEFILE_REPLACE_EXISTING)) return {};
    return systemError("rename " + from + " " + to, GetLastError());
}

Result<std::string> readFileHead(const std::string& path, std::size_t limit) {
    const std::optional<std::wstring> widePath = toFileSystemPath(path);
    if (!widePath) return invalidName("open " + path);
    UniqueFileHandle file(CreateFileW(widePath->c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return lastError("open", path);

    // One byte past the limit is read so that the caller can tell the file was longer: with a
    // limit of 100, a 500-byte file gives 101 bytes. SIZE_MAX is left as it is because adding one
    // would wrap to zero.
    const std::size_t wanted = limit == SIZE_MAX ? limit : limit + 1;
    std::string bytes;
    LARGE_INTEGER size{};
    // The size serves only to reserve memory; the loop below reads until end of file, whatever the
    // size has become.
    if (GetFileSizeEx(file.get(), &size) && size.QuadPart > 0) {
        bytes.reserve(static_cast<std::size_t>(std::min<unsigned long long>(
            static_cast<unsigned long long>(size.QuadPart), wanted)));
    }
    constexpr std::size_t kChunk = 64 * 1024;
    while (bytes.size() < wanted) {
        const std::size_t old = bytes.size();
        // Each request is at most 64 KiB, which always fits in a DWORD.
        const DWORD ask = static_cast<DWORD>(std::min(kChunk, wanted - old));
        bytes.resize(old + ask);
        DWORD got = 0;
        if (!ReadFile(file.get(), bytes.data() + old, ask, &got, nullptr)) return lastError("read", path);
        // The string shrinks to what was actually read; zero bytes means end of file.
        bytes.resize(old + got);
        if (got == 0) break;
    }
    return bytes;
}

Result<WritableFile> WritableFile::create(const std::string& path, Creation creation) {
    // CREATE_NEW fails when the file already exists; CREATE_ALWAYS truncates an existing file.
    const DWORD disposition = creation == Creation::MustBeNew ? CREATE_NEW : CREATE_ALWAYS;
    const std::optional<std::wstring> widePath = toFileSystemPath(path);
    if (!widePath) return invalidName("create " + path);
    // Without FILE_SHARE_DELETE, no one else can delete or rename the file while it is open.
    UniqueFileHandle file(CreateFileW(widePath->c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return lastError("create", path);
    return WritableFile(path, std::move(file));
}

WritableFile::WritableFile(std::string path, UniqueFileHandle handle)
    : path_(std::move(path)), handle_(std::move(handle)) {}

Error WritableFile::write(std::string_view bytes) {
    if (!handle_) return systemError("write " + path_, ERROR_INVALID_HANDLE);
    // Chunks of 16 MiB keep each count within a DWORD.
    constexpr std::size_t kChunk = 1 << 24;
    while (!bytes.empty()) {
        const DWORD ask = static_cast<DWORD>(std::min(kChunk, bytes.size()));
        DWORD written = 0;
        if (!WriteFile(handle_.get(), bytes.data(), ask, &written, nullptr)) return lastError("write", path_);
        // A successful write of zero bytes would otherwise loop forever, so it counts as a write
        // fault.
        if (written == 0) return systemError("write " + path_, ERROR_WRITE_FAULT);
        // A partial write continues with the rest of the bytes.
        bytes.remove_prefix(written);
    }
    return {};
}

Error WritableFile::flush() {
    if (!handle_) return systemError("flush " + path_, ERROR_INVALID_HANDLE);
    if (!FlushFileBuffers(handle_.get())) return lastError("flush", path_);
    return {};
}

Error WritableFile::close() {
    if (!handle_) return systemError("close " + path_, ERROR_INVALID_HANDLE);
    // The handle is released before CloseHandle, so it is given up even if closing fails; any
    // later call gets ERROR_INVALID_HANDLE.
    if (!CloseHandle(handle_.release())) return lastError("close", path_);
    return {};
}

Result<WritableFile> createExclusive(const std::string& path) {
    return WritableFile::create(path, WritableFile::Creation::MustBeNew);
}

Error writeWholeFile(const std::string& path, std::string_view bytes) {
    Result<WritableFile> file = WritableFile::create(path, WritableFile::Creation::CreateOrTruncate);
    if (!file) return file.error();
    // A failed write returns before close, and the partly written file is not removed.
    if (Error e = file->write(bytes)) return e;
    return file->close();
}

Result<std::string> makeUniqueDirectory(const std::string& parent, std::string_view prefix) {
    // Only a name that is taken makes it try again; the bound merely keeps a broken folder from
    // holding the program forever.
    constexpr int kMostAttempts = 10000;
    for (int attempt = 0;; ++attempt) {
        Result<std::uint32_t> number = randomNumber();
        if (!number) return number.error();
        // A prefix of "tmp" and the number 42 give parent\tmp42.
        const std::string path = winpath::join(parent, std::string(prefix) + std::to_string(*number));
        const std::optional<std::wstring> widePath = toFileSystemPath(path);
        if (!widePath) return invalidName("mkdir " + path);
        if (CreateDirectoryW(widePath->c_str(), nullptr)) return path;
        const DWORD code = GetLastError();
        // Any code other than a taken name, or a taken name on the 10000th attempt, ends the
        // search with that code.
        if (code != ERROR_ALREADY_EXISTS || attempt + 1 == kMostAttempts) return systemError("mkdir " + path, code);
    }
}

Error removeTree(const std::string& path) {
    Result<DWORD> attributes = ownAttributes(path);
    // A path that is already gone counts as removed, so calling this twice is not an error.
    if (!attributes) return isNotExist(attributes.error()) ? Error() : attributes.error();
    // A file, or a link to a folder: remove the entry itself, never what it leads to.
    if (!isDirectory(*attributes) || isReparsePoint(*attributes)) return removePath(path);

    Error first;
    WIN32_FIND_DATAW entry{};
    const std::wstring pattern = toFileSystemPath(childPath(path, L"*")).value_or(L"");
    UniqueFindHandle search(
        FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0));
    if (!search) {
        const DWORD code = GetLastError();
        // An empty listing is not an error; the folder itself is then removed below.
        if (code != ERROR_FILE_NOT_FOUND) first = systemError("list " + path, code);
    } else {
        do {
            const std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::string child = childPath(path, name);
            // A link to a folder is removed as an entry and never descended into, so nothing
            // outside the tree is touched.
            const bool folder = isDirectory(entry.dwFileAttributes) && !isReparsePoint(entry.dwFileAttributes);
            Error e = folder ? removeTree(child) : removePath(child);
            // Only the first error is kept, and the loop goes on so that as much as possible is
            // removed.
            if (e && !first) first = std::move(e);
        } while (FindNextFileW(search.get(), &entry));
        const DWORD code = GetLastError();
        // FindNextFileW ends a complete listing with ERROR_NO_MORE_FILES; any other code means the
        // listing broke off.
        if (code != ERROR_NO_MORE_FILES && !first) first = systemError("list " + path, code);
    }
    // The search handle is closed before the folder is removed, so this program holds no open
    // handle on it.
    search.reset();
    // If any entry stayed, the folder cannot be empty, so removing it is skipped and the first
    // error is returned.
    if (first) return first;
    if (!RemoveDirectoryW(toFileSystemPath(path).value_or(L"").c_str())) return lastError("remove", path);
    return {};
}

}  // namespace tov
