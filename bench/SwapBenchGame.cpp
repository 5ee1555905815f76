// The game of the swap benchmark (scripts/bench-swap.sh), as the old and as the new Tovellark.exe;
// the benchmark pads each copy to the size it measures. Both times are taken from the system
// clock (GetSystemTimePreciseAsFileTime), so that one process's end and another's start compare.
//
//   Tovellark.exe --hand-over <stamp file> <archive> <sha256> <executable sha256> <version>
//       the old game before the launcher, as the kit's docs ask: hands the release over with
//       handOverUpdate, which returns once the launcher is ready, then writes the time of its end
//       and ends;
//   Tovellark.exe --request <stamp file> <archive> <sha256> <executable sha256> <version>
//       the same with requestUpdate, ending at once: the dark time of a game that does not wait;
//   Tovellark.exe --old <pid file> <status file> <stamp file>
//       the old game before the floor program: writes its process id, runs until the status file
//       reports "ready" (the floor now waits for it), then writes the time of its end and ends;
//   Tovellark.exe [-- --update-ack <receipt>]
//       the new game: writes the time of its start first of all, then, when asked, writes the
//       receipt (kNewVersion) and runs until the launcher has taken it (deleted it), as a real
//       game runs on.

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "gamekit/update_hand_over.h"

namespace {

constexpr DWORD kPollMs = 1;
constexpr DWORD kReceiptTakenTimeoutMs = 60000;
constexpr wchar_t kStampFileName[] = L"swap-bench-start.txt";
// The version that the benchmark's install job names.
constexpr char kNewVersion[] = "swap-bench-new";

unsigned long long systemTime() {
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    return (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

bool writeFile(const wchar_t* path, const char* text) {
    HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
    CloseHandle(file);
    return ok != FALSE;
}

bool statusIsReady(const wchar_t* path) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    char text[1024] = {};
    DWORD got = 0;
    ReadFile(file, text, sizeof text - 1, &got, nullptr);
    CloseHandle(file);
    return std::strstr(text, "\"phase\":\"ready\"") != nullptr;
}

int oldGame(const wchar_t* pidFile, const wchar_t* statusFile, const wchar_t* stampFile) {
    char text[64];
    std::snprintf(text, sizeof text, "%lu", GetCurrentProcessId());
    if (!writeFile(pidFile, text)) return 1;
    while (!statusIsReady(statusFile)) Sleep(kPollMs);
    std::snprintf(text, sizeof text, "%llu", systemTime());
    return writeFile(stampFile, text) ? 0 : 1;
}

std::string utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(size > 0 ? size - 1 : 0, '\0');
    if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), size, nullptr, nullptr);
    return bytes;
}

int oldGameThroughTheKit(wchar_t** argv) {
    const tov::gamekit::UpdateRequest request{utf8(argv[3]), utf8(argv[4]), utf8(argv[5]), utf8(argv[6])};
    const bool handedOver = std::wcscmp(argv[1], L"--hand-over") == 0;
    const bool ready = handedOver ? static_cast<bool>(tov::gamekit::handOverUpdate(request))
                                  : static_cast<bool>(tov::gamekit::requestUpdate(request));
    if (!ready) return 1;
    char text[64];
    std::snprintf(text, sizeof text, "%llu", systemTime());
    return writeFile(argv[2], text) ? 0 : 1;
}

int newGame(int argc, wchar_t** argv) {
    const unsigned long long started = systemTime();
    wchar_t stampFile[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, stampFile, MAX_PATH);
    while (length > 0 && stampFile[length - 1] != L'\\') --length;
    stampFile[length] = L'\0';
    lstrcatW(stampFile, kStampFileName);
    char text[64];
    std::snprintf(text, sizeof text, "%llu", started);
    if (!writeFile(stampFile, text)) return 1;
    if (argc != 4 || std::wcscmp(argv[2], L"--update-ack") != 0) return 0;
    if (!writeFile(argv[3], kNewVersion)) return 1;
    for (DWORD waited = 0; waited < kReceiptTakenTimeoutMs; waited += kPollMs) {
        if (GetFileAttributesW(argv[3]) == INVALID_FILE_ATTRIBUTES) return 0;
        Sleep(kPollMs);
    }
    return 1;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr) return 1;
    if (argc == 5 && std::wcscmp(argv[1], L"--old") == 0) return oldGame(argv[2], argv[3], argv[4]);
    if (argc == 7 && (std::wcscmp(argv[1], L"--hand-over") == 0 || std::wcscmp(argv[1], L"--request") == 0)) {
        return oldGameThroughTheKit(argv);
    }
    return newGame(argc, argv);
}
