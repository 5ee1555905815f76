/*
 * Checks the install journal's encoding. Every progress value survives a round trip, and the
 * output has no whitespace and sorts its members by name. File identities from earlier launchers
 * are read but never written, and validateJournal holds a journal to the job's path and digest
 * rules. Malformed input is refused, and unknown members are skipped.
 */
#include "base/install_journal.h"

#include <gtest/gtest.h>

#include <string>

namespace tov {
namespace {

// A journal that validateJournal accepts. It has Cyrillic paths and a version with markup and
// quotes for the encoder to escape, and its empty old launcher digest is allowed.
InstallJournal sampleJournal(InstallProgress progress) {
    InstallJournal journal;
    journal.progress = progress;
    journal.target = R"(C:\Игры\Tovellark\Tovellark.exe)";
    journal.version = "2.0.0 <beta> & \"quoted\"";
    journal.ack = R"(C:\Игры\Tovellark\updates\ack-7.txt)";
    journal.status = R"(C:\Игры\Tovellark\updates\status-7.json)";
    journal.jobFolder = R"(C:\Игры\Tovellark\updates)";
    journal.created = "1765800000123456";
    journal.newGameSha256 = std::string(64, 'a');
    journal.oldGameSha256 = std::string(64, 'b');
    journal.newLauncherSha256 = std::string(64, 'c');
    journal.oldLauncherSha256 = "";
    return journal;
}

TEST(InstallJournal, EveryProgressSurvivesEncodeAndDecode) {
    for (InstallProgress progress :
         {InstallProgress::unpacking, InstallProgress::swappingGame, InstallProgress::swappingLauncher,
          InstallProgress::confirming, InstallProgress::confirmed}) {
        const InstallJournal journal = sampleJournal(progress);
        Result<InstallJournal> decoded = decodeJournal(encodeJournal(journal));
        ASSERT_TRUE(decoded) << decoded.error().text();
        EXPECT_EQ(*decoded, journal) << progressName(progress);
    }
}

TEST(InstallJournal, EncodingIsCompactAndOrdered) {
    InstallJournal journal;
    journal.progress = InstallProgress::swappingLauncher;
    journal.target = R"(C:\G\Tovellark.exe)";
    journal.version = "2";
    // Every string member is written even when empty, with names sorted, no spaces, and the
    // backslashes in the target escaped.
    EXPECT_EQ(encodeJournal(journal),
              R"({"ack":"","created":"","job_folder":"","new_game_sha256":"","new_launcher_sha256":"",)"
              R"("old_game_sha256":"","old_launcher_sha256":"","progress":"swapping-launcher","status":"",)"
              R"("target":"C:\\G\\Tovellark.exe","version":"2"})");
}

// Journals left by earlier launchers recorded file identities; they are still read, so that an
// install they were running is recovered, and never written again.
TEST(InstallJournal, IdentitiesOfEarlierLaunchersAreReadNotWritten) {
    Result<InstallJournal> decoded = decodeJournal(
        R"({"new_game_id":"1a2b-17","new_launcher_id":"1a2b-18","old_game_id":"1a2b-9","old_launcher_id":"",)"
        R"("progress":"confirming","target":"C:\\G\\Tovellark.exe"})");
    ASSERT_TRUE(decoded) << decoded.error().text();
    EXPECT_EQ(decoded->newGameId, "1a2b-17");
    EXPECT_EQ(decoded->newLauncherId, "1a2b-18");
    EXPECT_EQ(decoded->oldGameId, "1a2b-9");
    // Re-encoding a decoded journal drops every member whose name contains _id.
    EXPECT_EQ(encodeJournal(*decoded).find("_id"), std::string::npos);
}

// The staging folder is writable by the game: a journal must not lead recovery to write or delete
// outside what an install job could name.
TEST(InstallJournal, AJournalIsHeldToTheJobsRules) {
    EXPECT_FALSE(validateJournal(sampleJournal(InstallProgress::confirming)));
    // Names one spoiled field and how it is spoiled. A plain function pointer is enough because
    // none of the lambdas captures anything.
    struct Case {
        const char* what;
        void (*spoil)(InstallJournal&);
    };
    // Each change must be refused on its own: a relative target or one that is not the game, a
    // receipt or status file with the wrong name or in the wrong folder, a relative job folder, an
    // empty version, or a digest that is not 64 hex digits.
    const Case refused[] = {
        {"relative target", [](InstallJournal& j) { j.target = R"(Tovellark.exe)"; }},
        {"another file as target", [](InstallJournal& j) { j.target = R"(C:\Windows\System32\hal.dll)"; }},
        {"receipt not named ack-", [](InstallJournal& j) { j.ack = R"(C:\Игры\Tovellark\updates\save.dat)"; }},
        {"receipt outside an absolute folder", [](InstallJournal& j) { j.ack = "ack-7.txt"; }},
        {"status file not named status-",
         [](InstallJournal& j) { j.status = R"(C:\Игры\Tovellark\updates\profile.json)"; }},
        {"status file beside another folder", [](InstallJournal& j) { j.status = R"(C:\Users\status-7.json)"; }},
        {"relative job folder", [](InstallJournal& j) { j.jobFolder = "updates"; }},
        {"no version", [](InstallJournal& j) { j.version.clear(); }},
        {"a digest that is not SHA-256", [](InstallJournal& j) { j.oldGameSha256 = "abc"; }},
    };
    for (const Case& c : refused) {
        InstallJournal journal = sampleJournal(InstallProgress::confirming);
        c.spoil(journal);
        // validateJournal returns an Error that converts to true when it refuses.
        EXPECT_TRUE(validateJournal(journal)) << c.what;
    }
}

TEST(InstallJournal, UntrustworthyJournalsAreRefused) {
    // decodeJournal itself refuses these: broken or non-object JSON, a missing or empty target or
    // progress, a progress name that is not exact, a member of the wrong JSON type, and text after
    // the object.
    const std::string refused[] = {
        "",
        "{",
        "[]",
        R"({"target":"C:\\G\\Tovellark.exe"})",                                 // no progress
        R"({"progress":"confirming"})",                                         // no target
        R"({"progress":"confirming","target":""})",                             // empty target
        R"({"progress":"done","target":"C:\\G\\Tovellark.exe"})",               // unknown progress
        R"({"progress":"Confirmed","target":"C:\\G\\Tovellark.exe"})",          // names are exact
        R"({"progress":3,"target":"C:\\G\\Tovellark.exe"})",                    // wrong kind
        R"({"progress":"confirmed","target":"C:\\G\\Tovellark.exe","ack":7})",  // wrong kind
        R"({"progress":"confirmed","target":"C:\\G\\Tovellark.exe"} x)",         // trailing text
    };
    for (const std::string& bytes : refused) EXPECT_FALSE(decodeJournal(bytes)) << bytes;
}

TEST(InstallJournal, UnknownMembersAreSkipped) {
    // The nested unknown member is skipped whole. Absent members such as status come back empty.
    Result<InstallJournal> decoded =
        decodeJournal(R"({"later":{"x":[1,2]},"progress":"unpacking","target":"C:\\G\\Tovellark.exe"})");
    ASSERT_TRUE(decoded) << decoded.error().text();
    EXPECT_EQ(decoded->progress, InstallProgress::unpacking);
    EXPECT_EQ(decoded->target, R"(C:\G\Tovellark.exe)");
    EXPECT_EQ(decoded->status, "");
}

}  // namespace
}  // namespace tov
