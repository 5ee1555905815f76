// The platform's floor for the launcher's start of the game: a program that does nothing but
// start Tovellark.exe from its own folder, with that folder as working directory, through one
// CreateProcessW, and end. No checks, no error texts, no dialog, no C++ library. StartBench.exe
// compares the launcher with it.

#include <windows.h>

int main() {
    wchar_t folder[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, folder, MAX_PATH);
    while (length > 0 && folder[length - 1] != L'\\') --length;
    folder[length] = L'\0';
    wchar_t game[MAX_PATH + 16];
    lstrcpyW(game, folder);
    lstrcatW(game, L"Tovellark.exe");
    wchar_t commandLine[MAX_PATH + 18] = L"\"";
    lstrcatW(commandLine, game);
    lstrcatW(commandLine, L"\"");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION created{};
    if (!CreateProcessW(game, commandLine, nullptr, nullptr, FALSE, 0, nullptr, folder, &startup, &created)) return 1;
    CloseHandle(created.hThread);
    CloseHandle(created.hProcess);
    return 0;
}
