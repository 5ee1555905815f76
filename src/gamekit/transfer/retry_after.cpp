/*
 * Reads a Retry-After value, either a count of seconds or an HTTP date, into a wait. A date is
 * tried in three forms in turn. Each reader only cuts the text into DateParts at fixed positions,
 * and secondsOf accepts only a complete, in-range date whose weekday matches, counting days with
 * daysFromCivil. waitFrom trims the value and measures a date from a reference time in seconds
 * since 1970. parseRetryAfter uses the local clock as that reference, while waitAskedFor prefers
 * the server's own Date header and clamps the result between kShortestWait and kLongestWait.
 */
#include "gamekit/transfer/retry_after.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace tov::gamekit {
namespace {

// Index 0 is Monday in both day tables, matching the weekday index that secondsOf computes.
constexpr std::array<std::string_view, 7> kDays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 7> kLongDays = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                       "Friday", "Saturday", "Sunday"};
// indexOf matches names exactly and case-sensitively.
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Far above a day: a longer number needs no exact value to be capped.
constexpr std::size_t kMaxSecondsDigits = 12;
constexpr std::int64_t kSecondsPerDay = 86400;
// An RFC 850 date's two-digit year lies at most this far after the present (RFC 9110 5.6.7).
constexpr int kFarthestTwoDigitYearAhead = 50;

// Accepts ASCII digits only, with no sign; callers pass at most four characters, so int cannot
// overflow.
std::optional<int> digits(std::string_view text) {
    if (text.empty()) return std::nullopt;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

template <std::size_t N>
std::optional<int> indexOf(const std::array<std::string_view, N>& names, std::string_view name) {
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == name) return int(i);
    }
    return std::nullopt;
}

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
    // Counting years from March puts the leap day at the year's end, so January and February go to
    // the year before. For 1970-01-01: year 1969, era 4, yearOfEra 369, dayOfYear 306, dayOfEra
    // 135080, and 4 * 146097 + 135080 - 719468 = 0.
    year -= month <= 2;
    // Floors the division for negative years, so each 400-year era of 146097 days starts on a
    // multiple of 400.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// The year of the day `days` after 1970-01-01 (the inverse of daysFromCivil, for the year only).
std::int64_t yearOfDay(std::int64_t days) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;  // 0 is March
    // Shifted months 10 and 11 are January and February, which fall in the civil year after the
    // March-based one.
    return yearOfEra + era * 400 + (shiftedMonth >= 10);
}

