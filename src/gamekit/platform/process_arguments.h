#pragma once
// This process's arguments as UTF-8, element 0 the program. On Windows they are split from the
// UTF-16 command line by the system's rules, so Cyrillic paths arrive whole, which argv in the
// ANSI code page does not promise.

#include <string>
#include <vector>

namespace tov::gamekit {

std::vector<std::string> processArguments();

}  // namespace tov::gamekit
