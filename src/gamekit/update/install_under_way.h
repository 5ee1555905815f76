#pragma once
// An install that the launcher has not finished reporting on, found in the update folder.

#include <optional>
#include <string>

#include "base/result.h"

namespace tov::gamekit {

// The version of an install whose reports are not final yet (none when there is none). The
// launcher starts the previous game again before it reports a failure, so a game that checks at
// once must not take that version for a new one; it is held back until the report is final.
Result<std::optional<std::string>> installUnderWay(const std::string& updateFolder);

}  // namespace tov::gamekit
