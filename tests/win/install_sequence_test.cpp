// The install sequence on a real game folder: each way it can fail, what it reported last, what
// it leaves in the game folder, and that its staging directory is gone afterwards. The old game is
// the stand-in game TestGame.exe; the release holds executables that are not programs (see
// install_release_fixture.h), so a whole successful install is left to the end-to-end tests.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/executable_swap.h"
#include "app/install_sequence.h"
#include "app/release_unpack.h"
#include "app/staging_directory.h"
#include "base/status_record.h"
#include "install_release_fixture.h"
#include "install_test_support.h"
#include "test_support.h"
#include "win/game_wait.h"
#include "win/process.h"
#include "win/unique_handle.h"
#include "win/utf16.h"

namespace tov {
namespace {

using namespace std::chrono_literals;
using test::contentOf;
using test::exists;

constexpr auto kShortWait = 300ms;
constexpr auto kShortStart = 5s;

class InstallSequence : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CreateDirectoryW(toUtf16(gameFolder).c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW(toUtf16(updates).c_str(), nullptr));
        test::copyFile(test::builtProgram("TestGame.exe"), target);
        oldGame = contentOf(target);
        test::writeFile(launcher, "old launcher");
        test::writeFile(gameFolder + "\\testgame.control", "run_ms=0\n");
        test::writeFile(record.Archive, std::string(test::kInstallReleaseArchive));
    }

    void TearDown() override {
        for (ProcessCommand& game : running) {
            game.kill();
            (void)game.wait();
        }
    }

    // The old game, still running as the game that asked for the update.
    void runOldGameForever() {
        test::writeFile(gameFolder + "\\testgame.control", "run_ms=forever\n");
        Result<ProcessCommand> game = startProcess(target);
        ASSERT_TRUE(game) << game.error().text();
        record.PID = game->processId();
        running.push_back(std::move(*game));
        ASSERT_TRUE(test::waitForGameStarts(gameFolder, 1));
    }

    std::string status() const { return contentOf(record.Status); }

    // The status report that the sequence wrote with `stage`.
    std::string report(std::string_view phase, std::string_view message, const std::string& stage) const {
        job withStage = record;
        withStage.stage = stage;
        return encodeStatus(phase, message, withStage);
    }

    // The stage named in the last report: a new directory beside the game that is gone by now.
    std::string reportedStage() const {
        const std::string stage = test::stageInReport(status());
        const std::string prefix = gameFolder + "\\.tovellark-update-status-7.json-";
        EXPECT_EQ(stage.rfind(prefix, 0), 0u) << stage;
        const std::string number = stage.substr(std::min(stage.size(), prefix.size()));
        EXPECT_TRUE(!number.empty() && number.find_first_not_of("0123456789") == std::string::npos) << stage;
        EXPECT_FALSE(exists(stage)) << "the staging directory is left: " << stage;
        return stage;
    }

    void expectOldExecutablesInPlace() const {
        EXPECT_EQ(contentOf(target), oldGame);
        EXPECT_EQ(contentOf(launcher), "old launcher");
        EXPECT_FALSE(exists(backupPath(target)));
        EXPECT_FALSE(exists(backupPath(launcher)));
    }

    // A valid job for the release in updates\release.zip, from a game that has already ended.
    job releaseJob() const {
        job r;
        r.PID = test::kNoSuchProcessId;
        r.Archive = updates + "\\release.zip";
        r.SHA256 = test::kInstallReleaseArchiveSha256;
        r.ExecutableSHA256 = test::kInstallReleaseGameSha256;
        r.Target = target;
        r.Version = "2.0";
        r.Ack = updates + "\\ack-7.txt";
        r.Status = updates + "\\status-7.json";
        return r;
    }

    test::TempFolder root{"tov install "};
    const std::string gameFolder = root / "Game Folder";
    const std::string updates = root / "updates";
    const std::string target = gameFolder + "\\Tovellark.exe";
    const std::string launcher = gameFolder + "\\TovellarkLauncher.exe";
    std::string oldGame;
    job record = releaseJob();
    std::vector<ProcessCommand> running;
};

