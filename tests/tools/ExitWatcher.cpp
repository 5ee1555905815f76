// Waits for another Windows process to end and records its exit code, for the end-to-end tests:
// the launcher in install mode is started by the stand-in game, not by the test, so the test
// cannot read its exit code directly. Run in the same Wine prefix while the process still runs:
//
//   ExitWatcher.exe <process id> <output.json> [--timeout-ms N]
//
// Writes {"image": full path of the process's executable, "exit_code": N} once the process has
// ended. Exit code 0 when it was recorded, 2 when no process has that id, 3 when it did not end
// within N ms (default: no limit), 1 on bad arguments or when the output cannot be written.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/json_writer.h"
#include "win/file_ops.h"
#include "win/own_process.h"
#include "win/unique_handle.h"
#include "win/utf16.h"

namespace {

using tov::json::quoted;

enum ExitCode { kRecorded = 0, kBadUse = 1, kNoProcess = 2, kStillRunning = 3 };

}  // namespace

int main() {
    const std::vector<std::string> args = tov::commandLineArguments();
    if (args.size() != 3 && !(args.size() == 5 && args[3] == "--timeout-ms")) {
        std::fprintf(stderr, "usage: ExitWatcher <process id> <output.json> [--timeout-ms N]\n");
        return kBadUse;
    }
    const DWORD pid = static_cast<DWORD>(std::strtoul(args[1].c_str(), nullptr, 10));
    const DWORD timeoutMs = args.size() == 5 ? static_cast<DWORD>(std::strtoul(args[4].c_str(), nullptr, 10)) : INFINITE;

    tov::UniqueKernelHandle process(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return kNoProcess;
    std::wstring image(32768, L'\0');
    DWORD size = static_cast<DWORD>(image.size());
    image.resize(QueryFullProcessImageNameW(process.get(), 0, image.data(), &size) ? size : 0);

    if (WaitForSingleObject(process.get(), timeoutMs) != WAIT_OBJECT_0) return kStillRunning;
    DWORD exitCode = 0;
    GetExitCodeProcess(process.get(), &exitCode);
    const std::string record = "{\"image\":" + quoted(tov::toUtf8(image)) +
                               ",\"exit_code\":" + std::to_string(exitCode) + "}";
    return tov::writeWholeFile(args[2], record) ? kBadUse : kRecorded;
}
