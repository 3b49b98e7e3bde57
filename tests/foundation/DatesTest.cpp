/*
 * Covers conversion between a Date, which holds seconds since 1970, and ISO 8601 text, local
 * calendar fields and formatted text. The ISO functions work in UTC, whereas the local ones follow
 * the process time zone, so those tests set TZ for a scope and expect the answer to change with
 * it.
 */
#include "foundation/Dates.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <ctime>

using kestrilo::Date;
using kestrilo::DateComponents;
namespace Dates = kestrilo::Dates;

namespace {

// TZ for the scope, with the C library told too.
class ScopedZone {
public:
    // env_ is initialised before this body runs, so tzset already reads the new TZ.
    explicit ScopedZone(const char* zone) : env_("TZ", zone) { ::tzset(); }
    ~ScopedZone() { ::tzset(); }

private:
    kestrilo::testing::ScopedEnv env_;
};

}  // namespace

TEST(Dates, Iso8601WritesUtcWholeSeconds) {
    struct Row {
        double seconds;
        const char* text;
    };
    for (const Row& row : {Row{1797304669, "2026-12-15T03:17:49Z"}, Row{1788566400, "2026-09-05T00:00:00Z"},
                           Row{0, "1970-01-01T00:00:00Z"}, Row{-1, "1969-12-31T23:59:59Z"},
                           Row{951825600, "2000-02-29T12:00:00Z"}, Row{-62135596800, "0001-01-01T00:00:00Z"},
                           Row{253402300799, "9999-12-31T23:59:59Z"},
                           Row{1.9, "1970-01-01T00:00:01Z"},      // fractions are dropped...
                           Row{-0.5, "1969-12-31T23:59:59Z"}}) {  // ...toward the past
        SCOPED_TRACE(row.text);
        EXPECT_EQ(Dates::iso8601(Date{row.seconds}), row.text);
        // Reading the text back can return the same Date only where no fraction was dropped.
        if (row.seconds == static_cast<int64_t>(row.seconds)) {
            EXPECT_EQ(Dates::parseIso8601(row.text), Date{row.seconds});
        }
    }
    // Dates that don't fit a four-digit year, and values that aren't finite, give an empty text.
    EXPECT_EQ(Dates::iso8601(Date{253402300800}), "");  // year 10000
    EXPECT_EQ(Dates::iso8601(Date{std::numeric_limits<double>::quiet_NaN()}), "");
    EXPECT_EQ(Dates::iso8601(Date{std::numeric_limits<double>::infinity()}), "");
}

// The offset is subtracted from the written time to reach UTC, so the date may change: 19:30 at
// -04:30 is midnight of the next day, and 23:59 ahead of UTC puts the start of 1970 at -(23 * 3600
// + 59 * 60) = -86340.
TEST(Dates, Iso8601ReadsOffsets) {
    struct Row {
        const char* text;
        double seconds;
    };
    for (const Row& row : {Row{"2026-09-05T09:00:00+09:00", 1788566400}, Row{"2026-09-05T09:00:00+0900", 1788566400},
                           Row{"2026-09-04T19:30:00-04:30", 1788566400}, Row{"2026-09-05T00:00:00-00:00", 1788566400},
                           Row{"2021-03-01T08:59:59+09:00", 1614470400 + 86400 - 1},  // over a month end
                           Row{"1970-01-01T00:00:00+23:59", -86340}}) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(Dates::parseIso8601(row.text), Date{row.seconds});
    }
}

// The reader takes one exact shape. Out-of-range fields are refused, not carried over as
// dateFromLocalComponents does, and so are fractions, a leap second, a lowercase z and numbers
// without their leading zeros.
TEST(Dates, Iso8601RefusesWhatIsNotAnInternetDateTime) {
    for (const char* text : {"", "2026-09-05", "2026-09-05T00:00:00", "2026-09-05 00:00:00Z", "2026-13-05T00:00:00Z",
                             "2026-00-05T00:00:00Z", "2026-09-00T00:00:00Z", "2026-09-31T00:00:00Z",
                             "2021-02-29T00:00:00Z", "1900-02-29T00:00:00Z", "2026-09-05T24:00:00Z",
                             "2026-09-05T23:60:00Z", "2026-12-31T23:59:60Z", "2026-09-05T00:00:00.123Z",
                             "2026-09-05T00:00:00+9:00", "2026-09-05T00:00:00+24:00", "2026-09-05T00:00:00+09:60",
                             "2026-09-05T00:00:00+09:00Z", "2026-09-05T00:00:00ZZ", "2026-09-05T00:00:00z",
                             "2026-9-5T00:00:00Z", "+2026-09-05T00:00:00Z", "2026-09-05T00:00:00 Z",
                             "2026-09-05T0a:00:00Z"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Dates::parseIso8601(text), std::nullopt);
    }
    // 2000 is divisible by 400 and has a February 29; 1900, refused above, is divisible by 100
    // alone and has none.
    EXPECT_EQ(Dates::parseIso8601("2000-02-29T00:00:00Z"), Date{951782400});  // leap day of a leap century
}

