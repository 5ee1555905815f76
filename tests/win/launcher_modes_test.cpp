// The choice of mode by the command line, and launcher and rollback mode with a real game
// (the helper program ArgsEcho.exe copied in as Tovellark.exe).

#include <gtest/gtest.h>

#include "app/executable_swap.h"
#include "app/install_failure.h"
#include "app/launcher_modes.h"
#include "test_support.h"
#include "win/utf16.h"

namespace tov {
namespace {

using test::contentOf;
using test::exists;

// The table expects the first argument to be ignored as the program's path. It expects --rollback
// to need exactly one argument after it and --install exactly two. Other case, dash or = forms
// fall back to launcher mode, as do an empty list and a lone --rollback.
TEST(ChooseMode, RecognisesOnlyTheExactSwitchesWithTheirExactCounts) {
    const std::pair<std::vector<std::string>, LaunchMode> cases[] = {
        {{"L"}, LaunchMode::launcher},
        {{}, LaunchMode::launcher},
        {{"L", "--rollback"}, LaunchMode::rollback},
        {{"L", "--rollback", "x"}, LaunchMode::launcher},
        {{"L", "--install", "C:\\job.json"}, LaunchMode::install},
        {{"L", "--install", ""}, LaunchMode::install},
        {{"L", "--install"}, LaunchMode::launcher},
        {{"L", "--install", "a", "b"}, LaunchMode::launcher},
        {{"L", "--Rollback"}, LaunchMode::launcher},
        {{"L", "-rollback"}, LaunchMode::launcher},
        {{"L", "--rollback=1"}, LaunchMode::launcher},
        {{"L", "rollback"}, LaunchMode::launcher},
        {{"L", "--INSTALL", "job"}, LaunchMode::launcher},
        {{"L", "--install=job", "x"}, LaunchMode::launcher},
        {{"L", "x", "--rollback"}, LaunchMode::launcher},
        {{"L", "--", "--install"}, LaunchMode::launcher},
        {{"--rollback"}, LaunchMode::launcher},
    };
    for (const auto& [args, mode] : cases) {
        // One loop covers every case, so PrintToString names the argument list that failed.
        EXPECT_EQ(chooseMode(args), mode) << ::testing::PrintToString(args);
    }
}

TEST(GamePathFor, IsTovellarkExeInTheLaunchersFolder) {
    // Only the folder of the launcher's path counts: a renamed launcher maps to the same game
    // file, forward slashes come back as backslashes, and a UNC prefix is kept.
    EXPECT_EQ(gamePathFor("C:\\Games\\X\\TovellarkLauncher.exe"), "C:\\Games\\X\\Tovellark.exe");
    EXPECT_EQ(gamePathFor("C:\\Games\\X\\Renamed.exe"), "C:\\Games\\X\\Tovellark.exe");
    EXPECT_EQ(gamePathFor("C:/Games/X/TovellarkLauncher.exe"), "C:\\Games\\X\\Tovellark.exe");
    EXPECT_EQ(gamePathFor("\\\\server\\share\\G\\TovellarkLauncher.exe"), "\\\\server\\share\\G\\Tovellark.exe");
}

class Launcher : public ::testing::Test {
protected:
    int run(const std::vector<std::string>& arguments) {
        // Dialog texts are collected rather than shown, so tests can count and compare them.
        return runLauncher(arguments, launcherPath, [this](std::string_view message) {
            dialogs.emplace_back(message);
        });
    }

    void installGame() { test::copyFile(test::builtProgram("ArgsEcho.exe"), gamePath); }

    // The game writes its record as soon as it runs; the launcher does not wait for it.
    bool gameStarted() {
        // Waits up to 500 tries of 20 ms, about ten seconds, for the game's record to appear.
        for (int i = 0; i < 500 && !exists(recordPath); ++i) Sleep(20);
        const bool started = exists(recordPath);
        if (started) {
            // Let the game end before its file is touched again.
            for (int i = 0; i < 250 && !DeleteFileW(toUtf16(recordPath).c_str()); ++i) Sleep(20);
            Sleep(100);
        }
        return started;
    }

