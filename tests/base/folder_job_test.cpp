// The folder release's install job and journal: a job without "kind" is the two executables' job
// as before, "folder" takes the staged folder, any other kind is refused; a folder journal keeps
// its moves, and one whose paths or staged folder could lead out of the game folder is refused.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/install_journal.h"
#include "base/job.h"

namespace tov {
namespace {

// A digest of 64 lower-case hex digits; the upper-case case below shows that validateJob refuses
// capitals.
const std::string kDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// The folder both receipts sit in. validateJob checks the ack- and status- names of the files
// inside it.
const std::string kUpdates = R"(C:\Users\P\AppData\Local\Tovellark\update\)";

// A folder job that passes validateJob. Each case in kFolderCases spoils one field of it. Its
// staged folder lies directly inside the target's folder, and its name is the .tovellark-staged-
// prefix plus a suffix.
job folderJob() {
    job r;
    r.PID = 4242;
    r.Kind = "folder";
    r.Staged = R"(C:\Games\Tovellark\.tovellark-staged-1.1.0)";
    r.IndexSHA256 = kDigest;
    r.Target = R"(C:\Games\Tovellark\Tovellark.exe)";
    r.Version = "1.1.0";
    r.Ack = kUpdates + "ack-1.txt";
    r.Status = kUpdates + "status-1.json";
    return r;
}

// decodeJob returns an Error, which converts to false on success; hence ASSERT_FALSE.
TEST(FolderJob, DecodesKindStagedAndIndexDigest) {
    job r;
    ASSERT_FALSE(decodeJob(R"({"pid":7,"kind":"folder","staged":"C:\\G\\.tovellark-staged-2","index_sha256":")" +
                               kDigest + R"(","target":"C:\\G\\Tovellark.exe"})",
                           r));
    EXPECT_EQ(r.Kind, "folder");
    EXPECT_EQ(r.Staged, R"(C:\G\.tovellark-staged-2)");
    EXPECT_EQ(r.IndexSHA256, kDigest);
}

TEST(FolderJob, TheFolderMembersOfAJobWithoutKindAreNoneOfItsBusiness) {
    // Today's job never had these members: one of the wrong kind is skipped as any unknown one was.
    job r;
    // Without a kind, a member of the wrong type is skipped and the pid still decodes. Under kind
    // folder, the same mistake becomes a decode error naming the member.
    EXPECT_FALSE(decodeJob(R"({"pid":7,"staged":5,"index_sha256":[1]})", r));
    EXPECT_EQ(r.PID, 7);
    job folder;
    EXPECT_EQ(decodeJob(R"({"kind":"folder","staged":5})", folder).text(),
              "cannot decode \"staged\": expected a string, got number");
    job wrongKind;
    EXPECT_EQ(decodeJob(R"({"kind":1})", wrongKind).text(), "cannot decode \"kind\": expected a string, got number");
}

// One change to the valid folder job, and the exact text validateJob must then report.
struct FolderCase {
    std::string name;
    std::function<void(job&)> change;
    std::string error;  // empty: valid
};

// The staged folder must be absolute and sit straight inside the target's folder. It must carry
// the .tovellark-staged- prefix with a non-empty suffix, and it may hold neither .. nor a stream
// suffix. Kind is compared exactly, so Folder is refused. A missing status file is accepted, while
// one outside the updates folder is not.
const FolderCase kFolderCases[] = {
    {"the valid job", [](job&) {}, ""},
    {"no status file", [](job& r) { r.Status.clear(); }, ""},
    {"another kind", [](job& r) { r.Kind = "Folder"; }, "unknown installation job kind"},
    {"staged folder elsewhere", [](job& r) { r.Staged = R"(C:\Games\.tovellark-staged-1)"; }, "invalid update paths"},
    {"staged folder deeper", [](job& r) { r.Staged = R"(C:\Games\Tovellark\x\.tovellark-staged-1)"; },
     "invalid update paths"},
    {"staged folder up and back", [](job& r) { r.Staged = R"(C:\Games\Tovellark\..\Tovellark\.tovellark-staged-1)"; },
     "invalid update paths"},
    {"staged folder of another name", [](job& r) { r.Staged = R"(C:\Games\Tovellark\staged-1)"; },
     "invalid update paths"},
    {"the bare prefix", [](job& r) { r.Staged = R"(C:\Games\Tovellark\.tovellark-staged-)"; }, "invalid update paths"},
    {"a stream", [](job& r) { r.Staged = R"(C:\Games\Tovellark\.tovellark-staged-1:x)"; }, "invalid update paths"},
    {"relative staged folder", [](job& r) { r.Staged = R"(.tovellark-staged-1)"; }, "invalid update paths"},
    {"target not the game", [](job& r) { r.Target = R"(C:\Games\Tovellark\Game.exe)"; }, "invalid update paths"},
    {"no index digest", [](job& r) { r.IndexSHA256.clear(); }, "invalid release integrity metadata"},
    {"upper-case digest", [](job& r) { r.IndexSHA256 = std::string(64, 'A'); }, "invalid release integrity metadata"},
    {"no version", [](job& r) { r.Version.clear(); }, "invalid release integrity metadata"},
    {"receipt misnamed", [](job& r) { r.Ack = kUpdates + "receipt.txt"; }, "invalid startup receipt"},
    {"status file elsewhere", [](job& r) { r.Status = R"(C:\Other\status-1.json)"; }, "invalid preparation receipt"},
};

