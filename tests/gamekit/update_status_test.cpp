/*
 * Checks how parseUpdateStatus turns the launcher's JSON status report into an UpdateStatus, and
 * how readUpdateStatus and readInstallError read their files. The parse tests give text straight
 * to the parser and compare phase, phaseName, message, version and stage. One test builds its
 * input with encodeStatus from a job record, so the launcher's writer and the game's reader are
 * checked against each other. Text that is not one whole, exactly shaped report must come back as
 * NoReportYet rather than as a failure. The file tests work in a temporary folder and keep a
 * missing or empty file apart from a path that cannot be read.
 */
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
// Has no stage key, so it is also the case of a report without a stage; the cut-off test runs over
// it too.
const std::string kErrorReport =
    "{\"message\":\"previous game restored: exit status 3\",\"phase\":\"error\",\"version\":\"2.0\"}";

// A phase outside the six known names still makes a whole report: it becomes Unrecognised while
// phaseName keeps the raw text, and the missing stage key leaves stage empty.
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
    // The version holds '<', '>', '&' and quotes, so the encoder's escaping must be undone
    // exactly.
    record.Version = "2.0 <beta> & \"final\"";
    const std::string_view phases[] = {kPhasePreparing, kPhaseReady, kPhaseInstalling, kPhaseStarting,
                                       kPhaseComplete, kPhaseError};
    // Each message pairs with the phase at the same index; the last is an error text with
    // backslashes and a trailing newline.
    const std::string_view messages[] = {kMessagePreparing, kMessageReady, kMessageInstalling, kMessageStarting,
                                         kMessageComplete,
                                         "rename C:\\G\\Tovellark.exe C:\\G\\Tovellark.exe.previous: Access is denied.\n"};
    // Every phase is encoded once with an empty stage and once with a Cyrillic path.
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
        // Every proper prefix, from 0 bytes to one short of the whole, must be NoReportYet,
        // including prefixes that end inside a Cyrillic character's bytes or just before the
        // closing brace.
        for (std::size_t length = 0; length < report.size(); ++length) {
            EXPECT_EQ(parseUpdateStatus(report.substr(0, length)).phase, UpdatePhase::NoReportYet) << length;
        }
        // The whole report must still be recognised, so the loop cannot pass by rejecting
        // everything.
        EXPECT_NE(parseUpdateStatus(report).phase, UpdatePhase::NoReportYet);
    }
}

TEST(UpdateStatus, WhatIsNotAWholeReportIsNoReportYet) {
    // Message, phase and version are all required strings, and only strict JSON is taken: a
    // byte-order mark, trailing text or comma, raw control byte or unknown escape each give
    // NoReportYet.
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

    // A missing file is a successful read with NoReportYet, not an error; an empty file reads the
    // same way.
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

TEST(UpdateStatus, ReadingAReportOfACompleteInstallRemovesNoFile) {
    // Every check and every install request reads the report: the newer release's archive it is
    // about to hand over, and a cancelled download's partial file, must still be there afterwards.
    testing::TempDir root;
    const std::string folder = root / "updates";
    std::filesystem::create_directory(folder);
    const auto at = [&](const std::string& name) { return folder + "/" + name; };
    const std::vector<std::pair<std::string, std::string>> downloads = {
        {"1.9", "t-1.9.zip"}, {"2.0", "t-2.0.zip"}, {"3.0", "t-3.0.zip"}, {"3.1", "t-3.1.zip"}};
    // recordDownloadedFile returns an Error that is false on success; 3.1 then exists only as a
    // .part file.
    for (const auto& [version, name] : downloads) ASSERT_FALSE(recordDownloadedFile(folder, version, name));
    const std::vector<std::string> onDisk = {"t-1.9.zip", "t-2.0.zip", "t-3.0.zip", "t-3.1.zip.part"};
    for (const std::string& name : onDisk) testing::writeFile(at(name), "x");
    // The download record's bytes are kept so that the end of the test can show the read left them
    // unchanged.
    const std::string record = testing::readFile(at(std::string(kDownloadRecordFileName)));

    const std::string status = at("status-update.json");
    testing::writeFile(status, "{\"message\":\"m\",\"phase\":\"complete\",\"version\":\"2.0\"}");
    Result<UpdateStatus> complete = readUpdateStatus(status);
    ASSERT_TRUE(complete) << complete.error().text();
    EXPECT_EQ(complete->phase, UpdatePhase::Complete);
    for (const std::string& name : onDisk) EXPECT_TRUE(testing::exists(at(name))) << name;
    EXPECT_EQ(testing::readFile(at(std::string(kDownloadRecordFileName))), record);
}

TEST(UpdateStatus, AFileThatCannotBeReadIsAnError) {
    testing::TempDir dir;
    const std::string path = dir / "status-update.json";
    // This is the POSIX mkdir from sys/stat.h; the failed read's error text must name the path.
    mkdir(path.c_str(), 0700);  // a folder where the report should be
    Result<UpdateStatus> status = readUpdateStatus(path);
    ASSERT_FALSE(status);
    EXPECT_NE(status.error().text().find(path), std::string::npos) << status.error().text();
}

TEST(InstallError, MissingFileIsEmptyTextAndAPresentOneIsReadWhole) {
    testing::TempDir dir;
    const std::string path = dir / "install-error.txt";
    // A missing file is empty text, not an error; a present one is returned as written.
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
