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

DWORD shareMode(ReadableFile::Sharing sharing) {
    return sharing == ReadableFile::Sharing::ReadersOnly ? FILE_SHARE_READ
                                                         : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
}

}  // namespace

Result<ReadableFile> ReadableFile::open(const std::string& path, Sharing sharing) {
    // Windows would end the path at a NUL character and so open another file than the one named.
    const std::optional<std::wstring> widePath = toFileSystemPath(path);
    if (!widePath) return systemError("open " + path, ERROR_INVALID_NAME);
    UniqueFileHandle file(CreateFileW(widePath->c_str(), GENERIC_READ, shareMode(sharing), nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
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
        position_.reset();
        return systemError("read " + path_, GetLastError());
    }
    if (position_) *position_ += got;
    return std::size_t{got};
}

Result<std::size_t> ReadableFile::readAt(std::uint64_t offset, char* buffer, std::size_t capacity) {
    // Under Wine a read at an explicit offset costs a round trip to the wine server, about 80 us
    // against 20 us for a plain read (measured on 64 KiB reads), so a read that goes on where the
    // last one ended is made as a plain read.
    if (position_ == offset) return read(buffer, capacity);
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    position_.reset();
    if (!ReadFile(handle_.get(), buffer, readLength(capacity), &got, &at)) {
        const DWORD code = GetLastError();
        // A synchronous read that starts at the end reports it as a failure.
        if (code == ERROR_HANDLE_EOF) return std::size_t{0};
        return systemError("read " + path_, code);
    }
    // On a handle opened for synchronous reads, the system moves the position past what it read.
    position_ = offset + got;
    return std::size_t{got};
}

}  // namespace tov
