// Stands in for TovellarkLauncher.exe in the kit's Windows tests: records how it was started and
// the install job it was handed into launcher-record.txt beside itself, then ends (after as many
// milliseconds as launcher-linger-ms.txt beside it says, as a launcher waiting for the game does);
// its last act is to write its process id into launcher-done.txt.
//   line 1: the current directory; then one line per argument; then "---" and the job file's bytes

#include <windows.h>

#include <string>

#include "gamekit/platform/kit_file.h"
#include "gamekit/platform/process_arguments.h"
#include "win/utf16.h"

int main() {
    using namespace tov;
    using namespace tov::gamekit;
    wchar_t buffer[32768];
    const DWORD exeLength = GetModuleFileNameW(nullptr, buffer, 32768);
    const std::string exe = toUtf8(std::wstring_view(buffer, exeLength));
    const DWORD cwdLength = GetCurrentDirectoryW(32768, buffer);
    std::string record = toUtf8(std::wstring_view(buffer, cwdLength)) + "\n";

    const std::vector<std::string> args = processArguments();
    for (const std::string& arg : args) record += arg + "\n";
    record += "---\n";
    if (args.size() == 3) {
        tov::Result<std::string> job = readWholeFile(args[2], 16384);
        record += job ? *job : "unreadable: " + job.error().text();
    }
    const std::string folder = exe.substr(0, exe.find_last_of('\\'));
    if (writeFileReplacing(folder + "\\launcher-record.txt", record)) return 1;
    if (tov::Result<std::string> linger = readWholeFile(folder + "\\launcher-linger-ms.txt", 16)) {
        Sleep(DWORD(std::stoul(*linger)));
    }
    // Tells the test that nothing of this launcher writes in the folder any more, and which
    // process to wait for before the folder goes.
    return writeFileReplacing(folder + "\\launcher-done.txt", std::to_string(GetCurrentProcessId())) ? 1 : 0;
}
