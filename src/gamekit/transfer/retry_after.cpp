#include "gamekit/transfer/retry_after.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace tov::gamekit {
namespace {

constexpr std::array<std::string_view, 7> kDays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Far above a day: a longer number needs no exact value to be capped.
constexpr std::size_t kMaxSecondsDigits = 12;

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
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysIn(int month, int year) {
    constexpr int kDaysIn[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : kDaysIn[month - 1];
}

}  // namespace

std::optional<std::int64_t> parseHttpDate(std::string_view text) {
    // "Sun, 06 Nov 1994 08:49:37 GMT": fixed positions.
    if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' || text[16] != ' ' ||
        text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT") {
        return std::nullopt;
    }
    const auto weekday = indexOf(kDays, text.substr(0, 3));
    const auto day = digits(text.substr(5, 2));
    const auto month = indexOf(kMonths, text.substr(8, 3));
    const auto year = digits(text.substr(12, 4));
    const auto hour = digits(text.substr(17, 2));
    const auto minute = digits(text.substr(20, 2));
    const auto second = digits(text.substr(23, 2));
    if (!weekday || !day || !month || !year || !hour || !minute || !second) return std::nullopt;
    if (*day < 1 || *day > daysIn(*month + 1, *year) || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
    const std::int64_t days = daysFromCivil(*year, *month + 1, *day);
    // 1970-01-01 was a Thursday (index 3 here); a date with another weekday is not a real date.
    if (((days % 7) + 7 + 3) % 7 != *weekday) return std::nullopt;
    return days * 86400 + *hour * 3600 + *minute * 60 + *second;
}

std::optional<std::chrono::seconds> parseRetryAfter(std::string_view value, std::chrono::system_clock::time_point now) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (!value.empty() && value.find_first_not_of("0123456789") == std::string_view::npos) {
        if (value.size() > kMaxSecondsDigits) return kLongestWait;
        std::int64_t seconds = 0;
        for (const char c : value) seconds = seconds * 10 + (c - '0');
        return std::min(std::chrono::seconds(seconds), kLongestWait);
    }
    const std::optional<std::int64_t> at = parseHttpDate(value);
    if (!at) return std::nullopt;
    const std::int64_t nowSeconds =
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    if (*at <= nowSeconds) return std::chrono::seconds(0);
    return std::min(std::chrono::seconds(*at - nowSeconds), kLongestWait);
}

}  // namespace tov::gamekit
