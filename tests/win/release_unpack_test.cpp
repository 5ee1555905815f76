// Unpacking real release archives, written by Python's zipfile and Info-ZIP and damaged on purpose
// by tests/win/fixtures/make_zip_fixtures.py, into a real staging folder.

#include <gtest/gtest.h>

#include <algorithm>

#include "base/release_names.h"
#include "app/release_unpack.h"
#include "base/zip_errors.h"
#include "release_fixtures.h"
#include "test_support.h"
#include "win/file_ops.h"
#include "win/sha256.h"
#include "win/system_error.h"
#include "win/utf16.h"

namespace tov {
namespace {

using test::entriesOf;
using test::nobodyHoldsOpen;
using test::ReleaseFixture;
using test::releaseFixture;

// Copies of the two executable names as std::string, so they can go into vectors of entry names,
// be joined to paths with + and be compared with == against entry names.
const std::string kGame(kGameExecutableName);
const std::string kLauncher(kLauncherExecutableName);

// Builds a job that expects the fixture's archive digest and its game digest, so unpack checks the
// archive before reading it as a ZIP and checks the game once it is extracted; tests that need a
// wrong digest change the returned record.
job jobFor(const ReleaseFixture& release) {
    job record;
    record.Archive = release.path;
    record.SHA256 = release.sha256;
    record.ExecutableSHA256 = release.gameSha256;
    return record;
}

// Folds a failure into the returned string, so an expected-digest comparison fails and prints the
// error text instead of aborting the test.
std::string digestOf(const std::string& path) {
    Result<std::string> text = digest(path);
    return text ? *text : text.error().text();
}

// Each test gets its own fresh staging folder through the staging member, so no test sees
// another's files.
class Unpack : public ::testing::Test {
protected:
    // Checks that the staging folder holds exactly `intact` and `partial`, the ones in `intact`
    // with the executables the release holds, and that neither they nor the archive are open.
    void expectStaged(const ReleaseFixture& release, std::vector<std::string> intact,
                      std::vector<std::string> partial = {}) {
        // Only the game is compared with gameSha256; any other name in intact is expected to hold
        // the launcher, so intact may name nothing but the two executables.
        for (const std::string& name : intact) {
            EXPECT_EQ(digestOf(staging / name), name == kGame ? release.gameSha256 : release.launcherSha256) << name;
        }
        // The listing is compared with a sorted list, so callers may pass names in any order; for
        // example, intact {kLauncher} and partial {kGame} become both names sorted.
        std::vector<std::string> all = intact;
        all.insert(all.end(), partial.begin(), partial.end());
        std::sort(all.begin(), all.end());
        EXPECT_EQ(entriesOf(staging.path()), all);
        // nobodyHoldsOpen opens each file sharing nothing, so this fails if unpack left any handle
        // behind, on failure paths as well as on success.
        for (const std::string& name : all) EXPECT_TRUE(nobodyHoldsOpen(staging / name)) << name;
        EXPECT_TRUE(nobodyHoldsOpen(release.path));
    }

