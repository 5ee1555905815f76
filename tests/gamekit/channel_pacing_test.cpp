// How often a game asks the channel: a server's Retry-After, the back-off after failed checks, the
// schedule kept between runs, and the number that places an install in a staged rollout.

#include <gtest/gtest.h>

#include <set>

#include "gamekit/trust/sha256.h"
#include "gamekit/update/check_schedule.h"
#include "gamekit/update/kept_validators.h"
#include "gamekit/update_check.h"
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
        // The two obsolete forms that a recipient must read as well.
        {"Tuesday, 15-Dec-26 17:05:00 GMT", 300},
        {"Tue Dec 15 17:05:00 2026", 300},
        {"Tue Dec  1 17:05:00 2026", 0},
        {"Tuesday, 15-Dec-26 17:05:00 UTC", std::nullopt},
        {"Tue, 15-Dec-26 17:05:00 GMT", std::nullopt},     // a short weekday belongs to the other forms
        {"Wednesday, 15-Dec-26 17:05:00 GMT", std::nullopt},
        {"Tue Dec 15 17:05:00 2026 GMT", std::nullopt},
        {"Tue Dec 015 17:05:00 2026", std::nullopt},
        {"Tue Dec 15 17:5:00 2026", std::nullopt},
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
    // The same moment in all three forms.
    EXPECT_EQ(parseHttpDate("Sunday, 06-Nov-94 08:49:37 GMT", kNow), 784111777);
    EXPECT_EQ(parseHttpDate("Sun Nov  6 08:49:37 1994"), 784111777);
    // A two-digit year more than 50 years ahead is the latest past year with those digits.
    EXPECT_EQ(parseHttpDate("Tuesday, 01-Jan-80 00:00:00 GMT", kNow), 315532800);  // not 2080
    EXPECT_EQ(parseHttpDate("Wednesday, 01-Jan-76 00:00:00 GMT", kNow), 3345062400);  // 2076
}

