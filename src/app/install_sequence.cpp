#include "app/install_sequence.h"

#include <array>
#include <chrono>
#include <string>
#include <utility>

#include "base/release_names.h"
#include "app/crash_point.h"
#include "app/early_digest.h"
#include "app/executable_swap.h"
#include "app/folder_install.h"
#include "app/install_journal_file.h"
#include "app/release_unpack.h"
#include "app/staging_directory.h"
#include "app/startup_confirmation.h"
#include "app/status_file.h"
#include "base/status_record.h"
#include "base/winpath.h"
#include "win/file_ops.h"
#include "win/game_wait.h"

namespace tov {
namespace {

// Microseconds since 1970, which orders the journals of installs begun one after another.
std::string microsecondsNow() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

}  // namespace

InstallJournal journalFor(const job& record, const std::string& jobFolder) {
    InstallJournal journal;
    journal.created = microsecondsNow();
    journal.target = record.Target;
    journal.version = record.Version;
    journal.ack = record.Ack;
    journal.status = record.Status;
    journal.jobFolder = jobFolder;
    if (record.Kind == kFolderJobKind) {
        journal.kind = record.Kind;
        journal.staged = record.Staged;
    }
    return journal;
}

namespace {

// The digests of the new launcher, the old game and the old launcher, in that order, taken while
// the old game still runs.
using SwapDigests = std::array<EarlyDigest, 3>;

// Records which files the swap is about to move, by their bytes' SHA-256, and that it begins with
// the game executable. The new game's digest is the one the release was checked against. True
// when a digest differs from the one the journal held.
Result<bool> recordSwap(InstallJournal& journal, const job& record, const SwapDigests& digests) {
    std::string* const recorded[] = {&journal.newLauncherSha256, &journal.oldGameSha256,
                                     &journal.oldLauncherSha256};
    bool changed = false;
    for (std::size_t i = 0; i < digests.size(); ++i) {
        Result<std::string> hash = digestAtSwap(digests[i]);
        if (!hash) return hash.error();
        changed = changed || *hash != *recorded[i];
        *recorded[i] = std::move(*hash);
    }
    journal.newGameSha256 = record.ExecutableSHA256;
    journal.progress = InstallProgress::swappingGame;
    return changed;
}

}  // namespace

Error installWithTimeouts(std::chrono::nanoseconds waitTimeout, std::chrono::nanoseconds startTimeout,
                          job record, const std::string& jobFolder) {
    if (record.Kind == kFolderJobKind) {
        return installFolderWithTimeouts(waitTimeout, startTimeout, std::move(record), jobFolder);
    }
    if (Error e = validateJob(record)) return e;
    if (Error e = writeStatus(kPhasePreparing, kMessagePreparing, record)) return e;

    // Declared before everything that may still fail, so that its removal is the last thing done
    // on every way out, after any restore.
    Result<StagingDirectory> staging = StagingDirectory::createFor(record);
    if (!staging) return staging.error();
    record.stage = staging->path();
    InstallJournal journal = journalFor(record, jobFolder);
    if (Error e = writeJournal(record.stage, journal)) return e;
    crashPoint("staged");
    if (Error e = writeStatus(kPhasePreparing, kMessagePreparing, record)) return e;

    Result<ExtractedPaths> extracted = unpack(record.stage, record);
    if (!extracted) return extracted.error();
    crashPoint("extracted");
    // The launcher beside the game is replaced, wherever the running launcher was started from.
    const std::string launcherPath = winpath::join(winpath::folderPart(record.Target), kLauncherExecutableName);
    // Hashed while the old game still runs (it ends once it reads "ready"): the player's time
    // without a game then holds no more than the status reports, the journal's rename, the swap's
    // renames and the new game's start.
    SwapDigests digests{digestEarly((*extracted)[std::string(kLauncherExecutableName)]), digestEarly(record.Target),
                        digestEarly(launcherPath)};
    // The journal of the swap is written and flushed now, and only renamed into place once the old
    // game has ended. Should that fail, the write at the swap tells why.
    const bool isPrepared = recordSwap(journal, record, digests) && !prepareJournal(record.stage, journal);
    if (Error e = writeStatus(kPhaseReady, kMessageReady, record)) return e;
    crashPoint("waiting");

    if (Error e = waitForGame(record.PID, record.Target, waitTimeout)) return e;
    if (Error e = writeStatus(kPhaseInstalling, kMessageInstalling, record)) return e;

    // The files are asked again: a file changed since it was hashed is hashed again, and the
    // journal is then written whole.
    Result<bool> changed = recordSwap(journal, record, digests);
    if (!changed) return changed.error();
    if (Error e = isPrepared && !*changed ? commitJournal(record.stage) : writeJournal(record.stage, journal)) return e;
    // Let go only now that the journal names the bytes: the renames need the files free.
    for (EarlyDigest& early : digests) early.held.reset();
    // A failed move has already put the old game executable back.
    if (Error e = replace((*extracted)[std::string(kGameExecutableName)], record.Target)) return e;
    // The journal is not written again until the new game confirms: the digests written before
    // the swap let a later start put back each executable that was moved, however far the swap
    // got, and every write here would keep the player waiting for the game.
    // The launcher that runs this install is usually this one: it can be renamed, not replaced.
    if (Error e = replace((*extracted)[std::string(kLauncherExecutableName)], launcherPath, BackupBy::rename)) {
        // The old game and the old launcher belong together: the game goes back too.
        (void)restore(record.Target);
        return e;
    }

    // The game reads this report while it starts; a failure to write it changes nothing.
    (void)writeStatus(kPhaseStarting, kMessageStarting, record);
    // The confirmation is recorded before the receipt that proves it is deleted. Should that
    // fail, the journal goes, so that no later start can take the confirmed install for an
    // unconfirmed one and put the previous game back; should that fail too, the receipt stays as
    // the proof that a later start reads.
    const ConfirmedHook recordConfirmation = [&] {
        journal.progress = InstallProgress::confirmed;
        if (!writeJournal(record.stage, journal)) return true;
        Error removed = removePath(journalPath(record.stage));
        return !removed || isNotExist(removed);
    };
    if (Error e = startAndConfirm(startTimeout, record, recordConfirmation)) {
        // startAndConfirm has put the previous game back and started it; its launcher goes back too.
        (void)restore(launcherPath, WhenRunning::moveAside);
        return e;
    }
    crashPoint("confirmed");
    (void)writeStatus(kPhaseComplete, kMessageComplete, record);
    return {};
}

Error install(job record, const std::string& jobFolder) {
    return installWithTimeouts(kGameEndTimeout, kStartupTimeout, std::move(record), jobFolder);
}

}  // namespace tov
