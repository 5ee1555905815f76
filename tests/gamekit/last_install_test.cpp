// The last install as a game started again learns it from the update folder alone: the launcher's
// status file, or install-error.txt with the job's version when the last report was not written,
// and whether the running game is the old version put back.

#include <gtest/gtest.h>

#include "base/install_error_texts.h"
#include "gamekit/last_install.h"
#include "test_support.h"

namespace tov::gamekit {
namespace {

std::string statusJson(const std::string& phase, const std::string& version, const std::string& message) {
    return "{\"message\":\"" + message + "\",\"phase\":\"" + phase + "\",\"version\":\"" + version + "\"}";
}

const std::string kJob =
    "{\"pid\":4242,\"archive\":\"C:\\\\u\\\\g 2.0.0.zip\",\"sha256\":\"" + std::string(64, 'a') +
    "\",\"executable_sha256\":\"" + std::string(64, 'b') +
    "\",\"target\":\"C:\\\\G\\\\Tovellark.exe\",\"version\":\"2.0.0\",\"ack\":\"C:\\\\u\\\\ack-update.txt\","
    "\"status\":\"C:\\\\u\\\\status-update.json\"}";

// The old version counts as put back when a completed install reports a version other than the
// running one. It also counts when an error message begins with the startup-failed or restored
// prefix. A checksum error before the swap leaves it false even though 1.0.0 still runs.
TEST(LastInstall, EachEndOfAnInstallIsToldWithWhetherTheOldVersionWasPutBack) {
    const std::string startupFailed = std::string(kStartupFailedPrefix) + "the new game ended with exit code 3)";
    const std::string restored = std::string(kRestoredPrefix) + "startup confirmation timed out";
    const struct {
        const char* what;
        std::string status, installError, job, running;
        bool any;
        UpdatePhase phase;
        std::string version, message;
        bool putBack;
    } cases[] = {
        {"nothing yet", "", "", "", "1.0.0", false, UpdatePhase::NoReportYet, "", "", false},
        {"complete, the new version runs", statusJson("complete", "2.0.0", "ok"), "", "", "2.0.0", true,
         UpdatePhase::Complete, "2.0.0", "ok", false},
        {"complete, then rolled back by hand", statusJson("complete", "2.0.0", "ok"), "", "", "1.0.0", true,
         UpdatePhase::Complete, "2.0.0", "ok", true},
        {"failed before the swap", statusJson("error", "2.0.0", std::string(kDownloadChecksumMismatch)), "", "",
         "1.0.0", true, UpdatePhase::Error, "2.0.0", std::string(kDownloadChecksumMismatch), false},
        {"new version did not start", statusJson("error", "2.0.0", startupFailed), "", "", "1.0.0", true,
         UpdatePhase::Error, "2.0.0", startupFailed, true},
        {"new version did not confirm", statusJson("error", "2.0.0", restored), "", "", "1.0.0", true,
         UpdatePhase::Error, "2.0.0", restored, true},
        // The launcher could not write its last report: install-error.txt tells, and the job the version.
        {"only install-error.txt", "", restored, kJob, "1.0.0", true, UpdatePhase::Error, "2.0.0", restored, true},
        {"status stuck at starting", statusJson("starting", "2.0.0", "x"), startupFailed, kJob, "1.0.0", true,
         UpdatePhase::Error, "2.0.0", startupFailed, true},
        {"install-error.txt without a job", "", std::string(kDownloadChecksumMismatch), "", "1.0.0", true,
         UpdatePhase::Error, "", std::string(kDownloadChecksumMismatch), false},
        {"still under way", statusJson("installing", "2.0.0", "x"), "", kJob, "1.0.0", true, UpdatePhase::Installing,
         "2.0.0", "x", false},
    };
    // Each case gets a fresh temporary folder, and only its non-empty files are written. So a file
    // that is absent is part of what the case tests.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir folder;
        // An install-error.txt overrides a status left at "starting" and supplies the message,
        // while the job file supplies the version. With no job file, the version stays empty.
        if (!c.status.empty()) testing::writeFile(folder / "status-update.json", c.status);
        if (!c.installError.empty()) testing::writeFile(folder / "install-error.txt", c.installError);
        if (!c.job.empty()) testing::writeFile(folder / "update-job.json", c.job);
        // The running game's version is compared with the reported version to decide whether the
        // old version was put back.
        Result<LastInstall> last = readLastInstall(folder.path(), c.running);
        ASSERT_TRUE(last) << last.error().text();
        EXPECT_EQ(last->any, c.any);
        EXPECT_EQ(last->phase, c.phase);
        EXPECT_EQ(last->version, c.version);
        EXPECT_EQ(last->message, c.message);
        EXPECT_EQ(last->oldVersionPutBack, c.putBack);
    }
}

}  // namespace
}  // namespace tov::gamekit
