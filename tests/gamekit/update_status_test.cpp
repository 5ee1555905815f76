#include "gamekit/install_error.h"
#include "gamekit/update_status.h"

#include "base/status_record.h"
#include "gamekit/update/download_record.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <utility>
#include <vector>

#include "test_support.h"

namespace tov::gamekit {
namespace {

// Reports as the launcher writes them: compact, keys in byte order, '<' '>' '&' escaped.
const std::string kReadyReport =
    "{\"message\":\"Обновление проверено. Перезапускаем игру…\",\"phase\":\"ready\","
    "\"stage\":\"C:\\\\Игры\\\\Tovellark\\\\.tovellark-update-status-update.json-1234\",\"version\":\"2.0\\u0026b\"}";
const std::string kErrorReport =
    "{\"message\":\"previous game restored: exit status 3\",\"phase\":\"error\",\"version\":\"2.0\"}";

TEST(UpdateStatus, ReadsEachPhaseAsTheLauncherWritesIt) {
    struct Case {
        const char* phase;
        UpdatePhase expected;
    };
    const Case cases[] = {
        {"preparing", UpdatePhase::Preparing}, {"ready", UpdatePhase::Ready},
        {"installing", UpdatePhase::Installing}, {"starting", UpdatePhase::Starting},
        {"complete", UpdatePhase::Complete}, {"error", UpdatePhase::Error},
        {"paused", UpdatePhase::Unrecognised},
    };
    for (const Case& c : cases) {
        const UpdateStatus status = parseUpdateStatus(std::string("{\"message\":\"m\",\"phase\":\"") + c.phase +
                                                      "\",\"version\":\"1.4.2\"}");
        EXPECT_EQ(status.phase, c.expected) << c.phase;
        EXPECT_EQ(status.phaseName, c.phase);
        EXPECT_EQ(status.version, "1.4.2");
        EXPECT_EQ(status.stage, "");
    }
}

// Every report the launcher's own encoder makes reads back whole, whatever the texts hold.
TEST(UpdateStatus, ReadsBackWhatTheLaunchersEncoderWrites) {
    job record;
    record.Version = "2.0 <beta> & \"final\"";
    const std::string_view phases[] = {kPhasePreparing, kPhaseReady, kPhaseInstalling, kPhaseStarting,
                                       kPhaseComplete, kPhaseError};
    const std::string_view messages[] = {kMessagePreparing, kMessageReady, kMessageInstalling, kMessageStarting,
                                         kMessageComplete,
                                         "rename C:\\G\\Tovellark.exe C:\\G\\Tovellark.exe.previous: Access is denied.\n"};
    for (const std::string stage : {"", "C:\\Игры\\.tovellark-update-status-update.json-42"}) {
        record.stage = stage;
        for (std::size_t i = 0; i < std::size(phases); ++i) {
            const UpdateStatus status = parseUpdateStatus(encodeStatus(phases[i], messages[i], record));
            EXPECT_EQ(status.phaseName, phases[i]);
            EXPECT_NE(status.phase, UpdatePhase::Unrecognised);
            EXPECT_NE(status.phase, UpdatePhase::NoReportYet);
            EXPECT_EQ(status.message, messages[i]);
            EXPECT_EQ(status.version, record.Version);
            EXPECT_EQ(status.stage, stage);
        }
    }
}

TEST(UpdateStatus, DecodesEscapesAndKeepsRussianText) {
    const UpdateStatus ready = parseUpdateStatus(kReadyReport);
    EXPECT_EQ(ready.phase, UpdatePhase::Ready);
    EXPECT_EQ(ready.message, "Обновление проверено. Перезапускаем игру…");
    EXPECT_EQ(ready.stage, "C:\\Игры\\Tovellark\\.tovellark-update-status-update.json-1234");
    EXPECT_EQ(ready.version, "2.0&b");

    const UpdateStatus escaped = parseUpdateStatus(
        "{\"message\":\"a\\n\\\"b\\\"\\t\\u003c\\u2028\\ud83d\\ude00\\ud800x\",\"phase\":\"error\",\"version\":\"v\"}");
    EXPECT_EQ(escaped.message, "a\n\"b\"\t<\u2028\U0001F600\uFFFDx");
}

// The launcher renames whole reports into place, but a reader must never mistake a part for one.
TEST(UpdateStatus, EveryCutOffReportIsNoReportYet) {
    for (const std::string& report : {kReadyReport, kErrorReport}) {
        for (std::size_t length = 0; length < report.size(); ++length) {
            EXPECT_EQ(parseUpdateStatus(report.substr(0, length)).phase, UpdatePhase::NoReportYet) << length;
        }
        EXPECT_NE(parseUpdateStatus(report).phase, UpdatePhase::NoReportYet);
    }
}

TEST(UpdateStatus, WhatIsNotAWholeReportIsNoReportYet) {
    const char* texts[] = {
        "",
        "   ",
        "null",
        "[]",
        "{}",
        "{\"phase\":\"ready\",\"version\":\"2\"}",                                // no message
        "{\"message\":\"m\",\"phase\":\"ready\"}",                                // no version
        "{\"message\":\"m\",\"phase\":3,\"version\":\"2\"}",                      // phase not a string
        "{\"message\":\"m\",\"phase\":\"ready\",\"version\":\"2\"}x",             // text after it
        "{\"message\":\"m\",\"phase\":\"ready\",\"version\":\"2\",}",             // trailing comma
        "{\"message\":\"m\x01\",\"phase\":\"ready\",\"version\":\"2\"}",          // raw control character
        "{\"message\":\"\\q\",\"phase\":\"ready\",\"version\":\"2\"}",            // unknown escape
        "\xEF\xBB\xBF{\"message\":\"m\",\"phase\":\"ready\",\"version\":\"2\"}",  // byte-order mark
    };
    for (const char* text : texts) EXPECT_EQ(parseUpdateStatus(text).phase, UpdatePhase::NoReportYet) << text;
}

TEST(UpdateStatus, ReadsTheFileAndTakesAMissingOrEmptyOneAsNoReport) {
    testing::TempDir dir;
    const std::string path = dir / "status-update.json";

    Result<UpdateStatus> missing = readUpdateStatus(path);
    ASSERT_TRUE(missing) << missing.error().text();
    EXPECT_EQ(missing->phase, UpdatePhase::NoReportYet);

    testing::writeFile(path, "");
    Result<UpdateStatus> empty = readUpdateStatus(path);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->phase, UpdatePhase::NoReportYet);

