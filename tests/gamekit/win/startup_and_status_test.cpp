// The receipt written by a game started as the launcher starts it, and the status file read while
// the launcher replaces it.

#include <gtest/gtest.h>

#include "gamekit/update_status.h"
#include "win_test_support.h"

namespace tov::gamekit {
namespace {

using testing::readFile;

TEST(ConfirmStartup, GameStartedWithTheReceiptArgumentsWritesExactlyItsVersion) {
    testing::TempFolder root("kit receipt");
    const std::string folder = root / "Товелларк игра";
    testing::makeFolder(folder);
    testing::makeFolder(root / "загрузки");
    const std::string game = folder + "\\Tovellark.exe";
    testing::placeKitGame(game, "2.0 бета");

    const std::string receipt = root / "загрузки\\ack-update.txt";
    ASSERT_EQ(testing::runProgram(game, {"--", "--update-ack", receipt}).exitCode, 0u);
    EXPECT_EQ(readFile(folder + "\\kitgame-result.txt"), "ok\nconfirmed");
    EXPECT_EQ(readFile(receipt), "2.0 бета");

    // An ordinary start, also one with the switch in another place, writes nothing.
    ASSERT_EQ(DeleteFileW(testing::fsPath(receipt).c_str()), TRUE);
    ASSERT_EQ(testing::runProgram(game, {"--update-ack", receipt}).exitCode, 0u);
    EXPECT_EQ(readFile(folder + "\\kitgame-result.txt"), "ok\nplain start");
    EXPECT_FALSE(testing::exists(receipt));
}

const std::string kReport = "{\"message\":\"Заменяем файлы игры…\",\"phase\":\"installing\",\"version\":\"2.0\"}";

// The launcher renames each new report over the old one, which fails while any handle to the old
// one is open: a read must not keep the file open after it returns.
TEST(ReadStatus, LeavesTheFileFreeForTheLaunchersNextReport) {
    testing::TempFolder root("kit status");
    const std::string status = root / "status-update.json";
    testing::writeFile(status, kReport);
    Result<UpdateStatus> first = readUpdateStatus(status);
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_EQ(first->phase, UpdatePhase::Installing);

    testing::writeFile(status + ".part", "{\"message\":\"m\",\"phase\":\"starting\",\"version\":\"2.0\"}");
    const BOOL replaced = MoveFileExW(testing::fsPath(status + ".part").c_str(), testing::fsPath(status).c_str(),
                                      MOVEFILE_REPLACE_EXISTING);
    ASSERT_TRUE(replaced) << GetLastError();
    Result<UpdateStatus> second = readUpdateStatus(status);
    ASSERT_TRUE(second) << second.error().text();
    EXPECT_EQ(second->phase, UpdatePhase::Starting);
}

TEST(ReadStatus, AFileHeldByAnotherProcessIsNoReportYet) {
    testing::TempFolder root("kit status");
    const std::string status = root / "status-update.json";
    testing::writeFile(status, kReport);
    const HANDLE locked = CreateFileW(testing::fsPath(status).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(locked, INVALID_HANDLE_VALUE);
    Result<UpdateStatus> report = readUpdateStatus(status);
    CloseHandle(locked);
    ASSERT_TRUE(report) << report.error().text();
    EXPECT_EQ(report->phase, UpdatePhase::NoReportYet);

    report = readUpdateStatus(status);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->phase, UpdatePhase::Installing);
    EXPECT_EQ(report->message, "Заменяем файлы игры…");
}

TEST(ReadStatus, MissingFileIsNoReportAndAFolderIsAnError) {
    testing::TempFolder root("kit status");
    Result<UpdateStatus> missing = readUpdateStatus(root / "status-update.json");
    ASSERT_TRUE(missing) << missing.error().text();
    EXPECT_EQ(missing->phase, UpdatePhase::NoReportYet);
    testing::makeFolder(root / "status-update.json");
    Result<UpdateStatus> folder = readUpdateStatus(root / "status-update.json");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().text().rfind("open " + (root / "status-update.json") + ": ", 0), 0u)
        << folder.error().text();
}

}  // namespace
}  // namespace tov::gamekit