// Each case starts from a fresh job, so one change never carries into the next case.
TEST(FolderJob, IsValidatedByItsOwnPathsAndDigest) {
    for (const FolderCase& c : kFolderCases) {
        job r = folderJob();
        c.change(r);
        EXPECT_EQ(validateJob(r).text(), c.error) << c.name;
    }
}

// A folder journal in the middle of swapping the game. Its moves include each kind once or more,
// and one path has non-ASCII letters and quotes that the encoding must escape and restore.
InstallJournal folderJournal() {
    InstallJournal journal;
    journal.progress = InstallProgress::swappingGame;
    journal.target = R"(C:\G\Tovellark.exe)";
    journal.version = "1.1.0";
    journal.ack = kUpdates + "ack-1.txt";
    journal.created = "1";
    journal.kind = "folder";
    journal.staged = R"(C:\G\.tovellark-staged-1.1.0)";
    journal.moves = {{FolderMoveKind::remove, "Data/old.txt"},
                     {FolderMoveKind::replace, "Engine/Core.dll"},
                     {FolderMoveKind::add, "Data/new/ünïcode \"quoted\".dat"},
                     {FolderMoveKind::replace, "tovellark-index.json"}};
    return journal;
}

TEST(FolderJournal, KeepsItsMovesInOrder) {
    const InstallJournal journal = folderJournal();
    const std::string bytes = encodeJournal(journal);
    // Moves are written as a files array of strings, each a one-letter kind, a colon and the path,
    // in the order given. The array follows created because members are sorted by name.
    EXPECT_NE(bytes.find(R"("created":"1","files":["d:Data/old.txt","r:Engine/Core.dll",)"), std::string::npos)
        << bytes;
    EXPECT_NE(bytes.find(R"("progress":"swapping-game","staged":)"), std::string::npos) << bytes;
    Result<InstallJournal> decoded = decodeJournal(bytes);
    ASSERT_TRUE(decoded) << decoded.error().text();
    EXPECT_EQ(*decoded, journal);
    // validateJournal also returns an Error that is false when it accepts the journal.
    EXPECT_FALSE(validateJournal(*decoded));
}

TEST(FolderJournal, TheTwoExecutablesJournalHasNoneOfItsMembers) {
    InstallJournal journal = folderJournal();
    journal.kind.clear();
    journal.staged.clear();
    journal.moves.clear();
    // With kind, staged and moves emptied, those members are left out of the encoding altogether
    // rather than written empty.
    const std::string bytes = encodeJournal(journal);
    for (const char* member : {"\"files\"", "\"kind\"", "\"staged\""}) {
        EXPECT_EQ(bytes.find(member), std::string::npos) << bytes;
    }
}

TEST(FolderJournal, RefusesWhatCouldLeadOutOfTheGameFolder) {
    // Any one of these changes must make validateJournal refuse. Move paths must be relative and
    // written with forward slashes, with no .., drive, leading slash, colon, trailing dot or empty
    // path. The staged folder must be the prefixed folder beside the target. A kind such as
    // archive is refused.
    const std::function<void(InstallJournal&)> changes[] = {
        [](InstallJournal& j) { j.moves[1].path = "../outside.dll"; },
        [](InstallJournal& j) { j.moves[1].path = "Engine/../../x"; },
        [](InstallJournal& j) { j.moves[1].path = R"(Engine\Core.dll)"; },
        [](InstallJournal& j) { j.moves[1].path = "C:/Windows/x.dll"; },
        [](InstallJournal& j) { j.moves[1].path = "/x.dll"; },
        [](InstallJournal& j) { j.moves[1].path = "x.dll:stream"; },
        [](InstallJournal& j) { j.moves[1].path = "Engine/Core.dll."; },
        [](InstallJournal& j) { j.moves[1].path.clear(); },
        [](InstallJournal& j) { j.staged = R"(C:\Other\.tovellark-staged-1)"; },
        [](InstallJournal& j) { j.staged = R"(C:\G\Saves)"; },
        [](InstallJournal& j) { j.kind = "archive"; },
    };
    for (const auto& change : changes) {
        InstallJournal journal = folderJournal();
        change(journal);
        EXPECT_TRUE(validateJournal(journal)) << encodeJournal(journal);
    }
    // Each replacement makes the files array malformed: an unknown kind letter, no colon, a hyphen
    // instead of the colon, a number instead of a string, or a string instead of an array.
    // decodeJournal must fail on all of them.
    for (const char* bad : {R"(["x:a"])", R"(["r"])", R"(["r-a"])", R"([1])", R"("r:a")"}) {
        std::string bytes = encodeJournal(folderJournal());
        // The first [ belongs to the files array, since only ack and created come before it and
        // neither holds a bracket. The replacement runs through the first ], and no path in the
        // moves contains one.
        const std::size_t at = bytes.find("[");
        bytes.replace(at, bytes.find(']') - at + 1, bad);
        EXPECT_FALSE(decodeJournal(bytes)) << bytes;
    }
}

}  // namespace
}  // namespace tov
