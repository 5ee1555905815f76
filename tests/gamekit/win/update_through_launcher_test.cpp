// The whole update through the real TovellarkLauncher.exe: a game built on the kit asks for
// version 2.0 packed by the packer; the new game confirms, or ends without confirming and the
// launcher puts version 1.0 back, which then reads the launcher's reason through the kit.

#include <gtest/gtest.h>

#include "gamekit/trust/sha256.h"
#include "gamekit/update_files.h"
#include "gamekit/install_error.h"
#include "gamekit/update_status.h"
#include "win_test_support.h"

namespace tov::gamekit {
namespace {

using testing::readFile;

constexpr DWORD kInstallWaitMs = 90000;

class UpdateThroughLauncher : public ::testing::Test {
protected:
    void SetUp() override {
        testing::makeFolder(gameFolder_);
        testing::makeFolder(downloads_);
        testing::makeFolder(build_);
        oldGame_ = testing::placeKitGame(game(), "1.0");
        testing::copyFile(testing::builtProgram("TovellarkLauncher.exe"), gameFolder_ + "\\TovellarkLauncher.exe");

        newGame_ = testing::placeKitGame(build_ + "\\Tovellark.exe", "2.0");
        testing::copyFile(testing::builtProgram("TovellarkLauncher.exe"), build_ + "\\TovellarkLauncher.exe");
        const testing::Finished packer = testing::runProgram(
            testing::builtProgram("release_packer.exe"),
            {"--game", build_ + "\\Tovellark.exe", "--launcher", build_ + "\\TovellarkLauncher.exe", "--version",
             "2.0", "--out", archive_});
        ASSERT_EQ(packer.exitCode, 0u);
    }

    std::string game() const { return gameFolder_ + "\\Tovellark.exe"; }
    std::string logPath() const { return gameFolder_ + "\\kitgame-log.txt"; }

    // Version 1.0 asks for the update and ends, as a game does.
    void requestTheUpdate() {
        const testing::Finished old = testing::runProgram(
            game(), {"request", archive_, sha256Text(readFile(archive_)), sha256Text(newGame_), "2.0"});
        ASSERT_EQ(old.exitCode, 0u);
        ASSERT_EQ(readFile(gameFolder_ + "\\kitgame-result.txt"), "ok\n" + files_.status);
    }

    // Waits until the game that runs after the install has logged the launcher's final report.
    std::string logOnceTheInstallHasEnded() {
        for (DWORD waited = 0; waited < kInstallWaitMs; waited += 100) {
            const std::string log = testing::exists(logPath()) ? readFile(logPath()) : "";
            if (log.find("status ") != std::string::npos) return log;
            Sleep(100);
        }
        return readFile(logPath());
    }

    testing::TempFolder root_{"kit update"};
    std::string gameFolder_ = root_ / "Товелларк игра";
    std::string downloads_ = root_ / "загрузки обновлений";
    std::string build_ = root_ / "сборка";
    std::string archive_ = downloads_ + "\\tovellark 2.0.zip";
    UpdateFiles files_ = updateFilesBeside(archive_);
    std::string oldGame_;
    std::string newGame_;
};

TEST_F(UpdateThroughLauncher, NewVersionConfirmsAndReadsComplete) {
    testing::writeFile(gameFolder_ + "\\kitgame-control.txt", "status=" + files_.status + "\n");
    requestTheUpdate();

    EXPECT_EQ(logOnceTheInstallHasEnded(), "start 2.0 confirmed\nstatus complete Обновление установлено\n")
        << "install-error.txt: " << readFile(files_.installError);
    EXPECT_TRUE(readFile(game()) == newGame_);
    EXPECT_TRUE(readFile(game() + ".previous") == oldGame_);
    EXPECT_TRUE(testing::exists(gameFolder_ + "\\TovellarkLauncher.exe.previous"));
    Result<UpdateStatus> status = readUpdateStatus(files_.status);
    ASSERT_TRUE(status) << status.error().text();
    EXPECT_EQ(status->phase, UpdatePhase::Complete);
    EXPECT_EQ(status->version, "2.0");
    EXPECT_FALSE(testing::exists(files_.receipt));
}

TEST_F(UpdateThroughLauncher, NewVersionThatNeverConfirmsIsRolledBack) {
    testing::writeFile(gameFolder_ + "\\kitgame-control.txt", "status=" + files_.status + "\n2.0.confirm=no\n2.0.status=\n");
    requestTheUpdate();

    const std::string reason = "previous game restored: new game exited before confirming startup";
    EXPECT_EQ(logOnceTheInstallHasEnded(), "start 2.0 plain\nstart 1.0 plain\nstatus error " + reason + "\n")
        << "install-error.txt: " << readFile(files_.installError);
    EXPECT_TRUE(readFile(game()) == oldGame_);
    ASSERT_TRUE(testing::waitForFile(files_.installError, 20000));
    Result<std::string> installError = readInstallError(files_.installError);
    ASSERT_TRUE(installError) << installError.error().text();
    EXPECT_EQ(*installError, reason);
}

// The game hands the update over and ends once the launcher has checked and unpacked the release,
// so the launcher reported "ready" before the game ended.
TEST_F(UpdateThroughLauncher, HandedOverGameEndsOnceReadyAndTheNewVersionConfirms) {
    testing::writeFile(gameFolder_ + "\\kitgame-control.txt", "status=" + files_.status + "\n");
    const testing::Finished old = testing::runProgram(
        game(), {"hand-over", archive_, sha256Text(readFile(archive_)), sha256Text(newGame_), "2.0"});
    ASSERT_EQ(old.exitCode, 0u);
    EXPECT_EQ(readFile(gameFolder_ + "\\kitgame-result.txt"), "ready\nready");

    EXPECT_EQ(logOnceTheInstallHasEnded(), "start 2.0 confirmed\nstatus complete Обновление установлено\n")
        << "install-error.txt: " << readFile(files_.installError);
    EXPECT_TRUE(readFile(game()) == newGame_);
}

// A release that the launcher refuses while the game waits: the game learns why and runs on.
TEST_F(UpdateThroughLauncher, HandedOverGameHearsTheLaunchersRefusal) {
    const std::string wrongSha256 = sha256Text(newGame_);
    const testing::Finished old =
        testing::runProgram(game(), {"hand-over", archive_, wrongSha256, sha256Text(newGame_), "2.0"});
    ASSERT_EQ(old.exitCode, 0u);
    const std::string result = readFile(gameFolder_ + "\\kitgame-result.txt");
    ASSERT_TRUE(testing::waitForFile(files_.installError, 20000));
    Result<std::string> reason = readInstallError(files_.installError);
    ASSERT_TRUE(reason) << reason.error().text();
    EXPECT_FALSE(reason->empty());
    EXPECT_EQ(result, "error\n" + *reason);
    EXPECT_TRUE(readFile(game()) == oldGame_);
}

}  // namespace
}  // namespace tov::gamekit
