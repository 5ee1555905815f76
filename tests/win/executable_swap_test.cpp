// replace and restore on real files: locked and read-only backup copies, failed moves, another
// volume, and a running executable.

#include <gtest/gtest.h>

#include "app/executable_swap.h"
#include "test_support.h"
#include "win/file_ops.h"
#include "win/process.h"
#include "win/utf16.h"

namespace tov {
namespace {

using test::contentOf;
using test::exists;
using test::writeFile;

// Each test gets its own temporary folder whose name holds a space. Inside it sit the game path,
// its backup name and an update stage folder holding the new file.
class ExecutableSwap : public ::testing::Test {
protected:
    // The stage folder is made before each test, so writing newPath has a folder to go into.
    void SetUp() override { ASSERT_TRUE(CreateDirectoryW(toUtf16(stage).c_str(), nullptr)); }

    // A running copy of the helper program at `path`, ended when the test ends.
    ProcessCommand& runAt(const std::string& path) {
        // Copies a real executable rather than writing text, so that once started the file is a
        // running image, which the system will rename but not delete.
        test::copyFile(test::builtProgram("ArgsEcho.exe"), path);
        // The child takes its environment when it starts, so the setting only has to last through
        // startProcess. It keeps the helper sleeping well past the test.
        test::ScopedEnvironment sleep("TOV_ARGSECHO_SLEEP", "60000");
        Result<ProcessCommand> game = startProcess(path);
        EXPECT_TRUE(game) << game.error().text();
        // A failed start still pushes an empty ProcessCommand, so the returned reference is valid
        // and TearDown sees one entry per call.
        running.push_back(game ? std::move(*game) : ProcessCommand());
        return running.back();
    }

    // Every helper is killed and waited for here. Fixture members are destroyed after TearDown, so
    // the executables are no longer running when the temporary folder goes.
    void TearDown() override {
        for (ProcessCommand& game : running) {
            game.kill();
            (void)game.wait();
        }
    }

