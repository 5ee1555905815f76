#pragma once
// The status file, through which the game that asked for the update follows the install.

#include <string_view>

#include "base/error.h"
#include "base/job.h"

namespace tov {

// Replaces the job's status file with one report: the bytes of encodeStatus go to Status + ".part"
// first and are then renamed over Status, so the game never reads half a report. Does nothing and
// succeeds when the job names no status file. Returns the failing file operation's own error; the
// previous report then stays as it was.
Error writeStatus(std::string_view phase, std::string_view message, const job& record);

}  // namespace tov
