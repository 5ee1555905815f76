// The kit's apply of a release delta on Windows: real executables (the demo's game 2.0.0 to 3.0.0,
// the launcher unchanged) in a game folder with a Cyrillic name, deltas made by the zstd program
// and Python (tests/gamekit/win/fixtures/make_delta_fixtures.py), the rebuilt archive taken by the
// launcher's own unpack.

#include <gtest/gtest.h>

#include "app/release_unpack.h"
#include "gamekit/delta/release_delta_apply.h"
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

}  // namespace
}  // namespace tov::gamekit