TEST(RetryAfter, TheWaitIsNeverShorterThanTheFirstBackOffAndADateIsJudgedByTheServersClock) {
    struct Case {
        const char* what;
        const char* value;
        std::optional<const char*> date;
        std::int64_t wait;
    };
    const Case cases[] = {
        {"now", "0", std::nullopt, kShortestWait.count()},
        {"a few seconds", "4", std::nullopt, kShortestWait.count()},
        {"longer than the floor", "120", "Tue, 15 Dec 2026 19:00:00 GMT", 120},  // seconds ignore the Date
        {"a year", "31536000", std::nullopt, kLongestWait.count()},
        {"unreadable", "soon", std::nullopt, kLongestWait.count()},
        {"a date past on our clock", "Tue, 15 Dec 2026 16:00:00 GMT", std::nullopt, kShortestWait.count()},
        // The server's clock is two hours behind ours: its date five minutes on is five minutes on.
        {"a date by the server's clock", "Tue, 15 Dec 2026 15:05:00 GMT", "Tue, 15 Dec 2026 15:00:00 GMT", 300},
        {"RFC 850 by the server's clock", "Tuesday, 15-Dec-26 15:05:00 GMT", "Tue, 15 Dec 2026 15:00:00 GMT", 300},
        {"asctime by the server's clock", "Tue Dec 15 15:05:00 2026", "Tue, 15 Dec 2026 15:00:00 GMT", 300},
        {"a Date in another form", "Tue, 15 Dec 2026 15:05:00 GMT", "Tue Dec 15 15:00:00 2026", 300},
        {"a date past on the server's clock", "Tue, 15 Dec 2026 14:00:00 GMT", "Tue, 15 Dec 2026 15:00:00 GMT",
         kShortestWait.count()},
        // The server's clock far ahead of ours does not stretch the wait beyond a day either.
        {"a far Date", "Fri, 31 Dec 9999 23:59:59 GMT", "Fri, 31 Dec 9999 23:00:00 GMT", 3599},
        {"an unreadable Date: our clock", "Tue, 15 Dec 2026 17:05:00 GMT", "yesterday", 300},
    };
    for (const Case& c : cases) EXPECT_EQ(waitAskedFor(c.value, c.date, kNow).count(), c.wait) << c.what;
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
    // Before 1970, down to the least number there is: no wait at all, and no overflow on the way.
    for (const char* early : {"-5 2", "-9223372036854775808 2", "-9223372036854775807 2\n"}) {
        testing::writeFile(folder / std::string(kCheckScheduleFileName), early);
        const CheckSchedule read = readCheckSchedule(folder.path(), kNow);
        EXPECT_EQ(read.notBefore, SystemTime()) << early;
        EXPECT_EQ(read.failures, 2u) << early;
    }
    testing::writeFile(folder / std::string(kCheckScheduleFileName), "9223372036854775807 1");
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

TEST(CheckSchedule, TheRegularCheckComesEveryFewHoursWithJitterAndAKeptWaitComesFirst) {
    std::set<std::int64_t> seen;
    for (std::uint32_t r : {0u, 1u, 3600u, 7200u, 7201u, 123456789u, 0xffffffffu}) {
        const std::int64_t after = std::chrono::duration_cast<seconds>(nextRegularCheck(kNow, r) - kNow).count();
        EXPECT_GE(after, std::chrono::seconds(kCheckInterval - kCheckJitter).count()) << r;
        EXPECT_LE(after, std::chrono::seconds(kCheckInterval + kCheckJitter).count()) << r;
        seen.insert(after);
    }
    EXPECT_GE(seen.size(), 5u) << "the draw moves the check";

    testing::TempDir folder;
    const SystemTime now = std::chrono::system_clock::now();
    const auto until = [&](SystemTime at) { return std::chrono::duration_cast<seconds>(at - now).count(); };
    // Nothing kept: the next regular check.
    EXPECT_GE(until(nextUpdateCheck(folder.path())), std::chrono::seconds(kCheckInterval - kCheckJitter).count() - 5);
    // A back-off or a server's wait that is still running comes first.
    ASSERT_FALSE(writeCheckSchedule(folder.path(), {now + seconds(90), 2}));
    EXPECT_NEAR(double(until(nextUpdateCheck(folder.path()))), 90, 5);
    // One that has passed no longer counts.
    ASSERT_FALSE(writeCheckSchedule(folder.path(), {now - seconds(90), 2}));
    EXPECT_GE(until(nextUpdateCheck(folder.path())), std::chrono::seconds(kCheckInterval - kCheckJitter).count() - 5);
}

TEST(KeptValidators, OnlyPrintableValidatorsAreSentAndOnlyForTheBytesTheyBelongTo) {
    struct Case {
        std::string value;
        bool sendable;
    };
    const Case cases[] = {
        {"\"5f0-12\"", true},
        {"W/\"5f0-12\"", true},  // weak: good enough to ask whether anything changed
        {"Tue, 15 Dec 2026 17:05:00 GMT", true},
        {"", false},
        {"\"a\"\r\nX-Injected: 1", false},
        {"\"a\"\n", false},
        {"\"a\tb\"", false},
        {std::string("\"a\0b\"", 5), false},
        {"\"a\x7f\"", false},
        {"\"\xd0\xb0\"", false},
        {std::string(1024, 'e'), true},
        {std::string(1025, 'e'), false},
    };
    for (const Case& c : cases) EXPECT_EQ(isSendableValidator(c.value), c.sendable) << c.value;

    const std::string url = "https://cdn.example.com/c/latest.json", body = "{\"signed\":\"…\"}";
    // An unsendable ETag is dropped and the date kept; with neither there is no validator at all.
    std::optional<Validator> validator = validatorOf(url, body, "\"x\"\r\nEvil: 1", "Tue, 15 Dec 2026 17:05:00 GMT");
    ASSERT_TRUE(validator);
    EXPECT_EQ(validator->etag, "");
    EXPECT_EQ(validator->sha256, sha256Text(body));
    EXPECT_FALSE(validatorOf(url, body, std::nullopt, "\n"));
    validator = validatorOf(url, body, "W/\"5f0-12\"", "Tue, 15 Dec 2026 17:05:00 GMT");

    struct Request {
        const char* what;
        std::string url;
        std::optional<std::string> kept;
        std::string headers;
    };
    const Request requests[] = {
        {"the same URL and bytes", url, body,
         "If-None-Match: W/\"5f0-12\"\r\nIf-Modified-Since: Tue, 15 Dec 2026 17:05:00 GMT\r\n"},
        {"another URL", "https://cdn.example.com/beta/latest.json", body, ""},
        {"other kept bytes", url, body + " ", ""},
        {"no kept bytes", url, std::nullopt, ""},
    };
    for (const Request& r : requests) {
        const ConditionalRequest request = conditionalRequest(validator, r.url, r.kept);
        EXPECT_EQ(request.headers, r.headers) << r.what;
        EXPECT_EQ(request.keptBody, r.headers.empty() ? "" : body) << r.what;
    }
    EXPECT_EQ(conditionalRequest(std::nullopt, url, body).headers, "");
}

TEST(KeptValidators, KeptBetweenRunsAndDamageCostsOnlyAWholeDownload) {
    testing::TempDir folder;
    EXPECT_EQ(readKeptValidators(folder.path()), KeptValidators());
    EXPECT_FALSE(readKeptManifest(folder.path()));
    const KeptValidators kept{Validator{"https://h/c/latest.json", std::string(64, 'a'), "\"e\"", ""},
                              Validator{"https://h/c/keys.json", std::string(64, 'b'), "", "Tue, 15 Dec 2026 17:05:00 GMT"}};
    ASSERT_FALSE(writeKeptValidators(folder.path(), kept));
    EXPECT_EQ(readKeptValidators(folder.path()), kept);
    // Read back by Python's json as written.
    EXPECT_EQ(testing::runPython("import json, sys; d = json.load(open(sys.argv[1])); print(d['manifest']['etag'], "
                                 "d['keys']['last_modified'], end='')",
                                 testing::shellQuoted(folder / std::string(kValidatorsFileName))).output,
              "\"e\" Tue, 15 Dec 2026 17:05:00 GMT");
    ASSERT_FALSE(keepManifest(folder.path(), "bytes\r\n as they came"));
    EXPECT_EQ(readKeptManifest(folder.path()), "bytes\r\n as they came");

    const std::string path = folder / std::string(kValidatorsFileName);
    for (const char* damaged : {"", "{", "[]", "{\"manifest\":{\"url\":\"u\"}}",
                                "{\"manifest\":{\"url\":\"u\",\"sha256\":\"s\",\"etag\":\"\\r\\nX: 1\"}}",
                                "{\"manifest\":{\"url\":\"u\",\"sha256\":\"s\",\"etag\":\"e\"}}x"}) {
        testing::writeFile(path, damaged);
        EXPECT_EQ(readKeptValidators(folder.path()), KeptValidators()) << damaged;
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
