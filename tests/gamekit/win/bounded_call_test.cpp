// A call that the caller may stop waiting for runs on a detached thread: an exception of its work
// must come back as its failure, or vanish once nobody waits, and never end the process.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "gamekit/transfer/bounded_call.h"

namespace tov::gamekit {
namespace {

using namespace std::chrono_literals;

Result<int> callFor(std::function<Result<int>()> work, std::chrono::milliseconds limit) {
    return callWithin<int>(std::move(work), std::stop_token(), std::chrono::steady_clock::now() + limit,
                           Error("cancelled"), Error("timed out"));
}

TEST(BoundedCall, AnExceptionOfTheWorkIsItsFailure) {
    const Result<int> thrown = callFor([]() -> Result<int> { throw std::runtime_error("boom"); }, 10s);
    ASSERT_FALSE(thrown);
    EXPECT_EQ(thrown.error().text(), "unexpected failure: boom");

    const Result<int> other = callFor([]() -> Result<int> { throw 7; }, 10s);
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().text(), "unexpected failure");
}

TEST(BoundedCall, AnExceptionAfterTheCallerGaveUpEndsNothing) {
    static std::atomic<bool> threw = false;
    const Result<int> expired = callFor(
        []() -> Result<int> {
            std::this_thread::sleep_for(200ms);
            threw = true;
            throw std::bad_alloc();
        },
        10ms);
    ASSERT_FALSE(expired);
    EXPECT_EQ(expired.error().kind(), ErrorKind::timedOut);
    while (!threw) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(100ms);  // the process is still here to finish the test
}

}  // namespace
}  // namespace tov::gamekit
