#pragma once
// Which file a path leads to, as the file system numbers it: the same file keeps its identity
// when it is renamed or moved within its volume, and another file never has it meanwhile.

#include <string>

#include "base/result.h"

namespace tov {

// The volume's serial number and the file's index, as "vvvvvvvv-iiiiiiiiiiiiiiii" (hexadecimal).
// A path that leads nowhere gives the "does not exist" error.
Result<std::string> fileIdentity(const std::string& path);

}  // namespace tov
