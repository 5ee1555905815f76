#include "app/install_sequence.h"

#include <string>
#include <utility>

#include "base/release_names.h"
#include "app/executable_swap.h"
#include "app/release_unpack.h"
#include "app/staging_directory.h"
#include "app/startup_confirmation.h"
#include "app/status_file.h"
#include "base/status_record.h"
#include "base/winpath.h"
#include "win/game_wait.h"

namespace tov {

Error installWithTimeouts(std::chrono::nanoseconds waitTimeout, std::chrono::nanoseconds startTimeout,
                          job record) {
    if (Error e = validateJob(record)) return e;
    if (Error e = writeStatus(kPhasePreparing, kMessagePreparing, record)) return e;

    // Declared before everything that may still fail, so that its removal is the last thing done
    // on every way out, after any restore.
    Result<StagingDirectory> staging = StagingDirectory::createFor(record);
    if (!staging) return staging.error();
    record.stage = staging->path();
    if (Error e = writeStatus(kPhasePreparing, kMessagePreparing, record)) return e;

    Result<ExtractedPaths> extracted = unpack(record.stage, record);
    if (!extracted) return extracted.error();
    if (Error e = writeStatus(kPhaseReady, kMessageReady, record)) return e;

    if (Error e = waitForGame(record.PID, record.Target, waitTimeout)) return e;
    if (Error e = writeStatus(kPhaseInstalling, kMessageInstalling, record)) return e;

    // A failed move has already put the old game executable back.
    if (Error e = replace((*extracted)[std::string(kGameExecutableName)], record.Target)) return e;
    // The launcher beside the game is replaced, wherever the running launcher was started from.
    const std::string launcherPath = winpath::join(winpath::folderPart(record.Target), kLauncherExecutableName);
    if (Error e = replace((*extracted)[std::string(kLauncherExecutableName)], launcherPath)) {
        // The old game and the old launcher belong together: the game goes back too.
        (void)restore(record.Target);
        return e;
    }

    // The game reads this report while it starts; a failure to write it changes nothing.
    (void)writeStatus(kPhaseStarting, kMessageStarting, record);
    if (Error e = startAndConfirm(startTimeout, record)) {
        // startAndConfirm has put the previous game back and started it; its launcher goes back too.
        (void)restore(launcherPath);
        return e;
    }
    (void)writeStatus(kPhaseComplete, kMessageComplete, record);
    return {};
}

Error install(job record) { return installWithTimeouts(kGameEndTimeout, kStartupTimeout, std::move(record)); }

}  // namespace tov
