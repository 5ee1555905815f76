// The memory of failed releases against the reports the launcher really writes: a release is held
// back only for a failure that it caused itself, and a check the player asked for may try it again.

#include <gtest/gtest.h>

#include <cstdio>

#include "base/status_record.h"
#include "gamekit/update/manifest_decision.h"
#include "gamekit/update_files.h"
#include "test_support.h"

namespace tov::gamekit {
namespace {

// The launcher's texts of a failed install of 3.0, as it writes them; whether the release caused it.
struct Failure {
    const char* text;
    bool releaseCaused;
};
const Failure kFailures[] = {
    {"previous game restored: new game did not confirm startup", true},
    {"previous game restored: new game exited before confirming startup", true},
    {"previous game restored: exit status 3", true},
    {"previous game restored: start C:\\Игры\\Tovellark.exe: The system cannot find the file specified.", true},
    {"startup failed (exit status 0xc0000005); restore failed (stat C:\\G\\Tovellark.exe.previous: "
     "The system cannot find the file specified.)",
     true},
    {"download checksum mismatch", true},
    {"executable checksum mismatch", true},
    {"duplicate or oversized executable", true},
    {"incomplete Windows release", true},
    // The install stopped for reasons of this computer, not of the release.
    {"game is still running; try after closing it", false},
    {"install was interrupted before the game was changed", false},
    {"install was interrupted; previous game restored", false},
    {"install was interrupted; the previous game could not be restored", false},
    {"rename C:\\G\\Tovellark.exe C:\\G\\Tovellark.exe.previous: Access is denied.", false},
    {"write C:\\G\\.tovellark-update-7\\Tovellark.exe: There is not enough space on the disk.", false},
};

class FailedReleaseMemory : public ::testing::Test {
protected:
    UpdateCheck check(bool playerAsked = false) const {
        UpdateCheck check;
        check.currentVersion = "2.0";
        check.updateFolder = folder_.path();
        check.playerAsked = playerAsked;
        return check;
    }

    // Whether 3.0 is offered to the game that runs 2.0.
    bool offered(bool playerAsked = false) const {
        Release release;
        release.version = "3.0";
        Result<std::optional<Release>> found = releaseToOffer(check(playerAsked), release, 100);
        EXPECT_TRUE(found) << found.error().text();
        return found && found->has_value();
    }

    void write(std::string_view name, std::string_view bytes) const {
        testing::writeFile(folder_ / std::string(name), std::string(bytes));
    }

    // The launcher's "error" report of the install of 3.0, from its own encoder.
    std::string errorReport(std::string_view text) const {
        job record;
        record.Status = folder_ / std::string(kStatusFileName);
        record.Version = "3.0";
        return encodeStatus(kPhaseError, text, record);
    }

    bool remembered() const { return testing::exists(folder_ / std::string(kFailedReleaseFileName)); }

    testing::TempDir folder_;
};

TEST_F(FailedReleaseMemory, OnlyAFailureTheReleaseCausedHoldsItBack) {
    for (const Failure& failure : kFailures) {
        std::remove((folder_ / std::string(kFailedReleaseFileName)).c_str());
        // Told in the status file, the way every failed install reports.
        write(kStatusFileName, errorReport(failure.text));
        EXPECT_EQ(offered(), !failure.releaseCaused) << failure.text;
        EXPECT_EQ(remembered(), failure.releaseCaused) << failure.text;
        // The status report gone (a new job replaced it): the memory alone decides.
        std::remove((folder_ / std::string(kStatusFileName)).c_str());
        EXPECT_EQ(offered(), !failure.releaseCaused) << failure.text;
    }
}

TEST_F(FailedReleaseMemory, InstallErrorWithoutAFinalReportIsJudgedTheSameWay) {
    for (const Failure& failure : kFailures) {
        std::remove((folder_ / std::string(kFailedReleaseFileName)).c_str());
        // The launcher could not write its last report: install-error.txt tells, the job names 3.0.
        job record;
        record.Version = "3.0";
        write(kStatusFileName, encodeStatus(kPhaseReady, kMessageReady, record));
        write(kInstallErrorFileName, failure.text);
        write(kInstallJobFileName, "{\"pid\":1,\"version\":\"3.0\"}");
        EXPECT_EQ(offered(), !failure.releaseCaused) << failure.text;
        EXPECT_EQ(remembered(), failure.releaseCaused) << failure.text;
    }
}

TEST_F(FailedReleaseMemory, ACheckThePlayerAskedForMayTryARememberedReleaseAgain) {
    write(kStatusFileName, errorReport("previous game restored: exit status 3"));
    EXPECT_FALSE(offered());
    EXPECT_TRUE(offered(/*playerAsked=*/true));
    // The memory stays: the game's own checks still hold the release back.
    EXPECT_EQ(testing::readFile(folder_ / std::string(kFailedReleaseFileName)), "3.0");
    EXPECT_FALSE(offered());
    // An install still under way is never offered again, whoever asks.
    job record;
    record.Version = "3.0";
    write(kStatusFileName, encodeStatus(kPhaseStarting, kMessageStarting, record));
    EXPECT_FALSE(offered(/*playerAsked=*/true));
}

}  // namespace
}  // namespace tov::gamekit
