#pragma once
// Waiting for the launcher of a request to report that it is ready to swap the executables.

#include <chrono>
#include <string>

#include "base/result.h"

namespace tov::gamekit {

// The launcher tries the rename of a new report over the status file again every 50 ms for up to
// a second while a reader holds the file. Read at most once per this interval, each read holding
// the file for far less than 50 ms, at most one of its attempts in two can meet a read: its next
// attempt then succeeds.
inline constexpr std::chrono::milliseconds kReportReadInterval{100};

// Reads the status file at `statusPath` every `readInterval` until the launcher reports version
// `version` "ready" (true), the time limit passes (false), it reports "error", or `launcherProcess`
// (a waitable process handle) ends before it was ready (errors with the launcher's reason, from
// the status or else from `installErrorPath`).
Result<bool> waitUntilLauncherReady(const std::string& statusPath, const std::string& installErrorPath,
                                    const std::string& version, void* launcherProcess,
                                    std::chrono::steady_clock::time_point deadline,
                                    std::chrono::milliseconds readInterval = kReportReadInterval);

}  // namespace tov::gamekit
