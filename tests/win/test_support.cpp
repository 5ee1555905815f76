/*
 * Win32 helpers for the Windows tests, built on the project's file functions; problems become
 * non-fatal gtest failures rather than exceptions. TempFolder makes a unique folder and deletes
 * its tree when it is destroyed. ScopedEnvironment saves a variable and restores it in its
 * destructor. The free functions test, read, write, copy and list files by UTF-8 path.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>

#include "base/winpath.h"
#include "win/file_ops.h"
#include "win/own_process.h"
#include "win/unique_handle.h"
#include "win/utf16.h"

namespace tov::test {

TempFolder::TempFolder(const std::string& name) {
    wchar_t temp[MAX_PATH + 1];
    // GetTempPathW's length leaves out the terminator, so the view covers just the path.
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    Result<std::string> folder = makeUniqueDirectory(toUtf8(std::wstring_view(temp, length)), name);
    // On failure path_ stays empty, which also makes the destructor do nothing.
    if (!folder) ADD_FAILURE() << folder.error().text();
    else path_ = *folder;
}

TempFolder::~TempFolder() {
    if (path_.empty()) return;
    // Give helper processes that were just killed a moment to let go of their files.
    for (int attempt = 0; attempt < 50; ++attempt) {
        // removeTree's error tests true while deletion fails. With 50 attempts 20 ms apart, a tree
        // that stays locked is given up after about one second, and nothing is reported.
        if (!removeTree(path_)) return;
        Sleep(20);
    }
}

std::string TempFolder::operator/(const std::string& name) const { return path_ + "\\" + name; }

std::string builtProgram(const std::string& fileName) {
    Result<std::string> own = ownExecutablePath();
    if (!own) return fileName;
    return winpath::join(winpath::folderPart(*own), fileName);
}

ScopedEnvironment::ScopedEnvironment(const std::string& name, const std::string& value) : name_(toUtf16(name)) {
    wchar_t buffer[32768];
    const DWORD length = GetEnvironmentVariableW(name_.c_str(), buffer, 32768);
    // A result of 32768 or more is the size needed, not a copy. A result of 0 means unset, so an
    // empty old value also counts as absent.
    hadOld_ = length > 0 && length < 32768;
    if (hadOld_) old_.assign(buffer, length);
    SetEnvironmentVariableW(name_.c_str(), toUtf16(value).c_str());
}

ScopedEnvironment::~ScopedEnvironment() {
    // A null value deletes the variable.
    SetEnvironmentVariableW(name_.c_str(), hadOld_ ? old_.c_str() : nullptr);
}

bool exists(const std::string& path) {
    return GetFileAttributesW(toUtf16(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string contentOf(const std::string& path) {
    // The limit is 1 << 20 bytes, 1 MiB.
    Result<std::string> content = readFileHead(path, 1 << 20);
    return content ? *content : "<missing>";
}

void writeFile(const std::string& path, const std::string& content) {
    if (Error e = writeWholeFile(path, content)) ADD_FAILURE() << e.text();
}

void copyFile(const std::string& from, const std::string& to) {
    // FALSE lets the copy overwrite a target that already exists.
    if (!CopyFileW(toUtf16(from).c_str(), toUtf16(to).c_str(), FALSE)) {
        ADD_FAILURE() << "copy " << from << " " << to << " failed: " << GetLastError();
    }
}

std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW entry{};
    UniqueFindHandle search(FindFirstFileW(toUtf16(folder + "\\*").c_str(), &entry));
    if (!search) return names;
    do {
        const std::string name = toUtf8(entry.cFileName);
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileW(search.get(), &entry));
    // The sort is by UTF-8 bytes, so case matters and the order never depends on the file system.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace tov::test
