/*
 * Converts between UTC text in the form YYYY-MM-DDTHH:MM:SSZ and seconds since
 * 1970-01-01T00:00:00, and reads the system clock. parseUtcTime matches the text against kForm
 * character by character, then checks each field's range, including the month's length.
 * daysFromCivil and its inverse in utcTimeText do the calendar arithmetic in 400-year eras of
 * 146097 days.
 */
#include "gamekit/trust/utc_time.h"

#include <chrono>
#include <cstdio>

namespace tov::gamekit {
namespace {

constexpr std::string_view kForm = "YYYY-MM-DDTHH:MM:SSZ";
constexpr int kFirstYear = 1970;
constexpr int kLastYear = 9999;
constexpr std::int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's days_from_civil).
std::int64_t daysFromCivil(int year, unsigned month, unsigned day) {
    // Counting years from March puts the leap day at the end of the year, so January and February
    // belong to the year before.
    year -= month <= 2;
    const int era = year / 400;
    const unsigned yearOfEra = unsigned(year - era * 400);
    // Month index 0 is March. For January 1 the index is 10, and (153 * 10 + 2) / 5 + 0 gives day
    // 306 of the March-based year.
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 719468 is the day count from 0000-03-01 to 1970-01-01. For 1970-01-01 the year becomes 1969,
    // era 4, dayOfEra 135080, and 584388 + 135080 - 719468 = 0.
    return std::int64_t(era) * 146097 + std::int64_t(dayOfEra) - 719468;
}

unsigned daysInMonth(int year, unsigned month) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // This is the Gregorian rule: 2000 is a leap year, 1900 is not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

Result<UtcSeconds> parseUtcTime(std::string_view text) {
    const Error wrongForm("time \"" + std::string(text) + "\" is not UTC in the form " + std::string(kForm));
    // The length is checked first, so every index in the loop below is in range.
    if (text.size() != kForm.size()) return wrongForm;
    int fields[6] = {};
    std::size_t field = 0;
    // Each separator in kForm advances to the next field, so the six digit runs fill year, month,
    // day, hour, minute and second in turn.
    for (std::size_t i = 0; i < kForm.size(); ++i) {
        const char expected = kForm[i];
        const bool digit = expected == 'Y' || expected == 'M' || expected == 'D' || expected == 'H' || expected == 'S';
        if (!digit) {
            if (text[i] != expected) return wrongForm;
            ++field;
            continue;
        }
        if (text[i] < '0' || text[i] > '9') return wrongForm;
        fields[field] = fields[field] * 10 + (text[i] - '0');
    }
    const auto [year, month, day, hour, minute, second] = fields;
    // The year limits keep the text at four digits and the result non-negative. A second of 60 is
    // refused, as is a day past the month's end, such as February 29 of 1900.
    if (year < kFirstYear || year > kLastYear || month < 1 || month > 12 || day < 1 ||
        unsigned(day) > daysInMonth(year, unsigned(month)) || hour > 23 || minute > 59 || second > 59) {
        return wrongForm;
    }
    // For example, "1970-01-02T00:00:01Z" gives 1 * 86400 + 1 = 86401.
    return daysFromCivil(year, unsigned(month), unsigned(day)) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
}

std::string utcTimeText(UtcSeconds seconds) {
    const UtcSeconds last = daysFromCivil(kLastYear, 12, 31) * kSecondsPerDay + kSecondsPerDay - 1;
    // Times before 1970 print as 1970-01-01T00:00:00Z and times after the last second of 9999 as
    // 9999-12-31T23:59:59Z. The text therefore always has the form parseUtcTime accepts, and
    // division works on non-negative values only.
    seconds = seconds < 0 ? 0 : seconds > last ? last : seconds;
    // civil_from_days, the inverse of daysFromCivil.
    const std::int64_t days = seconds / kSecondsPerDay + 719468;
    const std::int64_t era = days / 146097;
    const unsigned dayOfEra = unsigned(days - era * 146097);
    // Gives yearOfEra in 0..399 from the day of the era, removing the leap days of the 4-, 100-
    // and 400-year cycles.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    // monthIndex counts 0..11 from March; 10 and 11 are January and February, which the next line
    // moves into the following year.
    const unsigned month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const std::int64_t year = std::int64_t(yearOfEra) + era * 400 + (month <= 2);
    const std::int64_t inDay = seconds % kSecondsPerDay;
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(year), month, day, int(inDay / 3600),
                  int(inDay / 60 % 60), int(inDay % 60));
    return text;
}

UtcSeconds utcNow() {
    // In C++20, system_clock counts from the Unix epoch, so this is seconds since 1970 UTC,
    // without leap seconds.
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace tov::gamekit
