#pragma once
// The install sequence: from a checked install job to the new game confirmed running, with each
// phase reported in the status file. Both executables are swapped with backup copies kept, and
// put back when the new game does not come up.

#include <chrono>

#include "base/error.h"
#include "base/job.h"

namespace tov {

// How long the game that asked for the update may take to end.
inline constexpr std::chrono::nanoseconds kGameEndTimeout = std::chrono::seconds(90);
// How long the new game has to write its start-up receipt.
inline constexpr std::chrono::nanoseconds kStartupTimeout = std::chrono::seconds(120);

// Runs the whole install for `record` (a copy: its `stage` is set here once the staging directory
// exists). Returns the first failure unchanged; restores after a failed swap or start-up are
// best effort. The staging directory is gone when this returns, whatever the outcome.
Error installWithTimeouts(std::chrono::nanoseconds waitTimeout, std::chrono::nanoseconds startTimeout,
                          job record);

// installWithTimeouts with 90 s for the old game to end and 120 s for the new one to confirm.
Error install(job record);

}  // namespace tov
