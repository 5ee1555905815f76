/*
 * Lists a folder through the system's find handle over the folder joined with the pattern,
 * converting each name to UTF-8 and dropping the two dot entries.
 */
#include "win/folder_listing.h"

#include <windows.h>

#include "base/winpath.h"
#include "win/system_error.h"
#include "win/unique_handle.h"
#include "win/utf16.h"

namespace tov {

Result<std::vector<FolderEntry>> listFolder(const std::string& folder, const std::string& pattern) {
    const std::string search = winpath::join(folder, pattern);
    const std::optional<std::wstring> wideSearch = toFileSystemPath(search);
    if (!wideSearch) return systemError("list " + search, ERROR_INVALID_NAME);
    std::vector<FolderEntry> entries;
    WIN32_FIND_DATAW found{};
    UniqueFindHandle handle(
        FindFirstFileExW(wideSearch->c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0));
    if (!handle) {
        const DWORD code = GetLastError();
        // No match for the pattern gives an empty list, not an error.
        if (code == ERROR_FILE_NOT_FOUND) return entries;
        return systemError("list " + search, code);
    }
    do {
        const std::wstring_view name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        // A link or junction to a folder carries both bits, so it counts as a file.
        const bool directory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                               (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
        entries.push_back({toUtf8(name), directory});
    } while (FindNextFileW(handle.get(), &found));
    // The loop ends on any false return; only ERROR_NO_MORE_FILES means every entry was read.
    const DWORD code = GetLastError();
    if (code != ERROR_NO_MORE_FILES) return systemError("list " + search, code);
    return entries;
}

}  // namespace tov
