#pragma once
// The file names of the two executables in the game folder. Every comparison with them is byte
// for byte and case-sensitive.

#include <string_view>

// kGameExecutableName lives with the install job, whose checks need it too; defining it here as
// well would clash wherever both headers are included.
#include "base/job.h"

namespace tov {

inline constexpr std::string_view kLauncherExecutableName = "TovellarkLauncher.exe";

}  // namespace tov
