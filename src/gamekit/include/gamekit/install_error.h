#pragma once
// The launcher's own account of a failed install, for when it could write no status report.

#include <string>

#include "base/result.h"

namespace tov::gamekit {

// The text of a failed install that the launcher left in install-error.txt (UpdateFiles::
// installError), or an empty text when there is none. Useful when no status report was written.
Result<std::string> readInstallError(const std::string& path);

}  // namespace tov::gamekit
