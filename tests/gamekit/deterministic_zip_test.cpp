/*
 * Checks that DeterministicZipWriter::addEntry treats its size limit as inclusive: both sources
 * and the archive are opened as KitFile objects in one temp folder, a 10-byte file is packed under
 * a limit of 10, and an 11-byte file is refused.
 */
#include "release_packer/deterministic_zip.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace tov::packer {
namespace {

using gamekit::KitFile;

// The size limit is inclusive, as in the launcher: exactly the limit is packed, one byte more is not.
TEST(DeterministicZip, SizeLimitIsInclusive) {
    gamekit::testing::TempDir dir;
    gamekit::testing::writeFile(dir / "at-limit", std::string(10, 'x'));
    gamekit::testing::writeFile(dir / "over-limit", std::string(11, 'x'));
    Result<KitFile> output = KitFile::open(dir / "out.zip", KitFile::Mode::CreateTruncate);
    ASSERT_TRUE(output);
    DeterministicZipWriter zip(*output);

    Result<KitFile> atLimit = KitFile::open(dir / "at-limit", KitFile::Mode::Read);
    ASSERT_TRUE(atLimit);
    // The third argument is the size limit; the returned summary reports the packed size, 10 here,
    // equal to the limit.
    Result<ZipEntrySummary> packed = zip.addEntry("a", *atLimit, 10);
    ASSERT_TRUE(packed) << packed.error().text();
    EXPECT_EQ(packed->size, 10u);

    Result<KitFile> overLimit = KitFile::open(dir / "over-limit", KitFile::Mode::Read);
    ASSERT_TRUE(overLimit);
    Result<ZipEntrySummary> refused = zip.addEntry("b", *overLimit, 10);
    ASSERT_FALSE(refused);
    // The refusal names the source's full path and the limit it exceeded.
    EXPECT_EQ(refused.error().text(), dir / "over-limit" + " is larger than 10 bytes");
}

}  // namespace
}  // namespace tov::packer
