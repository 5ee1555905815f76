// The stand-in for Tovellark.exe in the end-to-end tests. A test copies it into a game folder as
// Tovellark.exe, writes testgame.control beside it, and runs the real launcher; the game then does
// what the control file says and records every start in testgame.log beside it.
//
// testgame.control: UTF-8 lines "key=value"; blank lines and lines starting with '#' are skipped.
// A start is either an "ack" start (arguments exactly "--", "--update-ack", <receipt path>, as the
// launcher starts a freshly installed game) or a "plain" start (anything else). Start n of a kind
// counts the records of that kind already in the log, plus one. A key is looked up as
// "<kind>.<n>.<key>", then "<kind>.<key>", then "<key>", so one control file can tell the new game
// on its receipt start and the old game on its first and on a later plain start apart, although
// after an update both are copies of this one program.
//
// Keys:
//   version=TEXT            the version this game calls its own (recorded; the receipt's default)
//   pid_file=PATH           write the process id in decimal to this file
//   receipt=MODE            ack starts: version | version_newline | empty | none | text:TEXT
//   receipt_delay_ms=N      ack starts: wait this long before writing the receipt
//   update=1                write an install job and start the launcher with "--install" and it
//   update.job=PATH         the job file (default job.json beside the game)
//   update.json=TEXT        the job's whole content, written as is; "{pid}" becomes our process id
//   update.pid, update.archive, update.sha256, update.executable_sha256, update.target,
//   update.version, update.ack, update.status
//                           otherwise the job is built from these (pid: ours, target: our own
//                           path; status is left out when empty)
//   update.launcher=PATH    the launcher to start (default TovellarkLauncher.exe beside the game)
//   run_ms=N | forever      keep running this long before ending (default 0)
//   exit_code=N             the exit code (default 0)
// Relative paths are taken from the game's own folder.
// Like every game on the kit, each start first puts a missing launcher back from its backup copy.
//
// testgame.log: one JSON object per line, with "event" one of "start", "receipt", "install",
// "exit" or "fault". The start record holds the process id, the arguments as CommandLineToArgvW
// splits them, the raw command line, the current directory and the game's own path.

#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json_writer.h"
#include "gamekit/startup_receipt.h"
#include "win/unique_handle.h"
#include "win/utf16.h"

