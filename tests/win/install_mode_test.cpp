// Install mode from the job file to the exit code: reading the file with its size limit, and how
// a failure is reported (the "error" status only for a valid job, install-error.txt beside the job
// file as its path was given, the dialog text, exit code 1). Every job here fails before the
// sequence would wait for a game.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/install_failure.h"
#include "app/install_job_file.h"
#include "app/install_mode.h"
#include "base/status_record.h"
#include "install_test_support.h"
#include "test_support.h"
#include "win/utf16.h"

namespace tov {
namespace {

using test::contentOf;
using test::exists;

// A job record as JSON; the paths' backslashes are the only characters that need escaping here.
std::string jobJson(const job& record) {
    const auto quoted = [](const std::string& text) {
        std::string out = "\"";
        for (char c : text) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
        return out + "\"";
    };
    return "{\"pid\":" + std::to_string(record.PID) + ",\"archive\":" + quoted(record.Archive) +
           ",\"sha256\":" + quoted(record.SHA256) + ",\"executable_sha256\":" + quoted(record.ExecutableSHA256) +
           ",\"target\":" + quoted(record.Target) + ",\"version\":" + quoted(record.Version) +
           ",\"ack\":" + quoted(record.Ack) + ",\"status\":" + quoted(record.Status) + "}";
}

class InstallMode : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CreateDirectoryW(toUtf16(gameFolder).c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW(toUtf16(updates).c_str(), nullptr));
        test::writeFile(gameFolder + "\\Tovellark.exe", "old game");
        test::writeFile(gameFolder + "\\TovellarkLauncher.exe", "old launcher");
        record.PID = test::kNoSuchProcessId;
        // No archive is ever written: a valid job fails at its first read, before any wait.
        record.Archive = updates + "\\release.zip";
        record.SHA256 = std::string(64, '1');
        record.ExecutableSHA256 = std::string(64, '2');
        record.Target = gameFolder + "\\Tovellark.exe";
        record.Version = "2.0";
        record.Ack = updates + "\\ack-7.txt";
        record.Status = updates + "\\status-7.json";
    }

    int run(const std::string& jobFilePath) {
        return runInstallMode(jobFilePath, [this](std::string_view message) { dialogs.emplace_back(message); });
    }

    // The player, install-error.txt and the exit code all tell the same text.
    void expectFailureReported(int exitCode, const std::string& text) {
        EXPECT_EQ(exitCode, 1);
        EXPECT_EQ(dialogs, std::vector<std::string>{std::string(kInstallFailedText) + text});
        EXPECT_EQ(contentOf(updates + "\\install-error.txt"), text);
    }

    // The game folder is as it was, and no staging directory was left in it.
    void expectGameFolderUntouched() {
        EXPECT_EQ(test::entriesOf(gameFolder), (std::vector<std::string>{"Tovellark.exe", "TovellarkLauncher.exe"}));
        EXPECT_EQ(contentOf(gameFolder + "\\Tovellark.exe"), "old game");
    }

    test::TempFolder root{"tov install mode "};
    const std::string gameFolder = root / "game";
    const std::string updates = root / "updates";
    const std::string jobFile = updates + "\\job.json";
    job record;
    std::vector<std::string> dialogs;
};

TEST_F(InstallMode, AJobFileOfTheLimitIsDecodedAndOneByteMoreIsRefusedUnread) {
    const std::string json = jobJson(record);
    ASSERT_LT(json.size(), kMaxJobFileSize);

    // One byte too many: refused although it is a valid job, so no status is written for it.
    test::writeFile(jobFile, json + std::string(kMaxJobFileSize + 1 - json.size(), ' '));
    expectFailureReported(run(jobFile), std::string(kOversizedJob));
    EXPECT_FALSE(exists(record.Status));

    // Exactly the limit: decoded and installed, which fails at the missing archive; the job was
    // valid, so the game gets the "error" status without a stage.
    dialogs.clear();
    test::writeFile(jobFile, json + std::string(kMaxJobFileSize - json.size(), ' '));
    const int exitCode = run(jobFile);
    const std::string failure = contentOf(updates + "\\install-error.txt");
    EXPECT_NE(failure.find(record.Archive), std::string::npos) << failure;
    expectFailureReported(exitCode, failure);
    EXPECT_EQ(contentOf(record.Status), encodeStatus(kPhaseError, failure, record));
    expectGameFolderUntouched();
}

TEST_F(InstallMode, AMissingJobFileIsReportedWithTheReadError) {
    const int exitCode = run(jobFile);
    const std::string failure = contentOf(updates + "\\install-error.txt");
    EXPECT_NE(failure.find(jobFile), std::string::npos) << failure;
    expectFailureReported(exitCode, failure);
    EXPECT_FALSE(exists(record.Status));
}