bool isLeap(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysIn(int month, std::int64_t year) {
    constexpr int kDaysIn[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month runs from 1 to 12 here, because secondsOf builds it from an index of 0 to 11.
    return month == 2 && isLeap(year) ? 29 : kDaysIn[month - 1];
}

// The parts of a date as the text gives them, each still to be checked.
struct DateParts {
    std::optional<int> weekday, day, month, hour, minute, second;  // weekday 0 is Monday, month 0 January
    std::optional<std::int64_t> year;
};

// "08:49:37" into `parts`.
bool readTimeOfDay(std::string_view text, DateParts& parts) {
    // Returns true whenever the shape fits; a non-digit only leaves a part empty, and secondsOf
    // then refuses the date.
    if (text.size() != 8 || text[2] != ':' || text[5] != ':') return false;
    parts.hour = digits(text.substr(0, 2));
    parts.minute = digits(text.substr(3, 2));
    parts.second = digits(text.substr(6, 2));
    return true;
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::optional<DateParts> readImfFixdate(std::string_view text) {
    // Fixed length 29 with separators at fixed places; the parts between them are read without
    // further checks here.
    if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' || text[16] != ' ' ||
        text.substr(25) != " GMT") {
        return std::nullopt;
    }
    DateParts parts;
    parts.weekday = indexOf(kDays, text.substr(0, 3));
    parts.day = digits(text.substr(5, 2));
    parts.month = indexOf(kMonths, text.substr(8, 3));
    if (const std::optional<int> year = digits(text.substr(12, 4))) parts.year = *year;
    if (!readTimeOfDay(text.substr(17, 8), parts)) return std::nullopt;
    return parts;
}

// "Sunday, 06-Nov-94 08:49:37 GMT"
std::optional<DateParts> readRfc850Date(std::string_view text, std::int64_t nowSeconds) {
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    // The long weekday name has no fixed length, so positions are counted from the comma.
    const std::string_view rest = text.substr(comma);
    if (rest.size() != 24 || rest.substr(0, 2) != ", " || rest[4] != '-' || rest[8] != '-' || rest[11] != ' ' ||
        rest.substr(20) != " GMT") {
        return std::nullopt;
    }
    DateParts parts;
    parts.weekday = indexOf(kLongDays, text.substr(0, comma));
    parts.day = digits(rest.substr(2, 2));
    parts.month = indexOf(kMonths, rest.substr(5, 3));
    if (const std::optional<int> twoDigits = digits(rest.substr(9, 2))) {
        // Floors the division, so a moment before 1970 falls on its own day: -1 second gives day
        // -1, not day 0.
        const std::int64_t thisYear = yearOfDay(nowSeconds / kSecondsPerDay - (nowSeconds % kSecondsPerDay < 0));
        // The two digits go into the present century, and a year more than 50 ahead moves back a
        // century: with a present year of 2030, "94" gives 2094, which is beyond 2080, so the year
        // becomes 1994.
        std::int64_t year = thisYear - thisYear % 100 + *twoDigits;
        if (year > thisYear + kFarthestTwoDigitYearAhead) year -= 100;
        parts.year = year;
    }
    if (!readTimeOfDay(rest.substr(12, 8), parts)) return std::nullopt;
    return parts;
}

// "Sun Nov  6 08:49:37 1994"
std::optional<DateParts> readAsctimeDate(std::string_view text) {
    if (text.size() != 24 || text[3] != ' ' || text[7] != ' ' || text[10] != ' ' || text[19] != ' ') {
        return std::nullopt;
    }
    DateParts parts;
    parts.weekday = indexOf(kDays, text.substr(0, 3));
    // asctime pads a one-digit day with a space, so in "Nov  6" the single digit is read at index
    // 9.
    parts.day = text[8] == ' ' ? digits(text.substr(9, 1)) : digits(text.substr(8, 2));
    parts.month = indexOf(kMonths, text.substr(4, 3));
    if (const std::optional<int> year = digits(text.substr(20, 4))) parts.year = *year;
    if (!readTimeOfDay(text.substr(11, 8), parts)) return std::nullopt;
    return parts;
}

// The seconds since 1970 of a real date: every part present and in range, the weekday the date's own.
std::optional<std::int64_t> secondsOf(const std::optional<DateParts>& parts) {
    if (!parts || !parts->weekday || !parts->day || !parts->month || !parts->year || !parts->hour || !parts->minute ||
        !parts->second) {
        return std::nullopt;
    }
    const int month = *parts->month + 1;
    // A second of 60 passes as a leap second, and February 29 passes only in a leap year.
    if (*parts->day < 1 || *parts->day > daysIn(month, *parts->year) || *parts->hour > 23 || *parts->minute > 59 ||
        *parts->second > 60) {
        return std::nullopt;
    }
    const std::int64_t days = daysFromCivil(*parts->year, month, *parts->day);
    // 1970-01-01 was a Thursday (index 3 here); a date with another weekday is not a real date.
    if (((days % 7) + 7 + 3) % 7 != *parts->weekday) return std::nullopt;
    return days * kSecondsPerDay + *parts->hour * 3600 + *parts->minute * 60 + *parts->second;
}

std::int64_t secondsSince1970(std::chrono::system_clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

}  // namespace

// Tries IMF-fixdate, then RFC 850, then asctime; the first complete, valid date wins. now matters
// only for placing an RFC 850 two-digit year.
std::optional<std::int64_t> parseHttpDate(std::string_view text, std::chrono::system_clock::time_point now) {
    if (std::optional<std::int64_t> at = secondsOf(readImfFixdate(text))) return at;
    if (std::optional<std::int64_t> at = secondsOf(readRfc850Date(text, secondsSince1970(now)))) return at;
    return secondsOf(readAsctimeDate(text));
}

namespace {

// The wait that `value` asks for, a date counted from `reference` (seconds since 1970).
std::optional<std::chrono::seconds> waitFrom(std::string_view value, std::int64_t reference,
                                            std::chrono::system_clock::time_point now) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    // All digits means delay seconds; anything with another character, including a sign, goes to
    // the date parser.
    if (!value.empty() && value.find_first_not_of("0123456789") == std::string_view::npos) {
        // A value longer than 12 digits is capped without being summed, which keeps the sum far
        // inside int64.
        if (value.size() > kMaxSecondsDigits) return kLongestWait;
        std::int64_t seconds = 0;
        for (const char c : value) seconds = seconds * 10 + (c - '0');
        return std::min(std::chrono::seconds(seconds), kLongestWait);
    }
    const std::optional<std::int64_t> at = parseHttpDate(value, now);
    if (!at) return std::nullopt;
    // A date already past gives no wait rather than a negative one.
    if (*at <= reference) return std::chrono::seconds(0);
    return std::min(std::chrono::seconds(*at - reference), kLongestWait);
}

}  // namespace

// Measures a date against the local clock.
std::optional<std::chrono::seconds> parseRetryAfter(std::string_view value, std::chrono::system_clock::time_point now) {
    return waitFrom(value, secondsSince1970(now), now);
}

std::chrono::seconds waitAskedFor(std::string_view value, std::optional<std::string_view> date,
                                  std::chrono::system_clock::time_point now) {
    // Kept in seconds: a Date as far as the year 9999 is out of the clock's range.
    const std::optional<std::int64_t> serverNow = date ? parseHttpDate(*date, now) : std::nullopt;
    // Measuring a date against the server's own Date keeps a skewed local clock out of the wait;
    // without a usable Date, the local clock serves.
    const std::optional<std::chrono::seconds> wait = waitFrom(value, serverNow.value_or(secondsSince1970(now)), now);
    // A value that parses as neither seconds nor a date gets the longest wait; every other wait is
    // lifted to at least kShortestWait, so "0" or a past date still waits kShortestWait.
    return std::clamp(wait.value_or(kLongestWait), kShortestWait, kLongestWait);
}

}  // namespace tov::gamekit
