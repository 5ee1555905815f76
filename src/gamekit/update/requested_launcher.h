#pragma once
// The launcher that this process's last update request started.

#include "win/unique_handle.h"

namespace tov::gamekit {

// A handle of its own to that launcher's process, invalid when no request has started one.
UniqueKernelHandle requestedLauncherProcess();

}  // namespace tov::gamekit
