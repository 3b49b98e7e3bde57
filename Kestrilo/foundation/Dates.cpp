#include "foundation/Dates.h"

#include <chrono>
#include <cmath>
#include <charconv>
#include <memory>
#include <mutex>

#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace kestrilo {

namespace {

constexpr int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day) {
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

struct CivilDate {
    int64_t year, month, day;
};

CivilDate civilFromDays(int64_t days) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    return {yearOfEra + era * 400 + (month <= 2), month, day};
}

bool isLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int64_t daysInMonth(int64_t year, int64_t month) {
    static constexpr int8_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

void appendPadded(std::string& out, int64_t value, int width) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    for (int64_t n = end - digits; n < width; ++n) out += '0';
    out.append(digits, end);
}

// A fixed-width run of ASCII digits at text[at]; nullopt when any is missing.
std::optional<int> digitsAt(std::string_view text, size_t at, size_t width) {
    if (at + width > text.size()) return std::nullopt;
    int value = 0;
    for (size_t i = at; i < at + width; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// The local zone as ICU sees it now: TZ is read afresh on each call, so a change of TZ (and tzset)
// takes effect at once. An unknown zone comes back as ICU's "Etc/Unknown", which behaves as UTC.
// ICU detects the host zone into static buffers of its own (and calls tzset) without a lock, so two
// threads reading FCS dates at once take turns here.
std::unique_ptr<icu::TimeZone> localZone() {
    static std::mutex detecting;
    std::lock_guard lock(detecting);
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::detectHostTimeZone());
}

std::unique_ptr<icu::GregorianCalendar> localCalendar() {
    UErrorCode status = U_ZERO_ERROR;
    auto calendar = std::make_unique<icu::GregorianCalendar>(localZone().release(), status);
    if (U_FAILURE(status)) return nullptr;
    calendar->setLenient(true);
    return calendar;
}

}  // namespace

Date Date::now() {
    using namespace std::chrono;
    return {duration<double>(system_clock::now().time_since_epoch()).count()};
}

namespace Dates {

std::string iso8601(Date date) {
    const double seconds = std::floor(date.timeIntervalSince1970);
    // Years 0 to 9999: the range four digits can show.
    constexpr double kFirst = -62167219200.0, kPastLast = 253402300800.0;
    if (!std::isfinite(seconds) || seconds < kFirst || seconds >= kPastLast) return {};
    const auto whole = static_cast<int64_t>(seconds);
    const int64_t days = (whole >= 0 ? whole : whole - (kSecondsPerDay - 1)) / kSecondsPerDay;
    const int64_t ofDay = whole - days * kSecondsPerDay;
    const CivilDate civil = civilFromDays(days);

    std::string out;
    out.reserve(20);
    appendPadded(out, civil.year, 4);
    out += '-';
    appendPadded(out, civil.month, 2);
    out += '-';
    appendPadded(out, civil.day, 2);
    out += 'T';
    appendPadded(out, ofDay / 3600, 2);
    out += ':';
    appendPadded(out, ofDay / 60 % 60, 2);
    out += ':';
    appendPadded(out, ofDay % 60, 2);
    out += 'Z';
    return out;
}

std::optional<Date> parseIso8601(std::string_view text) {
    // 0123456789012345678
    // YYYY-MM-DDTHH:MM:SS
    if (text.size() < 20) return std::nullopt;
    const auto year = digitsAt(text, 0, 4), month = digitsAt(text, 5, 2), day = digitsAt(text, 8, 2);
    const auto hour = digitsAt(text, 11, 2), minute = digitsAt(text, 14, 2), second = digitsAt(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month)) return std::nullopt;
    if (*hour > 23 || *minute > 59 || *second > 59) return std::nullopt;

    int64_t offsetSeconds = 0;
    const std::string_view zone = text.substr(19);
    if (zone != "Z") {
        if (zone.size() != 6 && zone.size() != 5) return std::nullopt;
        if (zone[0] != '+' && zone[0] != '-') return std::nullopt;
        if (zone.size() == 6 && zone[3] != ':') return std::nullopt;
        const auto offsetHours = digitsAt(zone, 1, 2), offsetMinutes = digitsAt(zone, zone.size() - 2, 2);
        if (!offsetHours || !offsetMinutes || *offsetHours > 23 || *offsetMinutes > 59) return std::nullopt;
        offsetSeconds = (*offsetHours * 3600 + *offsetMinutes * 60) * (zone[0] == '-' ? -1 : 1);
    }
    const int64_t seconds = daysFromCivil(*year, *month, *day) * kSecondsPerDay + *hour * 3600 + *minute * 60 +
                            *second - offsetSeconds;
    return Date{static_cast<double>(seconds)};
}

DateComponents localComponents(Date date) {
    auto calendar = localCalendar();
    UErrorCode status = U_ZERO_ERROR;
    if (!calendar) return {};
    calendar->setTime(date.timeIntervalSince1970 * 1000.0, status);
    DateComponents c;
    c.year = calendar->get(UCAL_EXTENDED_YEAR, status);
    c.month = calendar->get(UCAL_MONTH, status) + 1;
    c.day = calendar->get(UCAL_DATE, status);
    c.hour = calendar->get(UCAL_HOUR_OF_DAY, status);
    c.minute = calendar->get(UCAL_MINUTE, status);
    c.second = calendar->get(UCAL_SECOND, status);
    if (U_FAILURE(status)) return {};
    return c;
}

std::optional<Date> dateFromLocalComponents(const DateComponents& c) {
    auto calendar = localCalendar();
    if (!calendar) return std::nullopt;
    calendar->clear();
    calendar->set(UCAL_EXTENDED_YEAR, c.year);
    calendar->set(UCAL_MONTH, c.month - 1);
    calendar->set(UCAL_DATE, c.day);
    calendar->set(UCAL_HOUR_OF_DAY, c.hour);
    calendar->set(UCAL_MINUTE, c.minute);
    calendar->set(UCAL_SECOND, c.second);
    UErrorCode status = U_ZERO_ERROR;
    const UDate millis = calendar->getTime(status);
    if (U_FAILURE(status) || !std::isfinite(millis)) return std::nullopt;
    return Date{millis / 1000.0};
}

std::string format(Date date, std::string_view pattern, std::string_view localeId) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(std::string(localeId).c_str());
    if (locale.isBogus()) return {};
    icu::SimpleDateFormat formatter(
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))),
        locale, status);
    if (U_FAILURE(status)) return {};
    formatter.adoptTimeZone(localZone().release());
    icu::UnicodeString text;
    formatter.format(date.timeIntervalSince1970 * 1000.0, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace Dates

}  // namespace kestrilo