    test::TempFolder staging{"tov-staging-"};
};

// Parameterised by the fixture's file name; every archive listed must unpack to both executables.
class GoodRelease : public Unpack, public ::testing::WithParamInterface<const char*> {};

TEST_P(GoodRelease, ExtractsBothExecutables) {
    const ReleaseFixture release = releaseFixture(GetParam());
    Result<ExtractedPaths> extracted = unpack(staging.path(), jobFor(release));
    ASSERT_TRUE(extracted) << extracted.error().text();
    // The result holds exactly the two executables, each joined to the staging folder with a
    // single backslash.
    EXPECT_EQ(*extracted, (ExtractedPaths{{kGame, staging.path() + "\\" + kGame},
                                          {kLauncher, staging.path() + "\\" + kLauncher}}));
    expectStaged(release, {kGame, kLauncher});
    Result<FileStatus> game = statPath(staging / kGame);
    ASSERT_TRUE(game);
    // The extracted game must be writable: its read-only attribute bit is required to be clear.
    EXPECT_EQ(game->attributes & FILE_ATTRIBUTE_READONLY, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Unpack, GoodRelease,
    ::testing::Values("stored.zip", "deflated.zip", "zip64-forced.zip", "zip64-everywhere.zip",
                      "python-streamed.zip", "infozip-pipe.zip",
                      // Folders, unsafe and case-different names, an unsupported method, a broken
                      // local header, a wrong CRC-32 and a huge size: any of them, if opened, fails.
                      "others-ignored.zip",
                      "empty-game.zip",
                      // The directory's CRC-32 is 0 and there is no descriptor: nothing to compare.
                      "crc-zero-no-descriptor.zip"),
    [](const ::testing::TestParamInfo<const char*>& info) {
        // Test names may hold only letters, digits and underscores, so "zip64-forced.zip" becomes
        // "zip64_forced".
        std::string name = info.param;
        name = name.substr(0, name.find('.'));
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// One refused archive: the exact error text expected and what the staging folder holds afterwards.
struct Refusal {
    const char* archive;
    std::string_view error;
    std::vector<std::string> intact = {};   // extracted whole before the failure
    std::vector<std::string> partial = {};  // written when the failure came
};

class RefusedRelease : public Unpack, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedRelease, FailsWithItsTextAndLeavesWhatWasExtracted) {
    const Refusal& c = GetParam();
    // expectStaged checks digests only for intact files; partial ones need only exist and be
    // closed.
    const ReleaseFixture release = releaseFixture(c.archive);
    Result<ExtractedPaths> extracted = unpack(staging.path(), jobFor(release));
    ASSERT_FALSE(extracted);
    EXPECT_EQ(extracted.error().text(), c.error);
    expectStaged(release, c.intact, c.partial);
}

// Failures found while copying data (an early end, a wrong CRC-32, data longer than declared)
// leave the partly written game; failures found before its data leave only executables extracted
// whole earlier.
INSTANTIATE_TEST_SUITE_P(
    Unpack, RefusedRelease,
    ::testing::Values(
        // The digest is right, so the archive is opened as a ZIP.
        Refusal{"not-a-zip.zip", kZipNotValid, {}},
        Refusal{"game-case-differs.zip", kIncompleteWindowsRelease, {kLauncher}},
        Refusal{"game-in-folder.zip", kIncompleteWindowsRelease, {kLauncher}},
        Refusal{"game-only.zip", kIncompleteWindowsRelease, {kGame}},
        Refusal{"launcher-only.zip", kIncompleteWindowsRelease, {kLauncher}},
        Refusal{"second-launcher.zip", kDuplicateOrOversizedExecutable, {kGame, kLauncher}},
        Refusal{"second-game.zip", kDuplicateOrOversizedExecutable, {kGame}},
        // The launcher comes first; nothing of the game is written.
        Refusal{"game-declares-over-limit.zip", kDuplicateOrOversizedExecutable, {kLauncher}},
        // Exactly the limit passes the size check; the data then ends long before it.
        Refusal{"game-declares-limit.zip", kZipUnexpectedEof, {kLauncher}, {kGame}},
        Refusal{"game-bad-crc.zip", kZipChecksumError, {kLauncher}, {kGame}},
        Refusal{"game-descriptor-crc-differs.zip", kZipChecksumError, {kLauncher}, {kGame}},
        Refusal{"game-unsupported-method.zip", kZipUnsupportedMethod, {kLauncher}},
        Refusal{"game-bad-local-header.zip", kZipNotValid, {kLauncher}},
        Refusal{"game-shorter-than-declared.zip", kZipUnexpectedEof, {kLauncher}, {kGame}},
        Refusal{"game-longer-than-declared.zip", kZipNotValid, {kLauncher}, {kGame}}),
    [](const ::testing::TestParamInfo<Refusal>& info) {
        std::string name = info.param.archive;
        name = name.substr(0, name.find('.'));
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// Covers both a real ZIP and a file that is no ZIP: with a wrong archive digest neither is read as
// a ZIP, so the error is the checksum one rather than kZipNotValid, and staging stays empty.
TEST_F(Unpack, WrongArchiveDigestWritesNothingEvenForNoZip) {
    for (const char* archive : {"deflated.zip", "not-a-zip.zip"}) {
        SCOPED_TRACE(archive);
        job record = jobFor(releaseFixture(archive));
        // Takes the digest of a different fixture, so it cannot match the archive.
        record.SHA256 = releaseFixture("empty.bin").sha256;
        Result<ExtractedPaths> extracted = unpack(staging.path(), record);
        ASSERT_FALSE(extracted);
        EXPECT_EQ(extracted.error().text(), kDownloadChecksumMismatch);
        EXPECT_TRUE(entriesOf(staging.path()).empty());
    }
}

TEST_F(Unpack, MissingArchiveGivesTheOpenError) {
    job record = jobFor(releaseFixture("deflated.zip"));
    // A name inside the staging folder, which is still empty, so no such file exists.
    record.Archive = staging / "release.zip";
    Result<ExtractedPaths> extracted = unpack(staging.path(), record);
    ASSERT_FALSE(extracted);
    EXPECT_EQ(extracted.error().text(), "open " + record.Archive + ": " + systemMessage(ERROR_FILE_NOT_FOUND));
    // isNotExist lets a caller tell a missing archive apart from other open errors.
    EXPECT_TRUE(isNotExist(extracted.error()));
}

TEST_F(Unpack, GameDigestMismatchComesAfterBothAreExtracted) {
    const ReleaseFixture release = releaseFixture("deflated.zip");
    job record = jobFor(release);
    // Expecting the launcher's digest for the game makes the game check fail; since that check
    // runs after both executables are extracted, both stay on disk intact.
    record.ExecutableSHA256 = release.launcherSha256;
    Result<ExtractedPaths> extracted = unpack(staging.path(), record);
    ASSERT_FALSE(extracted);
    EXPECT_EQ(extracted.error().text(), kExecutableChecksumMismatch);
    expectStaged(release, {kGame, kLauncher});
}

TEST_F(Unpack, DestinationThatExistsIsRefusedAndLeftAlone) {
    // deflated.zip holds the game first, so nothing is written once it is refused.
    const ReleaseFixture release = releaseFixture("deflated.zip");
    for (const bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "a folder" : "a file");
        // A fresh folder per case shadows the fixture's, so the file placed in one case cannot
        // affect the other.
        test::TempFolder staging{"tov-staging-"};
        const std::string destination = staging / kGame;
        if (folder) ASSERT_TRUE(CreateDirectoryW(toUtf16(destination).c_str(), nullptr));
        else test::writeFile(destination, "old game");

        Result<ExtractedPaths> extracted = unpack(staging.path(), jobFor(release));
        ASSERT_FALSE(extracted);
        const Error& error = extracted.error();
        // The expected text uses the error's own system code, so the test does not fix which code
        // Windows gives for a file versus a folder in the way.
        EXPECT_EQ(error.text(), "create " + destination + ": " + systemMessage(error.systemCode()));
        if (folder) EXPECT_TRUE(statPath(destination) && statPath(destination)->isDirectory());
        else EXPECT_EQ(test::contentOf(destination), "old game");
        // The entry that was in the way is the only one left: unpack neither removed it nor added
        // anything.
        EXPECT_EQ(entriesOf(staging.path()), std::vector<std::string>{kGame});
        EXPECT_TRUE(nobodyHoldsOpen(release.path));
    }
}

TEST_F(Unpack, MissingStagingFolderGivesTheCreationError) {
    const ReleaseFixture release = releaseFixture("deflated.zip");
    // This folder is never created, so creating the game's file in it fails with
    // ERROR_PATH_NOT_FOUND, and the error names the file rather than the folder.
    const std::string missing = staging / "gone";
    Result<ExtractedPaths> extracted = unpack(missing, jobFor(release));
    ASSERT_FALSE(extracted);
    EXPECT_EQ(extracted.error().text(), "create " + missing + "\\" + kGame + ": " + systemMessage(ERROR_PATH_NOT_FOUND));
    EXPECT_TRUE(nobodyHoldsOpen(release.path));
}

TEST_F(Unpack, LauncherOfExactlyTheLargestSizeIsExtracted) {
    const ReleaseFixture release = releaseFixture("launcher-at-limit.zip");
    Result<ExtractedPaths> extracted = unpack(staging.path(), jobFor(release));
    ASSERT_TRUE(extracted) << extracted.error().text();
    Result<FileStatus> launcher = statPath(staging / kLauncher);
    ASSERT_TRUE(launcher);
    // The size check lets a launcher of exactly kMaxExecutableSize bytes through, and the size on
    // disk shows it was copied in full.
    EXPECT_EQ(launcher->size, kMaxExecutableSize);
    // The reader has checked its CRC-32 on the way; the size is what matters here.
    EXPECT_EQ(entriesOf(staging.path()), (std::vector<std::string>{kGame, kLauncher}));
}

}  // namespace
}  // namespace tov
