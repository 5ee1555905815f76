// Recovery of interrupted installs on real game folders: each install is carried, with the real
// swap and journal operations, to the point where its process would have been ended, and a later
// start's recovery must then leave a working game, tell the game what happened and remove the
// staging folder, or leave alone what is not its to change.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/executable_swap.h"
#include "app/install_failure.h"
#include "app/install_journal_file.h"
#include "app/install_recovery.h"
#include "base/status_record.h"
#include "test_support.h"
#include "win/file_identity.h"
#include "win/file_ops.h"
#include "win/lock_file.h"
#include "win/unique_handle.h"
#include "win/utf16.h"

namespace tov {
namespace {

using test::contentOf;
using test::exists;

// How far the interrupted install got, as its process saw it when it was ended.
enum class CutAt {
    afterStaging,           // staging folder and journal made, nothing extracted
    betweenGameRenames,     // the old game is the backup copy, the new one not yet moved in
    afterGameSwap,          // the game replaced, the launcher not yet touched
    betweenLauncherRenames, // the old launcher is the backup copy, the new one not yet moved in
    afterBothSwaps,         // both replaced, the new game not yet confirmed
    betweenGameRestoreSteps,// after a failed start-up: the new game deleted, the old one not yet back
};

class InstallRecovery : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CreateDirectoryW(toUtf16(updates).c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW(toUtf16(stage).c_str(), nullptr));
        test::writeFile(game, "old game");
        test::writeFile(launcher, "old launcher");
        journal.target = game;
        journal.version = "2.0";
        journal.ack = updates + "\\ack-7.txt";
        journal.status = updates + "\\status-7.json";
        journal.jobFolder = updates;
    }

    // Carries an install to `cut` with the real operations, its journal written as the install
    // writes it.
    void interruptInstall(CutAt cut) {
        ASSERT_FALSE(writeJournal(stage, journal));
        if (cut == CutAt::afterStaging) return;
        test::writeFile(stagedGame, "new game");
        test::writeFile(stagedLauncher, "new launcher");
        journal.newGameId = *fileIdentity(stagedGame);
        journal.newLauncherId = *fileIdentity(stagedLauncher);
        journal.oldGameId = *fileIdentity(game);
        journal.oldLauncherId = *fileIdentity(launcher);
        journal.progress = InstallProgress::swappingGame;
        ASSERT_FALSE(writeJournal(stage, journal));
        if (cut == CutAt::betweenGameRenames) {
            ASSERT_TRUE(MoveFileW(toUtf16(game).c_str(), toUtf16(backupPath(game)).c_str()));
            return;
        }
        ASSERT_FALSE(replace(stagedGame, game));
        journal.progress = InstallProgress::swappingLauncher;
        ASSERT_FALSE(writeJournal(stage, journal));
        if (cut == CutAt::afterGameSwap) return;
        if (cut == CutAt::betweenLauncherRenames) {
            ASSERT_TRUE(MoveFileW(toUtf16(launcher).c_str(), toUtf16(backupPath(launcher)).c_str()));
            return;
        }
        ASSERT_FALSE(replace(stagedLauncher, launcher));
        journal.progress = InstallProgress::confirming;
        ASSERT_FALSE(writeJournal(stage, journal));
        if (cut == CutAt::betweenGameRestoreSteps) {
            ASSERT_TRUE(DeleteFileW(toUtf16(game).c_str()));
        }
    }

    // Back to a game folder before any install, for the next case of a table.
    void reset() {
        (void)removeTree(updates);
        (void)removeTree(stage);
        for (const std::string& path : {game, launcher, backupPath(game), backupPath(launcher)}) (void)removePath(path);
        journal = InstallJournal{};
        SetUp();
    }

    RecoveryOutcome recover() { return recoverInterruptedInstalls(folder.path()); }

    // The status report that recovery writes for `phase`; "complete" names the staging folder.
    std::string report(std::string_view phase, std::string_view message, bool withStage = false) const {
        job record;
        record.Status = journal.status;
        record.Version = journal.version;
        if (withStage) record.stage = stage;
        return encodeStatus(phase, message, record);
    }

