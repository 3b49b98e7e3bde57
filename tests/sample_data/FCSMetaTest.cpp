// Metadata from the first bytes of an FCS file, and the acquisition date.
#include "sample_data/FCSParser.h"

#include "FcsFixtureWriter.h"
#include "foundation/Files.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <ctime>

namespace kestrilo {
namespace {

using testing::FcsFixture;

using testing::fcsErrorOf;

// Three events of five float parameters make 3 * 5 * 4 = 60 bytes of DATA, the 60 used in the
// bounds errors below.
FcsFixture sample() {
    FcsFixture fixture = testing::floatFcs({"FSC-A", "FSC-H", "FL1-A", "FL1-H", "Time"},
                                           {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, {11, 12, 13, 14, 15}});
    fixture.add("$SPILLOVER", "1,FL1-A,1").add("$DATE", "2021-03-05").add("$BTIM", "09:30").add("$CYT", "Test");
    return fixture;
}

TEST(FCSMeta, FromAFileEqualsTheFullParseWithoutData) {
    testing::TempDir dir;
    const FcsFixture fixture = sample();
    fixture.write(dir / "a.fcs");
    // The same set goes to both parsers, so a difference between their channels can only come from
    // the parsing itself.
    const FCSParser::NameSet forceKeep = {"FL1-H"};
    const ParsedFCSMeta meta = FCSParser::parseMeta(dir / "a.fcs", forceKeep);
    const auto bytes = fixture.bytes();
    const ParsedFCS full = FCSParser::parse(ByteView(bytes), forceKeep);
    // Takes over the full parse without its event data, so the comparison covers the keywords,
    // channels, spillover and date together.
    const ParsedFCSMeta expected{full.version, full.keywords, full.par,      full.tot,
                                 full.channels, full.spill,   full.datatype, full.dateTime};
    EXPECT_EQ(meta, expected);
    EXPECT_EQ(meta.channels.size(), 5u);
    EXPECT_EQ(meta.tot, 3);
    ASSERT_TRUE(meta.dateTime);
    EXPECT_EQ(Dates::localComponents(*meta.dateTime), (DateComponents{2021, 3, 5, 9, 30, 0}));

    // The in-memory form needs only the bytes up to the end of TEXT; the DATA checks need a size.
    const std::vector<uint8_t> head(bytes.begin(), bytes.begin() + fixture.textEnd() + 1);
    // Without a file size nothing can be said about DATA, so the same result comes back. With the
    // true size of the whole file the check passes, though DATA itself is not in the buffer.
    EXPECT_EQ(FCSParser::parseMeta(ByteView(head), forceKeep, std::nullopt), expected);
    EXPECT_EQ(FCSParser::parseMeta(ByteView(head), forceKeep, int64_t(bytes.size())), expected);
    // Here the size given is that of the head alone, so DATA would end beyond it. The error
    // carries the offset where DATA should end and the size it was checked against.
    EXPECT_EQ(fcsErrorOf([&] { (void)FCSParser::parseMeta(ByteView(head), forceKeep, int64_t(head.size())); }),
              FCSError::dataOutOfBounds(fixture.dataStart() + 60, int64_t(head.size())));
}

TEST(FCSMeta, DamagedFilesFailAsTheFullParseWould) {
    testing::TempDir dir;
    const FcsFixture good = sample();
    const auto goodBytes = good.bytes();

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        FCSError error;
    };
    FcsFixture blankOffsets = good;
    blankOffsets.textStartField = "";
    FcsFixture textPastEnd = good;
    textPastEnd.textEndField = std::to_string(goodBytes.size() + 10);
    FcsFixture hugeTextEnd = good;
    // This is the largest number that fits the eight-character offset field of an FCS header. It
    // must be refused by comparison with the file size, like the end that is only 10 bytes too
    // far.
    hugeTextEnd.textEndField = "99999999";
    std::vector<uint8_t> truncated = goodBytes;
    // Header and TEXT stay whole, so the error can only come from the DATA bounds.
    truncated.resize(truncated.size() - 5);
    // An FCS header takes 58 bytes: 10 for the version and spaces, then six offset fields of 8. A
    // file of 40 bytes is therefore too short before any field is read.
    const std::vector<Case> cases = {
        {"40 bytes", std::vector<uint8_t>(goodBytes.begin(), goodBytes.begin() + 40), FCSError::tooShort()},
        {"empty", {}, FCSError::tooShort()},
        {"blank TEXT start", blankOffsets.bytes(), FCSError::badHeader()},
        {"TEXT end past the file", textPastEnd.bytes(), FCSError::badHeader()},
        {"TEXT end far past the file", hugeTextEnd.bytes(), FCSError::badHeader()},
        {"DATA cut off", truncated, FCSError::dataOutOfBounds(good.dataStart() + 60, int64_t(truncated.size()))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = dir / "damaged.fcs";
        testing::writeFileBytes(path, c.bytes);
        // Reading from a path and parsing from memory must give the same error, so callers can
        // read the metadata first without learning a different reason for a damaged file.
        EXPECT_EQ(fcsErrorOf([&] { (void)FCSParser::parseMeta(path, {}); }), c.error);
        EXPECT_EQ(fcsErrorOf([&] { (void)FCSParser::parse(ByteView(c.bytes), {}); }), c.error);
    }
}

TEST(FCSMeta, FileSystemFailuresPassThrough) {
    testing::TempDir dir;
    EXPECT_THROW((void)FCSParser::parseMeta(dir / "missing.fcs", {}), FileError);
    // A directory exists but cannot be read as a file, and it raises the same error type as a
    // missing path.
    EXPECT_THROW((void)FCSParser::parseMeta(dir.path(), {}), FileError);
    const auto fifo = dir / "pipe.fcs";
    // Opening a pipe for reading normally blocks until a writer appears. There is none here, so a
    // plain open would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_THROW((void)FCSParser::parseMeta(fifo, {}), FileError);  // refused, never waited on
}

TEST(FCSMeta, TextRangeNeedsAUsableHeader) {
    // Overwrites the two TEXT offset fields and leaves the rest of the header as the fixture
    // writes it, so the range need not fit the actual TEXT.
    const auto head = [](const std::string& start, const std::string& end) {
        FcsFixture fixture;
        fixture.add("$PAR", "1");
        fixture.textStartField = start;
        fixture.textEndField = end;
        return fixture.bytes();
    };
    using Range = std::optional<std::pair<int64_t, int64_t>>;
    EXPECT_EQ(FCSParser::textRange(ByteView(head("58", "9000"))), (Range{{58, 9000}}));  // size not consulted
    // The end is inclusive, so equal offsets mean a range of one byte and are accepted.
    EXPECT_EQ(FCSParser::textRange(ByteView(head("58", "58"))), (Range{{58, 58}}));
    EXPECT_EQ(FCSParser::textRange(ByteView(head("0", "70"))), std::nullopt);
    EXPECT_EQ(FCSParser::textRange(ByteView(head("80", "70"))), std::nullopt);
    EXPECT_EQ(FCSParser::textRange(ByteView(head("", ""))), std::nullopt);
    // One byte short of the 58-byte header.
    EXPECT_EQ(FCSParser::textRange(ByteView(std::vector<uint8_t>(57, ' '))), std::nullopt);
}

std::optional<DateComponents> dateOf(std::optional<std::string> date, std::optional<std::string> time) {
    std::unordered_map<std::string, std::string> keywords;
    // A keyword that is nullopt is left out of the map, while an empty string is stored as an
    // empty value. The table below uses both.
    if (date) keywords["$DATE"] = *date;
    if (time) keywords["$BTIM"] = *time;
    const auto parsed = FCSParser::parseDate(keywords);
    if (!parsed) return std::nullopt;
    // Turning the result back into local parts undoes the zone used in parsing, so the expected
    // values are plain calendar numbers.
    return Dates::localComponents(*parsed);
}

// The dates are local: the same table holds in any zone, checked here in one with no daylight saving.
struct TokyoTime {
    // The member is set before the constructor body runs, so tzset sees the new zone. On
    // destruction it ends after any destructor body, so the owner has to call tzset itself
    // afterwards.
    testing::ScopedEnv zone{"TZ", "Asia/Tokyo"};
    TokyoTime() { ::tzset(); }
};

TEST(FCSDate, DateFormsAndTimes) {
    // Held by pointer so that the override can end before the last tzset of the test.
    auto tokyo = std::make_unique<TokyoTime>();
    struct Case {
        std::optional<std::string> date, time;
        std::optional<DateComponents> expected;
    };
    const DateComponents march5{2021, 3, 5, 0, 0, 0};
    // Two-digit years count from 2000, so 98 is 2098, but 999 stays as written. The date must
    // match from its first to its last character, whereas a time is found inside other text, as in
    // "T=9:05:01". An absent, empty or unreadable time means midnight, and fractions of a second
    // are dropped.
    const std::vector<Case> cases = {
        {"05-MAR-2021", "14:07:33", DateComponents{2021, 3, 5, 14, 7, 33}},
        {"05-mar-21", std::nullopt, march5},
        {"2021-03-05", std::nullopt, march5},
        {"2021/3/5", std::nullopt, march5},
        {"5-Mar-21", "", march5},
        {"05/Mar/2021", std::nullopt, march5},
        {"05 MAR 2021", std::nullopt, std::nullopt},
        {" 05-MAR-2021", std::nullopt, std::nullopt},
        {"March 5, 2021", std::nullopt, std::nullopt},
        {"05-MAR-98", std::nullopt, DateComponents{2098, 3, 5, 0, 0, 0}},
        {"05-MAR-1998", std::nullopt, DateComponents{1998, 3, 5, 0, 0, 0}},
        {"05-MAR-999", std::nullopt, DateComponents{999, 3, 5, 0, 0, 0}},
        {"05-MAR-2021", "14:07", DateComponents{2021, 3, 5, 14, 7, 0}},
        {"05-MAR-2021", "14:07:33.25", DateComponents{2021, 3, 5, 14, 7, 33}},
        {"05-MAR-2021", "T=9:05:01", DateComponents{2021, 3, 5, 9, 5, 1}},
        {"05-MAR-2021", "14h07", march5},
        {std::nullopt, "14:07:33", std::nullopt},
        {"", "14:07:33", std::nullopt},
        {"2021-3-05x", std::nullopt, std::nullopt},
        {"05-MAR-2021", "25:00:00", DateComponents{2021, 3, 6, 1, 0, 0}},  // the calendar carries over
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date.value_or("(none)") + " " + c.time.value_or("(none)"));
        EXPECT_EQ(dateOf(c.date, c.time), c.expected);
    }
    // An unknown month name is month 0, handed to the calendar as it is.
    std::unordered_map<std::string, std::string> unknownMonth = {{"$DATE", "05-XYZ-2021"}};
    // Compares with the calendar's own answer for month 0, so the test does not fix which day that
    // is.
    EXPECT_EQ(FCSParser::parseDate(unknownMonth), Dates::dateFromLocalComponents({2021, 0, 5, 0, 0, 0}));
    tokyo.reset();
    ::tzset();  // the zone of the environment again
}

TEST(FCSDate, RegexGroupsListEveryRange) {
    using Groups = std::optional<std::vector<std::string>>;
    // Entry 0 is the whole match. The optional seconds group took no part and still fills its
    // place with an empty string, so the later indices do not shift.
    EXPECT_EQ(FCSParser::regexGroups("at 9:05 now", "([0-9]{1,2}):([0-9]{2})(?::([0-9]{2}))?"),
              (Groups{{"9:05", "9", "05", ""}}));
    EXPECT_EQ(FCSParser::regexGroups("none", "[0-9]"), std::nullopt);
    // A pattern that does not compile gives nullopt rather than an exception, the same answer as
    // no match.
    EXPECT_EQ(FCSParser::regexGroups("text", "(unclosed"), std::nullopt);
}

}  // namespace
}  // namespace kestrilo
