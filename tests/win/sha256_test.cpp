// The file digest through CNG, against Python's hashlib, and the errors of open and read as the
// file operations report them.

#include <gtest/gtest.h>

#include <thread>

#include "release_fixtures.h"
#include "test_support.h"
#include "win/file_ops.h"
#include "win/sha256.h"
#include "win/system_error.h"
#include "win/unique_handle.h"
#include "win/utf16.h"

namespace tov {
namespace {

using test::releaseFixture;

TEST(Digest, MatchesHashlib) {
    // No bytes, a length that is no multiple of any buffer size, and a whole release archive.
    for (const char* name : {"empty.bin", "odd-length.bin", "deflated.zip"}) {
        SCOPED_TRACE(name);
        const test::ReleaseFixture fixture = releaseFixture(name);
        Result<std::string> text = digest(fixture.path);
        ASSERT_TRUE(text) << text.error().text();
        EXPECT_EQ(*text, fixture.sha256);
        EXPECT_TRUE(test::nobodyHoldsOpen(fixture.path));
    }
    Result<std::string> empty = digest(releaseFixture("empty.bin").path);
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Digest, MissingFileGivesTheOpenError) {
    test::TempFolder folder;
    const std::string path = folder / "release.zip";
    Result<std::string> text = digest(path);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().text(), "open " + path + ": " + systemMessage(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(isNotExist(text.error()));
}

TEST(Digest, APathHoldingANulIsRefused) {
    // Windows would end the path at the NUL and digest the archive before it.
    const std::string path = releaseFixture("deflated.zip").path + std::string(1, '\0') + "\\release.zip";
    Result<std::string> text = digest(path);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().text(), "open " + path + ": " + systemMessage(ERROR_INVALID_NAME));
}

TEST(Digest, ReadErrorIsPassedOn) {
    // A pipe opens like a file; when the writer goes away halfway, the next read fails.
    const std::string path = "\\\\.\\pipe\\tov-digest-" + std::to_string(GetCurrentProcessId());
    UniqueFileHandle server(CreateNamedPipeW(toUtf16(path).c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1,
                                             4096, 4096, 0, nullptr));
    ASSERT_TRUE(server.valid()) << GetLastError();
    std::thread writer([&server] {
        ConnectNamedPipe(server.get(), nullptr);
        DWORD written = 0;
        WriteFile(server.get(), "partial", 7, &written, nullptr);
        FlushFileBuffers(server.get());
        server.reset();
    });
    Result<std::string> text = digest(path);
    writer.join();
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().text(), "read " + path + ": " + systemMessage(ERROR_BROKEN_PIPE));
    EXPECT_EQ(text.error().systemCode(), static_cast<std::uint32_t>(ERROR_BROKEN_PIPE));
}

}  // namespace
}  // namespace tov
