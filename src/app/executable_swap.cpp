#include "app/executable_swap.h"

#include "app/crash_point.h"
#include "base/winpath.h"
#include "win/file_ops.h"
#include "win/file_replace.h"

namespace tov {
namespace {

// More than any folder ever holds of them: the numbers only keep discarded names apart.
constexpr int kMaxDiscardedNames = 1000;

std::string discardedPath(const std::string& path, const std::string& folder, int number) {
    return winpath::join(folder, std::string(kDiscardedPrefix) + winpath::lastElement(path) + "-" +
                                     std::to_string(number));
}

// Renames `path` to a free discarded name beside it: a running executable can be renamed, not
// deleted or replaced.
Error moveAside(const std::string& path) { return discardInto(path, winpath::folderPart(path)); }

// The way without hard links: the old file is renamed to its backup copy, then the new one moved in.
Error replaceByRenames(const std::string& newPath, const std::string& path, const std::string& backup) {
    if (Error e = removePath(backup); e && !isNotExist(e)) return e;
    crashPoint("replace", winpath::lastElement(path));
    if (Error e = renameReplace(path, backup)) return e;
    crashPoint("moved-aside", winpath::lastElement(path));
    Error moved = renameReplace(newPath, path);
    // Put the backup copy back so the old executable still starts; if that fails too, the move's
    // error is still the one to report.
    if (moved) (void)renameReplace(backup, path);
    return moved;
}

}  // namespace

Error discardInto(const std::string& path, const std::string& folder) {
    Error moved;
    for (int number = 1; number <= kMaxDiscardedNames; ++number) {
        moved = renameNoReplace(path, discardedPath(path, folder, number));
        if (!isAlreadyThere(moved)) return moved;
    }
    return moved;
}

std::string backupPath(std::string_view path) {
    std::string backup(path);
    backup += kBackupSuffix;
    return backup;
}

Error replace(const std::string& newPath, const std::string& path, BackupBy backupBy) {
    const std::string backup = backupPath(path);
    const std::string name = winpath::lastElement(path);
    // Whatever keeps the old file from being seen, it is then not backed up.
    if (!statPath(path)) {
        crashPoint("replace", name);
        return renameReplace(newPath, path);
    }
    // The older backup copy goes first, as this replace would replace it anyway; the old file stays
    // at its path meanwhile.
    if (Error e = removePath(backup); e && !isNotExist(e)) return e;
    if (backupBy == BackupBy::rename || createHardLink(path, backup)) return replaceByRenames(newPath, path, backup);

    crashPoint("replace", name);
    Error moved = renameReplaceDurably(newPath, path);
    if (moved && isInUse(moved)) {
        // The running launcher: the old file goes aside (it keeps its backup name too), and the new
        // one follows into the empty path.
        if (!moveAside(path)) {
            crashPoint("moved-aside", name);
            moved = renameReplace(newPath, path);
            // The old file back at its path uses its backup name up.
            if (moved) (void)renameNoReplace(backup, path);
            return moved;
        }
    }
    // The old file never left its path: its second name goes, as no swap took place.
    if (moved) (void)removePath(backup);
    return moved;
}

Error restore(const std::string& path, WhenRunning whenRunning) {
    const std::string backup = backupPath(path);
    Result<FileStatus> backupStatus = statPath(backup);
    if (!backupStatus) return backupStatus.error();
    crashPoint("restore", winpath::lastElement(path));
    Error moved = renameReplaceDurably(backup, path);
    if (!moved || !isInUse(moved)) return moved;
    // The file at the path cannot be deleted: it runs, or is held open.
    if (whenRunning == WhenRunning::fail) return removalError(path, moved.systemCode());
    // A launcher that runs (the new one, recovering its own install) can only be renamed away.
    if (Error e = moveAside(path)) return moved;
    crashPoint("moved-aside", winpath::lastElement(path));
    return renameReplace(backup, path);
}

}  // namespace tov
