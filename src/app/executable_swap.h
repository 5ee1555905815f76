#pragma once
// Moving a new executable into place while the one it replaces is kept beside it as its backup
// copy, and putting the backup copy back. Each error returned is the failing file operation's own.

#include <string>
#include <string_view>

#include "base/error.h"

namespace tov {

// The backup copy of an executable is its full path with this appended; there is at most one.
inline constexpr std::string_view kBackupSuffix = ".previous";

std::string backupPath(std::string_view path);

// Moves `newPath` (on the same volume) to `path`. An old file at `path` becomes its backup copy,
// replacing an older one; it is moved, never deleted, since it may be the running launcher.
// When the move fails, a backup copy is moved back to `path`.
Error replace(const std::string& newPath, const std::string& path);

// Moves the backup copy of `path` back to `path`, deleting the file that stood there. Fails and
// changes nothing when there is no backup copy or the file at `path` cannot be deleted.
Error restore(const std::string& path);

}  // namespace tov