TEST(Dates, LocalComponentsFollowTheTimeZone) {
    const Date noonUtc{1788566400 + 12 * 3600};  // 2026-09-05 12:00 UTC
    {
        ScopedZone zone("Asia/Tokyo");
        EXPECT_EQ(Dates::localComponents(noonUtc), (DateComponents{2026, 9, 5, 21, 0, 0}));
        // 15:00:59 UTC is already 00:00:59 of the following day in Tokyo.
        EXPECT_EQ(Dates::localComponents(Date{1788566400 + 15 * 3600 + 59}), (DateComponents{2026, 9, 6, 0, 0, 59}));
    }
    {
        ScopedZone zone("UTC");
        EXPECT_EQ(Dates::localComponents(noonUtc), (DateComponents{2026, 9, 5, 12, 0, 0}));
    }
    {
        // The offset has to be looked up for the date in question and not for today: this zone is
        // 4 hours behind in September and 5 in January, so 07:00 on January 15 is noon UTC.
        ScopedZone zone("America/New_York");  // summer time: four hours behind
        EXPECT_EQ(Dates::localComponents(noonUtc), (DateComponents{2026, 9, 5, 8, 0, 0}));
        EXPECT_EQ(Dates::dateFromLocalComponents({2026, 1, 15, 7, 0, 0}), Date{1768478400});  // winter: five
    }
}

// Tokyo has no summer time, so the expected seconds can be worked out with plain sums of hours and
// days.
TEST(Dates, LocalComponentsBuildDatesAndCarryOverOutOfRangeFields) {
    ScopedZone zone("Asia/Tokyo");
    constexpr double kHour = 3600, kDay = 86400;
    // Takes 14:07:33 off the timestamp to reach midnight UTC, then 9 hours more, because midnight
    // in Tokyo comes that much earlier.
    const double march5 = 1614953253 - (14 * kHour + 7 * 60 + 33) - 9 * kHour;  // 2021-03-05 00:00 in Tokyo
    struct Row {
        DateComponents fields;
        double seconds;
    };
    for (const Row& row : {
             Row{{2021, 3, 5, 14, 7, 33}, 1614953253 - 9 * kHour},
             Row{{2021, 3, 5, 0, 0, 0}, march5},
             Row{{2021, 0, 5, 0, 0, 0}, march5 - (31 + 28 + 31) * kDay + 0},  // month 0: 2020-12-05
             Row{{2021, 3, 0, 0, 0, 0}, march5 - 5 * kDay},                   // day 0: 2021-02-28
             Row{{2021, 3, 5, 25, 0, 0}, march5 + 25 * kHour},                // hour 25: the next day, 01:00
             Row{{2021, 3, 5, 0, 61, 75}, march5 + 61 * 60 + 75},
         }) {
        SCOPED_TRACE(Dates::iso8601(Date{row.seconds}));
        const std::optional<Date> date = Dates::dateFromLocalComponents(row.fields);
        ASSERT_TRUE(date);
        EXPECT_EQ(*date, Date{row.seconds});
    }
    // A date beyond 2038 needs more than 32 signed bits of seconds.
    const DateComponents fields{2098, 3, 5, 9, 5, 1};
    EXPECT_EQ(Dates::localComponents(*Dates::dateFromLocalComponents(fields)), fields);
}

// The pattern sets the order of the fields, the locale supplies the weekday names, and the zone in
// force at the call decides day and hour. The same Date therefore reads 9:00 in Tokyo and 0:00
// under UTC.
TEST(Dates, FormatsWithAPatternAndLocaleInTheLocalZone) {
    const Date savedAt = *Dates::parseIso8601("2026-09-05T00:00:00Z");
    {
        ScopedZone zone("Asia/Tokyo");
        EXPECT_EQ(Dates::format(savedAt, "y/M/d H:mm:ss", "ja_JP"), "2026/9/5 9:00:00");
        // One E gives the short weekday name; EEEE further down gives the full one.
        EXPECT_EQ(Dates::format(savedAt, "y年M月d日(E)", "ja_JP"), "2026年9月5日(土)");
        // 9.99 seconds print as 09: the fraction is cut off, not rounded up to 10.
        EXPECT_EQ(Dates::format(Date{savedAt.timeIntervalSince1970 + 15 * 3600 + 9.99}, "y/M/d H:mm:ss", "ja_JP"),
                  "2026/9/6 0:00:09");
    }
    {
        ScopedZone zone("UTC");
        EXPECT_EQ(Dates::format(savedAt, "y/M/d H:mm:ss", "ja_JP"), "2026/9/5 0:00:00");
        EXPECT_EQ(Dates::format(savedAt, "EEEE", "ja_JP"), "土曜日");
    }
}
