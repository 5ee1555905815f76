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
// However short a server asks for, a game waits at least this long: "0", or a date that has passed
// on the player's clock, must not make every start of the game ask again at once. It is also the
// first pause after a failed check.
inline constexpr std::chrono::seconds kShortestWait{60};

// The wait that `value` asks for, counted from `now` and capped at kLongestWait; zero for a date
// that has passed; nothing when the value is neither form.
std::optional<std::chrono::seconds> parseRetryAfter(std::string_view value, std::chrono::system_clock::time_point now);

// The wait before the next request after an answer with the Retry-After `value` and the Date
// `date` (when the server sent one): a date-form value is counted from the server's own Date, so
// that a player's clock that runs ahead cannot turn it into "now"; only without a readable Date
// from `now`. Never shorter than kShortestWait nor longer than kLongestWait; a value that cannot
// be read means the longest.
std::chrono::seconds waitAskedFor(std::string_view value, std::optional<std::string_view> date,
                                  std::chrono::system_clock::time_point now);

// The seconds since 1970 of an HTTP date in any of the three forms that RFC 9110 5.6.7 has a
// recipient read: IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT"), the form servers send, and the
// obsolete RFC 850 ("Sunday, 06-Nov-94 08:49:37 GMT") and asctime ("Sun Nov  6 08:49:37 1994")
// forms. An RFC 850 year that would lie more than 50 years after `now` is the latest past year
// with those two digits. Nothing for any other text.
std::optional<std::int64_t> parseHttpDate(std::string_view text,
                                          std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace tov::gamekit
