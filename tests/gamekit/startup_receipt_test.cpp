/*
 * Tests of the update start-up receipt: updateReceiptPath picks the receipt path out of the
 * process arguments, confirmUpdateStartup writes the running version to that path only when one is
 * found, and writeStartupReceipt checks the path and version before writing. Each test works on
 * real files in its own TempDir, which is removed when the test ends.
 */
#include "gamekit/startup_receipt.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace tov::gamekit {
namespace {

TEST(StartupReceipt, RecognisesOnlyTheLaunchersExactArguments) {
    using Args = std::vector<std::string>;
    const std::string game = "C:\\G\\Tovellark.exe";
    const std::string receipt = "C:\\G\\u\\ack-update.txt";
    // Only the exact shape game, "--", "--update-ack", path yields a path; each case below changes
    // one thing: no separator, no path, other letter case, a single dash, an extra argument,
    // swapped order, or no arguments.
    EXPECT_EQ(updateReceiptPath(Args{game, "--", "--update-ack", receipt}), receipt);
    const Args others[] = {
        {game},
        {game, "--update-ack", receipt},
        {game, "--", "--update-ack"},
        {game, "--", "--Update-Ack", receipt},
        {game, "-", "--update-ack", receipt},
        {game, "--", "--update-ack", receipt, "extra"},
        {game, "--update-ack", "--", receipt},
        {},
    };
    for (const Args& args : others) EXPECT_EQ(updateReceiptPath(args), std::nullopt) << args.size();
}

TEST(StartupReceipt, WritesExactlyTheVersionBytes) {
    testing::TempDir dir;
    // Two leading separators make the folder a Windows-absolute path that Linux opens as it is.
    const std::string receipt = "/" + (dir / "ack-update.txt");
    const std::vector<std::string> args = {"game", "--", "--update-ack", receipt};
    // A stale, longer .part file is planted first: the receipt must hold exactly the version's
    // bytes, with none of the stale tail, and the .part file must be gone afterwards.
    testing::writeFile(dir / "ack-update.txt.part", "left over from a crash, longer than the version");

    // The version carries non-ASCII UTF-8, so the check below compares raw bytes as given.
    Result<bool> confirmed = confirmUpdateStartup(args, "2.0-бета");
    ASSERT_TRUE(confirmed) << confirmed.error().text();
    EXPECT_TRUE(*confirmed);
    EXPECT_EQ(testing::readFile(dir / "ack-update.txt"), "2.0-бета");
    EXPECT_FALSE(testing::exists(dir / "ack-update.txt.part"));
}

TEST(StartupReceipt, AnOrdinaryStartWritesNothing) {
    Result<bool> confirmed = confirmUpdateStartup(std::vector<std::string>{"game", "--windowed"}, "2.0");
    ASSERT_TRUE(confirmed);
    // False means the arguments asked for no receipt; it is a success, not an error.
    EXPECT_FALSE(*confirmed);
}

TEST(StartupReceipt, RefusesPathsNoLauncherHandsOut) {
    testing::TempDir dir;
    struct Case {
        std::string path;
        std::string version;
        const char* errorStart;
    };
    const Case cases[] = {
        {"ack-update.txt", "2.0", "receipt path is not absolute"},
        {"/" + (dir / "save.dat"), "2.0", "receipt file name does not begin with ack-"},
        {"/" + (dir / "Ack-update.txt"), "2.0", "receipt file name does not begin with ack-"},
        {"/" + (dir / "ack-update.txt"), "", "version is empty"},
    };
    for (const Case& c : cases) {
        const Error e = writeStartupReceipt(c.path, c.version);
        ASSERT_TRUE(e) << c.path;
        // rfind with position 0 is true only when the error text begins with the expected start.
        EXPECT_EQ(e.text().rfind(c.errorStart, 0), 0u) << e.text();
    }
    // The refused save.dat path must not have been created by the attempt.
    EXPECT_FALSE(testing::exists(dir / "save.dat"));
}

TEST(StartupReceipt, AMissingFolderIsAnErrorNamingThePath) {
    testing::TempDir dir;
    const std::string receipt = "/" + (dir / "gone/ack-update.txt");
    const Error e = writeStartupReceipt(receipt, "2.0");
    ASSERT_TRUE(e);
    // The error text must contain the full receipt path so that a failed write can be traced to
    // its folder.
    EXPECT_NE(e.text().find(receipt), std::string::npos) << e.text();
}

}  // namespace
}  // namespace tov::gamekit
