#include "win/file_replace.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "win/file_ops.h"
#include "win/system_error.h"
#include "win/unique_handle.h"
#include "win/utf16.h"

namespace tov {
namespace {

// FILE_RENAME_INFO as Windows 10 1607 lays it out, whatever Windows version the headers aim at:
// the flags share their place with the older ReplaceIfExists byte.
struct RenameInfoEx {
    DWORD flags;
    HANDLE rootDirectory;
    DWORD fileNameLength;  // in bytes
    WCHAR fileName[1];
};
// FileRenameInfoEx, which the headers name only when they aim at Windows 10 1607 or later.
constexpr auto kRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD kReplaceIfExists = 0x1;  // FILE_RENAME_FLAG_REPLACE_IF_EXISTS
constexpr DWORD kPosixSemantics = 0x2;   // FILE_RENAME_FLAG_POSIX_SEMANTICS

// Up to a second in all for a reader to let go of the old file.
constexpr int kReaderRetries = 20;
constexpr DWORD kReaderRetryPauseMs = 50;

bool renameWithPosixSemantics(const std::wstring& from, const std::wstring& to) {
    UniqueFileHandle file(CreateFileW(from.c_str(), DELETE | SYNCHRONIZE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                      nullptr));
    if (!file) return false;
    const std::size_t nameBytes = to.size() * sizeof(WCHAR);
    std::vector<std::byte> buffer(offsetof(RenameInfoEx, fileName) + nameBytes + sizeof(WCHAR));
    auto* info = reinterpret_cast<RenameInfoEx*>(buffer.data());
    info->flags = kReplaceIfExists | kPosixSemantics;
    info->rootDirectory = nullptr;
    info->fileNameLength = static_cast<DWORD>(nameBytes);
    std::memcpy(info->fileName, to.c_str(), nameBytes + sizeof(WCHAR));
    return SetFileInformationByHandle(file.get(), kRenameInfoEx, info, static_cast<DWORD>(buffer.size())) != 0;
}

}  // namespace

Error renameReplaceDurably(const std::string& from, const std::string& to) {
    const std::optional<std::wstring> wideFrom = toFileSystemPath(from);
    const std::optional<std::wstring> wideTo = toFileSystemPath(to);
    if (!wideFrom || !wideTo) return systemError("rename " + from + " " + to, ERROR_INVALID_NAME);
    if (MoveFileExW(wideFrom->c_str(), wideTo->c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return {};
    }
    return systemError("rename " + from + " " + to, GetLastError());
}

Error renameReplaceUnderReaders(const std::string& from, const std::string& to) {
    const std::optional<std::wstring> wideFrom = toFileSystemPath(from);
    const std::optional<std::wstring> wideTo = toFileSystemPath(to);
    // Older systems and file systems without POSIX semantics refuse the request; a reader that
    // shares nothing makes both ways fail. Either way the plain rename decides, and its error is
    // the one reported.
    if (wideFrom && wideTo && renameWithPosixSemantics(*wideFrom, *wideTo)) return {};
    // There a reader's open handle makes the rename fail. A reader holds a small file for a
    // moment only, so the rename is tried again for a short while before that counts.
    Error renamed = renameReplace(from, to);
    for (int attempt = 1; renamed && attempt < kReaderRetries; ++attempt) {
        const std::uint32_t code = renamed.systemCode();
        if (code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) break;
        Sleep(kReaderRetryPauseMs);
        renamed = renameReplace(from, to);
    }
    return renamed;
}

Error createHardLink(const std::string& existing, const std::string& link) {
    const std::optional<std::wstring> wideExisting = toFileSystemPath(existing);
    const std::optional<std::wstring> wideLink = toFileSystemPath(link);
    if (!wideExisting || !wideLink) return systemError("link " + existing + " " + link, ERROR_INVALID_NAME);
    if (CreateHardLinkW(wideLink->c_str(), wideExisting->c_str(), nullptr)) return {};
    return systemError("link " + existing + " " + link, GetLastError());
}

Error renameNoReplace(const std::string& from, const std::string& to) {
    const std::optional<std::wstring> wideFrom = toFileSystemPath(from);
    const std::optional<std::wstring> wideTo = toFileSystemPath(to);
    if (!wideFrom || !wideTo) return systemError("rename " + from + " " + to, ERROR_INVALID_NAME);
    if (MoveFileExW(wideFrom->c_str(), wideTo->c_str(), 0)) return {};
    return systemError("rename " + from + " " + to, GetLastError());
}

Error removalError(const std::string& path, std::uint32_t code) { return systemError("remove " + path, code); }

bool isAlreadyThere(const Error& e) {
    return e && (e.systemCode() == ERROR_ALREADY_EXISTS || e.systemCode() == ERROR_FILE_EXISTS);
}

bool isInUse(const Error& e) {
    return e && (e.systemCode() == ERROR_ACCESS_DENIED || e.systemCode() == ERROR_SHARING_VIOLATION);
}

}  // namespace tov
