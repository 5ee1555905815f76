// A game built on the kit asks for an update from a game folder with blanks and Cyrillic in its
// name; a stand-in launcher records how it was started and the job it was handed.

#include <gtest/gtest.h>

#include "base/job.h"
#include "gamekit/update_files.h"
#include "gamekit/update_request.h"
#include "win_test_support.h"

namespace tov::gamekit {
namespace {

using testing::lines;
using testing::readFile;

const std::string kSha256 = "0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string kExecutableSha256 = "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210";

class RequestUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        game_ = root_ / "Товелларк игра\\Tovellark.exe";
        archive_ = root_ / "мои загрузки\\релиз 2.0.zip";
        testing::makeFolder(root_ / "Товелларк игра");
        testing::makeFolder(root_ / "мои загрузки");
        testing::copyFile(testing::builtProgram("KitGame.exe"), game_);
        testing::writeFile(archive_, "the downloaded release");
    }
    // A request that started the stand-in launcher leaves its job. That launcher may still be
    // running after the game has ended, and the test's folder is removed only once it has ended:
    // removing the folder while it still writes there made the removal spin for ever.
    void TearDown() override {
        if (!testing::exists(updateFilesBeside(archive_).job)) return;
        const std::string done = gameFolder() + "\\launcher-done.txt";
        ASSERT_TRUE(testing::waitForFile(done, 20000));
        testing::waitForProcessEnd(DWORD(std::stoul(readFile(done))), 20000);
    }

    std::string gameFolder() const { return root_ / "Товелларк игра"; }
    std::string result() const { return readFile(gameFolder() + "\\kitgame-result.txt"); }
    // For a game that did not end with 0: why its start failed, or, when it ran, what it wrote.
    std::string howItEnded(const testing::Finished& game) const {
        if (!game.startFailure.empty()) return game.startFailure;
        return "the game ran as process " + std::to_string(game.pid) + " and wrote: " + result();
    }

    testing::TempFolder root_{"kit request"};
    std::string game_;
    std::string archive_;
};

