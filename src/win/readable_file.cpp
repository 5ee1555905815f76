#include "win/readable_file.h"

#include <windows.h>

#include <algorithm>

#include "win/system_error.h"
#include "win/utf16.h"

namespace tov {
namespace {

// ReadFile counts in 32 bits; larger requests are cut to this.
constexpr std::size_t kLargestRead = 1u << 30;

DWORD readLength(std::size_t capacity) { return static_cast<DWORD>(std::min(capacity, kLargestRead)); }

}  // namespace

Result<ReadableFile> ReadableFile::open(const std::string& path) {
    // Windows would end the path at a NUL character and so open another file than the one named.
    const std::optional<std::wstring> widePath = toFileSystemPath(path);
    if (!widePath) return systemError("open " + path, ERROR_INVALID_NAME);
    UniqueFileHandle file(CreateFileW(widePath->c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) return systemError("open " + path, GetLastError());
    return ReadableFile(path, std::move(file));
}

ReadableFile::ReadableFile(std::string path, UniqueFileHandle handle)
    : path_(std::move(path)), handle_(std::move(handle)) {}

Result<std::uint64_t> ReadableFile::size() const {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle_.get(), &size)) return systemError("stat " + path_, GetLastError());
    return static_cast<std::uint64_t>(size.QuadPart);
}

Result<std::size_t> ReadableFile::read(char* buffer, std::size_t capacity) {
    DWORD got = 0;
    if (!ReadFile(handle_.get(), buffer, readLength(capacity), &got, nullptr)) {
        return systemError("read " + path_, GetLastError());
    }
    return std::size_t{got};
}

Result<std::size_t> ReadableFile::readAt(std::uint64_t offset, char* buffer, std::size_t capacity) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!ReadFile(handle_.get(), buffer, readLength(capacity), &got, &at)) {
        const DWORD code = GetLastError();
        // A synchronous read that starts at the end reports it as a failure.
        if (code == ERROR_HANDLE_EOF) return std::size_t{0};
        return systemError("read " + path_, code);
    }
    return std::size_t{got};
}

}  // namespace tov
