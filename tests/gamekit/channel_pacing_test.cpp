// How often a game asks the channel: a server's Retry-After, the back-off after failed checks, the
// schedule kept between runs, and the number that places an install in a staged rollout.

#include <gtest/gtest.h>

#include <set>

#include "gamekit/update/check_schedule.h"
#include "gamekit/transfer/retry_after.h"
#include "gamekit/update/rollout.h"
#include "test_support.h"

namespace tov::gamekit {
namespace {

using std::chrono::seconds;

// 2026-12-15T17:00:00Z
const SystemTime kNow = SystemTime(seconds(1797354000));

TEST(RetryAfter, SecondsAndDatesCappedAtADay) {
    struct Case {
        const char* value;
        std::optional<std::int64_t> wait;
    };
    const Case cases[] = {
        {"120", 120},
        {" 0 ", 0},
        {"86401", 86400},
        {"99999999999999999999999", 86400},
        {"Tue, 15 Dec 2026 17:05:00 GMT", 300},
        {"Tue, 15 Dec 2026 16:00:00 GMT", 0},    // already past
        {"Wed, 16 Dec 2026 17:00:01 GMT", 86400},
        {"Wed, 15 Dec 2026 17:05:00 GMT", std::nullopt},  // the 15th was a Tuesday
        {"Tue, 15 Dec 2026 17:05:00 UTC", std::nullopt},
        {"Tuesday, 15-Dec-26 17:05:00 GMT", std::nullopt},
        {"-5", std::nullopt},
        {"1.5", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<seconds> wait = parseRetryAfter(c.value, kNow);
        ASSERT_EQ(wait.has_value(), c.wait.has_value()) << c.value;
        if (wait) {
            EXPECT_EQ(wait->count(), *c.wait) << c.value;
        }
    }
    EXPECT_EQ(parseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
    EXPECT_EQ(parseHttpDate("Thu, 29 Feb 2024 00:00:00 GMT"), 1709164800);
    EXPECT_FALSE(parseHttpDate("Fri, 29 Feb 2025 00:00:00 GMT"));
}

TEST(CheckSchedule, KeptBetweenRunsAndForgivingOfDamage) {
    testing::TempDir folder;
    EXPECT_EQ(readCheckSchedule(folder.path(), kNow).notBefore, SystemTime());
    ASSERT_FALSE(writeCheckSchedule(folder.path(), {kNow + seconds(300), 3}));
    const CheckSchedule kept = readCheckSchedule(folder.path(), kNow);
    EXPECT_EQ(kept.notBefore, kNow + seconds(300));
    EXPECT_EQ(kept.failures, 3u);
    // Ten days away (a clock set back since): no more than a day from now.
    ASSERT_FALSE(writeCheckSchedule(folder.path(), {kNow + seconds(10 * 86400), 1}));
    EXPECT_EQ(readCheckSchedule(folder.path(), kNow).notBefore, kNow + kLongestWait);
    for (const char* damaged : {"", "soon", "123", "123 x", "123 4 5", "-"}) {
        testing::writeFile(folder / std::string(kCheckScheduleFileName), damaged);
        const CheckSchedule read = readCheckSchedule(folder.path(), kNow);
        EXPECT_EQ(read.notBefore, SystemTime()) << damaged;
        EXPECT_EQ(read.failures, 0u) << damaged;
    }
}

TEST(CheckSchedule, BackOffDoublesWithFullJitterUpToADay) {
    EXPECT_EQ(backoffAfterFailures(0, 12345).count(), 0);
    // Over draws that cover the whole range, the pauses run from zero to a ceiling that doubles
    // from a minute with each failure and stops at a day.
    for (std::uint32_t failures = 1; failures <= 40; ++failures) {
        std::int64_t lowest = kLongestWait.count(), highest = 0;
        for (std::uint32_t r = 0; r < 100000; r += 7) {
            const std::int64_t pause = backoffAfterFailures(failures, r).count();
            lowest = std::min(lowest, pause);
            highest = std::max(highest, pause);
        }
        const std::int64_t doubled = failures < 20 ? kFirstBackoff.count() << (failures - 1) : kLongestWait.count();
        EXPECT_EQ(lowest, 0) << failures;
        EXPECT_GE(highest, std::min(doubled, kLongestWait.count()) - 7) << failures;
        EXPECT_LE(highest, std::min(doubled, kLongestWait.count())) << failures;
    }
}

TEST(Rollout, AnInstallKeepsItsNumberAndRaisingThePercentageOnlyAdds) {
    testing::TempDir folder;
    Result<std::uint32_t> first = rolloutBucket(folder.path());
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_LT(*first, kRolloutBuckets);
    EXPECT_EQ(*rolloutBucket(folder.path()), *first);
    // A damaged number is drawn anew, once.
    testing::writeFile(folder / std::string(kRolloutBucketFileName), "20000\n");
    const std::uint32_t redrawn = *rolloutBucket(folder.path());
    EXPECT_LT(redrawn, kRolloutBuckets);
    EXPECT_EQ(*rolloutBucket(folder.path()), redrawn);

    for (std::uint32_t bucket = 0; bucket < kRolloutBuckets; bucket += 7) {
        EXPECT_FALSE(withinRollout(bucket, 0));
        EXPECT_TRUE(withinRollout(bucket, 100));
        bool before = false;
        for (unsigned percent = 0; percent <= 100; ++percent) {
            const bool now = withinRollout(bucket, percent);
            EXPECT_TRUE(now || !before) << bucket << " left the rollout at " << percent << " %";
            before = now;
        }
    }
    unsigned half = 0;
    for (std::uint32_t bucket = 0; bucket < kRolloutBuckets; ++bucket) half += withinRollout(bucket, 50);
    EXPECT_EQ(half, kRolloutBuckets / 2);
}

}  // namespace
}  // namespace tov::gamekit
