// Unpack copies each entry through one buffer of 1 MiB: an executable larger than a few buffers,
// and no whole number of them, comes out whole.

#include <gtest/gtest.h>

#include "app/release_unpack.h"
#include "release_fixtures.h"
#include "test_support.h"
#include "win/sha256.h"

namespace tov {
namespace {

TEST(UnpackCopy, ExecutableOfSeveralBuffersComesOutWhole) {
    const test::ReleaseFixture release = test::releaseFixture("large-game.zip");
    job record;
    record.Archive = release.path;
    record.SHA256 = release.sha256;
    record.ExecutableSHA256 = release.gameSha256;
    test::TempFolder staging{"tov-staging-"};

    // Unpack itself checks the game as it lies on disk; the launcher is checked here.
    Result<ExtractedPaths> extracted = unpack(staging.path(), record);
    ASSERT_TRUE(extracted) << extracted.error().text();
    Result<std::string> launcher = digest(extracted->at(std::string(kLauncherExecutableName)));
    ASSERT_TRUE(launcher) << launcher.error().text();
    EXPECT_EQ(*launcher, release.launcherSha256);
}

}  // namespace
}  // namespace tov
