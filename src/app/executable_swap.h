#pragma once
// Moving a new executable into place while the one it replaces is kept beside it as its backup
// copy, and putting the backup copy back. Each error returned is the failing file operation's own.
//
// Wherever the platform allows it there is no instant without a file at the executable's path: the
// backup copy is made as a second name (a hard link) of the old file, and the new file then takes
// the path in one replacing move; a restore is one replacing move of the backup copy. A running
// executable can be renamed but not replaced, so for the running launcher the old file is first
// moved aside and the new one moved in after it; a kill in between leaves the path empty beside
// the backup copy, which the game's next start puts back (the kit does so) before the launcher's
// next start recovers the install. File systems without hard links (FAT32, exFAT) take that way
// too, for every executable.

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/release_names.h"

namespace tov {

// A running executable moved aside is named with this prefix, its name and a number; every later
// start deletes such files (a running one once it has ended).
inline constexpr std::string_view kDiscardedPrefix = ".tovellark-discarded-";

std::string backupPath(std::string_view path);

// Moves the file at `path` to a free discarded name in `folder` (on the same volume), where later
// starts delete it: a running executable can be renamed, not deleted.
Error discardInto(const std::string& path, const std::string& folder);

// Moves `newPath` (on the same volume) to `path`. An old file at `path` becomes its backup copy,
// replacing an older one; it is never deleted, since it may be the running launcher. When the
// move fails, the old file is at `path` again. The backup copy is made as a second name of the old
// file (no gap) unless `backup` says to rename the old file: the running launcher, whose second
// name could not be deleted later while it runs.
enum class BackupBy { link, rename };
Error replace(const std::string& newPath, const std::string& path, BackupBy backup = BackupBy::link);

// Moves the backup copy of `path` back to `path`, replacing the file that stood there. Fails and
// changes nothing when there is no backup copy or the file at `path` cannot be replaced; a running
// file there is moved aside first when `whenRunning` says so (the launcher), else it is left and
// the restore fails with the error of deleting it (a game that still runs).
enum class WhenRunning { fail, moveAside };
Error restore(const std::string& path, WhenRunning whenRunning = WhenRunning::fail);

}  // namespace tov