    void expectOldGameFolder() {
        EXPECT_EQ(contentOf(game), "old game");
        EXPECT_EQ(contentOf(launcher), "old launcher");
        EXPECT_FALSE(exists(backupPath(game)));
        EXPECT_FALSE(exists(backupPath(launcher)));
    }

    void expectReported(std::string_view reason) {
        EXPECT_EQ(contentOf(journal.status), report(kPhaseError, reason));
        EXPECT_EQ(contentOf(updates + "\\install-error.txt"), reason);
    }

    void expectNothingReported() {
        EXPECT_FALSE(exists(journal.status));
        EXPECT_FALSE(exists(updates + "\\install-error.txt"));
    }

    test::TempFolder folder{"tov recovery "};
    const std::string game = folder / "Tovellark.exe";
    const std::string launcher = folder / "TovellarkLauncher.exe";
    const std::string updates = folder / "updates";
    const std::string stage = folder / ".tovellark-update-status-7.json-41";
    const std::string stagedGame = stage + "\\Tovellark.exe";
    const std::string stagedLauncher = stage + "\\TovellarkLauncher.exe";
    InstallJournal journal;
};

TEST_F(InstallRecovery, EveryInterruptedSwapEndsWithThePreviousGameBackAndTheGameTold) {
    struct Case {
        CutAt cut;
        std::string_view reason;
        bool gameMovedBack;
    };
    const Case cases[] = {
        {CutAt::afterStaging, kInterruptedBeforeChange, false},
        {CutAt::betweenGameRenames, kInterruptedAndRestored, true},
        {CutAt::afterGameSwap, kInterruptedAndRestored, true},
        {CutAt::betweenLauncherRenames, kInterruptedAndRestored, true},
        {CutAt::afterBothSwaps, kInterruptedAndRestored, true},
        {CutAt::betweenGameRestoreSteps, kInterruptedAndRestored, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.cut));
        reset();
        interruptInstall(c.cut);
        const RecoveryOutcome outcome = recover();
        EXPECT_EQ(outcome.previousGameRestored, c.gameMovedBack);
        expectOldGameFolder();
        expectReported(c.reason);
        EXPECT_FALSE(exists(stage));
        // Recovered once, it is done: a second start finds nothing left to do.
        EXPECT_FALSE(recoveryMayBeNeeded(folder.path()));
        EXPECT_FALSE(recover().previousGameRestored);
    }
}

TEST_F(InstallRecovery, AConfirmedInstallKeepsTheNewVersionAndReportsComplete) {
    for (const bool confirmedInJournal : {true, false}) {
        SCOPED_TRACE(confirmedInJournal ? "journal says confirmed" : "receipt written after the end");
        reset();
        interruptInstall(CutAt::afterBothSwaps);
        if (confirmedInJournal) {
            journal.progress = InstallProgress::confirmed;
            ASSERT_FALSE(writeJournal(stage, journal));
        } else {
            test::writeFile(journal.ack, "2.0");
        }
        EXPECT_FALSE(recover().previousGameRestored);
        EXPECT_EQ(contentOf(game), "new game");
        EXPECT_EQ(contentOf(launcher), "new launcher");
        EXPECT_EQ(contentOf(backupPath(game)), "old game");
        EXPECT_EQ(contentOf(backupPath(launcher)), "old launcher");
        EXPECT_EQ(contentOf(journal.status), report(kPhaseComplete, kMessageComplete, true));
        EXPECT_FALSE(exists(journal.ack));
        EXPECT_FALSE(exists(updates + "\\install-error.txt"));
        EXPECT_FALSE(exists(stage));
    }
}

TEST_F(InstallRecovery, AReceiptWithAnotherVersionDoesNotConfirm) {
    interruptInstall(CutAt::afterBothSwaps);
    test::writeFile(journal.ack, "2.0\n");
    recover();
    expectOldGameFolder();
    expectReported(kInterruptedAndRestored);
}