TEST(StagingPrefix, NamesTheStatusFileWhenThereIsOne) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ".tovellark-update-"},
        {"C:\\Games\\updates\\status-7.json", ".tovellark-update-status-7.json-"},
        {"C:/Games/updates/status-", ".tovellark-update-status--"},
    };
    for (const auto& [status, prefix] : cases) {
        job record;
        record.Status = status;
        EXPECT_EQ(stagingPrefix(record), prefix) << status;
    }
}

TEST_F(InstallSequence, ARefusedJobIsNeitherReportedNorActedOn) {
    const std::vector<std::string> gameFolderBefore = test::entriesOf(gameFolder);
    const std::pair<std::function<void(job&)>, std::string_view> cases[] = {
        {[](job& r) { r.PID = 0; }, kInvalidUpdatePaths},
        {[](job& r) { r.Status = "status-7.json"; }, kInvalidPreparationReceipt},
    };
    for (const auto& [spoil, text] : cases) {
        job refused = record;
        spoil(refused);
        EXPECT_EQ(installWithTimeouts(kShortWait, kShortStart, refused).text(), text);
        EXPECT_EQ(test::entriesOf(updates), std::vector<std::string>{"release.zip"});
        EXPECT_EQ(test::entriesOf(gameFolder), gameFolderBefore);
    }
}

TEST_F(InstallSequence, AStatusFileThatCannotBeWrittenAtFirstStopsBeforeAnythingIsCreated) {
    // The report is written to status-7.json.part first, which is a folder here.
    ASSERT_TRUE(CreateDirectoryW(toUtf16(record.Status + ".part").c_str(), nullptr));
    const std::vector<std::string> gameFolderBefore = test::entriesOf(gameFolder);

    const Error failure = installWithTimeouts(kShortWait, kShortStart, record);

    EXPECT_NE(failure.text().find(record.Status + ".part"), std::string::npos) << failure.text();
    EXPECT_FALSE(exists(record.Status));
    EXPECT_EQ(test::entriesOf(gameFolder), gameFolderBefore);
}

TEST_F(InstallSequence, ARefusedReleaseEndsWithTheStagingDirectoryRemoved) {
    const std::vector<std::string> gameFolderBefore = test::entriesOf(gameFolder);
    const std::string otherDigest(64, 'a');
    const std::pair<std::function<void(job&)>, std::string_view> cases[] = {
        {[&](job& r) { r.SHA256 = otherDigest; }, kDownloadChecksumMismatch},
        // Both executables have been extracted by the time the game's digest is compared.
        {[&](job& r) { r.ExecutableSHA256 = otherDigest; }, kExecutableChecksumMismatch},
    };
    for (const auto& [spoil, text] : cases) {
        spoil(record);
        EXPECT_EQ(installWithTimeouts(kShortWait, kShortStart, record).text(), text);
        EXPECT_EQ(status(), report(kPhasePreparing, kMessagePreparing, reportedStage()));
        EXPECT_EQ(test::entriesOf(gameFolder), gameFolderBefore);
        expectOldExecutablesInPlace();
        record.SHA256 = test::kInstallReleaseArchiveSha256;
        record.ExecutableSHA256 = test::kInstallReleaseGameSha256;
    }
}

TEST_F(InstallSequence, AnOldGameThatKeepsRunningStopsItBeforeAnyFileIsReplaced) {
    runOldGameForever();
    const std::vector<std::string> gameFolderBefore = test::entriesOf(gameFolder);

    EXPECT_EQ(installWithTimeouts(kShortWait, kShortStart, record).text(), kGameStillRunning);

    EXPECT_EQ(status(), report(kPhaseReady, kMessageReady, reportedStage()));
    EXPECT_EQ(test::entriesOf(gameFolder), gameFolderBefore);
    expectOldExecutablesInPlace();
}