    std::vector<std::string> gameArguments() {
        // Same ten-second wait as gameStarted, but the record is left in place.
        for (int i = 0; i < 500 && !exists(recordPath); ++i) Sleep(20);
        const std::string record = contentOf(recordPath);
        // The record is NUL-separated, and the second field is the raw command line, returned
        // whole and unsplit. If there is no NUL, find gives npos and begin wraps to 0.
        const std::size_t begin = record.find('\0') + 1;
        return {record.substr(begin, record.find('\0', begin) - begin)};
    }

    test::TempFolder folder{"tov launcher "};
    const std::string launcherPath = folder / "TovellarkLauncher.exe";
    const std::string gamePath = folder / "Tovellark.exe";
    const std::string recordPath = folder / "record.bin";
    test::ScopedEnvironment out{"TOV_ARGSECHO_OUT", recordPath};
    std::vector<std::string> dialogs;
};

TEST_F(Launcher, StartsTheGameWithoutArgumentsForEveryOtherCommandLine) {
    installGame();
    const std::vector<std::string> commandLines[] = {
        {"TovellarkLauncher.exe"},
        {"x", "--rollback", "extra"},
        {"x", "--install"},
        {"x", "--install", "a", "b"},
        {"x", "--Rollback"},
        {"x", "-rollback"},
        {"x", "--rollback=1"},
        {"x", "play", "--fullscreen"},
    };
    for (const std::vector<std::string>& args : commandLines) {
        EXPECT_EQ(run(args), 0);
        // The game's command line is only its quoted path, so none of the launcher's arguments are
        // passed on.
        EXPECT_EQ(gameArguments(), std::vector<std::string>{"\"" + gamePath + "\""})
            << ::testing::PrintToString(args);
        // gameStarted also deletes the record, so the next iteration's gameArguments waits for a
        // fresh one.
        EXPECT_TRUE(gameStarted());
    }
    // dialogs.front() is streamed only when the expectation fails, that is when the vector is not
    // empty.
    EXPECT_TRUE(dialogs.empty()) << dialogs.front();
}

TEST_F(Launcher, AMissingGameShowsTheStartDialogWithTheSystemsMessage) {
    // No game was installed, so starting it fails. The launcher still returns 0, and its single
    // dialog begins with the start prefix, the path and the system message.
    EXPECT_EQ(run({"L"}), 0);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].rfind(std::string(kStartFailedText) + "start " + gamePath + ": ", 0), 0u) << dialogs[0];
}

TEST_F(Launcher, InstallModeShowsItsFailureThroughTheSameDialogAndStartsNoGame) {
    installGame();
    const std::string jobPath = folder / "updates\\job.json";
    // The job file does not exist, so opening it fails and run returns 1.
    EXPECT_EQ(run({"L", "--install", jobPath}), 1);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].rfind(std::string(kInstallFailedText) + "open " + jobPath + ": ", 0), 0u) << dialogs[0];
    // A failed install never falls back to launcher mode.
    Sleep(300);
    EXPECT_FALSE(exists(recordPath));
}

TEST_F(Launcher, RollbackPutsTheGamesBackupCopyBackAndStartsIt) {
    // The current game is junk and its backup is the working echo program, so a game can start
    // only if the backup was put in place.
    test::writeFile(gamePath, "broken new game");
    test::copyFile(test::builtProgram("ArgsEcho.exe"), backupPath(gamePath));
    test::writeFile(backupPath(launcherPath), "launcher backup");
    EXPECT_EQ(run({"L", "--rollback"}), 0);
    EXPECT_TRUE(dialogs.empty()) << dialogs.front();
    EXPECT_TRUE(gameStarted());
    // A successful rollback leaves no game backup behind.
    EXPECT_FALSE(exists(backupPath(gamePath)));
    // Only the game is rolled back.
    EXPECT_EQ(contentOf(backupPath(launcherPath)), "launcher backup");

    // The backup copy is used up: a second rollback fails and starts nothing.
    EXPECT_EQ(run({"L", "--rollback"}), 0);
    ASSERT_EQ(dialogs.size(), 1u);
    // With the backup gone, the failure reads as a stat of the backup path, yet run still returns
    // 0.
    EXPECT_EQ(dialogs[0].rfind(std::string(kRollbackFailedText) + "stat " + backupPath(gamePath) + ": ", 0), 0u)
        << dialogs[0];
    Sleep(300);
    EXPECT_FALSE(exists(recordPath));
}

}  // namespace
}  // namespace tov