TEST_F(InstallMode, AJobThatFailsItsChecksGetsNoStatusAndTouchesNothing) {
    record.PID = 0;
    test::writeFile(jobFile, jobJson(record));
    expectFailureReported(run(jobFile), std::string(kInvalidUpdatePaths));
    EXPECT_EQ(test::entriesOf(updates), (std::vector<std::string>{"install-error.txt", "job.json"}));
    expectGameFolderUntouched();
}

TEST_F(InstallMode, ADecodeErrorIsReportedInTheStatusWhenWhatWasDecodedIsAValidJob) {
    // The second "version" has the wrong kind: it is skipped, the first one stands, and the
    // decode fails at the end with a record that passes its checks.
    std::string json = jobJson(record);
    json.insert(json.size() - 1, ",\"version\":2");
    test::writeFile(jobFile, json);
    const int exitCode = run(jobFile);
    const std::string failure = contentOf(updates + "\\install-error.txt");
    job decoded;
    EXPECT_EQ(decodeJob(json, decoded).text(), failure);
    expectFailureReported(exitCode, failure);
    EXPECT_EQ(contentOf(record.Status), encodeStatus(kPhaseError, failure, record));
    expectGameFolderUntouched();
}

TEST_F(InstallMode, AnEarlierInstallErrorIsReplacedWhole) {
    test::writeFile(updates + "\\install-error.txt", "an earlier, much longer reason for a failed install");
    record.Version.clear();
    test::writeFile(jobFile, jobJson(record));
    expectFailureReported(run(jobFile), std::string(kInvalidReleaseIntegrity));
}

// An install never runs without the game folder's lock: where the lock file cannot be made, the
// install is refused with that error, reported as every failed install is.
TEST_F(InstallMode, AnInstallWhereNoLockCanBeMadeIsRefusedWithItsError) {
    // A folder at the lock's name, and inside it a folder at the name the lock would take there.
    const std::string lockPath = gameFolder + "\\.tovellark-lock";
    ASSERT_TRUE(CreateDirectoryW(toUtf16(lockPath).c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(toUtf16(lockPath + "\\.tovellark-lock").c_str(), nullptr));
    test::writeFile(jobFile, jobJson(record));
    const int exitCode = runInstallMode(jobFile, gameFolder + "\\TovellarkLauncher.exe",
                                        [this](std::string_view message) { dialogs.emplace_back(message); });
    const std::string failure = contentOf(updates + "\\install-error.txt");
    EXPECT_EQ(failure.rfind("lock " + lockPath + ": ", 0), 0u) << failure;
    expectFailureReported(exitCode, failure);
    EXPECT_EQ(contentOf(record.Status), encodeStatus(kPhaseError, failure, record));
    EXPECT_EQ(test::entriesOf(gameFolder),
              (std::vector<std::string>{".tovellark-lock", "Tovellark.exe", "TovellarkLauncher.exe"}));
    EXPECT_EQ(contentOf(gameFolder + "\\Tovellark.exe"), "old game");
}

TEST(InstallErrorPath, IsBesideTheJobFileAsItsPathWasGiven) {
    EXPECT_EQ(installErrorPath("C:\\G\\updates\\job.json"), "C:\\G\\updates\\install-error.txt");
    EXPECT_EQ(installErrorPath("C:/G/updates/./job.json"), "C:\\G\\updates\\install-error.txt");
    EXPECT_EQ(installErrorPath("updates\\job.json"), "updates\\install-error.txt");
    EXPECT_EQ(installErrorPath("job.json"), "install-error.txt");
}

TEST_F(InstallMode, ARelativeJobPathPutsInstallErrorBesideItFromTheCurrentDirectory) {
    wchar_t before[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, before);
    ASSERT_TRUE(SetCurrentDirectoryW(toUtf16(updates).c_str()));
    const int bare = run("job.json");
    const int inMissingFolder = run("no such folder\\job.json");
    SetCurrentDirectoryW(before);

    EXPECT_EQ(bare, 1);
    EXPECT_NE(contentOf(updates + "\\install-error.txt").find("job.json"), std::string::npos);
    // Where the folder does not exist, no install-error.txt can be written; the player still sees it.
    EXPECT_EQ(inMissingFolder, 1);
    EXPECT_EQ(dialogs.size(), 2u);
    EXPECT_FALSE(exists(updates + "\\no such folder"));
}

}  // namespace
}  // namespace tov