    testing::writeFile(path, kErrorReport);
    Result<UpdateStatus> failed = readUpdateStatus(path);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->phase, UpdatePhase::Error);
    EXPECT_EQ(failed->message, "previous game restored: exit status 3");
}

TEST(UpdateStatus, AReportOfACompleteInstallFreesTheFolderOfWhatOtherReleasesDownloadsLeftAndOfNothingElse) {
    testing::TempDir root;
    const std::string folder = root / "updates";
    std::filesystem::create_directory(folder);
    const auto at = [&](const std::string& name) { return folder + "/" + name; };
    // What the downloads of three releases left: 1.9's archive, 2.0's partial archive with its
    // validator and its delta's half-rebuilt archive, 2.1's archive that was just installed.
    const std::vector<std::string> older = {"t-1.9.zip", "t-2.0.zip.part", "t-2.0.zip.part.validator",
                                            "t-2.0.delta.zip.part"};
    const std::vector<std::string> kept = {"t-2.1.zip", "t-2.1.delta.zip", "savegame.zip", "channel-state.json"};
    for (const std::string& name : older) testing::writeFile(at(name), "x");
    for (const std::string& name : kept) testing::writeFile(at(name), "x");
    testing::writeFile(root / "outside.zip", "x");
    for (const auto& [version, name] : std::vector<std::pair<std::string, std::string>>{
             {"1.9", "t-1.9.zip"}, {"2.0", "t-2.0.zip"}, {"2.0", "t-2.0.delta"}, {"2.0", "t-2.0.delta.zip"},
             {"2.1", "t-2.1.zip"}, {"2.1", "t-2.1.delta.zip"}}) {
        ASSERT_FALSE(recordDownloadedFile(folder, version, name));
    }
    ASSERT_FALSE(recordDownloadedFile(folder, "2.1", "t-2.1.zip"));  // once is enough
    // A record edited by hand cannot name a file outside the downloads.
    const std::string record = at(std::string(kDownloadRecordFileName));
    testing::writeFile(record, testing::readFile(record) + "1.0 ../outside.zip\n1.0 channel-state.json\n1.0\n");

    // Any report before the end removes nothing.
    const std::string status = at("status-update.json");
    testing::writeFile(status, "{\"message\":\"m\",\"phase\":\"installing\",\"version\":\"2.1\"}");
    ASSERT_TRUE(readUpdateStatus(status));
    for (const std::string& name : older) EXPECT_TRUE(testing::exists(at(name))) << name;

    testing::writeFile(status, "{\"message\":\"m\",\"phase\":\"complete\",\"version\":\"2.1\"}");
    Result<UpdateStatus> complete = readUpdateStatus(status);
    ASSERT_TRUE(complete) << complete.error().text();
    EXPECT_EQ(complete->phase, UpdatePhase::Complete);
    for (const std::string& name : older) EXPECT_FALSE(testing::exists(at(name))) << name;
    for (const std::string& name : kept) EXPECT_TRUE(testing::exists(at(name))) << name;
    EXPECT_TRUE(testing::exists(root / "outside.zip"));
    EXPECT_EQ(testing::readFile(record), "2.1 t-2.1.zip\n2.1 t-2.1.delta.zip\n");
}

TEST(UpdateStatus, AFileThatCannotBeReadIsAnError) {
    testing::TempDir dir;
    const std::string path = dir / "status-update.json";
    mkdir(path.c_str(), 0700);  // a folder where the report should be
    Result<UpdateStatus> status = readUpdateStatus(path);
    ASSERT_FALSE(status);
    EXPECT_NE(status.error().text().find(path), std::string::npos) << status.error().text();
}

TEST(InstallError, MissingFileIsEmptyTextAndAPresentOneIsReadWhole) {
    testing::TempDir dir;
    const std::string path = dir / "install-error.txt";
    Result<std::string> none = readInstallError(path);
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, "");
    testing::writeFile(path, "download checksum mismatch");
    Result<std::string> text = readInstallError(path);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "download checksum mismatch");
}

}  // namespace
}  // namespace tov::gamekit
