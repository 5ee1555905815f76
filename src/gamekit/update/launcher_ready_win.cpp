#include "gamekit/update/launcher_ready.h"

#include <windows.h>

#include <algorithm>

#include "gamekit/install_error.h"
#include "gamekit/update_status.h"

namespace tov::gamekit {
namespace {

bool hasEnded(HANDLE process) { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }

// The launcher's reason when it ended without a report of "ready" or "error".
Error endedBeforeReady(const std::string& installErrorPath) {
    const std::string prefix = "the launcher ended before it was ready";
    Result<std::string> reason = readInstallError(installErrorPath);
    if (!reason || reason->empty()) return Error(prefix);
    return Error(prefix + ": " + *reason);
}

}  // namespace

Result<bool> waitUntilLauncherReady(const std::string& statusPath, const std::string& installErrorPath,
                                    const std::string& version, void* launcherProcess,
                                    std::chrono::steady_clock::time_point deadline,
                                    std::chrono::milliseconds readInterval) {
    using std::chrono::steady_clock;
    for (;;) {
        // Asked before the read, so that a last report written just before the end is seen.
        const bool ended = hasEnded(launcherProcess);
        // A report that cannot be read now counts as none yet: the launcher's end or the time
        // limit still ends the wait.
        Result<UpdateStatus> status = readUpdateStatus(statusPath);
        if (status && status->version == version) {
            switch (status->phase) {
                case UpdatePhase::Ready:
                case UpdatePhase::Installing:
                case UpdatePhase::Starting:
                case UpdatePhase::Complete: return true;
                case UpdatePhase::Error: return Error(status->message);
                case UpdatePhase::NoReportYet:
                case UpdatePhase::Preparing:
                case UpdatePhase::Unrecognised: break;
            }
        }
        if (ended) return endedBeforeReady(installErrorPath);
        const steady_clock::time_point now = steady_clock::now();
        if (now >= deadline) return false;
        const auto pause = std::min<steady_clock::duration>(readInterval, deadline - now);
        const auto pauseMs = std::chrono::ceil<std::chrono::milliseconds>(pause).count();
        WaitForSingleObject(launcherProcess, static_cast<DWORD>(pauseMs));
    }
}

}  // namespace tov::gamekit
