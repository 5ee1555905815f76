#include "gamekit/update/check_schedule.h"

#include <algorithm>
#include <charconv>

#include "gamekit/platform/kit_file.h"
#include "gamekit/transfer/retry_after.h"

namespace tov::gamekit {
namespace {

// Two numbers and a blank.
constexpr std::size_t kMaxScheduleBytes = 64;

std::int64_t secondsOf(SystemTime time) {
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

}  // namespace

CheckSchedule readCheckSchedule(const std::string& updateFolder, SystemTime now) {
    Result<std::string> text = readWholeFile(joinPath(updateFolder, kCheckScheduleFileName), kMaxScheduleBytes);
    if (!text) return {};
    const char* const end = text->data() + text->size();
    std::int64_t notBefore = 0;
    std::uint32_t failures = 0;
    auto [afterTime, timeError] = std::from_chars(text->data(), end, notBefore);
    if (timeError != std::errc() || afterTime == end || *afterTime != ' ') return {};
    auto [afterFailures, failuresError] = std::from_chars(afterTime + 1, end, failures);
    if (failuresError != std::errc() || (afterFailures != end && *afterFailures != '\n')) return {};
    const std::int64_t latest = secondsOf(now) + kLongestWait.count();
    CheckSchedule schedule;
    schedule.notBefore = SystemTime(std::chrono::seconds(std::min(notBefore, latest)));
    schedule.failures = failures;
    return schedule;
}

Error writeCheckSchedule(const std::string& updateFolder, const CheckSchedule& schedule) {
    return writeFileReplacing(joinPath(updateFolder, kCheckScheduleFileName),
                              std::to_string(secondsOf(schedule.notBefore)) + " " +
                                  std::to_string(schedule.failures) + "\n");
}

std::chrono::seconds backoffAfterFailures(std::uint32_t failures, std::uint32_t random) {
    if (failures == 0) return std::chrono::seconds(0);
    // 60 s doubled 11 times passes a day: no need to shift further.
    const std::uint32_t doublings = std::min<std::uint32_t>(failures - 1, 16);
    const std::int64_t ceiling = std::min<std::int64_t>(kFirstBackoff.count() << doublings, kLongestWait.count());
    return std::chrono::seconds(std::int64_t(random % std::uint64_t(ceiling + 1)));
}

}  // namespace tov::gamekit
