// The game's start repairs what a killed install can leave behind it: a running launcher can only
// be renamed away before its successor takes its name, so a kill at that instant leaves the game
// folder with TovellarkLauncher.exe.previous and no TovellarkLauncher.exe, and the player's
// shortcut to the launcher would never work again. The launcher's next start then recovers the
// interrupted install itself.

#include <windows.h>

#include "base/release_names.h"
#include "base/winpath.h"
#include "gamekit/startup_receipt.h"
#include "win/lock_file.h"
#include "win/own_process.h"
#include "win/utf16.h"

namespace tov::gamekit {
namespace {

// True only when the system says that nothing is there; a file it cannot ask about counts as there.
bool missing(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_FILE_NOT_FOUND;
}

}  // namespace

void restoreMissingLauncher() {
    const Result<std::string> game = ownExecutablePath();
    if (!game) return;
    const std::string folder = winpath::folderPart(*game);
    const std::string launcher = winpath::join(folder, kLauncherExecutableName);
    const std::optional<std::wstring> wideLauncher = toFileSystemPath(launcher);
    const std::optional<std::wstring> wideBackup = toFileSystemPath(launcher + std::string(kBackupSuffix));
    if (!wideLauncher || !wideBackup || !missing(*wideLauncher) || missing(*wideBackup)) return;
    // Under the game folder's lock, so never while an install or a recovery moves these files.
    const Result<LockFile> lock = LockFile::take(winpath::join(folder, kGameFolderLockFileName), LockFile::Afterwards::removed);
    if (!lock) return;
    // Without replacing: a launcher that has appeared meanwhile stays.
    (void)MoveFileExW(wideBackup->c_str(), wideLauncher->c_str(), MOVEFILE_WRITE_THROUGH);
}

}  // namespace tov::gamekit
