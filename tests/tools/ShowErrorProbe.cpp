// Shows the launcher's error dialog with a given message, for the end-to-end tests:
//
//   ShowErrorProbe.exe <message>   shows the message (taken from the command line, as UTF-8)
//   ShowErrorProbe.exe --nul       shows a message holding a NUL character, which the dialog
//                                  cannot carry: the dialog must still appear, without text
//
// Ends with exit code 0 once the dialog has been closed.

#include <windows.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <string_view>

#include "win/dialog.h"
#include "win/utf16.h"

int main() {
    int argc = 0;
    std::unique_ptr<LPWSTR, decltype(&LocalFree)> argv(CommandLineToArgvW(GetCommandLineW(), &argc), &LocalFree);
    if (!argv || argc != 2) return 1;
    const std::wstring arg = argv.get()[1];
    if (arg == L"--nul") {
        constexpr char kWithNul[] = "before\0after";
        tov::showError(std::string_view(kWithNul, sizeof kWithNul - 1));
    } else {
        tov::showError(tov::toUtf8(arg));
    }
    return 0;
}
