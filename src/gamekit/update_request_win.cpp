#include "gamekit/kit_file.h"
#include "gamekit/update_request.h"
#include "win/own_process.h"
#include "win/process.h"

namespace tov::gamekit {
namespace {

constexpr std::string_view kInstallSwitch = "--install";

}  // namespace

Result<UpdateFiles> requestUpdate(const UpdateRequest& request) {
    Result<std::string> executable = ownExecutablePath();
    if (!executable) return executable.error();
    const RunningGame game{.pid = std::int64_t(GetCurrentProcessId()), .executable = *executable};
    Result<InstallJobFields> job = makeInstallJob(request, game);
    if (!job) return job.error();
    if (Error e = writeInstallJob(*job)) return e;
    const UpdateFiles files = updateFilesBeside(job->archive);
    // Started like the game itself: from the game folder, inheriting none of the game's handles;
    // dropping the returned command leaves the launcher running on its own.
    Result<GameCommand> launcher = startGame(launcherBeside(game.executable), {std::string(kInstallSwitch), files.job});
    if (!launcher) {
        removeFile(files.job);  // best effort: no job is left that nobody will act on
        return launcher.error();
    }
    return files;
}

}  // namespace tov::gamekit