namespace {

using UniqueHandle = tov::UniqueFileHandle;
using tov::json::quoted;
using tov::toUtf16;
using tov::toUtf8;

constexpr wchar_t kControlFileName[] = L"testgame.control";
constexpr wchar_t kLogFileName[] = L"testgame.log";
constexpr wchar_t kLauncherFileName[] = L"TovellarkLauncher.exe";
constexpr wchar_t kDefaultJobFileName[] = L"job.json";
constexpr DWORD kLogLockTimeoutMs = 20000;

;
std::wstring modulePath() {
    std::wstring buffer(32768, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    buffer.resize(n);
    return buffer;
}

std::wstring folderOf(const std::wstring& path) {
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

bool isAbsolute(const std::wstring& path) {
    return (path.size() >= 2 && path[1] == L':') || (!path.empty() && (path[0] == L'\\' || path[0] == L'/'));
}

std::string lastSystemError() {
    DWORD code = GetLastError();
    return "system error " + std::to_string(code);
}

bool readFile(const std::wstring& path, std::string& out) {
    UniqueHandle file = UniqueHandle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    out.clear();
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) out.append(buffer, got);
    return true;
}

bool writeFile(const std::wstring& path, const std::string& content) {
    UniqueHandle file = UniqueHandle(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    DWORD written = 0;
    return WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
           written == content.size();
}

// The behaviour asked for by the control file, for this one start.
class Control {
public:
    Control(std::map<std::string, std::string> values, std::string kind)
        : values_(std::move(values)), kind_(std::move(kind)) {}

    void setStartNumber(int n) { number_ = n; }

    std::optional<std::string> find(const std::string& key) const {
        for (const std::string& name : {kind_ + "." + std::to_string(number_) + "." + key, kind_ + "." + key, key}) {
            auto it = values_.find(name);
            if (it != values_.end()) return it->second;
        }
        return std::nullopt;
    }
    std::string get(const std::string& key, const std::string& fallback = "") const {
        return find(key).value_or(fallback);
    }
    long long number(const std::string& key, long long fallback) const {
        auto value = find(key);
        // strtoll rather than stoll: a bad value must not end the game with an unhandled exception.
        return value ? std::strtoll(value->c_str(), nullptr, 10) : fallback;
    }

private:
    std::map<std::string, std::string> values_;
    std::string kind_;
    int number_ = 1;
};

std::map<std::string, std::string> parseControl(const std::string& text) {
    std::map<std::string, std::string> values;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

// Appends records to testgame.log. The file is held exclusively while a start counts the earlier
// records and appends its own, so two games started at once still get distinct start numbers.
class Log {
public:
    explicit Log(std::wstring path) : path_(std::move(path)) {}

    // Appends the start record built by `makeRecord(n)` and returns n, the start number of `kind`.
    template <class MakeRecord>
    int appendStart(const std::string& kind, MakeRecord makeRecord) {
        UniqueHandle file = lock();
        std::string content;
        char buffer[4096];
        DWORD got = 0;
        while (file && ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) content.append(buffer, got);
        const std::string marker = "{\"event\":\"start\",\"kind\":\"" + kind + "\"";
        int n = 1;
        for (size_t at = content.find(marker); at != std::string::npos; at = content.find(marker, at + 1)) ++n;
        appendTo(file, makeRecord(n));
        return n;
    }

    void append(const std::string& record) {
        UniqueHandle file = lock();
        appendTo(file, record);
    }

private:
    UniqueHandle lock() {
        DWORD waited = 0;
        for (;;) {
            UniqueHandle file = UniqueHandle(CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                                    FILE_ATTRIBUTE_NORMAL, nullptr));
            if (file || GetLastError() != ERROR_SHARING_VIOLATION || waited >= kLogLockTimeoutMs) return file;
            Sleep(10);
            waited += 10;
        }
    }

    static void appendTo(const UniqueHandle& file, const std::string& record) {
        if (!file) return;
        std::string line = record + "\n";
        DWORD written = 0;
        SetFilePointer(file.get(), 0, nullptr, FILE_END);
        WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        FlushFileBuffers(file.get());
    }

    std::wstring path_;
};

// The standard quoting that CommandLineToArgvW undoes.
std::wstring quoteArgument(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
        } else if (c == L'"') {
            out.append(backslashes * 2 + 1, L'\\');
            backslashes = 0;
        } else {
            out.append(backslashes, L'\\');
            backslashes = 0;
        }
        if (c != L'\\') out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

class TestGame {
public:
    TestGame() : exePath_(modulePath()), folder_(folderOf(exePath_)), log_(folder_ + L"\\" + kLogFileName) {}

    int run() {
        // What every game's start-up call to the kit does first: a launcher that an install killed
        // between its two renames left missing is put back from its backup copy.
        tov::gamekit::restoreMissingLauncher();
        std::vector<std::wstring> args = commandLineArgs();
        const bool ackStart = args.size() == 4 && args[1] == L"--" && args[2] == L"--update-ack";
        const std::string kind = ackStart ? "ack" : "plain";

        std::string controlText;
        readFile(folder_ + L"\\" + kControlFileName, controlText);
        Control control(parseControl(controlText), kind);

        const int n = log_.appendStart(kind, [&](int number) {
            control.setStartNumber(number);
            return startRecord(kind, number, control.get("version"), args);
        });
        control.setStartNumber(n);

        if (auto pidFile = control.find("pid_file")) writeFile(resolve(*pidFile), std::to_string(pid()));
        if (ackStart) writeReceipt(control, args[3]);
        if (control.get("update") == "1") startInstall(control);

        const std::string runFor = control.get("run_ms", "0");
        Sleep(runFor == "forever" ? INFINITE : static_cast<DWORD>(control.number("run_ms", 0)));

        const int exitCode = static_cast<int>(control.number("exit_code", 0));
        log_.append(head("exit") + ",\"kind\":\"" + kind + "\",\"n\":" + std::to_string(n) +
                    ",\"code\":" + std::to_string(exitCode) + "}");
        return exitCode;
    }

private:
    static DWORD pid() { return GetCurrentProcessId(); }

    std::string head(const std::string& event) const {
        return "{\"event\":\"" + event + "\",\"pid\":" + std::to_string(pid());
    }

    std::wstring resolve(const std::string& path) const {
        std::wstring wide = toUtf16(path);
        return isAbsolute(wide) ? wide : folder_ + L"\\" + wide;
    }

    static std::vector<std::wstring> commandLineArgs() {
        int count = 0;
        std::unique_ptr<LPWSTR, decltype(&LocalFree)> argv(CommandLineToArgvW(GetCommandLineW(), &count), &LocalFree);
        std::vector<std::wstring> args;
        for (int i = 0; argv && i < count; ++i) args.emplace_back(argv.get()[i]);
        return args;
    }

    std::string startRecord(const std::string& kind, int n, const std::string& version,
                            const std::vector<std::wstring>& args) const {
        std::wstring cwd(32768, L'\0');
        cwd.resize(GetCurrentDirectoryW(static_cast<DWORD>(cwd.size()), cwd.data()));
        std::string argList;
        for (const std::wstring& arg : args) {
            if (!argList.empty()) argList += ',';
            argList += quoted(toUtf8(arg));
        }
        // "event" and "kind" lead, in this order: the start count looks for exactly this prefix.
        return "{\"event\":\"start\",\"kind\":\"" + kind + "\",\"n\":" + std::to_string(n) +
               ",\"pid\":" + std::to_string(pid()) + ",\"version\":" + quoted(version) +
               ",\"exe\":" + quoted(toUtf8(exePath_)) + ",\"cwd\":" + quoted(toUtf8(cwd)) +
               ",\"cmdline\":" + quoted(toUtf8(GetCommandLineW())) + ",\"args\":[" + argList + "]}";
    }

    void fault(const std::string& what) { log_.append(head("fault") + ",\"what\":" + quoted(what) + "}"); }

    void writeReceipt(const Control& control, const std::wstring& receiptPath) {
        Sleep(static_cast<DWORD>(control.number("receipt_delay_ms", 0)));
        const std::string mode = control.get("receipt", "version");
        const std::string version = control.get("version");
        std::optional<std::string> content;
        if (mode == "version") content = version;
        else if (mode == "version_newline") content = version + "\n";
        else if (mode == "empty") content = "";
        else if (mode.rfind("text:", 0) == 0) content = mode.substr(5);
        else if (mode != "none") return fault("unknown receipt mode " + mode);
        if (!content) return;
        const bool ok = writeFile(receiptPath, *content);
        log_.append(head("receipt") + ",\"path\":" + quoted(toUtf8(receiptPath)) + ",\"content\":" +
                    quoted(*content) + ",\"ok\":" + (ok ? "true" : "false") + "}");
    }

    std::string jobContent(const Control& control) const {
        if (auto raw = control.find("update.json")) {
            std::string text = *raw;
            for (size_t at = text.find("{pid}"); at != std::string::npos; at = text.find("{pid}"))
                text.replace(at, 5, std::to_string(pid()));
            return text;
        }
        std::string json = "{\"pid\":" + control.get("update.pid", std::to_string(pid()));
        for (const char* key : {"archive", "sha256", "executable_sha256"})
            json += ",\"" + std::string(key) + "\":" + quoted(control.get("update." + std::string(key)));
        json += ",\"target\":" + quoted(control.get("update.target", toUtf8(exePath_)));
        json += ",\"version\":" + quoted(control.get("update.version"));
        json += ",\"ack\":" + quoted(control.get("update.ack"));
        const std::string status = control.get("update.status");
        if (!status.empty()) json += ",\"status\":" + quoted(status);
        return json + "}";
    }

    // The game's part of an update: hand the job over to the launcher; the caller then ends.
    void startInstall(const Control& control) {
        const std::wstring jobPath = resolve(control.get("update.job", toUtf8(kDefaultJobFileName)));
        if (!writeFile(jobPath, jobContent(control))) return fault("cannot write job: " + lastSystemError());

        const std::wstring launcher = control.find("update.launcher")
                                          ? resolve(control.get("update.launcher"))
                                          : folder_ + L"\\" + kLauncherFileName;
        std::wstring commandLine = quoteArgument(launcher) + L" --install " + quoteArgument(jobPath);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(launcher.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            folderOf(launcher).c_str(), &startup, &info)) {
            return fault("cannot start launcher: " + lastSystemError());
        }
        tov::UniqueKernelHandle process(info.hProcess), thread(info.hThread);
        log_.append(head("install") + ",\"job\":" + quoted(toUtf8(jobPath)) +
                    ",\"launcher_pid\":" + std::to_string(info.dwProcessId) + "}");
    }

    std::wstring exePath_;
    std::wstring folder_;
    Log log_;
};

}  // namespace

int main() { return TestGame().run(); }
