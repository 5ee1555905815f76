// The kit's apply of a release delta on Windows: real executables (the demo's game 2.0.0 to 3.0.0,
// the launcher unchanged) in a game folder with a Cyrillic name, deltas made by the zstd program
// and Python, and rewritten ones by the native packer (tests/gamekit/win/fixtures/make_delta_fixtures.py),
// the rebuilt archive taken by the launcher's own unpack.

#include <gtest/gtest.h>

#include "app/release_unpack.h"
#include "gamekit/delta/copy_on_write_view.h"
#include "gamekit/delta/delta_container.h"
#include "gamekit/delta/reference_rewrite.h"
#include "gamekit/delta/region_map.h"
#include "gamekit/delta/release_delta_apply.h"
#include "release_packer/rewritten_patch.h"
#include "gamekit/trust/sha256.h"
#include "win_test_support.h"

namespace tov::gamekit {
namespace {

class ReleaseDeltaApply : public ::testing::Test {
protected:
    void SetUp() override {
        fixtures_ = testing::ownFolder() + "\\delta-fixtures";
        ASSERT_TRUE(testing::exists(fixtures_ + "\\good.delta")) << "the delta_fixtures test makes them";
        testing::makeFolder(game_);
        testing::makeFolder(updates_);
        for (const char* name : {"Tovellark.exe", "TovellarkLauncher.exe"}) {
            testing::copyFile(fixtures_ + "\\old\\" + name, game_ + "\\" + name);
        }
        newGame_ = testing::readFile(fixtures_ + "\\new\\Tovellark.exe");
        newLauncher_ = testing::readFile(fixtures_ + "\\new\\TovellarkLauncher.exe");
        release_ = {.game = {newGame_.size(), sha256Text(newGame_)}, .launcher = {newLauncher_.size(), sha256Text(newLauncher_)}};
    }

    Result<RebuiltArchive> apply(const std::string& delta) {
        return applyReleaseDelta(fixtures_ + "\\" + delta, game_, release_, archive());
    }
    std::string archive() const { return updates_ + "\\tovellark-3.0.0.zip"; }

