#pragma once
// Reading the install job file that the game wrote for install mode.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/job.h"

namespace tov {

// A job file is a few hundred bytes; anything beyond this is refused without being decoded.
inline constexpr std::size_t kMaxJobFileSize = 16384;
inline constexpr std::string_view kOversizedJob = "oversized installation job";

// Reads the job file at `path` (never more than one byte beyond the limit) and decodes it into
// `record`, which the caller passes in fresh. On failure `record` holds what the decoder stored
// before it failed: nothing when the file could not be read, was too large or was not JSON.
Error readInstallJob(const std::string& path, job& record);

}  // namespace tov
