#include <mutex>
#include <optional>

#include "gamekit/platform/kit_file.h"
#include "gamekit/platform/own_executable.h"
#include "gamekit/update/install_job.h"
#include "gamekit/update/requested_launcher.h"
#include "win/process.h"
#include "win/system_error.h"
#include "win/utf16.h"

namespace tov::gamekit {
namespace {

constexpr std::string_view kInstallSwitch = "--install";

// The launcher of this process's last request, kept so that a second request can see whether it
// is still at work; one request at a time, whichever thread of the game makes it.
std::mutex pendingLock;
std::optional<ProcessCommand> pendingLauncher;

bool stillRunning(const ProcessCommand& launcher) {
    return WaitForSingleObject(launcher.processHandle(), 0) == WAIT_TIMEOUT;
}

}  // namespace

Result<UpdateFiles> requestUpdate(const UpdateRequest& request) {
    const std::lock_guard<std::mutex> oneRequestAtATime(pendingLock);
    if (pendingLauncher && stillRunning(*pendingLauncher)) return Error(std::string(kUpdateAlreadyRequested));
    Result<std::string> executable = ownImagePath();
    if (!executable) return executable.error();
    const RunningGame game{.pid = std::int64_t(GetCurrentProcessId()), .executable = *executable};
    Result<InstallJobFields> job = makeInstallJob(request, game);
    if (!job) return job.error();
    if (Error e = writeInstallJob(*job)) return e;
    const UpdateFiles files = updateFilesOf(*job);
    // Started like the game itself: from the game folder, inheriting none of the game's handles;
    // dropping the returned command leaves the launcher running on its own.
    Result<ProcessCommand> launcher = startProcess(launcherBeside(game.executable), {std::string(kInstallSwitch), files.job});
    if (!launcher) {
        removeFile(files.job);  // best effort: no job is left that nobody will act on
        Error failed = launcher.error();
        return isNotExist(failed) ? std::move(failed).withKind(ErrorKind::launcherMissing) : failed;
    }
    pendingLauncher.emplace(std::move(*launcher));
    return files;
}

UniqueKernelHandle requestedLauncherProcess() {
    const std::lock_guard<std::mutex> oneRequestAtATime(pendingLock);
    HANDLE own = nullptr;
    if (!pendingLauncher || !DuplicateHandle(GetCurrentProcess(), pendingLauncher->processHandle(),
                                             GetCurrentProcess(), &own, SYNCHRONIZE, FALSE, 0)) {
        return UniqueKernelHandle();
    }
    return UniqueKernelHandle(own);
}

}  // namespace tov::gamekit
