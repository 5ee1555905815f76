// startAndConfirm with the stand-in game (tests/tools/TestGame.cpp) as the new and the previous
// game: receipts that count and receipts that do not, a game that ends first, one that cannot be
// started, and a missing backup copy.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "app/executable_swap.h"
#include "app/startup_confirmation.h"
#include "test_support.h"
#include "win/file_ops.h"
#include "win/utf16.h"

namespace tov {
namespace {

using namespace std::chrono_literals;
using test::contentOf;
using test::exists;
using test::writeFile;

// Short, so that a receipt which never counts costs little; long enough for a start under Wine.
constexpr std::chrono::nanoseconds kShortStartTimeout = 2s;
constexpr std::chrono::nanoseconds kLongStartTimeout = 30s;
// Appended to the backup copy (after the program's image, where it does no harm), so that the
// previous executable can be told from the new one.
constexpr std::string_view kPreviousMarker = "previous-game-executable";
constexpr std::string_view kStartRecord = "{\"event\":\"start\",\"kind\":\"";

// The whole file, however large (the executables are larger than test::contentOf reads).
std::string wholeFile(const std::string& path) {
    Result<std::string> content = readFileHead(path, SIZE_MAX);
    return content ? *content : "<missing>";
}

std::string jsonText(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

class StartupConfirmation : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CreateDirectoryW(toUtf16(updates).c_str(), nullptr));
        record.Target = gamePath;
        record.Ack = ack;
        record.Version = "1.4.2-beta";
        layOutGameFolder();
    }

    // The new game in place, the previous one as its backup copy, and no log yet.
    void layOutGameFolder() {
        const std::string program = test::builtProgram("TestGame.exe");
        test::copyFile(program, gamePath);
        writeFile(backup, wholeFile(program) + std::string(kPreviousMarker));
        (void)removePath(log);
    }

    // What the stand-in game does on its receipt start ("ack.") and on a plain start ("plain.").
    void control(const std::string& lines) {
        writeFile(folder / "testgame.control", "version=1.4.2-beta\nplain.run_ms=0\n" + lines);
    }

    std::vector<std::string> logLines(std::string_view prefix) const {
        std::vector<std::string> lines;
        const std::string text = contentOf(log);
        std::size_t begin = 0;
        for (std::size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1) {
            std::string line = text.substr(begin, end - begin);
            if (line.rfind(prefix, 0) == 0) lines.push_back(std::move(line));
        }
        return lines;
    }
    std::vector<std::string> starts(const std::string& kind) const {
        return logLines(std::string(kStartRecord) + kind + "\"");
    }
    std::size_t exits(const std::string& kind) const {
        std::size_t n = 0;
        for (const std::string& line : logLines("{\"event\":\"exit\""))
            n += line.find("\"kind\":\"" + kind + "\"") != std::string::npos;
        return n;
    }

    // Waits until `count` games of this kind have ended, so none outlives the test.
    void awaitExits(const std::string& kind, std::size_t count) const {
        for (int i = 0; i < 300 && exits(kind) < count; ++i) Sleep(50);
        ASSERT_EQ(exits(kind), count) << kind << " games that ended";
    }

    // The start record ends with the arguments the game received.
    static std::string argumentsOf(const std::vector<std::string>& args) {
        std::string out = "\"args\":[";
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (i > 0) out += ',';
            out += jsonText(args[i]);
        }
        out += "]}";
        return out;
    }
    void expectStartedWith(const std::string& startRecord, const std::vector<std::string>& args) const {
        const std::string expected = argumentsOf(args);
        EXPECT_TRUE(startRecord.size() >= expected.size() &&
                    startRecord.compare(startRecord.size() - expected.size(), expected.size(), expected) == 0)
            << startRecord;
    }
    void expectNewGameStartedOnce() const {
        const std::vector<std::string> ackStarts = starts("ack");
        ASSERT_EQ(ackStarts.size(), 1u);
        expectStartedWith(ackStarts[0], {gamePath, "--", "--update-ack", ack});
    }

    // After a restore: the previous executable is back, no backup copy is left, and the previous
    // game was started once with no arguments.
    void expectPreviousGameBackAndStarted() const {
        const std::string game = wholeFile(gamePath);
        EXPECT_TRUE(game.size() > kPreviousMarker.size() &&
                    game.compare(game.size() - kPreviousMarker.size(), kPreviousMarker.size(), kPreviousMarker) == 0)
            << "the previous executable is not back";
        EXPECT_FALSE(exists(backup));
        awaitExits("plain", 1);
        const std::vector<std::string> plainStarts = starts("plain");
        ASSERT_EQ(plainStarts.size(), 1u);
        expectStartedWith(plainStarts[0], {gamePath});
    }

    void expectNoPlainStart() const {
        // A restart would show in the log well within this time.
        Sleep(1500);
        EXPECT_TRUE(starts("plain").empty());
    }

    test::TempFolder folder{"tov confirm "};
    const std::string gamePath = folder / "Tovellark.exe";
    const std::string backup = backupPath(gamePath);
    const std::string updates = folder / "updates";
    const std::string ack = updates + "\\ack-7.txt";
    const std::string log = folder / "testgame.log";
    job record;
};

