/*
 * Runs a folder release's install in order. The staging folder and journal are created, and the
 * staged files are checked and held while the old game runs. After waiting for it to end, the
 * install rechecks the files, commits the journal, swaps the folder, and starts the new game to
 * await its confirmation. Status is written before each phase. On each failure path the staging
 * folder is either kept for the next start or removed.
 */
#include "app/folder_install.h"

#include <utility>

#include "app/crash_point.h"
#include "app/folder_check.h"
#include "app/folder_swap.h"
#include "app/install_journal_file.h"
#include "app/install_sequence.h"
#include "app/staging_directory.h"
#include "app/startup_confirmation.h"
#include "app/status_file.h"
#include "base/status_record.h"
#include "base/winpath.h"
#include "win/file_ops.h"
#include "win/game_wait.h"

namespace tov {

Error installFolderWithTimeouts(std::chrono::nanoseconds waitTimeout, std::chrono::nanoseconds startTimeout,
                                job record, const std::string& jobFolder) {
    if (Error e = validateJob(record)) return e;
    if (Error e = writeStatus(kPhasePreparing, kMessagePreparing, record)) return e;

    Result<StagingDirectory> staging = StagingDirectory::createFor(record);
    if (!staging) return staging.error();
    // The stage is set before the journal is built so that the journal and the following status
    // report name it.
    record.stage = staging->path();
    InstallJournal journal = journalFor(record, jobFolder);
    if (Error e = writeJournal(record.stage, journal)) return e;
    crashPoint("staged");
    if (Error e = writeStatus(kPhasePreparing, kMessagePreparing, record)) return e;

    // Checked while the old game still runs; the files stay held until the swap.
    Result<StagedFolderCheck> check = checkStagedFolder(record);
    if (!check) return check.error();
    crashPoint("checked");
    journal.moves = check->moves;
    journal.progress = InstallProgress::swappingGame;
    // A journal that failed to prepare is written whole at the commit step instead, so the swap
    // still has a journal on disk.
    const bool isPrepared = !prepareJournal(record.stage, journal);
    if (Error e = writeStatus(kPhaseReady, kMessageReady, record)) return e;
    crashPoint("waiting");

    if (Error e = waitForGame(record.PID, record.Target, waitTimeout)) return e;
    if (Error e = writeStatus(kPhaseInstalling, kMessageInstalling, record)) return e;
    // The recheck runs after the old game has ended and before the journal is committed. A file
    // that changed while waiting therefore stops the install before any move.
    if (Error e = recheckStagedFiles(*check)) return e;
    if (Error e = isPrepared ? commitJournal(record.stage) : writeJournal(record.stage, journal)) return e;

    const std::string gameFolder = winpath::folderPart(record.Target);
    const FolderSwapPlaces places{gameFolder, record.Staged, folderBackupPath(record.stage)};
    // A failed swap has put every old file back, the new ones into the staged folder again. What
    // it could not put back is left with the journal, for the next start.
    if (Error e = swapFolder(places, journal.moves)) {
        // The undo gets no patience for held files. The staging folder and its journal are kept
        // only when some old file could not be put back.
        if (undoFolderSwap(places, journal.moves, std::chrono::milliseconds(0))) staging->keep();
        return e;
    }

    (void)writeStatus(kPhaseStarting, kMessageStarting, record);
    // As for the two executables: the confirmation is recorded before its receipt is deleted.
    const ConfirmedHook recordConfirmation = [&] {
        journal.progress = InstallProgress::confirmed;
        if (!writeJournal(record.stage, journal)) return true;
        Error removed = removePath(journalPath(record.stage));
        return !removed || isNotExist(removed);
    };
    bool restored = false;
    const RestoreHook putBack = [&] {
        Error undone = undoFolderSwap(places, journal.moves);
        restored = !undone;
        return undone;
    };
    if (Error e = startAndConfirmRestoring(startTimeout, record, recordConfirmation, putBack)) {
        // Once every move has been undone, the new files are back in the staged folder and it can
        // go. Otherwise the staging folder and journal remain for the next start.
        if (restored) {
            removeSwapFolder(record.Staged, gameFolder);
        } else {
            staging->keep();
        }
        return e;
    }
    crashPoint("confirmed");
    // The backup folder goes first; once confirmed, the old files are no longer needed to restore.
    removeSwapFolder(folderBackupPath(record.stage), gameFolder);
    removeSwapFolder(record.Staged, gameFolder);
    (void)writeStatus(kPhaseComplete, kMessageComplete, record);
    return {};
}

}  // namespace tov
