/*
 * Checks that the install job the kit writes for the launcher is text the launcher decodes and
 * accepts. Each test builds an `UpdateRequest` and a `RunningGame`, turns them into
 * `InstallJobFields` with `makeInstallJob`, and reads `installJobText` back through `decodeJob`
 * and `validateJob`. Other tests cover the refusals, exact error texts, the job's byte layout and
 * where the update's files sit beside the archive. The folder tests cover a staged folder with its
 * index digest, which takes the place of the archive.
 */
#include "gamekit/update/install_job.h"
#include "gamekit/update_files.h"

#include <gtest/gtest.h>

#include "base/job.h"
#include "base/winpath.h"

namespace tov::gamekit {
namespace {

// Both digests are 64 lowercase hexadecimal digits, so they already have the form `makeInstallJob`
// writes and can be compared to the decoded record unchanged.
const std::string kArchiveSha256 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string kExecutableSha256 = "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210";

// A request that passes every check when the archive path does. Tests that need one bad field
// start from it.
UpdateRequest requestFor(const std::string& archive) {
    return UpdateRequest{.archive = archive, .archiveSha256 = kArchiveSha256,
                         .executableSha256 = kExecutableSha256, .version = "2.0"};
}

// What the launcher makes of the job file the kit writes.
job decodedByTheLauncher(const InstallJobFields& fields) {
    // A decode error is reported as a test failure, but the record is still returned, so the
    // caller's own checks also run and show which fields went wrong.
    job record;
    const Error decoded = decodeJob(installJobText(fields), record);
    EXPECT_FALSE(decoded) << decoded.text();
    return record;
}

// Covers drive paths, non-ASCII folder names with spaces, UNC shares, an archive named like the
// game plus ".zip", and forward slashes with "." and "//" in them.
TEST(InstallJob, PassesTheLaunchersChecksForAnyGameAndDownloadFolder) {
    struct Case {
        const char* game;
        const char* archive;
    };
    const Case cases[] = {
        {"C:\\Games\\Tovellark\\Tovellark.exe", "C:\\Games\\Tovellark\\updates\\release.zip"},
        {"C:\\Program Files (x86)\\Товелларк Игра\\Tovellark.exe", "D:\\Мои загрузки\\обновление 2.0.zip"},
        {"Z:\\tmp\\игра с пробелами\\Tovellark.exe", "Z:\\tmp\\игра с пробелами\\Tovellark.exe.zip"},
        {"\\\\server\\share\\Игры\\Tovellark.exe", "\\\\server\\share\\Игры\\updates\\r.zip"},
        {"C:\\G\\Tovellark.exe", "C:/G/./downloads//release.zip"},
    };
    for (const Case& c : cases) {
        // 812 only has to be a positive process id. It is checked back unchanged in the decoded
        // record.
        Result<InstallJobFields> fields = makeInstallJob(requestFor(c.archive), RunningGame{812, c.game});
        ASSERT_TRUE(fields) << c.archive << ": " << fields.error().text();
        const job record = decodedByTheLauncher(*fields);
        const Error valid = validateJob(record);
        EXPECT_FALSE(valid) << c.archive << ": " << valid.text();

        EXPECT_EQ(record.PID, 812);
        EXPECT_EQ(record.Target, c.game);
        EXPECT_EQ(record.Archive, c.archive);
        const std::string folder = winpath::folderPart(c.archive);
        EXPECT_EQ(record.Ack, folder + "\\ack-update.txt");
        EXPECT_EQ(record.Status, folder + "\\status-update.json");
        EXPECT_EQ(updateFilesBeside(c.archive).job, folder + "\\update-job.json");
        EXPECT_EQ(updateFilesBeside(c.archive).installError, folder + "\\install-error.txt");
    }
}

// Matching ignores letter case and allows one ".part" suffix. So "UPDATE-JOB.JSON.PART" is kept,
// but "update-job.json.partial" and "channel-state.json.bak" are not. A bare "state.json" and the
// empty name are also not kept.
TEST(UpdateFiles, NoDownloadMayTakeTheNameOfAFileTheUpdateOrTheChannelKeepsInAnyCase) {
    struct Case {
        const char* name;
        bool kept;
    };
    const Case cases[] = {
        {"update-job.json", true},         {"ack-update.txt.part", true},   {"channel-state.json", true},
        {"channel-manifest.json", true},   {"channel-validators.json", true}, {"check-schedule.txt", true},
        {"rollout-bucket.txt", true},      {"channel-keys.json.part", true},
        {"Channel-State.JSON", true},      {"UPDATE-JOB.JSON.PART", true},  {"Failed-Release.txt", true},
        {"release-2.0.zip", false},        {"channel-state.json.bak", false}, {"state.json", false},
        {"update-job.json.partial", false}, {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isUpdateFileName(c.name), c.kept) << c.name;
}

// The version holds quotes, a backslash, markup characters, control characters and non-ASCII text.
// It must survive the JSON round trip unchanged.
TEST(InstallJob, KeepsTheVersionByteForByteAndPutsHashesInLowerCase) {
    UpdateRequest request = requestFor("C:\\G\\u\\r.zip");
    request.version = "2.0 \"бета\" \\ <&> \t\n…";
    // Mixed-case digits. The decoded SHA256 must equal `kArchiveSha256`, so `makeInstallJob`
    // lowercases the hash.
    request.archiveSha256 = "0123456789ABCDEF0123456789abcdef0123456789ABCDEF0123456789ABCDEF";
    Result<InstallJobFields> fields = makeInstallJob(request, RunningGame{1, "C:\\G\\Tovellark.exe"});
    ASSERT_TRUE(fields) << fields.error().text();
    const job record = decodedByTheLauncher(*fields);
    EXPECT_FALSE(validateJob(record));
    EXPECT_EQ(record.Version, request.version);
    EXPECT_EQ(record.SHA256, kArchiveSha256);
}

// Fields go in a fixed key order. An empty status leaves out the "status" key entirely. The text
// ends at the closing brace, with nothing before the opening one.
TEST(InstallJob, TextIsOneObjectWithoutByteOrderMarkOrLineEnd) {
    InstallJobFields fields{.pid = 7, .archive = "C:\\a.zip", .sha256 = "s", .executableSha256 = "e",
                            .target = "C:\\Tovellark.exe", .version = "1", .ack = "C:\\ack-1", .status = ""};
    EXPECT_EQ(installJobText(fields),
              "{\"pid\":7,\"archive\":\"C:\\\\a.zip\",\"sha256\":\"s\",\"executable_sha256\":\"e\","
              "\"target\":\"C:\\\\Tovellark.exe\",\"version\":\"1\",\"ack\":\"C:\\\\ack-1\"}");
}

// Each case breaks one rule and names the start of the error it must give.
TEST(InstallJob, RefusesWhatTheLauncherWouldRefuseWithAClearError) {
    const std::string game = "C:\\G\\Tovellark.exe";
    struct Case {
        const char* what;
        UpdateRequest request;
        RunningGame running;
        const char* errorStart;
    };
    // Starts from a valid request and applies one change, so the changed field is the only fault
    // in the case.
    auto with = [](auto change) {
        UpdateRequest request = requestFor("C:\\G\\u\\r.zip");
        change(request);
        return request;
    };
    // Archive paths must be absolute, must name a file (not a root, a trailing-backslash folder or
    // ".."), must not take an update file's name, and must be valid UTF-8. Cases such as "C:r.zip"
    // are drive-relative, so they count as not absolute.
    const Case cases[] = {
        {"no process id", requestFor("C:\\G\\r.zip"), {0, game}, "process id is not positive"},
        {"game in other letter case", requestFor("C:\\G\\r.zip"), {5, "C:\\G\\tovellark.exe"},
         "game executable is not named Tovellark.exe"},
        {"game under another name", requestFor("C:\\G\\r.zip"), {5, "C:\\G\\game.exe"},
         "game executable is not named Tovellark.exe"},
        {"relative game path", requestFor("C:\\G\\r.zip"), {5, "Tovellark.exe"}, "game executable path is not absolute"},
        {"relative archive", requestFor("updates\\r.zip"), {5, game}, "archive path is not absolute"},
        {"drive-relative archive", requestFor("C:r.zip"), {5, game}, "archive path is not absolute"},
        {"archive is a root", requestFor("C:\\"), {5, game}, "archive path names no file"},
        {"archive is a folder", requestFor("C:\\G\\updates\\"), {5, game}, "archive path names no file"},
        {"archive is a parent", requestFor("C:\\G\\updates\\.."), {5, game}, "archive path names no file"},
        {"archive named like the job", requestFor("C:\\G\\update-job.json"), {5, game},
         "archive has the name of a file the update writes"},
        {"archive named like the status part", requestFor("C:\\G\\status-update.json.part"), {5, game},
         "archive has the name of a file the update writes"},
        {"archive path not UTF-8", requestFor("C:\\G\\\xff.zip"), {5, game}, "archive path is not valid UTF-8"},
        {"short archive hash", with([](UpdateRequest& r) { r.archiveSha256.pop_back(); }), {5, game},
         "archive SHA-256 is not 64 hexadecimal digits"},
        {"archive hash with a non-digit", with([](UpdateRequest& r) { r.archiveSha256[3] = 'g'; }), {5, game},
         "archive SHA-256 is not 64 hexadecimal digits"},
        {"long executable hash", with([](UpdateRequest& r) { r.executableSha256 += "0"; }), {5, game},
         "game executable SHA-256 is not 64 hexadecimal digits"},
        {"empty version", with([](UpdateRequest& r) { r.version = ""; }), {5, game}, "version is empty"},
        {"version not UTF-8", with([](UpdateRequest& r) { r.version = "2.\xc3"; }), {5, game},
         "version is not valid UTF-8"},
    };
    for (const Case& c : cases) {
        Result<InstallJobFields> fields = makeInstallJob(c.request, c.running);
        ASSERT_FALSE(fields) << c.what;
        // `rfind(prefix, 0)` can only match at position 0. It returns 0 only when the error text
        // begins with the expected prefix, so any detail after it is allowed.
        EXPECT_EQ(fields.error().text().rfind(c.errorStart, 0), 0u) << c.what << ": " << fields.error().text();
    }
}

// The launcher takes the place of the game's file name in the same folder, non-ASCII folders
// included.
TEST(InstallJob, LauncherLiesBesideTheGame) {
    EXPECT_EQ(launcherBeside("C:\\Игры\\Tovellark\\Tovellark.exe"), "C:\\Игры\\Tovellark\\TovellarkLauncher.exe");
}

}  // namespace
}  // namespace tov::gamekit

namespace tov::gamekit {
namespace {

// The digest is 64 uppercase 'A's. The job must carry it as lowercase 'a's. The update folder
// "C:\U" is separate from the game folder, so ack and status paths show which folder the job uses.
UpdateRequest folderRequest(const std::string& staged) {
    UpdateRequest request;
    request.version = "1.1.0";
    request.stagedFolder = staged;
    request.stagedIndexSha256 = std::string(64, 'A');
    request.updateFolder = "C:\\U";
    return request;
}

// A folder job writes "kind":"folder", "staged" and "index_sha256" in place of "archive", "sha256"
// and "executable_sha256". Its ack and status files sit in the update folder, not beside the
// staged folder.
TEST(FolderInstallJob, NamesTheStagedFolderAndItsIndexInPlaceOfTheArchive) {
    Result<InstallJobFields> fields = makeInstallJob(folderRequest("C:\\G\\.tovellark-staged-1.1.0"), RunningGame{4242, "C:\\G\\Tovellark.exe"});
    ASSERT_TRUE(fields) << fields.error().text();
    EXPECT_EQ(installJobText(*fields),
              "{\"pid\":4242,\"kind\":\"folder\",\"staged\":\"C:\\\\G\\\\.tovellark-staged-1.1.0\",\"index_sha256\":\"" +
                  std::string(64, 'a') +
                  "\",\"target\":\"C:\\\\G\\\\Tovellark.exe\",\"version\":\"1.1.0\",\"ack\":\"C:\\\\U\\\\ack-update.txt\","
                  "\"status\":\"C:\\\\U\\\\status-update.json\"}");
    // The job file goes in the update folder the fields carry, "C:\U", not the game folder.
    EXPECT_EQ(updateFilesOf(*fields).job, "C:\\U\\update-job.json");
    // What the launcher decodes and accepts.
    job record;
    const Error decoded = decodeJob(installJobText(*fields), record);
    ASSERT_FALSE(decoded) << decoded.text();
    const Error valid = validateJob(record);
    EXPECT_FALSE(valid) << valid.text();
    EXPECT_EQ(record.Staged, "C:\\G\\.tovellark-staged-1.1.0");
    EXPECT_EQ(record.IndexSHA256, std::string(64, 'a'));

    // The staged folder must sit directly in the game's folder, "C:\G", and its name must begin
    // ".tovellark-staged-". A folder elsewhere, one with another name, and one a level deeper are
    // each refused. The full error text, path included, must match exactly.
    const struct {
        std::string staged;
        std::string error;
    } refused[] = {
        {"C:\\Other\\.tovellark-staged-1.1.0", "staged folder is not a \".tovellark-staged-…\" folder of the game's folder: C:\\Other\\.tovellark-staged-1.1.0"},
        {"C:\\G\\staged", "staged folder is not a \".tovellark-staged-…\" folder of the game's folder: C:\\G\\staged"},
        {"C:\\G\\x\\.tovellark-staged-1", "staged folder is not a \".tovellark-staged-…\" folder of the game's folder: C:\\G\\x\\.tovellark-staged-1"},
        {"staged", "staged folder path is not absolute: staged"},
    };
    for (const auto& c : refused) {
        Result<InstallJobFields> job = makeInstallJob(folderRequest(c.staged), RunningGame{4242, "C:\\G\\Tovellark.exe"});
        ASSERT_FALSE(job) << c.staged;
        EXPECT_EQ(job.error().text(), c.error);
    }
    // A three-digit index digest is refused. Only the failure is checked, not its text.
    UpdateRequest badDigest = folderRequest("C:\\G\\.tovellark-staged-1.1.0");
    badDigest.stagedIndexSha256 = "abc";
    EXPECT_FALSE(makeInstallJob(badDigest, RunningGame{4242, "C:\\G\\Tovellark.exe"}));
}

}  // namespace
}  // namespace tov::gamekit
