#pragma once
// What the running program knows about itself: its executable file and its command line.

#include <string>
#include <vector>

#include "base/result.h"

namespace tov {

// The full path of the main module's file, as GetModuleFileNameW reports it.
Result<std::string> ownExecutablePath();

// The process's command line (GetCommandLineW) split by the Windows rules; element 0 is the
// program's invocation name.
std::vector<std::string> commandLineArguments();

}  // namespace tov