    test::TempFolder folder{"tov swap "};
    const std::string path = folder / "Tovellark.exe";
    const std::string backup = folder / "Tovellark.exe.previous";
    const std::string stage = folder / ".tovellark-update-1";
    const std::string newPath = stage + "\\Tovellark.exe";
    std::vector<ProcessCommand> running;
};

TEST_F(ExecutableSwap, BackupPathAppendsPrevious) {
    EXPECT_EQ(backupPath("C:\\G\\Tovellark.exe"), "C:\\G\\Tovellark.exe.previous");
}

// The old file takes the backup name, overwriting the earlier backup copy. The new file then takes
// the path, and nothing is left in the stage.
TEST_F(ExecutableSwap, ReplaceKeepsTheOldFileAsTheOnlyBackupCopy) {
    writeFile(path, "old");
    writeFile(backup, "older");
    writeFile(newPath, "new");
    ASSERT_FALSE(replace(newPath, path));
    EXPECT_EQ(contentOf(path), "new");
    EXPECT_EQ(contentOf(backup), "old");
    EXPECT_FALSE(exists(newPath));
}

// With no file at the path there is nothing to move aside, so the earlier backup copy survives.
TEST_F(ExecutableSwap, ReplaceWithoutAnOldFileLeavesAnEarlierBackupCopyAlone) {
    writeFile(backup, "older");
    writeFile(newPath, "new");
    ASSERT_FALSE(replace(newPath, path));
    EXPECT_EQ(contentOf(path), "new");
    EXPECT_EQ(contentOf(backup), "older");
}

// A read-only earlier backup copy does not stop replace: it is still overwritten by the old file.
TEST_F(ExecutableSwap, ReplaceDeletesAReadOnlyOldBackupCopy) {
    writeFile(path, "old");
    writeFile(backup, "older");
    ASSERT_TRUE(SetFileAttributesW(toUtf16(backup).c_str(), FILE_ATTRIBUTE_READONLY));
    writeFile(newPath, "new");
    ASSERT_FALSE(replace(newPath, path));
    EXPECT_EQ(contentOf(path), "new");
    EXPECT_EQ(contentOf(backup), "old");
}

// Opening the backup without FILE_SHARE_DELETE makes its removal fail. replace must stop before
// moving anything, and its error must begin with "remove <backup>: ".
TEST_F(ExecutableSwap, ReplaceStopsWhenTheOldBackupCopyCannotBeDeleted) {
    writeFile(path, "old");
    writeFile(backup, "older");
    writeFile(newPath, "new");
    // Another program holds the backup copy open without letting it be deleted.
    UniqueFileHandle held(CreateFileW(toUtf16(backup).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held.valid());
    Error e = replace(newPath, path);
    ASSERT_TRUE(e);
    EXPECT_EQ(e.text().rfind("remove " + backup + ": ", 0), 0u) << e.text();
    EXPECT_EQ(contentOf(path), "old");
    EXPECT_EQ(contentOf(backup), "older");
    EXPECT_EQ(contentOf(newPath), "new");
}

// A running backup copy cannot be deleted (ERROR_ACCESS_DENIED), and again all three files stay
// where they were.
TEST_F(ExecutableSwap, ReplaceStopsWhenARunningOldBackupCopyCannotBeDeleted) {
    writeFile(path, "old");
    runAt(backup);
    writeFile(newPath, "new");
    Error e = replace(newPath, path);
    ASSERT_TRUE(e);
    EXPECT_EQ(e.systemCode(), static_cast<std::uint32_t>(ERROR_ACCESS_DENIED)) << e.text();
    EXPECT_EQ(contentOf(path), "old");
    EXPECT_TRUE(exists(backup));
    EXPECT_EQ(contentOf(newPath), "new");
}

// A running executable can be renamed though not deleted, so replace succeeds by moving it to the
// backup name. A backup larger than 1000 bytes is the real program, not test text. WAIT_TIMEOUT on
// a zero wait shows it still runs.
TEST_F(ExecutableSwap, ReplaceMovesARunningOldFileAside) {
    ProcessCommand& old = runAt(path);
    writeFile(newPath, "new");
    ASSERT_FALSE(replace(newPath, path));
    EXPECT_EQ(contentOf(path), "new");
    Result<FileStatus> backupStatus = statPath(backup);
    ASSERT_TRUE(backupStatus);
    EXPECT_GT(backupStatus->size, 1000u);
    EXPECT_EQ(WaitForSingleObject(old.processHandle(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

// The old file was already moved to the backup name when the new file's move failed. It is moved
// back, so the path holds "old" and no backup remains; the earlier "older" copy is gone.
TEST_F(ExecutableSwap, AFailedMovePutsTheOldFileBack) {
    writeFile(path, "old");
    writeFile(backup, "older");
    // The new file is missing, so its move fails after the old file became the backup copy.
    Error e = replace(newPath, path);
    ASSERT_TRUE(e);
    EXPECT_TRUE(isNotExist(e));
    EXPECT_EQ(e.text().rfind("rename " + newPath + " " + path + ": ", 0), 0u) << e.text();
    EXPECT_EQ(contentOf(path), "old");
    EXPECT_FALSE(exists(backup));
}

// The target's folder does not exist, so there is nothing to back up. The failed move reports
// ERROR_PATH_NOT_FOUND and leaves the staged file as it was.
TEST_F(ExecutableSwap, AFailedMoveWithNothingToPutBackLeavesEverythingWhereItWas) {
    const std::string pathInMissingFolder = folder / "missing\\Tovellark.exe";
    writeFile(newPath, "new");
    Error e = replace(newPath, pathInMissingFolder);
    ASSERT_TRUE(e);
    EXPECT_EQ(e.systemCode(), static_cast<std::uint32_t>(ERROR_PATH_NOT_FOUND)) << e.text();
    EXPECT_FALSE(exists(pathInMissingFolder));
    EXPECT_EQ(contentOf(newPath), "new");
}

TEST_F(ExecutableSwap, AMoveFromAnotherVolumeFailsAndPutsTheOldFileBack) {
    Result<std::string> elsewhere = makeUniqueDirectory("Z:\\dev\\shm", "tov-test-");
    if (!elsewhere) GTEST_SKIP() << "no second volume at Z:\\dev\\shm: " << elsewhere.error().text();
    const std::string foreign = *elsewhere + "\\Tovellark.exe";
    writeFile(foreign, "new");
    writeFile(path, "old");
    Error e = replace(foreign, path);
    // The system refuses to move across volumes instead of copying, so the old file is put back
    // and the foreign file stays.
    EXPECT_EQ(e.systemCode(), static_cast<std::uint32_t>(ERROR_NOT_SAME_DEVICE)) << e.text();
    EXPECT_EQ(contentOf(path), "old");
    EXPECT_FALSE(exists(backup));
    EXPECT_EQ(contentOf(foreign), "new");
    // The folder on the other volume lies outside the fixture's temporary folder, so the test
    // removes it itself.
    EXPECT_FALSE(removeTree(*elsewhere));
}

// restore removes the current file and moves the backup copy in, using the backup up. A second
// call then fails as not-exist and leaves the path alone.
TEST_F(ExecutableSwap, RestorePutsTheBackupCopyBackAndUsesItUp) {
    writeFile(path, "new");
    writeFile(backup, "old");
    ASSERT_FALSE(restore(path));
    EXPECT_EQ(contentOf(path), "old");
    EXPECT_FALSE(exists(backup));

    Error second = restore(path);
    ASSERT_TRUE(second);
    EXPECT_TRUE(isNotExist(second)) << second.text();
    EXPECT_EQ(contentOf(path), "old");
}

// The not-exist error names the backup path, not the current file, and the current file is
// untouched.
TEST_F(ExecutableSwap, RestoreWithoutABackupCopyChangesNothing) {
    writeFile(path, "current");
    Error e = restore(path);
    ASSERT_TRUE(e);
    EXPECT_TRUE(isNotExist(e));
    EXPECT_NE(e.text().find(backup), std::string::npos) << e.text();
    EXPECT_EQ(contentOf(path), "current");
}

// A missing current file is not an error: the backup copy is simply moved in.
TEST_F(ExecutableSwap, RestoreWithoutAFileAtThePathMovesTheBackupCopyIn) {
    writeFile(backup, "old");
    ASSERT_FALSE(restore(path));
    EXPECT_EQ(contentOf(path), "old");
    EXPECT_FALSE(exists(backup));
}

// The running executable cannot be removed, so restore fails with "remove <path>: " and
// ERROR_ACCESS_DENIED before it touches the backup copy. The path still holds the helper, which
// keeps running.
TEST_F(ExecutableSwap, RestoreFailsAndChangesNothingWhileTheExecutableRuns) {
    ProcessCommand& game = runAt(path);
    writeFile(backup, "old");
    Error e = restore(path);
    ASSERT_TRUE(e);
    EXPECT_EQ(e.systemCode(), static_cast<std::uint32_t>(ERROR_ACCESS_DENIED)) << e.text();
    EXPECT_EQ(e.text().rfind("remove " + path + ": ", 0), 0u) << e.text();
    EXPECT_EQ(contentOf(backup), "old");
    EXPECT_NE(contentOf(path), "old");
    EXPECT_EQ(WaitForSingleObject(game.processHandle(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

}  // namespace
}  // namespace tov
