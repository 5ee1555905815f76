// How unpack holds the release archive: opened once, for its digest and its extraction, sharing
// reading only. It cannot be opened while a writer holds it, and nobody can write it while unpack
// holds it (tests/win/readable_file_test.cpp), so the bytes extracted are the bytes whose digest
// was checked.

#include <gtest/gtest.h>

#include "app/release_unpack.h"
#include "release_fixtures.h"
#include "test_support.h"
#include "win/system_error.h"
#include "win/unique_handle.h"
#include "win/utf16.h"

namespace tov {
namespace {

TEST(UnpackArchiveHold, ArchiveThatSomeoneHoldsOpenForWritingIsRefusedBeforeItsDigest) {
    const test::ReleaseFixture release = test::releaseFixture("deflated.zip");
    job record;
    record.Archive = release.path;
    record.SHA256 = release.sha256;
    record.ExecutableSHA256 = release.gameSha256;
    test::TempFolder staging{"tov-staging-"};

    // A download still being written, as the game's downloader would hold it.
    UniqueFileHandle writer(CreateFileW(toUtf16(release.path).c_str(), GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(writer.valid()) << GetLastError();
    Result<ExtractedPaths> extracted = unpack(staging.path(), record);
    ASSERT_FALSE(extracted);
    EXPECT_EQ(extracted.error().text(), "open " + release.path + ": " + systemMessage(ERROR_SHARING_VIOLATION));
    EXPECT_TRUE(test::entriesOf(staging.path()).empty());

    // Once the writer is done, the same archive unpacks.
    writer.reset();
    extracted = unpack(staging.path(), record);
    EXPECT_TRUE(extracted) << extracted.error().text();
}

}  // namespace
}  // namespace tov