TEST_F(StartupConfirmation, AReceiptThatDoesNotHoldExactlyTheVersionNeverConfirms) {
    const struct {
        const char* name;
        std::string control;
        std::string staleReceipt;
        std::string ackPath;
    } cases[] = {
        {"the version with a line end", "ack.receipt=version_newline\n", "", ack},
        {"the version in other letter case", "ack.receipt=text:1.4.2-BETA\n", "", ack},
        {"only a receipt from an earlier attempt", "ack.receipt=none\n", "1.4.2-beta", ack},
        {"a receipt in a folder that does not exist", "", "", updates + "\\missing\\ack-7.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        layOutGameFolder();
        // Long past the start timeout; it ends on its own only when a test fails.
        control(c.control + "ack.run_ms=20000\n");
        if (!c.staleReceipt.empty()) writeFile(ack, c.staleReceipt);
        job r = record;
        r.Ack = c.ackPath;

        const Error e = startAndConfirm(kShortStartTimeout, r);
        EXPECT_EQ(e.text(), "previous game restored: new game did not confirm startup");
        EXPECT_TRUE(e.cause() != nullptr && e.cause()->text() == kNotConfirmed);
        const std::vector<std::string> ackStarts = starts("ack");
        EXPECT_EQ(ackStarts.size(), 1u);
        if (!ackStarts.empty()) expectStartedWith(ackStarts[0], {gamePath, "--", "--update-ack", c.ackPath});
        // The running new game was killed, so its executable could be replaced by the backup copy.
        if (e) expectPreviousGameBackAndStarted();
        if (!c.staleReceipt.empty()) {
            EXPECT_FALSE(exists(ack)) << "the stale receipt was not deleted";
        }
    }
}

TEST_F(StartupConfirmation, AReceiptIsAcceptedAtTheFirstTickAndDeleted) {
    // The game writes the receipt at once and ends after 3 s: only a read at the first tick
    // (2 s after the start) sees it while the game still runs.
    control("ack.receipt=version\nack.run_ms=3000\n");
    EXPECT_FALSE(startAndConfirmPolling(kLongStartTimeout, 2s, record));
    EXPECT_FALSE(exists(ack));
    EXPECT_TRUE(exists(backup)) << "nothing may be restored after a confirmation";
    expectNewGameStartedOnce();
    awaitExits("ack", 1);
    EXPECT_TRUE(starts("plain").empty());
}

TEST_F(StartupConfirmation, AReceiptWrittenLaterIsFoundByALaterTick) {
    writeFile(ack, "0.9");  // from an earlier attempt: deleted before the start
    control("ack.receipt=version\nack.receipt_delay_ms=700\nack.run_ms=2500\n");
    EXPECT_FALSE(startAndConfirm(kLongStartTimeout, record));
    EXPECT_FALSE(exists(ack));
    EXPECT_TRUE(exists(backup));
    awaitExits("ack", 1);
    EXPECT_TRUE(starts("plain").empty());
}

TEST_F(StartupConfirmation, AGameThatEndsBeforeTheTickReadsItsReceiptHasNotConfirmed) {
    // Ticks 3 s apart: the game has written the right receipt and ended long before the first.
    control("ack.receipt=version\n");
    const Error e = startAndConfirmPolling(kLongStartTimeout, 3s, record);
    EXPECT_EQ(e.text(), "previous game restored: new game exited before confirming startup");
    ASSERT_NE(e.cause(), nullptr);
    EXPECT_EQ(e.cause()->text(), kExitedBeforeConfirming);
    expectNewGameStartedOnce();
    expectPreviousGameBackAndStarted();
    // A receipt is deleted only once it has been accepted.
    EXPECT_EQ(contentOf(ack), "1.4.2-beta");
}

TEST_F(StartupConfirmation, AGameThatEndsWithAnErrorCodeGivesItsExitStatus) {
    control("ack.receipt=none\nack.exit_code=3\n");
    const Error e = startAndConfirm(kLongStartTimeout, record);
    EXPECT_EQ(e.text(), "previous game restored: exit status 3");
    ASSERT_NE(e.cause(), nullptr);
    EXPECT_EQ(e.cause()->text(), "exit status 3");
    EXPECT_TRUE(e.hasInChain("exit status 3"));
    expectNewGameStartedOnce();
    expectPreviousGameBackAndStarted();
}

TEST_F(StartupConfirmation, AGameThatCannotBeStartedGivesTheStartError) {
    writeFile(gamePath, "not a program");
    control("");
    const Error e = startAndConfirm(kLongStartTimeout, record);
    ASSERT_NE(e.cause(), nullptr);
    const std::string& cause = e.cause()->text();
    EXPECT_EQ(cause.rfind("start " + gamePath + ": ", 0), 0u) << cause;
    EXPECT_EQ(e.text(), "previous game restored: " + cause);
    EXPECT_TRUE(starts("ack").empty());
    expectPreviousGameBackAndStarted();
}

TEST_F(StartupConfirmation, WithoutABackupCopyBothFailuresAreReportedAndNoGameIsStarted) {
    const struct {
        const char* name;
        bool startable;
        std::string control;
    } cases[] = {
        {"the game ends with exit code 3", true, "ack.receipt=none\nack.exit_code=3\n"},
        {"the game cannot be started", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        layOutGameFolder();
        ASSERT_FALSE(removePath(backup));
        if (!c.startable) writeFile(gamePath, "not a program");
        control(c.control);

        const Error e = startAndConfirm(kLongStartTimeout, record);
        const std::string cause = c.startable ? "exit status 3" : "start " + gamePath + ": ";
        const std::string restoreFailed = "); restore failed (stat " + backup + ": ";
        const std::string expectedStart = "startup failed (" + cause;
        ASSERT_EQ(e.text().rfind(expectedStart, 0), 0u) << e.text();
        EXPECT_NE(e.text().find(restoreFailed, expectedStart.size()), std::string::npos) << e.text();
        EXPECT_EQ(e.text().back(), ')');
        // Neither error is reachable from the result.
        EXPECT_EQ(e.cause(), nullptr);
        EXPECT_EQ(starts("ack").size(), c.startable ? 1u : 0u);
        expectNoPlainStart();
        EXPECT_TRUE(exists(gamePath));
    }
}

}  // namespace
}  // namespace tov
