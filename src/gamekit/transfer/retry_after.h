#pragma once
// A server's request to wait before asking again: the Retry-After header of a 429 or 503 answer,
// as a number of seconds or an HTTP date (RFC 9110 10.2.3).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tov::gamekit {

// However long a server asks for, a game checks again after a day at the latest: a channel that
// was told to pause by mistake must not silence its players for longer.
inline constexpr std::chrono::seconds kLongestWait{24 * 60 * 60};

// The wait that `value` asks for, counted from `now` and capped at kLongestWait; zero for a date
// that has passed; nothing when the value is neither form.
std::optional<std::chrono::seconds> parseRetryAfter(std::string_view value, std::chrono::system_clock::time_point now);

// The seconds since 1970 of an IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT"), the form that
// servers send; nothing for any other text.
std::optional<std::int64_t> parseHttpDate(std::string_view text);

}  // namespace tov::gamekit