TEST_F(RequestUpdate, StartsTheLauncherWithAJobItAccepts) {
    testing::copyFile(testing::builtProgram("LauncherRecorder.exe"), gameFolder() + "\\TovellarkLauncher.exe");
    const UpdateFiles files = updateFilesBeside(archive_);
    testing::writeFile(files.status, "{\"message\":\"old\",\"phase\":\"error\",\"version\":\"2.0\"}");
    testing::writeFile(files.installError, "download checksum mismatch");

    const testing::Finished game = testing::runProgram(game_, {"request", archive_, kSha256, kExecutableSha256, "2.0"});
    ASSERT_EQ(game.exitCode, 0u) << howItEnded(game);
    EXPECT_EQ(result(), "ok\n" + files.status);
    // What an earlier attempt left is gone, so what appears there belongs to this one.
    EXPECT_FALSE(testing::exists(files.status));
    EXPECT_FALSE(testing::exists(files.installError));

    const std::string recordPath = gameFolder() + "\\launcher-record.txt";
    ASSERT_TRUE(testing::waitForFile(recordPath, 20000));
    const std::string record = readFile(recordPath);
    const std::size_t jobStart = record.find("---\n");
    ASSERT_NE(jobStart, std::string::npos) << record;
    const std::vector<std::string> started = lines(record.substr(0, jobStart));
    const std::string launcher = gameFolder() + "\\TovellarkLauncher.exe";
    EXPECT_EQ(started, (std::vector<std::string>{gameFolder(), launcher, "--install", files.job, ""}));

    const std::string jobText = record.substr(jobStart + 4);
    EXPECT_EQ(jobText, readFile(files.job));
    job decoded;
    ASSERT_FALSE(decodeJob(jobText, decoded)) << jobText;
    const Error valid = validateJob(decoded);
    EXPECT_FALSE(valid) << valid.text();
    EXPECT_EQ(decoded.PID, std::int64_t(game.pid));
    EXPECT_EQ(decoded.Target, game_);
    EXPECT_EQ(decoded.Archive, archive_);
    EXPECT_EQ(decoded.SHA256, "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    EXPECT_EQ(decoded.Version, "2.0");
    EXPECT_EQ(decoded.Ack, files.receipt);
    EXPECT_EQ(decoded.Status, files.status);
    EXPECT_FALSE(testing::exists(files.job + ".part"));
}

// The launcher accepts the job only when its target is the long path of the running process.
TEST_F(RequestUpdate, TargetIsTheLongPathWhenTheGameWasStartedByItsShortName) {
    testing::copyFile(testing::builtProgram("LauncherRecorder.exe"), gameFolder() + "\\TovellarkLauncher.exe");
    wchar_t shortPath[MAX_PATH];
    const DWORD length = GetShortPathNameW(testing::fsPath(game_).c_str(), shortPath, MAX_PATH);
    ASSERT_GT(length, 0u);
    const std::string shortGame = toUtf8(std::wstring_view(shortPath, length));
    ASSERT_NE(shortGame, game_) << "no short name to start the game by";

    const testing::Finished game = testing::runProgram(shortGame, {"request", archive_, kSha256, kExecutableSha256, "2.0"});
    ASSERT_EQ(game.exitCode, 0u) << howItEnded(game);
    ASSERT_EQ(result().rfind("ok\n", 0), 0u) << result();
    job decoded;
    ASSERT_FALSE(decodeJob(readFile(updateFilesBeside(archive_).job), decoded));
    EXPECT_EQ(decoded.Target, game_);
}

TEST_F(RequestUpdate, ASecondRequestWhileTheLauncherWaitsIsRefused) {
    testing::copyFile(testing::builtProgram("LauncherRecorder.exe"), gameFolder() + "\\TovellarkLauncher.exe");
    testing::writeFile(gameFolder() + "\\launcher-linger-ms.txt", "2000");
    const testing::Finished game = testing::runProgram(game_, {"request-twice", archive_, kSha256, kExecutableSha256, "2.0"});
    ASSERT_EQ(game.exitCode, 0u) << howItEnded(game);
    EXPECT_EQ(result(), "ok\nerror " + std::string(kUpdateAlreadyRequested));
    // The first request's job is still there for its launcher.
    EXPECT_TRUE(testing::exists(updateFilesBeside(archive_).job));
}

TEST_F(RequestUpdate, FailsClearlyWithoutALauncherAndLeavesNoJob) {
    const testing::Finished game = testing::runProgram(game_, {"request", archive_, kSha256, kExecutableSha256, "2.0"});
    ASSERT_EQ(game.exitCode, 0u) << howItEnded(game);
    const std::string launcher = gameFolder() + "\\TovellarkLauncher.exe";
    EXPECT_EQ(result().rfind("error\nstart " + launcher + ": ", 0), 0u) << result();
    EXPECT_TRUE(result().ends_with("\nkind " + std::to_string(int(ErrorKind::launcherMissing)))) << result();
    EXPECT_FALSE(testing::exists(updateFilesBeside(archive_).job));
}

TEST_F(RequestUpdate, WritesNothingWhenTheRequestCannotWork) {
    testing::copyFile(testing::builtProgram("LauncherRecorder.exe"), gameFolder() + "\\TovellarkLauncher.exe");
    const std::string renamedGame = gameFolder() + "\\Tovellark-dev.exe";
    testing::copyFile(game_, renamedGame);
    struct Case {
        const char* what;
        std::string program;
        std::vector<std::string> arguments;
        std::string errorStart;
        ErrorKind kind;
    };
    const Case cases[] = {
        {"game under another name", renamedGame, {"request", archive_, kSha256, kExecutableSha256, "2.0"},
         "error\ngame executable is not named Tovellark.exe", ErrorKind::other},
        {"no archive", game_, {"request", root_ / "мои загрузки\\нет.zip", kSha256, kExecutableSha256, "2.0"},
         "error\nopen " + (root_ / "мои загрузки\\нет.zip") + ": ", ErrorKind::fileSystem},
        {"bad hash", game_, {"request", archive_, "abc", kExecutableSha256, "2.0"},
         "error\narchive SHA-256 is not 64 hexadecimal digits: abc", ErrorKind::other},
    };
    for (const Case& c : cases) {
        const testing::Finished game = testing::runProgram(c.program, c.arguments);
        ASSERT_EQ(game.exitCode, 0u) << c.what << ": " << howItEnded(game);
        EXPECT_EQ(result().rfind(c.errorStart, 0), 0u) << c.what << ": " << result();
        EXPECT_TRUE(result().ends_with("\nkind " + std::to_string(int(c.kind)))) << c.what << ": " << result();
        EXPECT_FALSE(testing::exists(updateFilesBeside(archive_).job)) << c.what;
        EXPECT_FALSE(testing::exists(gameFolder() + "\\launcher-record.txt")) << c.what;
    }
}

}  // namespace
}  // namespace tov::gamekit
