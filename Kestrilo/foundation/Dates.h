#pragma once
// Points in time, their ISO 8601 internet date-time text, and the user's calendar in the local time
// zone (the TZ environment variable, else the system's zone).
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrilo {

// A point in time: seconds since 1970-01-01T00:00:00Z, fractions allowed.
struct Date {
    double timeIntervalSince1970 = 0;

    static Date now();
    friend auto operator<=>(const Date&, const Date&) = default;
};

// Calendar fields as a person reads them: month 1 to 12, day 1 to 31, hour 0 to 23.
struct DateComponents {
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
    friend bool operator==(const DateComponents&, const DateComponents&) = default;
};

namespace Dates {

// "2026-12-15T03:17:49Z": UTC, whole seconds (fractions dropped toward the past). Empty for a date
// that is not finite or lies beyond the years 0 to 9999.
std::string iso8601(Date date);

// "YYYY-MM-DDTHH:MM:SS" followed by "Z" or an offset "+09:00" / "+0900"; every field in its range
// (no leap second, no 24:00, no fractions). nullopt otherwise.
std::optional<Date> parseIso8601(std::string_view text);

// The Gregorian fields of date in the local time zone.
DateComponents localComponents(Date date);

// The date the local calendar gives for the fields. Values out of range are carried over as a
// calendar does (month 0 is December of the year before, day 0 the last day of the month before,
// hour 25 one in the morning of the next day). nullopt when the calendar gives no date.
std::optional<Date> dateFromLocalComponents(const DateComponents& components);

// The date in the local time zone through an ICU pattern ("y/M/d H:mm:ss") in a locale ("ja_JP").
// Empty when the pattern or locale cannot be used.
std::string format(Date date, std::string_view pattern, std::string_view localeId);

}  // namespace Dates

}  // namespace kestrilo
