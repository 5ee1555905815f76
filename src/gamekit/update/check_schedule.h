#pragma once
// When the game may ask the channel again. A server that answered 429 or 503 with Retry-After,
// and a run of failed checks, push the next request back; the kit keeps that moment in the update
// folder (check-schedule.txt: the earliest time in seconds since 1970 and the number of failures in
// a row), so that a game restarted at once does not ask before it either. Only a check that the
// player started by hand goes ahead of it.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "gamekit/transfer/retry_after.h"

namespace tov::gamekit {

inline constexpr std::string_view kCheckScheduleFileName = "check-schedule.txt";
// The first pause after a failed check; each failure in a row doubles it, up to kLongestWait.
inline constexpr std::chrono::seconds kFirstBackoff = kShortestWait;

using SystemTime = std::chrono::system_clock::time_point;

struct CheckSchedule {
    SystemTime notBefore{};      // no request before this unless the player asked
    std::uint32_t failures = 0;  // failed checks in a row
};

// The schedule kept in `updateFolder`. Missing or damaged, it is the schedule of a first check (no
// wait): it only paces requests, so forgetting it lowers no protection. A moment further away than
// the longest wait (a clock set back, a file written by hand) is brought back to it.
CheckSchedule readCheckSchedule(const std::string& updateFolder, SystemTime now);

Error writeCheckSchedule(const std::string& updateFolder, const CheckSchedule& schedule);

// The pause after the `failures`-th failed check in a row, with full jitter: a uniform draw from
// zero to the doubled pause (capped), so that players whose checks failed together do not all come
// back together. `random` is a number from the system's random source.
std::chrono::seconds backoffAfterFailures(std::uint32_t failures, std::uint32_t random);

// A number from the system's random source for the draws above; without one, the clock's low bits,
// which still spread the players (without any, every game would come back at the same moment).
std::uint32_t spreadingDraw(SystemTime now);

// The regular check after `now`: kCheckInterval, moved by up to kCheckJitter either way (a uniform
// draw from `random`).
SystemTime nextRegularCheck(SystemTime now, std::uint32_t random);

}  // namespace tov::gamekit
