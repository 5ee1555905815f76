// writeStatus on real files: the bytes that land in the status file, its replacement through the
// ".part" file, and what is left when the write fails.

#include <windows.h>

#include <gtest/gtest.h>

#include "app/status_file.h"
#include "base/status_record.h"
#include "test_support.h"
#include "win/utf16.h"

namespace tov {
namespace {

using test::contentOf;
using test::exists;
using test::writeFile;

// "Проверяем и распаковываем обновление…" as bytes, independent of the header's literal.
#define PREPARING                                                                                       \
    "\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB2\xD0\xB5\xD1\x80\xD1\x8F\xD0\xB5\xD0\xBC \xD0\xB8 \xD1\x80\xD0\xB0" \
    "\xD1\x81\xD0\xBF\xD0\xB0\xD0\xBA\xD0\xBE\xD0\xB2\xD1\x8B\xD0\xB2\xD0\xB0\xD0\xB5\xD0\xBC \xD0\xBE" \
    "\xD0\xB1\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xBB\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xB5\xE2\x80\xA6"

// Gives the path as it appears inside a JSON string, with each backslash escaped by a second one;
// for example C:\t\x becomes C:\\t\\x.
std::string doubledBackslashes(const std::string& path) {
    std::string out;
    for (char c : path) {
        out += c;
        if (c == '\\') out += c;
    }
    return out;
}

class StatusFile : public ::testing::Test {
protected:
    // A job with a fixed version and the status path; each test starts from a fresh folder.
    job record() const {
        job r;
        r.Version = "1.4.2";
        r.Status = statusPath;
        return r;
    }

    test::TempFolder folder{"tov status "};
    const std::string statusPath = folder / "status-7.json";
    // The file writeStatus writes before replacing the status file; tests check that it is gone
    // afterwards, or put something in its place to force a failure.
    const std::string partPath = statusPath + ".part";
};

TEST_F(StatusFile, BothPreparingReportsAreWrittenAsExactBytes) {
    job r = record();
    ASSERT_FALSE(writeStatus(kPhasePreparing, kMessagePreparing, r));
    // Keys come out in alphabetical order with no spaces, and the message's UTF-8 bytes are
    // written without escaping.
    EXPECT_EQ(contentOf(statusPath), "{\"message\":\"" PREPARING "\",\"phase\":\"preparing\",\"version\":\"1.4.2\"}");
    EXPECT_FALSE(exists(partPath));

    // Setting stage adds a stage key, which falls between phase and version in the same
    // alphabetical order.
    r.stage = folder / ".tovellark-update-status-7.json-42";
    ASSERT_FALSE(writeStatus(kPhasePreparing, kMessagePreparing, r));
    EXPECT_EQ(contentOf(statusPath), "{\"message\":\"" PREPARING "\",\"phase\":\"preparing\",\"stage\":\"" +
                                         doubledBackslashes(r.stage) + "\",\"version\":\"1.4.2\"}");
    EXPECT_FALSE(exists(partPath));
}

TEST_F(StatusFile, AStalePartFileAndAnEarlierReportAreReplaced) {
    // Longer than the new report, so a write without truncation would leave its tail behind.
    writeFile(partPath, std::string(500, 'x'));
    // An earlier report with different values must be replaced completely.
    writeFile(statusPath, "{\"message\":\"old\",\"phase\":\"ready\",\"version\":\"0.9\"}");
    ASSERT_FALSE(writeStatus(kPhaseError, "exit status 3", record()));
    EXPECT_EQ(contentOf(statusPath), "{\"message\":\"exit status 3\",\"phase\":\"error\",\"version\":\"1.4.2\"}");
    EXPECT_FALSE(exists(partPath));
}

TEST_F(StatusFile, AJobWithoutStatusFileCreatesNothing) {
    job r = record();
    // With an empty Status, writeStatus succeeds and neither the status file nor the part file
    // appears; the folder is listed by hand, skipping . and .., to show it is empty.
    r.Status.clear();
    EXPECT_FALSE(writeStatus(kPhasePreparing, kMessagePreparing, r));
    WIN32_FIND_DATAW entry{};
    const HANDLE search = FindFirstFileW(toUtf16(folder / "*").c_str(), &entry);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    int entries = 0;
    do {
        if (std::wstring_view(entry.cFileName) != L"." && std::wstring_view(entry.cFileName) != L"..") ++entries;
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    EXPECT_EQ(entries, 0);
}

TEST_F(StatusFile, AFailedWriteReturnsTheSystemErrorAndKeepsThePreviousReport) {
    const std::string previous = "{\"message\":\"m\",\"phase\":\"ready\",\"version\":\"1.4.2\"}";
    writeFile(statusPath, previous);
    // A folder at the part path makes creating the part file fail; Windows reports
    // ERROR_ACCESS_DENIED, and the error names the part path.
    ASSERT_TRUE(CreateDirectoryW(toUtf16(partPath).c_str(), nullptr));

    const Error e = writeStatus(kPhaseInstalling, kMessageInstalling, record());
    ASSERT_TRUE(e);
    EXPECT_EQ(e.systemCode(), static_cast<std::uint32_t>(ERROR_ACCESS_DENIED)) << e.text();
    EXPECT_NE(e.text().find(partPath), std::string::npos) << e.text();
    // The failure comes before the replacement, so the earlier report stays as it was.
    EXPECT_EQ(contentOf(statusPath), previous);
}

TEST_F(StatusFile, AStatusPathHoldingANulWritesNoFile) {
    // A job can carry a NUL through "\u0000"; Windows would end the path there and overwrite the
    // file that the path names before it.
    const std::string victim = folder / "save.dat";
    writeFile(victim, "the player's save");
    job r = record();
    // The NUL comes right after save.dat, so a path cut at the NUL would name the save file.
    r.Status = victim + std::string(1, '\0') + "\\status-7.json";
    const Error e = writeStatus(kPhasePreparing, kMessagePreparing, r);
    ASSERT_TRUE(e);
    EXPECT_EQ(e.systemCode(), static_cast<std::uint32_t>(ERROR_INVALID_NAME)) << e.text();
    EXPECT_EQ(contentOf(victim), "the player's save");
    // Nothing else is created, not even a part file.
    EXPECT_EQ(test::entriesOf(folder.path()), std::vector<std::string>{"save.dat"});
}

}  // namespace
}  // namespace tov
