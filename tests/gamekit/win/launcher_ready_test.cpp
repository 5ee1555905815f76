// The game's wait for the launcher's "ready": what ends it, and that its reads of the status file
// never make the launcher's replacing of that file fail (under Wine a reader's open handle does,
// whatever it shares).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "gamekit/update/launcher_ready.h"
#include "win/file_replace.h"
#include "win/unique_handle.h"
#include "win_test_support.h"

namespace tov::gamekit {
namespace {

using namespace std::chrono_literals;
using std::chrono::steady_clock;

std::string report(const std::string& phase, const std::string& version = "2.0") {
    return R"({"phase":")" + phase + R"(","message":"about )" + phase + R"(","version":")" + version + R"("})";
}

class LauncherReady : public ::testing::Test {
protected:
    Result<bool> waitFor(std::chrono::milliseconds limit) {
        return waitUntilLauncherReady(status_, installError_, "2.0", launcher_.get(), steady_clock::now() + limit);
    }

    testing::TempFolder root_{"launcher ready"};
    std::string status_ = root_ / "status-update.json";
    std::string installError_ = root_ / "install-error.txt";
    // Stands for the launcher's process: set, it has ended.
    UniqueKernelHandle launcher_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

struct WaitCase {
    const char* name;
    std::optional<std::string> status;        // the status file's bytes, if there is one
    std::optional<std::string> installError;  // install-error.txt's text, if there is one
    bool launcherEnded;
    std::optional<bool> ready;                // the wait's outcome, or
    std::string error;                        // its error text
};

TEST_F(LauncherReady, EndsAtReadyErrorTheLaunchersEndOrTheTimeLimit) {
    const std::string ended = "the launcher ended before it was ready";
    const WaitCase cases[] = {
        {"ready", report("ready"), {}, false, true, ""},
        {"a phase after ready", report("installing"), {}, false, true, ""},
        {"still preparing", report("preparing"), {}, false, false, ""},
        {"no report yet", {}, {}, false, false, ""},
        {"half a report", report("ready").substr(0, 20), {}, false, false, ""},
        {"another version's ready", report("ready", "1.0"), {}, false, false, ""},
        {"an error report", report("error"), {}, false, {}, "about error"},
        {"a last report before the end", report("ready"), {}, true, true, ""},
        {"ended with a reason", report("preparing"), "open Z:\\u\\a.zip: File not found.", true, {},
         ended + ": open Z:\\u\\a.zip: File not found."},
        {"ended without a word", {}, {}, true, {}, ended},
    };
    for (const WaitCase& c : cases) {
        SCOPED_TRACE(c.name);
        (void)DeleteFileW(toUtf16(status_).c_str());
        (void)DeleteFileW(toUtf16(installError_).c_str());
        if (c.status) testing::writeFile(status_, *c.status);
        if (c.installError) testing::writeFile(installError_, *c.installError);
        c.launcherEnded ? SetEvent(launcher_.get()) : ResetEvent(launcher_.get());
        const Result<bool> ready = waitFor(300ms);
        if (c.ready) {
            ASSERT_TRUE(ready) << ready.error().text();
            EXPECT_EQ(*ready, *c.ready);
        } else {
            ASSERT_FALSE(ready);
            EXPECT_EQ(ready.error().text(), c.error);
        }
    }
}

// The launcher's own way of replacing its report, as fast as it can for two seconds, then
// "ready", while the game waits: every replacement must succeed.
TEST_F(LauncherReady, ItsReadsNeverMakeTheLaunchersReplacingFail) {
    const std::string part = status_ + ".part";
    std::atomic<int> replaced = 0;
    Error failure;
    std::thread launcher([&] {
        for (const auto end = steady_clock::now() + 2s; steady_clock::now() < end; ++replaced) {
            testing::writeFile(part, report("preparing"));
            if ((failure = renameReplaceUnderReaders(part, status_))) return;
        }
        testing::writeFile(part, report("ready"));
        failure = renameReplaceUnderReaders(part, status_);
    });
    const Result<bool> ready = waitFor(30s);
    launcher.join();
    EXPECT_FALSE(failure) << "after " << replaced << " replacements: " << failure.text();
    ASSERT_TRUE(ready) << ready.error().text();
    EXPECT_TRUE(*ready);
    EXPECT_GT(replaced, 50);  // many replacements met the reads, even on a loaded machine
}

}  // namespace
}  // namespace tov::gamekit
