/*
 * Turns what the file system reports about an open path into text identities for folders and
 * files. informationOf opens the path for attributes only and reads its
 * BY_HANDLE_FILE_INFORMATION. folderIdentity and fileIdentity format the fields as fixed-width
 * lowercase hex joined by hyphens, so two identities are equal as strings only when every field
 * matches. sameFolder and identityOrNone wrap these for callers that want a yes or no, or an empty
 * string, instead of an error.
 */
#include "win/file_identity.h"

#include <windows.h>

#include <cstdint>

#include "win/system_error.h"
#include "win/unique_handle.h"
#include "win/utf16.h"

namespace tov {
namespace {

// Writes exactly `digits` hex digits, most significant first, padding with zeros and dropping
// higher bits; for example, 0x1A with 4 digits gives "001a".
void appendHex(std::string& out, std::uint64_t value, int digits) {
    constexpr char kDigits[] = "0123456789abcdef";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kDigits[(value >> shift) & 0xF]);
}

Result<BY_HANDLE_FILE_INFORMATION> informationOf(const std::string& path) {
    const std::optional<std::wstring> widePath = toFileSystemPath(path);
    // A path that cannot be converted is reported as a malformed name, as the system itself would
    // report it.
    if (!widePath) return systemError("stat " + path, ERROR_INVALID_NAME);
    // Attributes alone: a running executable and a file open without read sharing can be asked;
    // backup semantics, so that a folder can be opened too.
    UniqueFileHandle file(CreateFileW(widePath->c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) return systemError("stat " + path, GetLastError());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info)) return systemError("stat " + path, GetLastError());
    return info;
}

std::uint64_t indexOf(const BY_HANDLE_FILE_INFORMATION& info) {
    // The index comes in two 32-bit halves; high 1 and low 2 give 0x100000002.
    return (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
}

}  // namespace

Result<std::string> folderIdentity(const std::string& path) {
    Result<BY_HANDLE_FILE_INFORMATION> info = informationOf(path);
    if (!info) return info.error();
    std::string identity;
    appendHex(identity, info->dwVolumeSerialNumber, 8);
    identity.push_back('-');
    appendHex(identity, indexOf(*info), 16);
    return identity;
}

bool sameFolder(const std::string& a, const std::string& b) {
    Result<std::string> first = folderIdentity(a);
    Result<std::string> second = folderIdentity(b);
    // An error on either side makes the answer false, so two missing paths are never the same
    // folder.
    return first && second && *first == *second;
}

Result<std::string> fileIdentity(const std::string& path) {
    Result<BY_HANDLE_FILE_INFORMATION> read = informationOf(path);
    if (!read) return read.error();
    const BY_HANDLE_FILE_INFORMATION& info = *read;
    const std::uint64_t index = indexOf(info);
    const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    const std::uint64_t written =
        (std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime;
    std::string identity;
    appendHex(identity, info.dwVolumeSerialNumber, 8);
    // Each 64-bit part takes 16 digits, so every identity has the same length and layout.
    for (std::uint64_t part : {index, size, written}) {
        identity.push_back('-');
        appendHex(identity, part, 16);
    }
    return identity;
}

std::string identityOrNone(const std::string& path) {
    Result<std::string> identity = fileIdentity(path);
    // Any error, not only a missing file, gives the empty string.
    return identity ? *identity : std::string();
}

}  // namespace tov
