// The platform's floor for the swap after an update (scripts/bench-swap.sh): a program that does
// only what the swap itself needs, bare. It waits for the same game process as the launcher does,
// makes the same four renames (each old executable to its backup name, each new one into place)
// and starts the new game, with its folder as working directory, through one CreateProcessW.
//
//   SwapFloor.exe <game pid> <game folder> <folder of the new executables> <status file>
//
// It writes "ready" into the status file once it holds the game's process, as the launcher
// reports it, which is when the benchmark's old game ends. No checks, no journal, no status reports.

#include <windows.h>
#include <shellapi.h>

namespace {

bool renameOver(const wchar_t* folder, const wchar_t* name, const wchar_t* toFolder, const wchar_t* toName) {
    wchar_t from[MAX_PATH];
    wchar_t to[MAX_PATH];
    lstrcpyW(from, folder);
    lstrcatW(from, name);
    lstrcpyW(to, toFolder);
    lstrcatW(to, toName);
    return MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING) != FALSE;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr || argc != 5) return 2;
    HANDLE game = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(_wtoi(argv[1])));
    if (game == nullptr) return 1;
    HANDLE status = CreateFileW(argv[4], GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (status == INVALID_HANDLE_VALUE) return 1;
    const char ready[] = "{\"phase\":\"ready\"}";
    DWORD written = 0;
    WriteFile(status, ready, sizeof ready - 1, &written, nullptr);
    CloseHandle(status);
    WaitForSingleObject(game, INFINITE);
    CloseHandle(game);

    wchar_t folder[MAX_PATH];
    wchar_t staged[MAX_PATH];
    lstrcpyW(folder, argv[2]);
    lstrcatW(folder, L"\\");
    lstrcpyW(staged, argv[3]);
    lstrcatW(staged, L"\\");
    if (!renameOver(folder, L"Tovellark.exe", folder, L"Tovellark.exe.previous") ||
        !renameOver(staged, L"Tovellark.exe", folder, L"Tovellark.exe") ||
        !renameOver(folder, L"TovellarkLauncher.exe", folder, L"TovellarkLauncher.exe.previous") ||
        !renameOver(staged, L"TovellarkLauncher.exe", folder, L"TovellarkLauncher.exe")) {
        return 1;
    }
    wchar_t gamePath[MAX_PATH];
    lstrcpyW(gamePath, folder);
    lstrcatW(gamePath, L"Tovellark.exe");
    wchar_t commandLine[MAX_PATH + 2] = L"\"";
    lstrcatW(commandLine, gamePath);
    lstrcatW(commandLine, L"\"");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION created{};
    if (!CreateProcessW(gamePath, commandLine, nullptr, nullptr, FALSE, 0, nullptr, folder, &startup, &created)) {
        return 1;
    }
    CloseHandle(created.hThread);
    CloseHandle(created.hProcess);
    return 0;
}
