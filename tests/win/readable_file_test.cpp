// Reading a real file at offsets and in sequence, and what others may do with it meanwhile.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "win/readable_file.h"
#include "win/system_error.h"
#include "win/utf16.h"

namespace tov {
namespace {

using test::TempFolder;

// Bytes that differ from their neighbours, so that a read from the wrong offset shows.
std::string numberedBytes(std::size_t count) {
    std::string bytes;
    // Adding i / 251 shifts the pattern every 251 bytes, so bytes 256 apart still differ: byte 0
    // is 0, while byte 256 is (1792 + 1) & 0xFF = 1.
    for (std::size_t i = 0; i < count; ++i) bytes.push_back(static_cast<char>((i * 7 + i / 251) & 0xFF));
    return bytes;
}

// Sequential steps also carry an offset, the position the read is expected to continue from, so
// one content check serves both kinds of step.
struct ReadStep {
    const char* what;
    bool sequential;       // read() from the current position, else readAt(offset)
    std::uint64_t offset;  // for readAt, and where the bytes are expected from
    std::size_t length;
    std::size_t expected;  // how many bytes come back
};

TEST(ReadableFile, ReadsAtAnyOffsetAndGoesOnFromWhereTheLastReadEnded) {
    constexpr std::size_t kSize = 200000;
    TempFolder folder;
    const std::string path = folder / "release.zip";
    const std::string content = numberedBytes(kSize);
    test::writeFile(path, content);
    Result<ReadableFile> file = ReadableFile::open(path);
    ASSERT_TRUE(file) << file.error().text();

    // Each readAt leaves the position at the end of what it read, so the next read continues from
    // there: after readAt(3, 7) a read starts at 10. Reads that reach the end are cut short, reads
    // at or past the end return 0 without an error, and the final read of kSize from 4 gets kSize
    // - 4.
    const ReadStep steps[] = {
        {"at the start", false, 0, 10, 10},
        {"plain read after it", true, 10, 5, 5},
        {"at where the last ended", false, 15, 65536, 65536},
        {"forward jump", false, 150000, 1000, 1000},
        {"back to where the reads before the jump ended", false, 65551, 100, 100},
        {"plain read after it", true, 65651, 10, 10},
        {"further back", false, 3, 7, 7},
        {"plain read after the read back", true, 10, 20, 20},
        {"on from there", false, 30, 20, 20},
        {"cut at the end", false, kSize - 4, 100, 4},
        {"at the end", false, kSize, 10, 0},
        {"past the end", false, kSize + 100, 10, 0},
        {"at the start again", false, 0, 4, 4},
        {"plain read on to the end", true, 4, kSize, kSize - 4},
    };
    // The buffer is as large as the file, so the largest request, kSize bytes, fits.
    std::vector<char> buffer(kSize);
    for (const ReadStep& step : steps) {
        SCOPED_TRACE(step.what);
        Result<std::size_t> got = step.sequential ? file->read(buffer.data(), step.length)
                                                  : file->readAt(step.offset, buffer.data(), step.length);
        ASSERT_TRUE(got) << got.error().text();
        ASSERT_EQ(*got, step.expected);
        // Zero-byte results skip the comparison, because substr at kSize + 100 would throw.
        if (*got > 0) {
            EXPECT_EQ(std::string(buffer.data(), *got), content.substr(step.offset, *got));
        }
    }
}

// What another program manages to do with a file that the launcher holds open.
struct OthersAttempt {
    const char* what;
    bool (*attempt)(const std::string& path, const std::string& other);
    // The expected outcome under each sharing mode.
    bool allowedWithEveryone;
    bool allowedReadersOnly;
};

// The other opener shares everything itself, so a refusal can only come from the sharing the
// launcher's handle allows.
bool openFor(const std::string& path, DWORD access) {
    UniqueFileHandle file(CreateFileW(toUtf16(path).c_str(), access,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
    return file.valid();
}

// With WithEveryone every attempt is expected to succeed; with ReadersOnly only reading is,
// because writing, renaming and deleting need sharing that mode withholds.
const OthersAttempt kAttempts[] = {
    {"read it", [](const std::string& path, const std::string&) { return openFor(path, GENERIC_READ); }, true, true},
    {"open it for writing", [](const std::string& path, const std::string&) { return openFor(path, GENERIC_WRITE); },
     true, false},
    {"rename it",
     [](const std::string& path, const std::string& other) {
         return MoveFileExW(toUtf16(path).c_str(), toUtf16(other).c_str(), 0) != 0;
     },
     true, false},
    {"delete it",
     [](const std::string& path, const std::string&) { return DeleteFileW(toUtf16(path).c_str()) != 0; }, true,
     false},
};

TEST(ReadableFile, ReadersOnlyKeepsWritersOutWhileItIsOpen) {
    for (const ReadableFile::Sharing sharing :
         {ReadableFile::Sharing::WithEveryone, ReadableFile::Sharing::ReadersOnly}) {
        const bool readersOnly = sharing == ReadableFile::Sharing::ReadersOnly;
        for (const OthersAttempt& attempt : kAttempts) {
            SCOPED_TRACE(std::string(readersOnly ? "readers only: " : "with everyone: ") + attempt.what);
            // Each attempt gets a fresh folder and file, because under WithEveryone the rename and
            // delete attempts remove the file.
            TempFolder folder;
            const std::string path = folder / "release.zip";
            const std::string other = folder / "renamed.zip";
            test::writeFile(path, "the archive");
            Result<ReadableFile> file = ReadableFile::open(path, sharing);
            ASSERT_TRUE(file) << file.error().text();

            const bool allowed = readersOnly ? attempt.allowedReadersOnly : attempt.allowedWithEveryone;
            EXPECT_EQ(attempt.attempt(path, other), allowed);
            if (!allowed) {
                // The refusal must be a sharing violation and nothing else, and the launcher's
                // handle must still read the original content.
                EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
                char bytes[32];
                Result<std::size_t> got = file->readAt(0, bytes, sizeof bytes);
                ASSERT_TRUE(got);
                EXPECT_EQ(std::string(bytes, *got), "the archive");
            }
        }
    }
}

TEST(ReadableFile, ReadersOnlyCannotOpenWhatSomeoneHoldsOpenForWriting) {
    TempFolder folder;
    const std::string path = folder / "release.zip";
    test::writeFile(path, "half a download");
    // The writer shares reading and writing but not deletion.
    UniqueFileHandle writer(CreateFileW(toUtf16(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(writer.valid()) << GetLastError();

    EXPECT_TRUE(ReadableFile::open(path, ReadableFile::Sharing::WithEveryone));
    // WithEveryone opens alongside the writer, but ReadersOnly withholds write sharing and so
    // clashes with the writer's write access.
    Result<ReadableFile> file = ReadableFile::open(path, ReadableFile::Sharing::ReadersOnly);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().text(), "open " + path + ": " + systemMessage(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(file.error().systemCode(), static_cast<std::uint32_t>(ERROR_SHARING_VIOLATION));
}

}  // namespace
}  // namespace tov
