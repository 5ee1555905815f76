#pragma once
// Real folders (with blanks and Cyrillic in their names) and real processes for the kit's tests
// under Wine.

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/cmdline.h"
#include "gamekit/platform/kit_file.h"
#include "win/system_error.h"
#include "win/utf16.h"

namespace tov::gamekit::testing {

inline std::filesystem::path fsPath(const std::string& utf8) { return std::filesystem::path(toUtf16(utf8)); }

inline std::string ownFolder() {
    wchar_t buffer[32768];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, 32768);
    const std::string exe = toUtf8(std::wstring_view(buffer, length));
    return exe.substr(0, exe.find_last_of('\\'));
}

// A program built beside this test program.
inline std::string builtProgram(const std::string& name) { return ownFolder() + "\\" + name; }

class TempFolder {
public:
    // A new folder in the system's temporary folder, `name` and a number.
    explicit TempFolder(const std::string& name) {
        wchar_t temp[MAX_PATH + 1];
        const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
        const std::string base = toUtf8(std::wstring_view(temp, length)) + name + " ";
        for (unsigned n = GetTickCount();; ++n) {
            path_ = base + std::to_string(n);
            if (CreateDirectoryW(toUtf16(path_).c_str(), nullptr)) break;
        }
    }
    // A program started from the folder (a launcher showing its dialog) may still be ending.
    ~TempFolder() {
        static constexpr int kAttempts = 50;
        for (int attempt = 0; attempt < kAttempts; ++attempt, Sleep(100)) {
            if (removeTree(toUtf16(path_))) return;
        }
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

private:
    // Not std::filesystem::remove_all: MinGW's libstdc++ (GCC 12) spins there for ever when an entry
    // it listed is gone before it removes it, which is what a helper program still running in the
    // folder does when it renames its ".part" file into place. What is already gone counts as removed.
    static bool removeTree(const std::wstring& folder) {
        WIN32_FIND_DATAW found;
        const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return isGone();
        bool removed = true;
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring entry = folder + L"\\" + name;
            const bool gone = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? removeTree(entry)
                                                                                   : DeleteFileW(entry.c_str()) || isGone();
            removed = removed && gone;
        } while (FindNextFileW(search, &found));
        FindClose(search);
        return removed && (RemoveDirectoryW(folder.c_str()) || isGone());
    }
    static bool isGone() {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }

    std::string path_;
};

inline void makeFolder(const std::string& path) { std::filesystem::create_directories(fsPath(path)); }

inline void copyFile(const std::string& from, const std::string& to) {
    std::filesystem::copy_file(fsPath(from), fsPath(to), std::filesystem::copy_options::overwrite_existing);
}

inline bool exists(const std::string& path) { return std::filesystem::exists(fsPath(path)); }

inline void writeFile(const std::string& path, const std::string& bytes) {
    KitFile file = KitFile::open(path, KitFile::Mode::CreateTruncate).value();
    (void)file.write(bytes);
}

inline std::string readFile(const std::string& path) {
    Result<std::string> bytes = readWholeFile(path, 1 << 24);
    return bytes ? *bytes : std::string("<unreadable: ") + bytes.error().text() + ">";
}

// KitGame.exe at `path`, released as `version`: the version trails the executable's bytes.
inline std::string placeKitGame(const std::string& path, const std::string& version) {
    const std::string bytes = readFile(builtProgram("KitGame.exe")) + "KITVER:" + version;
    writeFile(path, bytes);
    return bytes;
}

struct Finished {
    DWORD pid = 0;
    DWORD exitCode = 0;
    DWORD startError = 0;  // GetLastError of a start that failed; exitCode is then DWORD(-1)
    // Of a start that failed: its error and what the program file looked like right after, for the
    // assertion's message; empty after a start that worked.
    std::string startFailure;
};

// What a failed start of `program` with `error` says, and how the program file could be reached a
// moment later: whether it is there and whether it opens as the system opens a program to start.
inline std::string describeFailedStart(const std::string& program, DWORD error) {
    std::string text = "start " + program + ": error " + std::to_string(error) + " " + systemMessage(error);
    const std::wstring path = toUtf16(program);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    text += attributes == INVALID_FILE_ATTRIBUTES ? "; attributes: error " + std::to_string(GetLastError())
                                                  : "; attributes " + std::to_string(attributes);
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_EXECUTE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        text += "; open to run: error " + std::to_string(GetLastError());
    } else {
        text += "; opens to run";
        CloseHandle(file);
    }
    return text;
}

// Starts `program` with `arguments` in its own folder and waits for it to end.
inline Finished runProgram(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::wstring commandLine = toUtf16(buildCommandLine(all));
    const std::wstring folder = toUtf16(program.substr(0, program.find_last_of('\\')));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    Finished finished;
    if (!CreateProcessW(toUtf16(program).c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.c_str(), &startup, &process)) {
        finished.startError = GetLastError();
        finished.startFailure = describeFailedStart(program, finished.startError);
        finished.exitCode = DWORD(-1);
        return finished;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &finished.exitCode);
    finished.pid = process.dwProcessId;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return finished;
}

// Waits up to `milliseconds` for a file to appear.
inline bool waitForFile(const std::string& path, DWORD milliseconds) {
    for (DWORD waited = 0; waited < milliseconds; waited += 50) {
        if (exists(path)) return true;
        Sleep(50);
    }
    return exists(path);
}

// Waits up to `milliseconds` for the process `pid` to end; one that has already gone is ended.
inline void waitForProcessEnd(DWORD pid, DWORD milliseconds) {
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process) return;
    WaitForSingleObject(process, milliseconds);
    CloseHandle(process);
}

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        result.push_back(text.substr(start, end - start));
    }
    result.push_back(text.substr(start));
    return result;
}

}  // namespace tov::gamekit::testing
