/*
 * Hands an update to the launcher: it writes the request, then waits until the launcher says it is
 * ready or the time limit runs out.
 */
#include "gamekit/update_hand_over.h"

#include "gamekit/update/launcher_ready.h"
#include "gamekit/update/requested_launcher.h"

namespace tov::gamekit {

Result<HandedOver> handOverUpdate(const UpdateRequest& request, std::chrono::milliseconds timeLimit) {
    // The deadline is taken before the request, so writing the job counts against the limit.
    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
    Result<UpdateFiles> files = requestUpdate(request);
    if (!files) return files.error();
    const UniqueKernelHandle launcher = requestedLauncherProcess();
    // With no launcher handle to watch, the request stands but readiness is not awaited.
    if (!launcher) return HandedOver{.files = std::move(*files), .ready = false};
    Result<bool> ready =
        waitUntilLauncherReady(files->status, files->installError, request.version, launcher.get(), deadline);
    if (!ready) return ready.error();
    return HandedOver{.files = std::move(*files), .ready = *ready};
}

}  // namespace tov::gamekit
