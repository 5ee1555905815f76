/*
 * Reads and writes the file that paces update checks, and works out the waits between them.
 * readCheckSchedule parses "seconds failures" and falls back to an empty schedule whenever the
 * text is damaged; writeCheckSchedule writes the same form back. backoffAfterFailures and
 * nextRegularCheck turn a draw from spreadingDraw into a jittered wait. nextUpdateCheck combines
 * the stored moment with a regular check to give the next time to ask.
 */
#include "gamekit/update/check_schedule.h"

#include <algorithm>
#include <charconv>

#include "gamekit/platform/kit_file.h"
#include "gamekit/transfer/retry_after.h"
#include "gamekit/update/rollout.h"
#include "gamekit/update_check.h"

namespace tov::gamekit {
namespace {

// Two numbers and a blank.
constexpr std::size_t kMaxScheduleBytes = 64;

// Whole seconds since the clock's epoch, truncated toward zero; used both to write the file and to
// bound what is read back.
std::int64_t secondsOf(SystemTime time) {
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

}  // namespace

CheckSchedule readCheckSchedule(const std::string& updateFolder, SystemTime now) {
    Result<std::string> text = readWholeFile(joinPath(updateFolder, kCheckScheduleFileName), kMaxScheduleBytes);
    // Any read failure, a file over 64 bytes among them, gives the default schedule: notBefore at
    // the epoch and zero failures, so no wait.
    if (!text) return {};
    const char* const end = text->data() + text->size();
    std::int64_t notBefore = 0;
    std::uint32_t failures = 0;
    auto [afterTime, timeError] = std::from_chars(text->data(), end, notBefore);
    // The first number must be followed directly by one blank: "100" alone or "100\t2" is refused.
    if (timeError != std::errc() || afterTime == end || *afterTime != ' ') return {};
    auto [afterFailures, failuresError] = std::from_chars(afterTime + 1, end, failures);
    // The count may end the text or be followed by a line end, and anything after that line end is
    // ignored; a negative count, or one beyond uint32, fails from_chars.
    if (failuresError != std::errc() || (afterFailures != end && *afterFailures != '\n')) return {};
    // Clamped while still a number: a moment far outside the clock's range (a negative one, written
    // by hand) would overflow when made a time.
    const std::int64_t latest = secondsOf(now) + kLongestWait.count();
    CheckSchedule schedule;
    // A negative moment becomes the epoch, and one past now plus kLongestWait is brought back to
    // that bound.
    schedule.notBefore = SystemTime(std::chrono::seconds(std::clamp<std::int64_t>(notBefore, 0, latest)));
    schedule.failures = failures;
    return schedule;
}

Error writeCheckSchedule(const std::string& updateFolder, const CheckSchedule& schedule) {
    // For example, notBefore at second 1000 with three failures is written as "1000 3\n", the form
    // readCheckSchedule accepts.
    return writeFileReplacing(joinPath(updateFolder, kCheckScheduleFileName),
                              std::to_string(secondsOf(schedule.notBefore)) + " " +
                                  std::to_string(schedule.failures) + "\n");
}

std::chrono::seconds backoffAfterFailures(std::uint32_t failures, std::uint32_t random) {
    // No failure in a row means no pause.
    if (failures == 0) return std::chrono::seconds(0);
    // 60 s doubled 11 times passes a day: no need to shift further.
    const std::uint32_t doublings = std::min<std::uint32_t>(failures - 1, 16);
    // Three failures give two doublings, four times kFirstBackoff, unless that passes
    // kLongestWait.
    const std::int64_t ceiling = std::min<std::int64_t>(kFirstBackoff.count() << doublings, kLongestWait.count());
    // Reducing modulo ceiling + 1 lets both zero and the ceiling itself come out.
    return std::chrono::seconds(std::int64_t(random % std::uint64_t(ceiling + 1)));
}

SystemTime nextRegularCheck(SystemTime now, std::uint32_t random) {
    // shift runs from 0 to spread, so the result lies from now + kCheckInterval - kCheckJitter to
    // now + kCheckInterval + kCheckJitter, both ends included.
    const std::int64_t spread = std::chrono::seconds(2 * kCheckJitter).count();
    const std::chrono::seconds shift(std::int64_t(random % std::uint64_t(spread + 1)));
    return now + kCheckInterval - kCheckJitter + shift;
}

std::uint32_t spreadingDraw(SystemTime now) {
    const Result<std::uint32_t> random = systemRandom();
    // Without the system source, the clock's tick count cut to its low 32 bits is used.
    return random ? *random : std::uint32_t(now.time_since_epoch().count());
}

std::chrono::system_clock::time_point nextUpdateCheck(const std::string& updateFolder) {
    // The clock is read once, so the clamp of the stored moment and the regular check use the same
    // now.
    const SystemTime now = std::chrono::system_clock::now();
    const CheckSchedule schedule = readCheckSchedule(updateFolder, now);
    // A stored moment still ahead wins; once it has passed, or the file is missing, the next
    // regular check after now is given.
    if (schedule.notBefore > now) return schedule.notBefore;
    return nextRegularCheck(now, spreadingDraw(now));
}

}  // namespace tov::gamekit
