#include "app/install_recovery.h"

#include <optional>

#include "app/executable_swap.h"
#include "app/install_failure.h"
#include "app/install_journal_file.h"
#include "app/staging_directory.h"
#include "app/startup_confirmation.h"
#include "app/status_file.h"
#include "base/casefold.h"
#include "base/release_names.h"
#include "base/status_record.h"
#include "base/winpath.h"
#include "win/file_identity.h"
#include "win/file_ops.h"
#include "win/folder_listing.h"
#include "win/lock_file.h"

namespace tov {
namespace {

// Every name that an install or a recovery leaves in the game folder begins with this.
constexpr std::string_view kOwnEntriesPattern = ".tovellark-*";
// A new launcher executable that could not be deleted because it is the one running recovery is
// moved aside under this prefix, and deleted by a later start.
constexpr std::string_view kDiscardedPrefix = ".tovellark-discarded-";

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool exists(const std::string& path) { return statPath(path).ok(); }

// Where an executable that the install may have moved stands now.
enum class SwapState {
    oldInPlace,     // the old executable never left its path, or was put back before
    oldAsBackup,    // cut off between two renames: the path is empty, the old file is the backup copy
    newInPlace,     // the new executable is in place, the old one is its backup copy
    newWithoutOld,  // the new executable is in place, with no backup copy of ours to bring back
    overtaken,      // the path holds a file that is neither: later events own it
};

struct Executable {
    std::string path;
    std::string newId;
    std::string oldId;
};

SwapState swapStateOf(const Executable& executable) {
    const std::string atPath = identityOrNone(executable.path);
    const bool ownBackup =
        !executable.oldId.empty() && identityOrNone(backupPath(executable.path)) == executable.oldId;
    if (atPath.empty()) return ownBackup ? SwapState::oldAsBackup : SwapState::oldInPlace;
    if (atPath == executable.oldId) return SwapState::oldInPlace;
    if (atPath != executable.newId) return SwapState::overtaken;
    return ownBackup ? SwapState::newInPlace : SwapState::newWithoutOld;
}

// Puts the old executable back, exactly as after a failed start-up: the new file is deleted and
// the backup copy renamed into place. False when a file operation failed.
bool putBack(const Executable& executable, SwapState state, const std::string& gameFolder,
             const std::string& ownPath) {
    const std::string& path = executable.path;
    if (state == SwapState::newInPlace) {
        if (Error e = removePath(path); e && !isNotExist(e)) {
            // The new launcher may be the very program running now: it can be moved, not deleted.
            // A new game that still runs is never touched; its folder waits for a later start.
            if (identityOrNone(ownPath) != executable.newId) return false;
            if (renameReplace(path, winpath::join(gameFolder, std::string(kDiscardedPrefix) + executable.newId))) {
                return false;
            }
        }
    } else if (state != SwapState::oldAsBackup) {
        return true;
    }
    return !renameReplace(backupPath(path), path);
}

job reportRecord(const InstallJournal& journal, const std::string& stage) {
    job record;
    record.Status = journal.status;
    record.Version = journal.version;
    record.stage = stage;
    return record;
}

// Tells the game what became of the install, as a failed install does: the "error" phase without
// a stage, and install-error.txt beside the job. Both are best effort.
void reportInterrupted(const InstallJournal& journal, std::string_view reason) {
    (void)writeStatus(kPhaseError, reason, reportRecord(journal, {}));
    if (!journal.jobFolder.empty()) {
        (void)writeWholeFile(winpath::join(journal.jobFolder, kInstallErrorFileName), reason);
    }
}

// The new version stays; the status file says "complete" as after an install that ran to its end.
void finishConfirmed(const InstallJournal& journal, const std::string& stage) {
    const job record = reportRecord(journal, stage);
    const std::string complete = encodeStatus(kPhaseComplete, kMessageComplete, record);
    Result<std::string> current = readFileHead(journal.status, complete.size());
    if (!journal.status.empty() && !(current && *current == complete)) {
        (void)writeStatus(kPhaseComplete, kMessageComplete, record);
    }
    removeStagingFolder(stage);
}

bool belongsToFolder(const InstallJournal& journal, const std::string& gameFolder) {
    return winpath::lastElement(journal.target) == kGameExecutableName &&
           equalFold(winpath::folderPart(journal.target), winpath::clean(gameFolder));
}

// Recovers the install of one staging folder whose lock nobody holds.
void recoverStaging(const std::string& stage, const std::string& gameFolder, const std::string& ownPath,
                    RecoveryOutcome& outcome) {
    Result<std::optional<InstallJournal>> read = readJournal(stage);
    // A journal that cannot be read or trusted decides nothing: the folder stays as it is.
    if (!read) return;
    if (!*read) return removeStagingFolder(stage);  // cut off before its first journal, or while removed
    const InstallJournal& journal = **read;
    if (!belongsToFolder(journal, gameFolder)) return;

    switch (journal.progress) {
        case InstallProgress::unpacking:
            reportInterrupted(journal, kInterruptedBeforeChange);
            return removeStagingFolder(stage);
        case InstallProgress::confirmed:
            return finishConfirmed(journal, stage);
        default:
            break;
    }
    // The new game may have confirmed after the install's process was gone.
    if (identityOrNone(journal.target) == journal.newGameId && receiptConfirms(journal.ack, journal.version)) {
        (void)removePath(journal.ack);
        return finishConfirmed(journal, stage);
    }

    const Executable game{journal.target, journal.newGameId, journal.oldGameId};
    const Executable launcher{winpath::join(gameFolder, kLauncherExecutableName), journal.newLauncherId,
                              journal.oldLauncherId};
    const SwapState gameState = swapStateOf(game);
    const SwapState launcherState = swapStateOf(launcher);
    // Something else has happened to these files since: this install's story is over.
    if (gameState == SwapState::overtaken || launcherState == SwapState::overtaken) return removeStagingFolder(stage);

    // The game first: while the new game runs it cannot be deleted, and nothing else is touched.
    if (!putBack(game, gameState, gameFolder, ownPath)) return;
    if (gameState == SwapState::newInPlace || gameState == SwapState::oldAsBackup) outcome.previousGameRestored = true;
    if (!putBack(launcher, launcherState, gameFolder, ownPath)) return;
    const bool restored = gameState != SwapState::newWithoutOld && launcherState != SwapState::newWithoutOld;
    reportInterrupted(journal, restored ? kInterruptedAndRestored : kInterruptedNotRestored);
    removeStagingFolder(stage);
}

// An executable missing beside its backup copy, as an interrupted swap or restore can leave it,
// gets the backup copy back. True when it did.
bool putBackMissing(const std::string& path) {
    const std::string backup = backupPath(path);
    return !exists(path) && exists(backup) && !renameReplace(backup, path);
}

}  // namespace

bool recoveryMayBeNeeded(const std::string& gameFolder) {
    Result<std::vector<FolderEntry>> entries = listFolder(gameFolder, std::string(kOwnEntriesPattern));
    if (!entries || !entries->empty()) return true;
    const std::string game = winpath::join(gameFolder, kGameExecutableName);
    return !exists(game) && exists(backupPath(game));
}

RecoveryOutcome recoverInterruptedInstalls(const std::string& gameFolder, const std::string& ownPath) {
    RecoveryOutcome outcome;
    Result<std::vector<FolderEntry>> entries = listFolder(gameFolder, std::string(kOwnEntriesPattern));
    if (entries) {
        for (const FolderEntry& entry : *entries) {
            const std::string path = winpath::join(gameFolder, entry.name);
            if (!entry.isDirectory) {
                if (startsWith(entry.name, kDiscardedPrefix)) (void)removePath(path);
                continue;
            }
            if (!startsWith(entry.name, kStagingPrefix)) continue;
            Result<LockFileState> lock = lockFileState(installLockPath(path));
            if (!lock || *lock == LockFileState::held) continue;  // a live install, or one we cannot judge
            recoverStaging(path, gameFolder, ownPath, outcome);
        }
    }
    // Only the game: a rollback's restore has no journal. The launcher is moved only by installs,
    // whose journals have just been seen to.
    if (putBackMissing(winpath::join(gameFolder, kGameExecutableName))) outcome.previousGameRestored = true;
    return outcome;
}

}  // namespace tov
