// waitForGame against real processes: gone, another program, the game from elsewhere, the game
// under another spelling of its path, and a game that ends or stays within the time limit.

#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <deque>

#include "test_support.h"
#include "win/game_wait.h"
#include "win/process.h"
#include "win/unique_handle.h"
#include "win/utf16.h"

namespace tov {
namespace {

using namespace std::chrono_literals;

// Long enough that a check which waited by mistake would show in the result, not in a timeout.
constexpr std::chrono::nanoseconds kLongTimeout = 60s;

// True once no process has this id (OpenProcess fails with 87), within a few seconds.
bool idIsFree(std::uint32_t pid) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const UniqueKernelHandle process(OpenProcess(SYNCHRONIZE, FALSE, pid));
        if (!process && GetLastError() == ERROR_INVALID_PARAMETER) return true;
        Sleep(50);
    }
    return false;
}

class GameWait : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CreateDirectoryW(toUtf16(gameFolder).c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW(toUtf16(otherFolder).c_str(), nullptr));
    }

    void TearDown() override {
        for (ProcessCommand& game : running) {
            game.kill();
            (void)game.wait();
        }
    }

    // The helper program copied to `path` and started there; it ends after `sleepMs`.
    ProcessCommand& runAt(const std::string& path, const char* sleepMs = "60000") {
        test::copyFile(test::builtProgram("ArgsEcho.exe"), path);
        test::ScopedEnvironment sleep("TOV_ARGSECHO_SLEEP", sleepMs);
        Result<ProcessCommand> game = startProcess(path);
        EXPECT_TRUE(game) << game.error().text();
        running.push_back(game ? std::move(*game) : ProcessCommand());
        return running.back();
    }

    // Ends the process and drops this test's own handle to it. The system frees the id only when
    // no handle is left, so this shows that waitForGame closed the one it opened.
    void expectNoHandleLeftAfterEnd(ProcessCommand& game) {
        const std::uint32_t pid = game.processId();
        game.kill();
        (void)game.wait();
        { const ProcessCommand dropped = std::move(game); }
        EXPECT_TRUE(idIsFree(pid)) << "a handle to the process was left open";
    }

    test::TempFolder folder{"tov wait "};
    const std::string gameFolder = folder / "Game";
    const std::string otherFolder = folder / "Other";
    const std::string gamePath = gameFolder + "\\Tovellark.exe";
    std::deque<ProcessCommand> running;  // references to its elements stay valid
};

TEST_F(GameWait, AnIdThatNamesNoProcessMeansTheGameHasEnded) {
    std::uint32_t pid = 0;
    {
        test::copyFile(test::builtProgram("ArgsEcho.exe"), gamePath);
        Result<ProcessCommand> game = startProcess(gamePath);
        ASSERT_TRUE(game) << game.error().text();
        pid = game->processId();
        EXPECT_FALSE(game->wait());
    }  // Our last handle is closed here; the system frees the id soon after.
    ASSERT_TRUE(idIsFree(pid));
    EXPECT_FALSE(waitForGame(pid, gamePath, kLongTimeout));
}

TEST_F(GameWait, AProcessThatIsNotTheGameAtTheTargetIsRefusedWithoutWaiting) {
    const std::string otherProgram = gameFolder + "\\ArgsEcho.exe";
    const std::string gameElsewhere = otherFolder + "\\Tovellark.exe";
    const struct {
        const char* name;
        std::string runs;
    } cases[] = {
        {"another program in the game folder", otherProgram},
        {"the game started from another folder", gameElsewhere},
    };
    for (const auto& c : cases) {
        ProcessCommand& other = runAt(c.runs);
        EXPECT_EQ(waitForGame(other.processId(), gamePath, kLongTimeout).text(), kNotThisGame) << c.name;
        expectNoHandleLeftAfterEnd(other);
    }
}

TEST_F(GameWait, TheTargetMatchesUnderOtherLetterCaseSlashesAndDotElements) {
    const ProcessCommand& game = runAt(gamePath);
    std::string forward = gamePath;
    for (char& c : forward) c = c == '\\' ? '/' : c;
    std::string upper = gamePath;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string targets[] = {
        gamePath,
        upper,
        forward,
        gameFolder + "\\.\\Tovellark.exe",
        gameFolder + "\\\\Tovellark.exe",
        gameFolder + "\\..\\Game\\TOVELLARK.EXE",
        folder.path() + "/Other/../Game/./tovellark.exe",
    };
    // The game keeps running, so a target that counts as the game ends in the time limit, which
    // below 1 ms only tests the state.
    for (const std::string& target : targets) {
        EXPECT_EQ(waitForGame(game.processId(), target, 999999ns).text(), kGameStillRunning) << target;
    }
    const std::string others[] = {gameFolder + "\\Tovellark.ex", otherFolder + "\\Tovellark.exe",
                                  gameFolder + "\\..\\Tovellark.exe"};
    for (const std::string& target : others) {
        EXPECT_EQ(waitForGame(game.processId(), target, 999999ns).text(), kNotThisGame) << target;
    }
}

TEST_F(GameWait, AGameThatEndsDuringTheWaitSucceeds) {
    ProcessCommand& game = runAt(gamePath, "1500");
    EXPECT_FALSE(waitForGame(game.processId(), gamePath, kLongTimeout));
    EXPECT_EQ(WaitForSingleObject(game.processHandle(), 0), static_cast<DWORD>(WAIT_OBJECT_0));
    expectNoHandleLeftAfterEnd(game);
}

TEST_F(GameWait, AGameStillRunningAfterTheTimeLimitIsReported) {
    ProcessCommand& game = runAt(gamePath);
    EXPECT_EQ(waitForGame(game.processId(), gamePath, 300ms).text(), kGameStillRunning);
    EXPECT_EQ(WaitForSingleObject(game.processHandle(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    expectNoHandleLeftAfterEnd(game);
}

}  // namespace
}  // namespace tov