TEST_F(InstallRecovery, ANewGameThatStillRunsIsLeftForALaterStart) {
    interruptInstall(CutAt::afterBothSwaps);
    {
        // Held as the system holds a running executable: it cannot be deleted meanwhile.
        UniqueFileHandle running(CreateFileW(toUtf16(game).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(running);
        EXPECT_FALSE(recover().previousGameRestored);
        EXPECT_EQ(contentOf(game), "new game");
        EXPECT_EQ(contentOf(launcher), "new launcher");
        EXPECT_TRUE(exists(journalPath(stage)));
        expectNothingReported();
    }
    // Once it has ended, the next start puts the previous game back.
    EXPECT_TRUE(recover().previousGameRestored);
    expectOldGameFolder();
    expectReported(kInterruptedAndRestored);
    EXPECT_FALSE(exists(stage));
}

TEST_F(InstallRecovery, ALiveInstallIsNeverTouched) {
    interruptInstall(CutAt::afterBothSwaps);
    Result<HeldLockFile> lock = HeldLockFile::hold(installLockPath(stage));
    ASSERT_TRUE(lock) << lock.error().text();
    EXPECT_EQ(*lockFileState(installLockPath(stage)), LockFileState::held);
    recover();
    EXPECT_EQ(contentOf(game), "new game");
    EXPECT_EQ(contentOf(backupPath(game)), "old game");
    EXPECT_TRUE(exists(journalPath(stage)));
    expectNothingReported();

    // The lock file left by an ended install marks nothing.
    lock->release();
    EXPECT_EQ(*lockFileState(installLockPath(stage)), LockFileState::free);
    recover();
    expectOldGameFolder();
    EXPECT_FALSE(exists(stage));
}

TEST_F(InstallRecovery, AJournalOvertakenByLaterEventsUndoesNothing) {
    interruptInstall(CutAt::afterBothSwaps);
    // Another install has since put its own game in place, keeping ours as its backup copy.
    ASSERT_TRUE(MoveFileExW(toUtf16(game).c_str(), toUtf16(backupPath(game)).c_str(), MOVEFILE_REPLACE_EXISTING));
    test::writeFile(game, "newer game");
    recover();
    EXPECT_EQ(contentOf(game), "newer game");
    EXPECT_EQ(contentOf(backupPath(game)), "new game");
    EXPECT_FALSE(exists(stage));
    expectNothingReported();
}

TEST_F(InstallRecovery, AJournalThatCannotBeTrustedDecidesNothing) {
    const std::string journals[] = {
        "{\"progress\":\"confirming\"",  // cut short
        // A target outside the game folder that holds the staging folder.
        "{\"progress\":\"confirming\",\"target\":\"C:\\\\Windows\\\\Tovellark.exe\"}",
    };
    for (const std::string& bytes : journals) {
        test::writeFile(journalPath(stage), bytes);
        test::writeFile(stagedGame, "new game");
        recover();
        EXPECT_EQ(contentOf(journalPath(stage)), bytes);
        EXPECT_TRUE(exists(stagedGame));
        expectNothingReported();
    }
    // A staging folder without a journal was cut off before it had changed anything.
    (void)removePath(journalPath(stage));
    recover();
    EXPECT_FALSE(exists(stage));
    expectNothingReported();
    expectOldGameFolder();
}

TEST_F(InstallRecovery, AGameMissingBesideItsBackupCopyGetsItBack) {
    // A rollback ended between the two steps of its restore; no install was involved.
    (void)removeTree(stage);
    ASSERT_TRUE(MoveFileW(toUtf16(game).c_str(), toUtf16(backupPath(game)).c_str()));
    EXPECT_TRUE(recoveryMayBeNeeded(folder.path()));
    EXPECT_TRUE(recover().previousGameRestored);
    expectOldGameFolder();
    EXPECT_FALSE(recoveryMayBeNeeded(folder.path()));
}

TEST_F(InstallRecovery, AFolderWithNothingOfOursNeedsNoRecovery) {
    (void)removeTree(stage);
    test::writeFile(backupPath(game), "older game");
    test::writeFile(folder / "tovellark-update-notes.txt", "not ours");
    EXPECT_FALSE(recoveryMayBeNeeded(folder.path()));
}

}  // namespace
}  // namespace tov