    testing::TempFolder root_{"kit delta"};
    std::string game_ = root_ / "игра";
    std::string updates_ = root_ / "обновления";
    std::string fixtures_;
    std::string newGame_, newLauncher_;
    ReleaseExecutables release_;
};

TEST_F(ReleaseDeltaApply, RebuildsAnArchiveThatTheLaunchersUnpackTakes) {
    Result<RebuiltArchive> rebuilt = apply("good.delta");
    ASSERT_TRUE(rebuilt) << rebuilt.error().text();
    EXPECT_EQ(rebuilt->path, archive());
    const std::string bytes = testing::readFile(archive());
    EXPECT_EQ(rebuilt->size, bytes.size());
    EXPECT_EQ(rebuilt->sha256, sha256Text(bytes));
    EXPECT_FALSE(testing::exists(archive() + ".part"));

    // The job the game would write: the rebuilt archive's own SHA-256, the release's game SHA-256.
    const std::string staging = root_ / "staging";
    testing::makeFolder(staging);
    job record;
    record.Archive = archive();
    record.SHA256 = rebuilt->sha256;
    record.ExecutableSHA256 = release_.game.sha256;
    Result<ExtractedPaths> extracted = unpack(staging, record);
    ASSERT_TRUE(extracted) << extracted.error().text();
    EXPECT_TRUE(testing::readFile(extracted->at("Tovellark.exe")) == newGame_);
    EXPECT_TRUE(testing::readFile(extracted->at("TovellarkLauncher.exe")) == newLauncher_);
}

TEST_F(ReleaseDeltaApply, RefusesEachFaultWithItsOwnTextAndLeavesNothing) {
    const auto expectRefused = [&](const std::string& delta, std::string_view text) {
        Result<RebuiltArchive> rebuilt = apply(delta);
        ASSERT_FALSE(rebuilt) << delta;
        EXPECT_EQ(rebuilt.error().text().substr(0, text.size()), text) << rebuilt.error().text();
        EXPECT_FALSE(testing::exists(archive())) << delta;
        EXPECT_FALSE(testing::exists(archive() + ".part")) << delta;
    };
    expectRefused("damaged.delta", kDeltaPatchFailed);
    expectRefused("lying.delta", kRebuiltExecutableMismatch);
    // An earlier archive of the same name does not survive a failed apply either.
    testing::writeFile(archive(), "an earlier attempt");
    expectRefused("damaged.delta", kDeltaPatchFailed);

    // The game's executable changed locally since the previous release.
    testing::writeFile(game_ + "\\Tovellark.exe", testing::readFile(fixtures_ + "\\old\\Tovellark.exe") + "mod");
    expectRefused("good.delta", kDeltaDoesNotMatchGameFolder);

    testing::copyFile(fixtures_ + "\\old\\Tovellark.exe", game_ + "\\Tovellark.exe");
    EXPECT_TRUE(apply("good.delta"));
}

void expectUnpacksTo(const std::string& staging, const RebuiltArchive& rebuilt, const std::string& executableSha256,
                     const std::string& game, const std::string& launcher) {
    testing::makeFolder(staging);
    job record;
    record.Archive = rebuilt.path;
    record.SHA256 = rebuilt.sha256;
    record.ExecutableSHA256 = executableSha256;
    Result<ExtractedPaths> extracted = unpack(staging, record);
    ASSERT_TRUE(extracted) << extracted.error().text();
    EXPECT_TRUE(testing::readFile(extracted->at("Tovellark.exe")) == game);
    EXPECT_TRUE(testing::readFile(extracted->at("TovellarkLauncher.exe")) == launcher);
}

// The prediction that the native packer made the game's patch against, made again here three ways:
// by the packer's code built for Windows, by the kit's rewrite in a copy-on-write view of the game
// folder's executable, and by the apply. All three are the native packer's byte for byte.
TEST_F(ReleaseDeltaApply, RewrittenDeltaPredictsAsTheNativePackerDid) {
    const std::string delta = testing::readFile(fixtures_ + "\\rewritten.delta");
    Result<DeltaContainer> container = parseDeltaContainer(delta);
    ASSERT_TRUE(container) << container.error().text();
    const DeltaEntry& game = container->entries[0];
    ASSERT_EQ(game.kind, DeltaKind::RewrittenZstdPatch);
    const std::string oldGame = testing::readFile(game_ + "\\Tovellark.exe");

    Result<std::string> packers = packer::predictedPrevious(oldGame, newGame_);
    ASSERT_TRUE(packers) << packers.error().text();
    Result<RegionMap> map = decodeRegionMap(std::string_view(delta).substr(std::size_t(game.mapOffset), std::size_t(game.mapSize)));
    ASSERT_TRUE(map) << map.error().text();
    {
        Result<CopyOnWriteView> view = CopyOnWriteView::open(game_ + "\\Tovellark.exe");
        ASSERT_TRUE(view) << view.error().text();
        Result<RewriteOutcome> rewritten = rewriteReferences(view->data(), std::size_t(view->size()), *map);
        ASSERT_TRUE(rewritten) << rewritten.error().text();
        EXPECT_GT(rewritten->changedFields, 1000u);
        EXPECT_TRUE(view->bytes() == *packers) << "the kit's prediction differs from the packer's";
        EXPECT_EQ(digestText(predictionDigest(view->bytes(), rewritten->span)), digestText(game.predictedSha256));
    }
    // Written copy-on-write: the file itself is as it was.
    EXPECT_TRUE(testing::readFile(game_ + "\\Tovellark.exe") == oldGame);

    Result<RebuiltArchive> rebuilt = apply("rewritten.delta");
    ASSERT_TRUE(rebuilt) << rebuilt.error().text();
    expectUnpacksTo(root_ / "staging", *rebuilt, release_.game.sha256, newGame_, newLauncher_);
    EXPECT_TRUE(testing::readFile(game_ + "\\Tovellark.exe") == oldGame);
}

TEST_F(ReleaseDeltaApply, RewrittenDeltaWithADamagedMapIsRefusedAndLeavesNothing) {
    Result<RebuiltArchive> rebuilt = apply("rewritten-map-damaged.delta");
    ASSERT_FALSE(rebuilt);
    EXPECT_EQ(rebuilt.error().text().substr(0, kDeltaPatchFailed.size()), kDeltaPatchFailed) << rebuilt.error().text();
    EXPECT_FALSE(testing::exists(archive()));
    EXPECT_FALSE(testing::exists(archive() + ".part"));
    EXPECT_TRUE(apply("rewritten.delta"));
}

}  // namespace
}  // namespace tov::gamekit
