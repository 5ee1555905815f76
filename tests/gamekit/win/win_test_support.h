#pragma once
// Real folders (with blanks and Cyrillic in their names) and real processes for the kit's tests
// under Wine.

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/cmdline.h"
#include "gamekit/platform/kit_file.h"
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
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            std::error_code failed;
            std::filesystem::remove_all(fsPath(path_), failed);
            if (!failed) return;
            Sleep(100);
        }
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

private:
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
};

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
