// Recovery of interrupted installs on real game folders: each install is carried, with the real
// swap and journal operations, to the point where its process would have been ended, and a later
// start's recovery must then leave a working game, tell the game what happened and remove the
// staging folder, or leave alone what is not its to change.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/executable_swap.h"
#include "app/install_failure.h"
#include "app/install_journal_file.h"
#include "app/install_recovery.h"
#include "base/casefold.h"
#include "base/json_writer.h"
#include "base/status_record.h"
#include "test_support.h"
#include "win/file_identity.h"
#include "win/file_ops.h"
#include "win/lock_file.h"
#include "win/sha256.h"
#include "win/unique_handle.h"
#include "win/utf16.h"

namespace tov {
namespace {

using test::contentOf;
using test::exists;

// How far the interrupted install got, as its process saw it when it was ended.
enum class CutAt {
    afterStaging,           // staging folder and journal made, nothing extracted
    gameBackupLinked,       // the old game has its backup name too, the new one not yet moved in
    betweenGameRenames,     // the old game is the backup copy, the new one not yet moved in
    afterGameSwap,          // the game replaced, the launcher not yet touched
    betweenLauncherRenames, // the old launcher is the backup copy, the new one not yet moved in
    launcherMovedAside,     // the running old launcher linked as its backup and moved aside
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
        test::writeFile(stagedLauncher, newLauncherBytes);
        journal.newGameSha256 = *digest(stagedGame);
        journal.newLauncherSha256 = *digest(stagedLauncher);
        journal.oldGameSha256 = *digest(game);
        journal.oldLauncherSha256 = *digest(launcher);
        journal.progress = InstallProgress::swappingGame;
        ASSERT_FALSE(writeJournal(stage, journal));
        if (cut == CutAt::gameBackupLinked) {
            ASSERT_TRUE(CreateHardLinkW(toUtf16(backupPath(game)).c_str(), toUtf16(game).c_str(), nullptr));
            return;
        }
        if (cut == CutAt::betweenGameRenames) {
            ASSERT_TRUE(MoveFileW(toUtf16(game).c_str(), toUtf16(backupPath(game)).c_str()));
            return;
        }
        ASSERT_FALSE(replace(stagedGame, game));
        journal.progress = InstallProgress::swappingLauncher;
        ASSERT_FALSE(writeJournal(stage, journal));
        if (cut == CutAt::afterGameSwap) return;
        if (cut == CutAt::launcherMovedAside) {
            ASSERT_TRUE(CreateHardLinkW(toUtf16(backupPath(launcher)).c_str(), toUtf16(launcher).c_str(), nullptr));
            ASSERT_TRUE(MoveFileW(toUtf16(launcher).c_str(), toUtf16(discarded).c_str()));
            return;
        }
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
        for (const std::string& path : {game, launcher, backupPath(game), backupPath(launcher), discarded}) {
            (void)removePath(path);
        }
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
    const std::string discarded = folder / ".tovellark-discarded-TovellarkLauncher.exe-1";
    InstallJournal journal;
    std::string newLauncherBytes = "new launcher";
};

TEST_F(InstallRecovery, EveryInterruptedSwapEndsWithThePreviousGameBackAndTheGameTold) {
    struct Case {
        CutAt cut;
        std::string_view reason;
        bool gameMovedBack;
    };
    const Case cases[] = {
        {CutAt::afterStaging, kInterruptedBeforeChange, false},
        {CutAt::gameBackupLinked, kInterruptedAndRestored, false},
        {CutAt::betweenGameRenames, kInterruptedAndRestored, true},
        {CutAt::afterGameSwap, kInterruptedAndRestored, true},
        {CutAt::betweenLauncherRenames, kInterruptedAndRestored, true},
        {CutAt::launcherMovedAside, kInterruptedAndRestored, true},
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
        EXPECT_FALSE(exists(discarded));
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

TEST_F(InstallRecovery, AnExecutableThatCannotBeReadNowIsJudgedAtALaterStart) {
    struct Case {
        const char* what;
        std::string held;
    };
    const Case cases[] = {
        {"the new game", game},
        {"the new launcher", launcher},
        {"the old game's backup copy", backupPath(game)},
    };
    for (const Case& c : cases) {
        reset();
        interruptInstall(CutAt::afterBothSwaps);
        {
            // Held without any sharing, as a virus scanner holds a file it is reading.
            UniqueFileHandle scanned(CreateFileW(toUtf16(c.held).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                                 FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_TRUE(scanned) << c.what;
            EXPECT_FALSE(recover().previousGameRestored) << c.what;
            EXPECT_TRUE(exists(journalPath(stage))) << c.what;
            expectNothingReported();
        }
        EXPECT_EQ(contentOf(game), "new game") << c.what;
        EXPECT_EQ(contentOf(backupPath(game)), "old game") << c.what;
        // Readable again: the next start puts the previous game back.
        EXPECT_TRUE(recover().previousGameRestored) << c.what;
        expectOldGameFolder();
        expectReported(kInterruptedAndRestored);
        EXPECT_FALSE(exists(stage)) << c.what;
    }
}

TEST_F(InstallRecovery, ALiveInstallIsNeverTouched) {
    interruptInstall(CutAt::afterBothSwaps);
    Result<LockFile> lock = LockFile::take(installLockPath(stage), LockFile::Afterwards::kept);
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

// Gives the file at `path` a new identity with the same bytes, as FAT32 and exFAT do to every file
// that is renamed (its number comes from its directory entry).
void renumber(const std::string& path) {
    const std::string copy = path + ".copy";
    ASSERT_TRUE(CopyFileW(toUtf16(path).c_str(), toUtf16(copy).c_str(), TRUE));
    ASSERT_TRUE(MoveFileExW(toUtf16(copy).c_str(), toUtf16(path).c_str(), MOVEFILE_REPLACE_EXISTING));
}

TEST_F(InstallRecovery, TheBytesDecideWhenEveryMoveGivesAFileANewIdentity) {
    for (const CutAt cut : {CutAt::betweenGameRenames, CutAt::afterBothSwaps}) {
        SCOPED_TRACE(static_cast<int>(cut));
        reset();
        interruptInstall(cut);
        for (const std::string& path : {game, launcher, backupPath(game), backupPath(launcher)}) {
            if (exists(path)) renumber(path);
        }
        EXPECT_TRUE(recover().previousGameRestored);
        expectOldGameFolder();
        expectReported(kInterruptedAndRestored);
        EXPECT_FALSE(exists(stage));
    }
}

TEST_F(InstallRecovery, ALauncherUnchangedBetweenReleasesIsNeverLost) {
    // Old and new launcher are the same bytes, as when a release leaves the launcher as it was.
    for (const CutAt cut : {CutAt::afterGameSwap, CutAt::betweenLauncherRenames, CutAt::launcherMovedAside,
                            CutAt::afterBothSwaps}) {
        SCOPED_TRACE(static_cast<int>(cut));
        reset();
        test::writeFile(launcher, "same launcher");
        newLauncherBytes = "same launcher";
        interruptInstall(cut);
        EXPECT_EQ(journal.newLauncherSha256, journal.oldLauncherSha256);
        recover();
        EXPECT_EQ(contentOf(game), "old game");
        EXPECT_EQ(contentOf(launcher), "same launcher");
        EXPECT_FALSE(exists(backupPath(game)));
        EXPECT_FALSE(exists(backupPath(launcher)));
        expectReported(kInterruptedAndRestored);
        EXPECT_FALSE(exists(stage));
    }
}

TEST_F(InstallRecovery, AJournalOfAnEarlierLauncherIsStillRecoveredByTheIdentitiesItRecorded) {
    interruptInstall(CutAt::afterBothSwaps);
    // What earlier launchers wrote: file identities, no digests, no start time.
    const std::string bytes = "{\"ack\":" + json::quoted(journal.ack) + ",\"job_folder\":" + json::quoted(updates) +
                              ",\"new_game_id\":" + json::quoted(*fileIdentity(game)) +
                              ",\"new_launcher_id\":" + json::quoted(*fileIdentity(launcher)) +
                              ",\"old_game_id\":" + json::quoted(*fileIdentity(backupPath(game))) +
                              ",\"old_launcher_id\":" + json::quoted(*fileIdentity(backupPath(launcher))) +
                              ",\"progress\":\"confirming\",\"status\":" + json::quoted(journal.status) +
                              ",\"target\":" + json::quoted(game) + ",\"version\":\"2.0\"}";
    test::writeFile(journalPath(stage), bytes);
    EXPECT_TRUE(recover().previousGameRestored);
    expectOldGameFolder();
    expectReported(kInterruptedAndRestored);
}

TEST_F(InstallRecovery, AJournalThatBreaksTheJobsRulesOrNamesAnotherFolderDecidesNothing) {
    struct Case {
        std::string what;
        std::function<void(InstallJournal&)> change;
    };
    const std::string elsewhere = folder / "elsewhere";
    ASSERT_TRUE(CreateDirectoryW(toUtf16(elsewhere).c_str(), nullptr));
    const Case cases[] = {
        {"a status file that is no status file", [&](InstallJournal& j) { j.status = folder / "updates\\notes.txt"; }},
        {"a status file beside another folder", [&](InstallJournal& j) { j.status = elsewhere + "\\status-7.json"; }},
        {"a receipt that is no receipt", [&](InstallJournal& j) { j.ack = folder / "updates\\save.dat"; }},
        {"a relative job folder", [](InstallJournal& j) { j.jobFolder = "updates"; }},
        // U+212A KELVIN SIGN folds to "k" but is another name to the file system.
        {"a folder that only folds to this one", [&](InstallJournal& j) { j.target = folder / "\xE2\x84\xAA\\Tovellark.exe"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        interruptInstall(CutAt::afterBothSwaps);
        c.change(journal);
        ASSERT_FALSE(writeJournal(stage, journal));
        const std::string bytes = contentOf(journalPath(stage));
        recover();
        EXPECT_EQ(contentOf(game), "new game");
        EXPECT_EQ(contentOf(journalPath(stage)), bytes);
        expectNothingReported();
        EXPECT_FALSE(exists(elsewhere + "\\status-7.json"));
    }
    // The lookalike folder is this one under simple case folding.
    EXPECT_TRUE(equalFold(folder / "\xE2\x84\xAA", folder / "k"));
}

TEST_F(InstallRecovery, InterruptedInstallsAreRecoveredInTheOrderTheyBegan) {
    // An earlier install left its new game in place; a later one replaced it again. The folder of
    // the later one sorts first by name.
    const std::string earlierStage = folder / ".tovellark-update-status-7.json-9";
    ASSERT_TRUE(CreateDirectoryW(toUtf16(earlierStage).c_str(), nullptr));
    InstallJournal earlier = journal;
    earlier.created = "1000";
    earlier.status = updates + "\\status-earlier.json";
    earlier.progress = InstallProgress::confirming;
    earlier.oldGameSha256 = *digest(game);
    earlier.oldLauncherSha256 = *digest(launcher);
    test::writeFile(game, "mid game");
    earlier.newGameSha256 = *digest(game);
    earlier.newLauncherSha256 = earlier.oldLauncherSha256;
    ASSERT_FALSE(writeJournal(earlierStage, earlier));
    journal.created = "2000";
    interruptInstall(CutAt::afterBothSwaps);
    ASSERT_NE(earlierStage, stage);

    // The earlier one first: the files have moved on since it, so it undoes nothing and tells
    // nothing; then the later one puts its previous game back.
    recover();
    EXPECT_EQ(contentOf(game), "mid game");
    EXPECT_EQ(contentOf(launcher), "old launcher");
    EXPECT_FALSE(exists(earlier.status));
    expectReported(kInterruptedAndRestored);
    EXPECT_FALSE(exists(stage));
    EXPECT_FALSE(exists(earlierStage));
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
