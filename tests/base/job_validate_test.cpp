/*
 * Tests the checks a decoded update job must pass before it runs. `validJob` builds one record
 * that passes every check. Each table case changes one or more fields of a fresh copy and names
 * the error text `validateJob` must return, or empty text for acceptance. Cases that break fields
 * in two groups at once show that the earlier group's error is reported, so the four groups run in
 * a fixed order. The last test feeds `decodeJob` output into `validateJob`, including a record
 * whose decode fails part-way.
 */
#include "base/job.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

namespace tov {
namespace {

// Sixty-four lower-case hex digits, so `validHash` accepts it. The same text serves as the archive
// digest here and as both digests in the decoded file below.
const std::string kDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// The baseline every case starts from. The ack and status files sit in the archive's own folder,
// their names begin with "ack-" and "status-", and the target ends in the executable name in its
// exact letter case. The cases below show each of these being required.
job validJob() {
    job r;
    r.PID = 4242;
    r.Archive = R"(C:\Users\Player\AppData\Local\Tovellark\update\release.zip)";
    r.SHA256 = kDigest;
    // Also valid, and different from the archive digest, so a case that breaks one digest leaves
    // the other good.
    r.ExecutableSHA256 = std::string(64, 'f');
    r.Target = R"(C:\Games\Tovellark\Tovellark.exe)";
    r.Version = "1.4.2";
    r.Ack = R"(C:\Users\Player\AppData\Local\Tovellark\update\ack-1.txt)";
    r.Status = R"(C:\Users\Player\AppData\Local\Tovellark\update\status-1.json)";
    return r;
}

// The bad inputs cover both sides of the length: lengths 62, 63, 65 and 66. They include one
// upper-case letter, a 'g', a trailing space and a "0x" prefix. The last one is 64 bytes long with
// a NUL at index 31, so every byte must be checked, not only the length or a C-string prefix.
TEST(ValidHash, AcceptsOnlySixtyFourLowerCaseHexDigits) {
    EXPECT_TRUE(validHash(kDigest));
    EXPECT_TRUE(validHash(std::string(64, '0')));
    for (const std::string& bad : {std::string(), std::string(63, 'a'), std::string(65, 'a'), std::string(62, 'a'),
                                   std::string(66, 'a'), "A" + std::string(63, 'a'), std::string(63, 'a') + "g",
                                   std::string(63, 'a') + " ", "0x" + std::string(62, 'a'),
                                   std::string(31, 'a') + std::string(1, '\0') + std::string(32, 'a')}) {
        EXPECT_FALSE(validHash(bad)) << testing::PrintToString(bad);
    }
}

// One row of the table: `change` edits a copy of the valid job in place.
struct ValidateCase {
    std::string name;
    std::function<void(job&)> change;
    std::string error;  // empty: valid
};

// The four error texts, one for each group, listed in the order `validateJob` checks them.
const std::string kPaths = "invalid update paths";
const std::string kIntegrity = "invalid release integrity metadata";
const std::string kReceipt = "invalid startup receipt";
const std::string kPreparation = "invalid preparation receipt";

const ValidateCase kValidateCases[] = {
    {"the valid job", [](job&) {}, ""},
    // Group 1, each test in turn.
    {"pid 0", [](job& r) { r.PID = 0; }, kPaths},
    {"negative pid", [](job& r) { r.PID = -4242; }, kPaths},
    {"no upper bound on pid", [](job& r) { r.PID = INT64_MAX; }, ""},
    {"target named in other letter case", [](job& r) { r.Target = R"(C:\Games\Tovellark\tovellark.exe)"; }, kPaths},
    {"target naming the launcher", [](job& r) { r.Target = R"(C:\Games\Tovellark\TovellarkLauncher.exe)"; }, kPaths},
    {"target is a folder", [](job& r) { r.Target = R"(C:\Games\Tovellark\)"; }, kPaths},
    {"relative target", [](job& r) { r.Target = R"(Games\Tovellark.exe)"; }, kPaths},
    {"target on a drive without separator", [](job& r) { r.Target = "C:Tovellark.exe"; }, kPaths},
    {"target rooted without a drive", [](job& r) { r.Target = R"(\Games\Tovellark.exe)"; }, kPaths},
    {"target on a share", [](job& r) { r.Target = R"(\\server\games\Tovellark.exe)"; }, ""},
    {"target with forward slashes", [](job& r) { r.Target = "D:/Games/Tovellark.exe"; }, ""},
    {"relative archive", [](job& r) { r.Archive = "release.zip"; }, kPaths},
    {"empty archive", [](job& r) { r.Archive.clear(); }, kPaths},
    {"relative ack", [](job& r) { r.Ack = "ack-1.txt"; }, kPaths},
    {"relative ack outranks malformed hashes",
     [](job& r) { r.Ack = "ack-1.txt"; r.SHA256 = "XYZ"; r.ExecutableSHA256.clear(); r.Version.clear(); }, kPaths},
    // Group 2.
    {"archive digest with an upper-case letter", [](job& r) { r.SHA256[10] = 'A'; }, kIntegrity},
    {"archive digest of 63 digits", [](job& r) { r.SHA256.pop_back(); }, kIntegrity},
    {"archive digest of 65 digits", [](job& r) { r.SHA256 += "0"; }, kIntegrity},
    {"archive digest with a 'g'", [](job& r) { r.SHA256[0] = 'g'; }, kIntegrity},
    {"executable digest missing", [](job& r) { r.ExecutableSHA256.clear(); }, kIntegrity},
    {"executable digest in capitals", [](job& r) { r.ExecutableSHA256 = std::string(64, 'F'); }, kIntegrity},
    {"empty version", [](job& r) { r.Version.clear(); }, kIntegrity},
    {"any version text will do", [](job& r) { r.Version = " "; }, ""},
    {"malformed hashes outrank a misplaced receipt",
     [](job& r) { r.SHA256.clear(); r.Ack = R"(C:\Elsewhere\ack-1.txt)"; }, kIntegrity},
    // Group 3.
    {"ack in another folder", [](job& r) { r.Ack = R"(C:\Users\Player\AppData\Local\Tovellark\ack-1.txt)"; }, kReceipt},
    {"ack in a folder differing in letter case",
     [](job& r) { r.Ack = R"(C:\Users\Player\AppData\Local\Tovellark\Update\ack-1.txt)"; }, kReceipt},
    {"ack on another drive letter case", [](job& r) { r.Ack[0] = 'c'; }, kReceipt},
    {"ack named in capitals", [](job& r) { r.Ack = R"(C:\Users\Player\AppData\Local\Tovellark\update\Ack-1.txt)"; }, kReceipt},
    {"ack with an underscore", [](job& r) { r.Ack = R"(C:\Users\Player\AppData\Local\Tovellark\update\ack_1.txt)"; }, kReceipt},
    {"ack named 'ack'", [](job& r) { r.Ack = R"(C:\Users\Player\AppData\Local\Tovellark\update\ack)"; }, kReceipt},
    {"ack named exactly 'ack-'", [](job& r) { r.Ack = R"(C:\Users\Player\AppData\Local\Tovellark\update\ack-)"; }, ""},
    {"forward-slash archive, backslash ack with a dot element",
     [](job& r) {
         // The archive uses forward slashes and the ack uses backslashes with a "." element. They
         // are still accepted, so the folders are compared only after separators and dot elements
         // are made alike.
         r.Archive = "C:/Users/Player/AppData/Local/Tovellark/update/release.zip";
         r.Ack = R"(C:\Users\Player\AppData\Local\Tovellark\.\update\ack-1.txt)";
     },
     ""},
    {"ack with doubled separators and a '..' element",
     [](job& r) { r.Ack = R"(C:\Users\Player\\AppData\Local\Tovellark\update\tmp\..\ack-1.txt)"; }, ""},
    {"ack and archive on the same share",
     [](job& r) {
         // A share-rooted archive whose ack is written with forward slashes ("//nas/...") still
         // counts as the same folder as "\\nas\...".
         r.Archive = R"(\\nas\games\update\release.zip)";
         r.Ack = "//nas/games/update/ack-9";
         r.Status = R"(\\nas\games\update\status-9)";
     },
     ""},
    {"a misplaced receipt outranks a bad status file",
     [](job& r) { r.Ack = R"(C:\ack-1.txt)"; r.Status = "status-1.json"; }, kReceipt},
    // Group 4.
    {"no status file", [](job& r) { r.Status.clear(); }, ""},
    {"relative status file", [](job& r) { r.Status = "status-1.json"; }, kPreparation},
    {"status file on a drive without separator", [](job& r) { r.Status = "C:status-1.json"; }, kPreparation},
    {"status file in another folder", [](job& r) { r.Status = R"(C:\Users\Player\AppData\Local\Tovellark\status-1.json)"; }, kPreparation},
    {"status file named otherwise", [](job& r) { r.Status = R"(C:\Users\Player\AppData\Local\Tovellark\update\progress.json)"; }, kPreparation},
    {"status file named in capitals", [](job& r) { r.Status = R"(C:\Users\Player\AppData\Local\Tovellark\update\Status-1.json)"; }, kPreparation},
    {"status file named exactly 'status-'", [](job& r) { r.Status = R"(C:\Users\Player\AppData\Local\Tovellark\update\status-)"; }, ""},
};

// The loop builds a new job from `validJob` each time, so one case's edits never leak into the
// next. `SCOPED_TRACE` adds the case name to any failure.
TEST(ValidateJob, RunsTheFourGroupsInOrder) {
    for (const ValidateCase& c : kValidateCases) {
        SCOPED_TRACE(c.name);
        job r = validJob();
        c.change(r);
        // An empty text means the returned error did not fail. This is how acceptance rows are
        // checked.
        EXPECT_EQ(validateJob(r).text(), c.error);
    }
}

TEST(ValidateJob, DecodedJobsAsInstallModeSeesThem) {
    // A file of only null decodes without error, but the empty record is rejected.
    job empty;
    ASSERT_FALSE(decodeJob("null", empty));
    // Every field of the empty record is at its default, and the path group, which runs first,
    // rejects it.
    EXPECT_EQ(validateJob(empty).text(), kPaths);

    // A repeated member whose later value is of the wrong kind: the decode fails, but the record
    // holds the earlier value and is still valid, so the failure can be reported in the status file.
    const std::string file = R"({"pid":4242,"archive":"C:\\U\\release.zip","sha256":")" + kDigest +
                             R"(","executable_sha256":")" + kDigest +
                             R"(","target":"C:\\G\\Tovellark.exe","version":"2","version":2,"ack":"C:\\U\\ack-2"})";
    job decoded;
    // The later "version" member is a number, so the decode fails. The error names the member and
    // both kinds.
    EXPECT_EQ(decodeJob(file, decoded).text(), "cannot decode \"version\": expected a string, got number");
    // This passes even though the record has no status file, which group 4 allows. Its ack lies in
    // the archive's folder "C:\U", and its target has the expected name.
    EXPECT_FALSE(validateJob(decoded));
    EXPECT_EQ(decoded.Version, "2");
}

}  // namespace
}  // namespace tov
