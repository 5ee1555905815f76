#include <windows.h>

#include "base/cmdline.h"
#include "base/winpath.h"
#include "gamekit/kit_file.h"
#include "gamekit/update_request.h"
#include "gamekit/windows_text.h"

namespace tov::gamekit {
namespace {

inline constexpr std::string_view kInstallSwitch = "--install";

// The full path of this process's executable, as the launcher will see it (QueryFullProcessImageName
// agrees with the module path for the main module).
Result<std::string> ownExecutablePath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (length == 0) return systemError("find the game's own executable", GetLastError());
        if (length < buffer.size()) {
            buffer.resize(length);
            break;
        }
        buffer.resize(buffer.size() * 2);  // cut short: try again with room for a long path
    }
    Result<std::string> path = toUtf8(buffer);
    if (!path) return Error("the game's own executable path is not valid Unicode");
    return path;
}

Error startLauncher(const std::string& launcher, const std::string& jobPath) {
    const std::string operation = "start " + launcher;
    Result<std::wstring> application = windowsPath(launcher);
    if (!application) return Error(operation + ": " + application.error().text());
    Result<std::wstring> folder = windowsPath(winpath::folderPart(launcher));
    if (!folder) return Error(operation + ": " + folder.error().text());
    Result<std::wstring> commandLine = toUtf16(buildCommandLine({launcher, std::string(kInstallSwitch), jobPath}));
    if (!commandLine) return Error(operation + ": " + commandLine.error().text());

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // No handles are inherited: the launcher must not keep the game's files open after it ends.
    if (!CreateProcessW(application->c_str(), commandLine->data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder->c_str(), &startup, &process)) {
        return systemError(operation, GetLastError());
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return {};
}

}  // namespace

Result<UpdateFiles> requestUpdate(const UpdateRequest& request) {
    Result<std::string> executable = ownExecutablePath();
    if (!executable) return executable.error();
    const RunningGame game{.pid = std::int64_t(GetCurrentProcessId()), .executable = *executable};
    Result<InstallJobFields> job = makeInstallJob(request, game);
    if (!job) return job.error();
    if (Error e = writeInstallJob(*job)) return e;
    const UpdateFiles files = updateFilesBeside(job->archive);
    if (Error e = startLauncher(launcherBeside(game.executable), files.job)) {
        removeFile(files.job);  // best effort: no job is left that nobody will act on
        return e;
    }
    return files;
}

}  // namespace tov::gamekit