TEST_F(InstallSequence, AJobWithoutStatusFileGetsNoReportsAndAStagingDirectoryNamedByThePrefixAlone) {
    runOldGameForever();
    record.Status.clear();
    Error failure;
    std::thread sequence([&] { failure = installWithTimeouts(3s, kShortStart, record); });

    // While the sequence waits for the old game, its staging directory lies beside the game.
    std::string staging;
    EXPECT_TRUE(test::waitUntil([&] {
        for (const std::string& name : test::entriesOf(gameFolder)) {
            if (name.rfind(kStagingPrefix, 0) == 0) staging = name;
        }
        return !staging.empty();
    }));
    sequence.join();

    EXPECT_EQ(failure.text(), kGameStillRunning);
    const std::string number = staging.substr(std::min(staging.size(), kStagingPrefix.size()));
    EXPECT_TRUE(!number.empty() && number.find_first_not_of("0123456789") == std::string::npos) << staging;
    EXPECT_FALSE(exists(gameFolder + "\\" + staging));
    EXPECT_EQ(test::entriesOf(updates), std::vector<std::string>{"release.zip"});
}

TEST_F(InstallSequence, AStatusFileThatCannotBeReplacedLaterStopsItBeforeAnyFileIsReplaced) {
    runOldGameForever();
    const std::vector<std::string> gameFolderBefore = test::entriesOf(gameFolder);
    Error failure;
    std::thread sequence([&] { failure = installWithTimeouts(30s, kShortStart, record); });

    // While the sequence waits for the old game, the status file is held open without leave to
    // delete it, so the next report cannot be renamed over it; then the old game ends.
    ASSERT_TRUE(test::waitUntil([&] { return status().find("\"phase\":\"ready\"") != std::string::npos; }));
    const std::string ready = status();
    {
        // Opened again until it works: right after a rename the file can be briefly unopenable under Wine.
        UniqueFileHandle held;
        EXPECT_TRUE(test::waitUntil([&] {
            held.reset(CreateFileW(toUtf16(record.Status).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
            return held.valid();
        }));
        running.front().kill();
        sequence.join();
    }

    EXPECT_NE(failure.text().find(record.Status), std::string::npos) << failure.text();
    EXPECT_EQ(status(), ready);
    EXPECT_EQ(ready, report(kPhaseReady, kMessageReady, reportedStage()));
    EXPECT_EQ(test::entriesOf(gameFolder), gameFolderBefore);
    expectOldExecutablesInPlace();
}

TEST_F(InstallSequence, AFailedSwapLeavesTheOldExecutablesInPlaceAndStartsNoGame) {
    // A backup copy that is a folder with something in it cannot be removed to make room.
    const std::string cases[] = {backupPath(target), backupPath(launcher)};
    for (const std::string& blocked : cases) {
        ASSERT_TRUE(CreateDirectoryW(toUtf16(blocked).c_str(), nullptr));
        test::writeFile(blocked + "\\keep.txt", "kept");
        const std::vector<std::string> gameFolderBefore = test::entriesOf(gameFolder);

        const Error failure = installWithTimeouts(kShortWait, kShortStart, record);

        EXPECT_NE(failure.text().find(blocked), std::string::npos) << failure.text();
        EXPECT_EQ(status(), report(kPhaseInstalling, kMessageInstalling, reportedStage()));
        EXPECT_EQ(test::entriesOf(gameFolder), gameFolderBefore);
        EXPECT_EQ(contentOf(target), oldGame);
        EXPECT_EQ(contentOf(launcher), "old launcher");
        EXPECT_EQ(contentOf(blocked + "\\keep.txt"), "kept");
        ASSERT_TRUE(DeleteFileW(toUtf16(blocked + "\\keep.txt").c_str()));
        ASSERT_TRUE(RemoveDirectoryW(toUtf16(blocked).c_str()));
    }
    Sleep(300);
    EXPECT_EQ(test::gameStarts(gameFolder), 0u);
}

TEST_F(InstallSequence, ANewGameThatCannotStartPutsBothOldExecutablesBackAndRestartsTheOldGame) {
    const Error failure = installWithTimeouts(kShortWait, kShortStart, record);

    // The error comes from startAndConfirm unchanged: its cause is the start error of the new game.
    EXPECT_EQ(failure.text().rfind("previous game restored: start " + target + ": ", 0), 0u) << failure.text();
    EXPECT_EQ(status(), report(kPhaseStarting, kMessageStarting, reportedStage()));
    expectOldExecutablesInPlace();
    ASSERT_TRUE(test::waitForGameStarts(gameFolder, 1));
    EXPECT_EQ(test::gameStartArguments(gameFolder, 1), std::vector<std::string>{target});
}

}  // namespace
}  // namespace tov
