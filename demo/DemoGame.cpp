// The demo's game: a tiny Windows program that scripts/demo.sh installs as Tovellark.exe beside
// the launcher. On every start it writes what it was started with to demo-game.txt beside itself,
// so the demo can show how the launcher started it; then it plays for a few seconds and ends.
//
// A game that the launcher has just installed is started with "--", "--update-ack" and the path of
// the start-up receipt; it confirms that it came up by writing its version into that file.

#include <windows.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

namespace {

#ifndef DEMO_GAME_VERSION
#define DEMO_GAME_VERSION "1.0.0"
#endif
constexpr char kVersion[] = DEMO_GAME_VERSION;
constexpr wchar_t kReportFileName[] = L"demo-game.txt";
// Long enough for the demo to see the game still running after the launcher has ended.
constexpr DWORD kPlayTimeMs = 5000;

std::string toUtf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                        nullptr);
    return out;
}

std::vector<std::wstring> arguments() {
    int count = 0;
    std::unique_ptr<LPWSTR, decltype(&LocalFree)> argv(CommandLineToArgvW(GetCommandLineW(), &count), &LocalFree);
    std::vector<std::wstring> args;
    for (int i = 0; argv && i < count; ++i) args.emplace_back(argv.get()[i]);
    return args;
}

std::wstring ownFolder() {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path.substr(0, path.find_last_of(L'\\'));
}

std::wstring currentDirectory() {
    std::wstring path(32768, L'\0');
    path.resize(GetCurrentDirectoryW(static_cast<DWORD>(path.size()), path.data()));
    return path;
}

bool writeFile(const std::wstring& path, const std::string& content) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    std::unique_ptr<void, decltype(&CloseHandle)> owner(file, &CloseHandle);
    DWORD written = 0;
    return WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
           written == content.size();
}

void reportStart(const std::vector<std::wstring>& args) {
    std::string report = "Tovellark demo game " + std::string(kVersion) + "\n";
    report += "process id:        " + std::to_string(GetCurrentProcessId()) + "\n";
    report += "working directory: " + toUtf8(currentDirectory()) + "\n";
    report += "arguments (" + std::to_string(args.size()) + ", the first is the program itself):\n";
    for (size_t i = 0; i < args.size(); ++i) report += "  [" + std::to_string(i) + "] " + toUtf8(args[i]) + "\n";
    writeFile(ownFolder() + L"\\" + kReportFileName, report);
}

bool isUpdateAck(const std::vector<std::wstring>& args) {
    return args.size() == 4 && args[1] == L"--" && args[2] == L"--update-ack";
}

}  // namespace

int main() {
    const std::vector<std::wstring> args = arguments();
    reportStart(args);
    if (isUpdateAck(args)) writeFile(args[3], kVersion);
    Sleep(kPlayTimeMs);
    return 0;
}
