#pragma once
// The expiry times of the signed files: UTC in the one RFC 3339 form "YYYY-MM-DDTHH:MM:SSZ",
// counted as seconds since 1970-01-01T00:00:00Z (leap seconds, like the system clocks, ignored).

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tov::gamekit {

using UtcSeconds = std::int64_t;

// Refused: any other form, a date that does not exist (2026-02-30), a year before 1970 or after 9999.
Result<UtcSeconds> parseUtcTime(std::string_view text);

// The text of a time from 1970 to 9999 (others are clamped to those bounds).
std::string utcTimeText(UtcSeconds seconds);

// The system clock's time now.
UtcSeconds utcNow();

}  // namespace tov::gamekit
