// What keeps an install safe from what happens around it: the game folder's lock against a second
// install, a process id that no Windows process can have, game folders deeper than MAX_PATH, and
// a status file replaced while the game reads it.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "app/game_folder_lock.h"
#include "app/install_sequence.h"
#include "app/status_file.h"
#include "base/status_record.h"
#include "install_release_fixture.h"
#include "install_test_support.h"
#include "test_support.h"
#include "win/file_ops.h"
#include "win/folder_listing.h"
#include "win/game_wait.h"
#include "win/file_identity.h"
#include "win/process.h"
#include "win/unique_handle.h"
#include "win/utf16.h"

namespace tov {
namespace {

using namespace std::chrono_literals;
using test::contentOf;
using test::exists;

// CreateDirectoryW through the same long-path form as every file operation of the launcher.
bool makeFolder(const std::string& path) { return CreateDirectoryW(toFileSystemPath(path)->c_str(), nullptr) != 0; }

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    Result<std::vector<FolderEntry>> entries = listFolder(folder, "*");
    if (entries) {
        for (const FolderEntry& entry : *entries) names.push_back(entry.name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The folder's 8.3 name, which Wine and Windows both hand out for a long name.
std::string shortSpellingOf(const std::string& path) {
    const std::wstring wide = toUtf16(path);
    std::wstring buffer(GetShortPathNameW(wide.c_str(), nullptr, 0), L'\0');
    const DWORD length = GetShortPathNameW(wide.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    buffer.resize(length);
    return toUtf8(buffer);
}

TEST(GameFolderLock, ASecondTakerFindsItBusyUntilTheFirstLetsGoWhateverTheSpelling) {
    test::TempFolder folder{"tov lock long folder name "};
    const std::string shortName = shortSpellingOf(folder.path());
    ASSERT_FALSE(shortName.empty());
    ASSERT_NE(shortName, folder.path());
    {
        GameFolderLock first = lockGameFolder(folder.path());
        ASSERT_EQ(first.state, FolderLockState::taken);
        EXPECT_TRUE(exists(gameFolderLockPath(folder.path())));
        // Other spellings of the same folder meet the same lock file.
        EXPECT_EQ(lockGameFolder(folder.path() + "\\.\\").state, FolderLockState::busy);
        EXPECT_EQ(lockGameFolder(shortName).state, FolderLockState::busy);
        test::TempFolder other{"tov lock "};
        EXPECT_EQ(lockGameFolder(other.path()).state, FolderLockState::taken);
    }
    // Let go, the lock file is gone with its handle.
    EXPECT_FALSE(exists(gameFolderLockPath(folder.path())));
    EXPECT_EQ(lockGameFolder(shortName).state, FolderLockState::taken);
    EXPECT_TRUE(sameFolder(shortName, folder.path()));
}

TEST(GameFolderLock, NamedObjectsOfAnyNameTakeNothingAndAFolderNobodyMayWriteIsUnavailable) {
    test::TempFolder folder{"tov lock "};
    // Objects that any process of any user may create, under the names a lock might have had.
    UniqueKernelHandle mutex(CreateMutexW(nullptr, TRUE, L"Global\\TovellarkGameFolder-lock"));
    UniqueKernelHandle event(CreateEventW(nullptr, TRUE, FALSE, L"Local\\TovellarkGameFolder-lock"));
    ASSERT_TRUE(mutex && event);
    EXPECT_EQ(lockGameFolder(folder.path()).state, FolderLockState::taken);
    // A folder where the lock file cannot be made gives no lock, and no "busy" either.
    test::writeFile(folder / "file", "not a folder");
    EXPECT_EQ(lockGameFolder(folder / "file").state, FolderLockState::unavailable);
    EXPECT_EQ(lockGameFolder(folder / "missing").state, FolderLockState::unavailable);
    // Unavailable says why, for the install that is refused.
    Error why;
    EXPECT_EQ(lockGameFolder(folder / "missing", &why).state, FolderLockState::unavailable);
    EXPECT_EQ(why.text().rfind("lock " + (folder / "missing"), 0), 0u) << why.text();
}

TEST(GameFolderLock, AFolderAtTheLocksNameHoldsTheLockInsideIt) {
    test::TempFolder folder{"tov lock "};
    const std::string lockPath = gameFolderLockPath(folder.path());
    ASSERT_TRUE(makeFolder(lockPath));
    {
        GameFolderLock first = lockGameFolder(folder.path());
        ASSERT_EQ(first.state, FolderLockState::taken);
        EXPECT_EQ(lockGameFolder(folder.path()).state, FolderLockState::busy);
        // Held inside it, the folder cannot go, so no other taker can meet a lock file of its name.
        EXPECT_FALSE(RemoveDirectoryW(toFileSystemPath(lockPath)->c_str()));
    }
    EXPECT_EQ(lockGameFolder(folder.path()).state, FolderLockState::taken);
    // Once the folder is gone the lock is the file again; while that is held no folder can be made.
    ASSERT_TRUE(RemoveDirectoryW(toFileSystemPath(lockPath)->c_str()));
    GameFolderLock held = lockGameFolder(folder.path());
    ASSERT_EQ(held.state, FolderLockState::taken);
    EXPECT_FALSE(makeFolder(lockPath));
    EXPECT_EQ(lockGameFolder(folder.path()).state, FolderLockState::busy);
}

TEST(GameFolderLock, ALockHeldByAnotherProcessIsBusyAndFreedWhenThatProcessIsKilled) {
    test::TempFolder folder{"tov lock "};
    // Another process holds the lock file, as a running launcher does.
    const std::wstring lockPath = toUtf16(gameFolderLockPath(folder.path()));
    UniqueFileHandle held(CreateFileW(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                      FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    ASSERT_TRUE(held);
    HANDLE duplicate = nullptr;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    std::wstring commandLine = L"\"" + toUtf16(test::builtProgram("TestGame.exe")) + L"\"";
    test::writeFile(test::builtProgram("testgame.control"), "run_ms=forever\n");
    ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &info));
    UniqueKernelHandle child(info.hProcess), thread(info.hThread);
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), held.get(), child.get(), &duplicate, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    held.reset();  // only the other process holds it now
    EXPECT_EQ(lockGameFolder(folder.path()).state, FolderLockState::busy);

    // Killed, as a crash or Task Manager ends it: the system closes the file with the process.
    TerminateProcess(child.get(), 1);
    WaitForSingleObject(child.get(), 30000);
    EXPECT_EQ(lockGameFolder(folder.path()).state, FolderLockState::taken);
    (void)removePath(test::builtProgram("testgame.control"));
    (void)removePath(test::builtProgram("testgame.log"));
}

TEST(GameWaitIds, AnIdBeyond32BitsIsNeverTakenForAGameThatHasEnded) {
    // Cut to 32 bits this would name no process, and the game would count as gone.
    const std::int64_t ids[] = {(std::int64_t{1} << 32) + test::kNoSuchProcessId, std::int64_t{1} << 32,
                                INT64_MAX};
    for (std::int64_t pid : ids) {
        const Error e = waitForGame(pid, "C:\\Games\\Tovellark.exe", 0ns);
        EXPECT_EQ(e.text(), kCannotVerifyGame) << pid;
    }
}

TEST(LongPaths, APathPastMaxPathIsGivenTheExtendedForm) {
    EXPECT_EQ(*toFileSystemPath("C:\\short\\Tovellark.exe"), L"C:\\short\\Tovellark.exe");
    const std::string deep = "C:\\" + std::string(300, 'd') + "\\.\\Tovellark.exe";
    EXPECT_EQ(*toFileSystemPath(deep), L"\\\\?\\C:\\" + std::wstring(300, L'd') + L"\\Tovellark.exe");
    EXPECT_EQ(*toFileSystemPath("\\\\server\\share\\" + std::string(300, 'd')),
              L"\\\\?\\UNC\\server\\share\\" + std::wstring(300, L'd'));
    // A relative path is made whole from the current directory first.
    wchar_t current[MAX_PATH + 1];
    const std::wstring here(current, GetCurrentDirectoryW(MAX_PATH + 1, current));
    const std::wstring relative = *toFileSystemPath(std::string(300, 'r'));
    EXPECT_EQ(relative.rfind(L"\\\\?\\", 0), 0u);
    EXPECT_NE(relative.find(here), std::wstring::npos);
    EXPECT_FALSE(toFileSystemPath(deep + std::string(1, '\0')));
}

TEST(LongPaths, AnInstallRunsWhereItsStagingPathsArePastMaxPath) {
    // A game folder of 220 characters: the game itself still has a plain path, as it must to be
    // started at all, but the staging folder and everything in it are past MAX_PATH.
    test::TempFolder folder{"tov deep "};
    std::string gameFolder = folder.path();
    while (gameFolder.size() < 220) {
        gameFolder += "\\" + std::string(std::min<std::size_t>(60, 220 - gameFolder.size()), 'g');
        ASSERT_TRUE(makeFolder(gameFolder)) << gameFolder;
    }
    const std::string updates = gameFolder + "\\updates";
    ASSERT_TRUE(makeFolder(updates));
    job record;
    record.PID = test::kNoSuchProcessId;
    record.Archive = updates + "\\release.zip";
    record.SHA256 = test::kInstallReleaseArchiveSha256;
    record.ExecutableSHA256 = test::kInstallReleaseGameSha256;
    record.Target = gameFolder + "\\Tovellark.exe";
    record.Version = "2.0";
    record.Ack = updates + "\\ack-7.txt";
    record.Status = updates + "\\status-7.json";
    ASSERT_FALSE(writeWholeFile(record.Archive, test::kInstallReleaseArchive));
    ASSERT_FALSE(writeWholeFile(record.Target, "old game"));
    ASSERT_FALSE(writeWholeFile(gameFolder + "\\TovellarkLauncher.exe", "old launcher"));

    // The release's game is no program: the install gets as far as starting it, which is all the
    // file operations (staging, unpacking, swapping, restoring) there are.
    const Error e = installWithTimeouts(1s, 5s, record);
    EXPECT_EQ(e.text().rfind("previous game restored: start ", 0), 0u) << e.text();
    EXPECT_EQ(*readFileHead(record.Target, 100), "old game");
    EXPECT_EQ(*readFileHead(gameFolder + "\\TovellarkLauncher.exe", 100), "old launcher");
    EXPECT_TRUE(test::jsonMember(*readFileHead(record.Status, 4096), "phase") == "starting");
    EXPECT_EQ(namesIn(gameFolder), (std::vector<std::string>{"Tovellark.exe", "TovellarkLauncher.exe", "updates"}));
}

// A status file holding the "ready" report, which the next report replaces.
class StatusReplacement : public ::testing::Test {
protected:
    void SetUp() override {
        record.Version = "1.4.2";
        record.Status = folder / "status-7.json";
        ASSERT_FALSE(writeStatus(kPhaseReady, kMessageReady, record));
    }

    test::TempFolder folder{"tov status "};
    job record;
};

TEST_F(StatusReplacement, AGameReadingTheStatusFileDoesNotBreakTheNextReport) {
    // The game reads the report as readers of a replaced file do, sharing read, write and delete,
    // and holds it for a moment. With POSIX semantics (Windows 10 and later) the rename does not
    // mind; elsewhere (Wine among them) it waits for the reader.
    UniqueFileHandle reader(CreateFileW(toUtf16(record.Status).c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(reader);
    std::thread game([&reader] {
        Sleep(300);
        reader.reset();
    });
    const Error e = writeStatus(kPhaseInstalling, kMessageInstalling, record);
    game.join();
    EXPECT_FALSE(e) << e.text();
    EXPECT_EQ(contentOf(record.Status), encodeStatus(kPhaseInstalling, kMessageInstalling, record));
    EXPECT_FALSE(exists(record.Status + ".part"));
}

TEST_F(StatusReplacement, AReaderThatNeverLetsGoStillFailsTheReportAsBefore) {
    // Sharing nothing but reading: no rename of any kind can replace the file meanwhile.
    UniqueFileHandle reader(CreateFileW(toUtf16(record.Status).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(reader);
    const Error e = writeStatus(kPhaseInstalling, kMessageInstalling, record);
    EXPECT_EQ(e.text().rfind("rename " + record.Status + ".part " + record.Status + ": ", 0), 0u) << e.text();
    reader.reset();
    EXPECT_EQ(contentOf(record.Status), encodeStatus(kPhaseReady, kMessageReady, record));
}

}  // namespace
}  // namespace tov
