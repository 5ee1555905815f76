#include "base/install_journal.h"

#include <gtest/gtest.h>

#include <string>

namespace tov {
namespace {

InstallJournal sampleJournal(InstallProgress progress) {
    InstallJournal journal;
    journal.progress = progress;
    journal.target = R"(C:\Игры\Tovellark\Tovellark.exe)";
    journal.version = "2.0.0 <beta> & \"quoted\"";
    journal.ack = R"(C:\Игры\Tovellark\updates\ack-7.txt)";
    journal.status = R"(C:\Игры\Tovellark\updates\status-7.json)";
    journal.jobFolder = R"(C:\Игры\Tovellark\updates)";
    journal.newGameId = "1a2b3c4d-0001000000000017-0000000000000400-01db4e0f2a3b4c5d";
    journal.oldGameId = "1a2b3c4d-0001000000000009";
    journal.newLauncherId = "1a2b3c4d-0001000000000018";
    journal.oldLauncherId = "";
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
    EXPECT_EQ(encodeJournal(journal),
              R"({"ack":"","job_folder":"","new_game_id":"","new_launcher_id":"","old_game_id":"","old_launcher_id":"",)"
              R"("progress":"swapping-launcher","status":"","target":"C:\\G\\Tovellark.exe","version":"2"})");
}

TEST(InstallJournal, UntrustworthyJournalsAreRefused) {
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
    Result<InstallJournal> decoded =
        decodeJournal(R"({"later":{"x":[1,2]},"progress":"unpacking","target":"C:\\G\\Tovellark.exe"})");
    ASSERT_TRUE(decoded) << decoded.error().text();
    EXPECT_EQ(decoded->progress, InstallProgress::unpacking);
    EXPECT_EQ(decoded->target, R"(C:\G\Tovellark.exe)");
    EXPECT_EQ(decoded->status, "");
}

}  // namespace
}  // namespace tov
