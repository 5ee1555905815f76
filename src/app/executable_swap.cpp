#include "app/executable_swap.h"

#include "app/crash_point.h"
#include "base/winpath.h"
#include "win/file_ops.h"

namespace tov {

std::string backupPath(std::string_view path) {
    std::string backup(path);
    backup += kBackupSuffix;
    return backup;
}

Error replace(const std::string& newPath, const std::string& path) {
    const std::string backup = backupPath(path);

    // Whatever keeps the old file from being seen, it is then not backed up.
    if (statPath(path)) {
        if (Error e = removePath(backup); e && !isNotExist(e)) return e;
        if (Error e = renameReplace(path, backup)) return e;
    }
    crashPoint("replace", winpath::lastElement(path));

    Error moved = renameReplace(newPath, path);
    if (moved) {
        // Put the backup copy back so the old game still starts; if that fails too, the move's
        // error is still the one to report.
        if (statPath(backup)) (void)renameReplace(backup, path);
    }
    return moved;
}

Error restore(const std::string& path) {
    const std::string backup = backupPath(path);
    Result<FileStatus> backupStatus = statPath(backup);
    if (!backupStatus) return backupStatus.error();
    if (Error e = removePath(path); e && !isNotExist(e)) return e;
    crashPoint("restore", winpath::lastElement(path));
    return renameReplace(backup, path);
}

}  // namespace tov
