#pragma once
// The game's own executable, for the install job and for the delta that applies to it.

#include <string>

#include "base/result.h"

namespace tov::gamekit {

// This process's executable exactly as the launcher will see it when it checks that the job's
// process is the game at the target: the long path, even when the game was started through a
// short (8.3) name, which the module path would keep and the launcher's check would refuse.
Result<std::string> ownImagePath();

}  // namespace tov::gamekit
