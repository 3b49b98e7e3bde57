// The HEADER and TEXT stage and the DATA stage of the FCS reader, on files built in memory.
#include "sample_data/FCSParser.h"
#include "sample_data/SampleDataPerf.h"

#include "FcsFixtureWriter.h"
#include "foundation/RepairLog.h"
#include "foundation/Unicode.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <random>

namespace kestrilo {
namespace {

using testing::FcsFixture;

}  // namespace

// GoogleTest finds PrintTo by argument-dependent lookup, which does not look into an unnamed
// namespace. That is why the unnamed namespace is closed before this function and opened again
// after it.
void PrintTo(const Spillover& spill, std::ostream* out) {
    for (const auto& name : spill.names) *out << name << "|";
    for (const auto& row : spill.mat)
        for (double v : row) *out << " " << v;
}

namespace {

// Copies by the string's length, so zero bytes inside the text would be kept.
std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

using testing::fcsErrorOf;

// Runs the HEADER and TEXT stage alone. The byte buffer is local and dies on return, so the tests
// that read the returned info depend on it owning its strings.
FCSParser::HeaderInfo header(const FcsFixture& fixture, const FCSParser::NameSet& forceKeep = {}) {
    const auto bytes = fixture.bytes();
    return FCSParser::parseHeaderAndText(ByteView(bytes), forceKeep);
}

// Runs both stages on the same kind of buffer; errors pass through to the caller, which parseError
// relies on.
ParsedFCS parsed(const FcsFixture& fixture, const FCSParser::NameSet& forceKeep = {}) {
    const auto bytes = fixture.bytes();
    return FCSParser::parse(ByteView(bytes), forceKeep);
}

FCSError parseError(const FcsFixture& fixture) {
    return fcsErrorOf([&] { (void)parsed(fixture); });
}

// Runs only the metadata read, giving it the complete byte count as its last argument. A test can
// so check that a file is refused before its events are decoded.
FCSError metaError(const FcsFixture& fixture) {
    const auto bytes = fixture.bytes();
    return fcsErrorOf([&] { (void)FCSParser::parseMeta(ByteView(bytes), {}, int64_t(bytes.size())); });
}

// A TEXT segment with $PAR and $TOT and nothing else.
FcsFixture counts(const std::string& par, const std::string& tot) {
    // Without $DATATYPE, $BYTEORD or names this is enough for the HEADER stage. Tests that decode
    // events must add a byte order, because the DATA stage refuses a file without one.
    FcsFixture fixture;
    fixture.add("$PAR", par).add("$TOT", tot);
    return fixture;
}

// ---- HEADER and TEXT ---------------------------------------------------------------------------

TEST(FCSHeader, ShortBuffersAndBadTextOffsetsFail) {
    // The HEADER takes 58 bytes, so 57 is the longest buffer that is still too short.
    EXPECT_EQ(fcsErrorOf([] { (void)FCSParser::parseHeaderAndText(ByteView(std::vector<uint8_t>(57, '0')), {}); }),
              FCSError::tooShort());
    // 6 + 52 = 58 bytes, just long enough to pass the length check; the blank offset fields then
    // give no usable TEXT position.
    std::vector<uint8_t> blank = bytesOf("FCS3.1" + std::string(52, ' '));
    EXPECT_EQ(fcsErrorOf([&] { (void)FCSParser::parseHeaderAndText(ByteView(blank), {}); }), FCSError::badHeader());

    // This file has no DATA, so TEXT runs to the end of the file and size - 1 is its last byte.
    // The end offset is inclusive, which is why size itself is already out of range.
    const FcsFixture good = counts("1", "0");
    const int64_t size = int64_t(good.bytes().size());
    const std::vector<std::tuple<std::string, std::string, bool>> offsets = {
        {"58", std::to_string(size - 1), true},   // the normal last TEXT byte
        {"58", std::to_string(size), false},      // equal to the byte count
        {"58", "57", false},                      // end before start
        {"0", std::to_string(size - 1), false},
        {"-5", std::to_string(size - 1), false},
        {"58", "99999999", false},
    };
    for (const auto& [start, end, ok] : offsets) {
        SCOPED_TRACE(start + " " + end);
        FcsFixture fixture = good;
        fixture.textStartField = start;
        fixture.textEndField = end;
        if (ok) {
            EXPECT_EQ(header(fixture).par, 1);
        } else {
            EXPECT_EQ(fcsErrorOf([&] { (void)header(fixture); }), FCSError::badHeader());
        }
    }
}

// Two levels of trimming meet here: the keyword map keeps a value's spaces, while the channel
// fields built from the same value are trimmed.
TEST(FCSHeader, KeywordsAreTrimmedAndUpperCasedValuesKeptAsRead) {
    FcsFixture fixture = counts("2", "0");
    fixture.add(" $p1n ", "  FSC-A ").add("$P2N", "").add("$p1s", "\tCD3 ").add("Custom Key", " \xB5 value ");
    fixture.keywords.push_back({"$TOT", "0"});  // a repeated key replaces the earlier value
    const auto info = header(fixture);
    EXPECT_EQ(info.kv.at("$P1N"), "  FSC-A ");
    EXPECT_EQ(info.kv.at("CUSTOM KEY"), " \u00B5 value ");  // byte 0xB5 is the micro sign
    ASSERT_EQ(info.filteredChannels.size(), 2u);
    EXPECT_EQ(info.filteredChannels[0].n, "FSC-A");
    EXPECT_EQ(info.filteredChannels[0].s, "CD3");
    // The display name prefers $PnS over $PnN, and the full name joins both. With no $PnS the name
    // falls back to $PnN, as BitsAndMissingNames shows.
    EXPECT_EQ(info.filteredChannels[0].name, "CD3");
    EXPECT_EQ(info.filteredChannels[0].full, "CD3 :: FSC-A");
    // $P2N is present but empty and stays empty. Only a parameter with no $PnN at all is given a
    // name such as P7.
    EXPECT_EQ(info.filteredChannels[1].n, "");
    EXPECT_EQ(info.version, "FCS3.1");
}

// The encoding is chosen for each string, not for the file: in this one TEXT, $P1N is read as
// Latin-1 and $P1S as UTF-8.
TEST(FCSHeader, KeywordTextIsUtf8ElseLatin1) {
    FcsFixture fixture = counts("2", "0");
    fixture.add("$P1N", "CD\xB5");          // Latin-1 micro sign
    fixture.add("$P1S", "\xC3\xA9tiquette");  // UTF-8 e acute
    fixture.add("$P2N", "\xE2\x82\xAC-A");    // UTF-8 euro sign
    fixture.add("$P2S", "\xC3\xA9\xFF");      // not UTF-8 as a whole: every byte one character
    // Byte 0xE9 is a small e acute in Latin-1 and the key is found under the capital, U+00C9, so
    // upper-casing must reach beyond ASCII and come after decoding.
    fixture.add("k\xE9y", "v");              // keys too
    fixture.add("CUT", "\xE2\x82");           // a sequence cut short
    const auto info = header(fixture);
    EXPECT_EQ(info.filteredChannels[0].n, "CD\u00B5");
    EXPECT_EQ(info.filteredChannels[0].s, "\u00E9tiquette");
    EXPECT_EQ(info.filteredChannels[0].name, "\u00E9tiquette");
    EXPECT_EQ(info.filteredChannels[1].n, "\u20AC-A");
    EXPECT_EQ(info.filteredChannels[1].s, "\u00C3\u00A9\u00FF");
    EXPECT_EQ(info.kv.at("K\u00C9Y"), "v");
    EXPECT_EQ(info.kv.at("CUT"), "\u00E2\u0082");
    // Whatever bytes went in, the keys and values that come out are valid UTF-8, so later code
    // need not check them again.
    for (const auto& [key, value] : info.kv) {
        EXPECT_TRUE(Unicode::isValidUtf8(key)) << key;
        EXPECT_TRUE(Unicode::isValidUtf8(value)) << key;
    }
}

// Tokens are paired strictly by position. An empty token counts like any other and can become a
// key, so one doubled delimiter moves the pairing of the tokens behind it.
TEST(FCSHeader, DoubledDelimiterSplitsTokensWithoutEscape) {
    FcsFixture fixture = counts("1", "0");
    fixture.add("$P1N", "A//B").add("NEXT", "X");
    // Tokens: ... "$P1N" "A" "" "B" "NEXT" "X" "": A and "" pair up, then B with NEXT.
    const auto info = header(fixture);
    EXPECT_EQ(info.kv.at("$P1N"), "A");
    EXPECT_EQ(info.kv.at(""), "B");
    EXPECT_EQ(info.kv.at("NEXT"), "X");
    // The final empty token has no partner and is dropped; it must not push X into the place of a
    // key.
    EXPECT_EQ(info.kv.count("X"), 0u);

    FcsFixture odd = counts("1", "0");
    odd.add("LAST", "");  // "/$PAR/1/$TOT/0/LAST//": the empty value pairs with LAST
    EXPECT_EQ(header(odd).kv.at("LAST"), "");

    FcsFixture other = counts("1", "0");
    // The delimiter is the first byte of TEXT. With a form feed there, the slash is an ordinary
    // character and does not split the value.
    other.delimiter = '\x0C';
    other.add("$P1N", "a/b");
    EXPECT_EQ(header(other).kv.at("$P1N"), "a/b");
}

// The HEADER offsets win when they are set; 0 means not given and sends the reader to $BEGINDATA
// or $ENDDATA.
TEST(FCSHeader, DataOffsetsComeFromTheHeaderElseFromKeywords) {
    FcsFixture large = counts("1", "1");
    large.data = {1, 2, 3, 4};
    large.dataOffsetsInKeywords = true;
    const auto fromKeywords = header(large);
    EXPECT_EQ(fromKeywords.datStart, large.dataStart());
    // The end offset is the last byte itself, so four bytes end at start + 3.
    EXPECT_EQ(fromKeywords.datEnd, large.dataStart() + 3);

    FcsFixture headerWins = counts("1", "1");
    headerWins.data = {1, 2, 3, 4};
    // 7 and 8 are decoys that cannot be the real segment, so using either keyword by mistake shows
    // at once.
    headerWins.add("$BEGINDATA", "7").add("$ENDDATA", "8");
    const auto fromHeader = header(headerWins);
    EXPECT_EQ(fromHeader.datStart, headerWins.dataStart());
    EXPECT_EQ(fromHeader.datEnd, headerWins.dataStart() + 3);

    FcsFixture mixed = headerWins;
    mixed.dataEndField = "0";  // each offset falls back on its own
    EXPECT_EQ(header(mixed).datStart, headerWins.dataStart());
    // The end, 8, now lies before the start, and this stage still returns it: it only reports the
    // offsets, and the DATA stage judges the segment.
    EXPECT_EQ(header(mixed).datEnd, 8);
}

// Counts are checked before anything is sized by them, so a small file cannot ask for a huge
// number of channels or events.
TEST(FCSHeader, CountsAreChecked) {
    EXPECT_EQ(header(counts("3", "0")).tot, 0);
    // Leading space and trailing junk are tolerated as long as a number is found.
    EXPECT_EQ(header(counts("3", " 12x")).tot, 12);
    FcsFixture noTot;  // and no DATA segment to count events in
    noTot.add("$PAR", "2");
    FcsFixture manyPars = counts("16385", "0");
    manyPars.add("PAD", std::string(20000, 'x'));  // a TEXT long enough to pass the length test
    FcsFixture mostPars = manyPars;
    // 16384 is the largest accepted count and 16385 the first refused. Both files carry the same
    // padding, so the limit alone makes the difference.
    mostPars.set("$PAR", "16384");
    EXPECT_EQ(header(mostPars).filteredChannels.size(), 16384u);

    struct Case {
        FcsFixture fixture;
        FCSError error;
    };
    FcsFixture noPar;
    noPar.add("$TOT", "10");
    FcsFixture wide = counts("50", "0");  // a TEXT of about 20 bytes cannot describe 50 parameters
    // An event count of 0 is valid only when it is written as a number. Missing, empty or
    // unreadable $TOT also reports 0, but as an error. 4611686018427387904 is 2^62, and times 4
    // parameters it gives 2^64, beyond 64 bits. The twenty-digit $PAR is held at the int64 maximum
    // instead of wrapping round.
    const std::vector<Case> cases = {
        {noPar, FCSError::badParameterCount(0)},
        {counts("0", "5"), FCSError::badParameterCount(0)},
        {counts("-3", "5"), FCSError::badParameterCount(-3)},
        {counts("2", "-1"), FCSError::badEventCount(-1)},
        {counts("4", "4611686018427387904"), FCSError::badEventCount(4611686018427387904)},
        {counts("99999999999999999999", "1"), FCSError::badParameterCount(std::numeric_limits<int64_t>::max())},
        {wide, FCSError::badParameterCount(50)},
        {manyPars, FCSError::badParameterCount(16385)},
        {noTot, FCSError::badEventCount(0)},
        {counts("3", ""), FCSError::badEventCount(0)},
        {counts("3", "abc"), FCSError::badEventCount(0)},
        {counts("3", "-"), FCSError::badEventCount(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error.description());
        EXPECT_EQ(fcsErrorOf([&] { (void)header(c.fixture); }), c.error);
    }
}

TEST(FCSHeader, DatatypeAndByteOrder) {
    // A missing type means F. The value is upper-cased but not trimmed, so "F " stays different
    // from "F" and the DATA stage refuses it.
    const std::vector<std::pair<std::optional<std::string>, std::string>> types = {
        {std::nullopt, "F"}, {"f", "F"}, {"F ", "F "}, {"i", "I"}, {"d", "D"}};
    for (const auto& [value, expected] : types) {
        FcsFixture fixture = counts("1", "0");
        if (value) fixture.add("$DATATYPE", *value);
        EXPECT_EQ(header(fixture).datatype, expected);
    }
    // Orders that are neither are refused by the DATA stage (FCSData.ByteOrderMustFitTheValueWidth).
    const std::vector<std::pair<std::optional<std::string>, bool>> orders = {
        {std::nullopt, true}, {"1,2,3,4", true}, {"1,2", true}, {"1,2,3,4,5,6,7,8", true}, {" 1,2,3,4", true},
        {"1, 2, 3, 4", true}, {"4,3,2,1", false}, {"2,1", false}, {"8,7,6,5,4,3,2,1", false}};
    for (const auto& [value, little] : orders) {
        FcsFixture fixture = counts("1", "0");
        if (value) fixture.add("$BYTEORD", *value);
        const auto info = header(fixture);
        EXPECT_EQ(info.little, little) << value.value_or("(missing)");
        // The text is kept as read, spaces included. For a missing keyword this stage reports
        // 1,2,3,4, yet a file with events is still refused later; see
        // AMissingByteOrderIsRefusedNotGuessed.
        EXPECT_EQ(info.byteord, value.value_or("1,2,3,4"));
    }
}

TEST(FCSHeader, RangesAndLogarithmicScales) {
    // Here range is the top of the channel's scale after any conversion to linear, and pnR is the
    // raw $PnR, which the mask and the logarithm are computed from.
    struct Case {
        std::optional<std::string> r, e;
        double range, pnR;
        bool log;
    };
    // A logarithmic scale tops out at offset x 10^decades: "4,0.01" gives 0.01 x 10000 = 100 and
    // "5,0.01" gives 1000. An offset of 0, or none, counts as 1, so "4,0" and "4" both give 10000.
    // Zero or unreadable decades mean linear, as does a missing or negative $PnR. A zero or
    // unreadable $PnR becomes 262144, while a negative one is kept.
    const std::vector<Case> cases = {
        {"1024", std::nullopt, 1024, 1024, false},
        {std::nullopt, std::nullopt, 262144, 262144, false},
        {"0", std::nullopt, 262144, 262144, false},
        {"abc", std::nullopt, 262144, 262144, false},
        {"-5", std::nullopt, -5, -5, false},
        {"1024", "4,0", 10000, 1024, true},
        {"1024", "4,1", 10000, 1024, true},
        {"1024", "4,0.01", 100, 1024, true},
        {"1024", "5,0.01", 1000, 1024, true},
        {std::nullopt, "4,0", 262144, 262144, false},  // no $PnR: linear
        {"-5", "4,0", -5, -5, false},
        {"1024", "0,0", 1024, 1024, false},
        {"1024", ",1", 1024, 1024, false},
        {"1024", "4", 10000, 1024, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.r.value_or("-") + " / " + c.e.value_or("-"));
        FcsFixture fixture = counts("1", "0");
        fixture.add("$P1N", "FL1");
        if (c.r) fixture.add("$P1R", *c.r);
        if (c.e) fixture.add("$P1E", *c.e);
        const auto info = header(fixture);
        EXPECT_DOUBLE_EQ(info.filteredChannels.at(0).range, c.range);
        EXPECT_EQ(info.pnR, std::vector<double>{c.pnR});
        EXPECT_EQ(info.logScale.count(0), c.log ? 1u : 0u);
        // The logarithm divides by the raw range, 1024 here, and not by the converted 10000.
        if (c.log) {
            EXPECT_EQ(info.logChannelRange.at(0), c.pnR);
        }
    }
    FcsFixture zeroFirst = counts("1", "0");
    zeroFirst.add("$P1R", "1024").add("$P1E", "4,0.01");
    // The pair holds decades first, then offset.
    EXPECT_EQ(header(zeroFirst).logScale.at(0), (std::pair<double, double>{4, 0.01}));
}

// Widths that are missing, zero or not a number count as 32, and "12 bits" reads as 12. This stage
// accepts 12; the DATA stage refuses it for integers.
TEST(FCSHeader, BitsAndMissingNames) {
    FcsFixture fixture = counts("7", "0");
    fixture.add("$P1B", "16").add("$P2B", "*").add("$P3B", "0").add("$P4B", "12 bits");
    const auto info = header(fixture);
    std::vector<int64_t> bits;
    for (const auto& channel : info.filteredChannels) bits.push_back(channel.bits);
    EXPECT_EQ(bits, (std::vector<int64_t>{16, 32, 32, 12, 32, 32, 32}));
    EXPECT_EQ(info.filteredChannels[6].n, "P7");
    EXPECT_EQ(info.filteredChannels[6].name, "P7");
    // idx counts from 0 while keyword numbers count from 1, so parameter P7 has idx 6.
    EXPECT_EQ(info.filteredChannels[6].idx, 6);
}

// FL1-H goes because FL1-A is present, but FSC-H stays beside FSC-A. The imaging channel is
// dropped without any partner.
TEST(FCSHeader, ChannelPolicyDropsParametersButNotTheirRanges) {
    FcsFixture fixture = counts("6", "0");
    const std::vector<std::string> names = {"FSC-A", "FSC-H", "FL1-A", "FL1-H", "Ch01 Imaging", "Time"};
    for (size_t i = 0; i < names.size(); ++i) {
        fixture.add("$P" + std::to_string(i + 1) + "N", names[i]);
        fixture.add("$P" + std::to_string(i + 1) + "R", std::to_string(1000 + i));
    }
    const auto info = header(fixture);
    EXPECT_EQ(info.keptOriginalIndices, (std::vector<int64_t>{0, 1, 2, 5}));
    std::vector<std::string> kept;
    for (const auto& channel : info.filteredChannels) kept.push_back(channel.n);
    EXPECT_EQ(kept, (std::vector<std::string>{"FSC-A", "FSC-H", "FL1-A", "Time"}));
    // The ranges keep all six entries because integerMask looks them up by original parameter
    // number. Shortening the list to the kept channels would give later parameters the wrong mask.
    EXPECT_EQ(info.pnR.size(), 6u);
    // Time is fourth among the kept channels, yet idx still names its place in the file, 5.
    EXPECT_EQ(info.filteredChannels[3].idx, 5);

    // Names in the force-keep set override both reasons for dropping, and the file's order is
    // preserved.
    const auto forced = header(fixture, {"Ch01 Imaging", "FL1-H"});
    EXPECT_EQ(forced.keptOriginalIndices, (std::vector<int64_t>{0, 1, 2, 3, 4, 5}));
}

// The value is a count k, then k names, then k x k numbers row by row. For k = 2 that makes 1 + 2
// + 4 = 7 pieces; fewer means no spillover at all, more are ignored.
TEST(FCSHeader, SpilloverValues) {
    const Spillover two{{"FSC-A", "SSC-A"}, {{1, 0.1}, {0.05, 1}}};
    // The large counts guard the size check itself: 4294967296 is 2^32, whose square, 2^64, wraps
    // to 0 in 64 bits, and adding 1 to 9223372036854775807 overflows. Either could make a short
    // list look long enough.
    const std::vector<std::pair<std::string, std::optional<Spillover>>> cases = {
        {"2,FSC-A,SSC-A,1,0.1,0.05,1", two},
        {"2,FSC-A,SSC-A,1,0.1,0.05,1,9,9", two},                     // extra pieces ignored
        {"2, FSC-A ,\tSSC-A\xA0,1,0.1,0.05,1", two},                  // names trimmed of horizontal space
        {"2,FSC-A,SSC-A,1,0.1,0.05", std::nullopt},                  // six pieces
        {"0,FSC-A,SSC-A,1,0.1,0.05,1", std::nullopt},
        {"x,FSC-A,SSC-A,1,0.1,0.05,1", std::nullopt},
        {"-1,a", std::nullopt},
        {"4294967296,a,b", std::nullopt},                            // k squared does not fit any list
        {"9223372036854775807,a", std::nullopt},
        {"2,A,B,1,x,,1", Spillover{{"A", "B"}, {{1, 0}, {0, 1}}}},   // unreadable pieces are 0
        {"1,A,0.5e1", Spillover{{"A"}, {{5}}}},
        {" 2,A,B,1,2,3,4", Spillover{{"A", "B"}, {{1, 2}, {3, 4}}}},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value);
        FcsFixture fixture = counts("1", "0");
        fixture.add("$SPILLOVER", value);
        EXPECT_EQ(header(fixture).spill, expected);
    }
    FcsFixture newline = counts("1", "0");
    // Names lose spaces, tabs and no-break spaces at their ends, but a line feed counts as part of
    // the name.
    newline.add("SPILL", "1,\nA\n,1");
    EXPECT_EQ(header(newline).spill, (Spillover{{"\nA\n"}, {{1}}}));  // line breaks stay
}

TEST(FCSHeader, UnreadableSpilloverCellsAreLogged) {
    FcsFixture fixture = counts("1", "0");
    fixture.add("$SPILLOVER", "2,A,B,1,x,,0.5e1");
    // The capture must exist before the parse, since it collects what is logged while it is alive.
    const RepairLog::Capture log;
    EXPECT_EQ(header(fixture).spill, (Spillover{{"A", "B"}, {{1, 0}, {0, 5}}}));
    // Rows and columns are counted from 1 in the messages. The cells 1, x, empty, 0.5e1 fill the
    // matrix row by row, so x is row 1, column 2 and the empty cell is row 2, column 1.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "[FCSParser] spillover cell without a number read as 0: row 1, column 2",
                               "[FCSParser] spillover cell without a number read as 0: row 2, column 1",
                           }));
}

// The choice follows a fixed order of keys, not their order in the file: in the first two fixtures
// the winner is written last.
TEST(FCSHeader, SpilloverKeysInOrderOfPreference) {
    FcsFixture both = counts("1", "0");
    both.add("spill", "1,B,2").add("$Spillover", "1,A,1");
    EXPECT_EQ(header(both).spill, (Spillover{{"A"}, {{1}}}));
    FcsFixture second = counts("1", "0");
    second.add("SPILL", "1,B,2").add("$SPILL", "1,C,3").add("SPILLOVER", "1,D,4");
    EXPECT_EQ(header(second).spill, (Spillover{{"D"}, {{4}}}));
    FcsFixture broken = counts("1", "0");
    broken.add("$SPILLOVER", "junk").add("SPILL", "1,B,2");  // the first present decides, even when malformed
    EXPECT_EQ(header(broken).spill, std::nullopt);
    EXPECT_EQ(header(counts("1", "0")).spill, std::nullopt);
}

// ---- DATA ----------------------------------------------------------------------------------------

FcsFixture integerFile(const std::vector<std::vector<uint16_t>>& events, const std::vector<std::string>& ranges,
                       const std::vector<std::string>& decades = {}) {
    // Builds a little-endian 16-bit integer file. The length of ranges sets $PAR, so each event
    // must hold that many values.
    FcsFixture fixture;
    fixture.add("$DATATYPE", "I").add("$BYTEORD", "1,2").add("$PAR", std::to_string(ranges.size()));
    fixture.add("$TOT", std::to_string(events.size()));
    for (size_t i = 0; i < ranges.size(); ++i) {
        const std::string p = "$P" + std::to_string(i + 1);
        fixture.add(p + "N", "FL" + std::to_string(i + 1)).add(p + "B", "16").add(p + "R", ranges[i]);
        // The decades list may be shorter than the ranges; parameters beyond its end get no $PnE
        // and stay linear.
        if (i < decades.size()) fixture.add(p + "E", decades[i]);
    }
    fixture.data = testing::encodeUInt16(events, true);
    return fixture;
}

// The layout checks apply only when there are events to decode. Type A here is refused as soon as
// $TOT is 1, as the next test shows.
TEST(FCSData, NoEventsReadsWithoutLookingAtTheDataKeywords) {
    FcsFixture fixture = counts("2", "0");
    fixture.add("$DATATYPE", "A").add("$MODE", "H").add("$P1B", "7").add("$P1N", "FSC-A").add("$P2N", "SSC-A");
    const ParsedFCS result = parsed(fixture);
    EXPECT_EQ(result.tot, 0);
    ASSERT_EQ(result.channels.size(), 2u);
    // Each kept channel still gets a column, though an empty one, so channels and data stay the
    // same length.
    EXPECT_EQ(result.data, (std::vector<std::vector<float>>{{}, {}}));
    EXPECT_EQ(result.datatype, "A");
}

// The type is judged before the mode, so a file with both wrong reports its type.
TEST(FCSData, UnsupportedLayoutsFailInOrder) {
    const auto withEvents = [](std::vector<std::pair<std::string, std::string>> extra) {
        FcsFixture fixture = counts("3", "1");
        fixture.add("$BYTEORD", "1,2,3,4");
        for (auto& [k, v] : extra) fixture.add(k, v);
        // One event of three 4-byte values. With the segment complete, no bounds error can hide
        // the layout error under test.
        fixture.data.assign(12, 0);
        return fixture;
    };
    struct Case {
        const char* what;
        FcsFixture fixture;
        FCSError error;
    };
    // For mixed widths the error names the first parameter of each width: $P2B repeats 16 and is
    // left out. In the 12-bit case the other two default to 32, so widths are mixed there too, but
    // only the unsupported one is reported.
    const std::vector<Case> cases = {
        {"type A", withEvents({{"$DATATYPE", "A"}}), FCSError::unsupportedDatatype("A")},
        {"type with a space", withEvents({{"$DATATYPE", "F "}}), FCSError::unsupportedDatatype("F ")},
        {"type before mode", withEvents({{"$DATATYPE", "A"}, {"$MODE", "C"}}), FCSError::unsupportedDatatype("A")},
        {"correlated mode", withEvents({{"$MODE", "c"}}), FCSError::unsupportedMode("C")},
        {"12-bit integers", withEvents({{"$DATATYPE", "I"}, {"$P1B", "12"}}),
         FCSError::unsupportedIntegerBitWidth("$P1B=12")},
        {"mixed widths", withEvents({{"$DATATYPE", "I"}, {"$P1B", "16"}, {"$P2B", "16"}, {"$P3B", "32"}}),
         FCSError::unsupportedIntegerBitWidth("$P1B=16 $P3B=32")},
        {"missing width counts as 32", withEvents({{"$DATATYPE", "I"}, {"$P1B", "16"}, {"$P2B", "16"}}),
         FCSError::unsupportedIntegerBitWidth("$P1B=16 $P3B=32")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parseError(c.fixture), c.error);
    }
    // Listed modes and missing $MODE read.
    EXPECT_EQ(parsed(withEvents({{"$MODE", "l"}})).tot, 1);
    EXPECT_EQ(parsed(withEvents({})).tot, 1);
}

// The error carries the end the segment would need and the length of the file, which is how each
// case below gets its expected numbers.
TEST(FCSData, SegmentBoundsAreCheckedBeforeDecoding) {
    FcsFixture fixture = testing::floatFcs({"A", "B"}, {{1, 2}, {3, 4}, {5, 6}});
    const int64_t start = fixture.dataStart();
    const int64_t length = int64_t(fixture.bytes().size());
    // The file stores event after event, and the result holds one column per parameter: {1, 2},
    // {3, 4}, {5, 6} becomes {1, 3, 5} and {2, 4, 6}.
    EXPECT_EQ(parsed(fixture).data, (std::vector<std::vector<float>>{{1, 3, 5}, {2, 4, 6}}));

    FcsFixture zeroStart = fixture;
    // No $BEGINDATA stands in for the zeroed field, so the start stays 0 and the needed end is 0 +
    // 24. The file is longer than that, so it is the start of 0 that gets it refused.
    zeroStart.dataStartField = "0";
    EXPECT_EQ(parseError(zeroStart), FCSError::dataOutOfBounds(24, length));

    FcsFixture shortByOne = fixture;
    shortByOne.data.pop_back();
    EXPECT_EQ(parseError(shortByOne), FCSError::dataOutOfBounds(start + 24, length - 1));

    FcsFixture trailing = fixture;  // bytes after the segment are ignored
    trailing.trailer = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(parsed(trailing).data, parsed(fixture).data);

    // 2^60 events of 8 bytes need 2^63 bytes, one more than int64 can hold, so the count is
    // refused before a segment end is computed.
    FcsFixture huge = counts("1", "1152921504606846976");  // x 8 bytes leaves the int64 range
    huge.add("$DATATYPE", "D").add("$BYTEORD", "1,2,3,4,5,6,7,8");
    EXPECT_EQ(parseError(huge), FCSError::badEventCount(1152921504606846976));

    FcsFixture farStart = counts("1", "1");
    // The start is the int64 maximum less 2. Adding the 4 bytes of one float would overflow, so
    // the reported end is held at the maximum.
    farStart.add("$BYTEORD", "1,2,3,4").add("$BEGINDATA", "9223372036854775805");
    farStart.dataStartField = "0";
    EXPECT_EQ(parseError(farStart), FCSError::dataOutOfBounds(std::numeric_limits<int64_t>::max(),
                                                              int64_t(farStart.bytes().size())));
}

TEST(FCSData, FloatBytesInEitherOrder) {
    FcsFixture big = counts("1", "1");
    big.add("$BYTEORD", "4,3,2,1").add("$P1B", "64");  // float width is 4 whatever $PnB says
    big.data = {0x3F, 0x80, 0x00, 0x00};
    EXPECT_EQ(parsed(big).data.at(0).at(0), 1.0f);
    FcsFixture little = big;
    little.set("$BYTEORD", "1,2,3,4");
    // The same four bytes read from the other end, 00 00 80 3F, give a different float, so a
    // reader that ignored the order would fail one of the two checks.
    EXPECT_EQ(parsed(little).data.at(0).at(0), std::bit_cast<float>(uint32_t{0x0000803F}));

    FcsFixture special = testing::floatFcs(
        {"A"}, {{std::numeric_limits<float>::infinity()}, {-0.0f}, {std::numeric_limits<float>::quiet_NaN()}}, false);
    const auto column = parsed(special).data.at(0);
    EXPECT_EQ(column[0], std::numeric_limits<float>::infinity());
    // Negative zero compares equal to zero and NaN to nothing, so both need a test of their own.
    EXPECT_TRUE(std::signbit(column[1]));
    EXPECT_TRUE(std::isnan(column[2]));
}

// The count is the segment's length divided by the bytes per event: 24 / (2 x 4) = 3.
TEST(FCSData, MissingTotIsCountedFromTheDataSegment) {
    FcsFixture fixture = testing::floatFcs({"A", "B"}, {{1, 2}, {3, 4}, {5, 6}});
    fixture.remove("$TOT");
    const ParsedFCS result = parsed(fixture);
    EXPECT_EQ(result.tot, 3);
    EXPECT_EQ(result.data, (std::vector<std::vector<float>>{{1, 3, 5}, {2, 4, 6}}));
    // The same count from the first bytes alone, and with the offsets in $BEGINDATA / $ENDDATA.
    const auto bytes = fixture.bytes();
    // Only HEADER and TEXT are passed on, with no file length given. The count must come from the
    // declared offsets, as none of the DATA bytes are there.
    const std::vector<uint8_t> head(bytes.begin(), bytes.begin() + fixture.textEnd() + 1);
    EXPECT_EQ(FCSParser::parseMeta(ByteView(head), {}, std::nullopt).tot, 3);
    FcsFixture inKeywords = fixture;
    inKeywords.dataOffsetsInKeywords = true;
    EXPECT_EQ(parsed(inKeywords).tot, 3);

    // The divisor follows the width: 16 bytes at 2 x 2 per event give 4.
    FcsFixture shorts = integerFile({{1, 2}, {3, 4}, {5, 6}, {7, 8}}, {"1024", "1024"});
    shorts.remove("$TOT");
    EXPECT_EQ(parsed(shorts).data, (std::vector<std::vector<float>>{{1, 3, 5, 7}, {2, 4, 6, 8}}));

    FcsFixture ragged = fixture;  // 3 events and 2 bytes: no whole number of events
    ragged.data.resize(ragged.data.size() + 2, 0);
    FcsFixture noOffsets = fixture;
    noOffsets.dataStartField = "0";
    // 12-bit values have no supported size in bytes, so no event size can be worked out. Without
    // $TOT this shows as a bad event count and not as the width error.
    FcsFixture oddWidth = fixture;
    oddWidth.set("$DATATYPE", "I").set("$P1B", "12").set("$P2B", "12");
    for (const FcsFixture& refused : {ragged, noOffsets, oddWidth})
        EXPECT_EQ(parseError(refused), FCSError::badEventCount(0));
}

TEST(FCSData, ByteOrderMustFitTheValueWidth) {
    const std::vector<std::vector<float>> events = {{1.5f, -2}, {3, 1e6f}};
    const std::vector<std::vector<float>> columns = {{1.5f, 3}, {-2, 1e6f}};
    for (const bool little : {true, false}) {
        for (const char* order : {"1,2,3,4", "4,3,2,1", " 1,2,3,4", "4, 3, 2, 1"}) {
            FcsFixture fixture = testing::floatFcs({"A", "B"}, events, little);
            // The position of 1 relative to 4 tells which way an order runs. Orders that do not
            // match the fixture's encoding are skipped, so each of the four is tested once.
            const bool written = std::string_view(order).find('1') < std::string_view(order).find('4');
            if (written != little) continue;
            fixture.set("$BYTEORD", order);
            EXPECT_EQ(parsed(fixture).data, columns) << order;
        }
    }
    FcsFixture doubles = counts("1", "2");
    doubles.add("$DATATYPE", "D").add("$BYTEORD", "8,7,6,5,4,3,2,1");
    doubles.data = testing::encodeFloat64({{0.25}, {-8}}, false);
    EXPECT_EQ(parsed(doubles).data[0], (std::vector<float>{0.25f, -8}));
    // A four-byte order is accepted for 8-byte and 2-byte values as well, since a plain run up or
    // down still states the direction. The reverse fails below: "2,1" is refused for doubles and
    // eight numbers for floats.
    doubles.set("$BYTEORD", "4,3,2,1");
    EXPECT_EQ(parsed(doubles).data[0], (std::vector<float>{0.25f, -8}));
    FcsFixture shorts = integerFile({{0x0102}}, {"65536"});
    shorts.set("$BYTEORD", "2,1");
    // The big-endian bytes replace the little-endian ones from integerFile; read in order they
    // make 0x0102 = 258.
    shorts.data = {0x01, 0x02};
    EXPECT_EQ(parsed(shorts).data[0][0], float(0x0102));
    shorts.set("$BYTEORD", "4,3,2,1");
    EXPECT_EQ(parsed(shorts).data[0][0], float(0x0102));

    struct Case {
        const char* order;
        const char* datatype;
    };
    // These are orders of swapped words, lists whose length does not fit the type, and text that
    // is no order at all. Trailing junk is not tolerated here, unlike in the numeric keywords.
    for (const Case& c : std::vector<Case>{{"3,4,1,2", "F"},
                                           {"2,1,4,3", "F"},
                                           {"1,2", "F"},
                                           {"1,2,3,4,5,6,7,8", "F"},
                                           {"2,1", "D"},
                                           {"1,2,3", "F"},
                                           {"1,2,3,4x", "F"},
                                           {"", "F"},
                                           {"little", "F"}}) {
        FcsFixture fixture = testing::floatFcs({"A", "B"}, events);
        fixture.set("$BYTEORD", c.order).set("$DATATYPE", c.datatype);
        // Two events of two doubles need 32 bytes. Without the padding a bounds error could take
        // the place of the byte order error.
        if (std::string_view(c.datatype) == "D") fixture.data.resize(32, 0);
        EXPECT_EQ(parseError(fixture), FCSError::unsupportedByteOrder(c.order)) << c.order;
    }
    // Without events there is nothing to misread.
    FcsFixture empty = counts("1", "0");
    empty.add("$BYTEORD", "3,4,1,2");
    EXPECT_EQ(parsed(empty).tot, 0);
    empty.remove("$BYTEORD");
    EXPECT_EQ(parsed(empty).tot, 0);
}

// A missing (or misspelt) $BYTEORD is no licence to guess: every value type is wider than a byte, so
// the file is refused, by the metadata read as by the whole read, and the message names the keyword.
TEST(FCSData, AMissingByteOrderIsRefusedNotGuessed) {
    const std::vector<std::vector<float>> events = {{1.5f, -2}, {3, 1e6f}};
    // These floats are big-endian, so falling back on the 1,2,3,4 that the HEADER stage reports
    // would turn them into wrong numbers without any error.
    FcsFixture floats = testing::floatFcs({"A", "B"}, events, false);
    FcsFixture doubles = counts("1", "2");
    doubles.add("$DATATYPE", "D").add("$BYTEORD", "1,2,3,4,5,6,7,8");
    // Here a little-endian guess would happen to be right, and the file must be refused all the
    // same.
    doubles.data = testing::encodeFloat64({{0.25}, {-8}}, true);
    FcsFixture shorts = integerFile({{0x0102}}, {"65536"});
    FcsFixture misspelt = testing::floatFcs({"A", "B"}, events, true);
    misspelt.remove("$BYTEORD").add("$BYTEORDER", "1,2,3,4");
    for (FcsFixture* fixture : {&floats, &doubles, &shorts}) fixture->remove("$BYTEORD");
    for (const FcsFixture* fixture : {&floats, &doubles, &shorts, &misspelt}) {
        const FCSError error = parseError(*fixture);
        EXPECT_EQ(error, FCSError::unsupportedByteOrder(""));
        EXPECT_NE(std::string(error.what()).find("$BYTEORD"), std::string::npos) << error.what();
        EXPECT_EQ(metaError(*fixture), FCSError::unsupportedByteOrder(""));
    }
}

TEST(FCSData, DoublesRoundToFloats) {
    FcsFixture fixture = counts("2", "2");
    fixture.add("$DATATYPE", "D").add("$BYTEORD", "4,3,2,1");
    // Each inner list is one event, so the first column is 1e300 and -1e300. Both lie beyond the
    // float range and become infinities; 0.1 rounds to the nearest float.
    fixture.data = testing::encodeFloat64({{1e300, 0.1}, {-1e300, 2.5}}, false);
    const auto result = parsed(fixture);
    EXPECT_EQ(result.data[0], (std::vector<float>{std::numeric_limits<float>::infinity(),
                                                  -std::numeric_limits<float>::infinity()}));
    EXPECT_EQ(result.data[1], (std::vector<float>{0.1f, 2.5f}));
}

// The mask has as many bits as the range needs: 1024 keeps 10, so 0xFC01 becomes 1. A range of
// 1000 is rounded up to 1024, so 0x1FFF gives 1023.
TEST(FCSData, IntegersAreMaskedByTheirRange) {
    EXPECT_EQ(parsed(integerFile({{0xFC01}}, {"1024"})).data[0][0], 1.0f);
    EXPECT_EQ(parsed(integerFile({{0xFFFF}}, {"0"})).data[0][0], 65535.0f);    // 262144: all 16 bits
    EXPECT_EQ(parsed(integerFile({{0xFFFF}}, {"-4"})).data[0][0], 65535.0f);   // all bits
    EXPECT_EQ(parsed(integerFile({{0x1FFF}}, {"1000"})).data[0][0], 1023.0f);

    FcsFixture wide = counts("2", "2");
    wide.add("$DATATYPE", "I").add("$BYTEORD", "4,3,2,1").add("$P1B", "32").add("$P2B", "32");
    wide.add("$P1R", "4294967296").add("$P2R", "65536");
    // 2^32 keeps all 32 bits, and float then rounds: 0xFFFFFFFF becomes 4294967296 and 16777217
    // becomes 16777216. With 65536, 0x12345678 keeps 0x5678 and 0x10000 becomes 0.
    wide.data = testing::encodeUInt32({{0xFFFFFFFF, 0x12345678}, {16777217, 0x10000}}, false);
    const auto result = parsed(wide);
    EXPECT_EQ(result.data[0], (std::vector<float>{4294967296.0f, 16777216.0f}));  // rounded to float
    EXPECT_EQ(result.data[1], (std::vector<float>{float(0x5678), 0.0f}));
}

TEST(FCSData, IntegerMaskTable) {
    const std::vector<double> ranges = {1024, 1000, 262144, 65536, 2147483648.0, 1, 0.5, 0, -3,
                                        2147483649.0, std::numeric_limits<double>::infinity(),
                                        std::numeric_limits<double>::quiet_NaN(), 2, 3};
    // The mask is the next power of two at or above the range, less 1: 3 gives 4 - 1 = 3. A range
    // of 1 or less would leave no bits and wipe out the values, so it keeps them all, as do ranges
    // above 2^31, infinity and NaN. The 0 here reaches the function directly; in a file it has
    // already become 262144.
    const std::vector<uint32_t> masks = {1023,       1023,       262143,     65535,      2147483647,
                                         0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                                         0xFFFFFFFF, 0xFFFFFFFF, 1,          3};
    for (size_t p = 0; p < ranges.size(); ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(FCSParser::integerMask(int64_t(p), ranges), masks[p]);
    }
    EXPECT_EQ(FCSParser::integerMask(99, ranges), 262143u);  // outside the list: the default range
    EXPECT_EQ(FCSParser::integerMask(-1, ranges), 262143u);
}

// A value v becomes offset x 10^(decades x v / range). For 512 of 1024 over 4 decades that is 10^2
// = 100, or 1 with offset 0.01. Masking comes first: 1024 turns into 0 and so gives the offset
// itself.
TEST(FCSData, LogarithmicParametersBecomeLinear) {
    const auto result = parsed(integerFile({{512, 512}, {0, 0}, {1024, 1023}}, {"1024", "1024"}, {"4,1", "4,0.01"}));
    EXPECT_EQ(result.data[0], (std::vector<float>{100, 1, 1}));  // 1024 masks to 0
    EXPECT_FLOAT_EQ(result.data[1][0], 1.0f);
    EXPECT_FLOAT_EQ(result.data[1][1], 0.01f);
    EXPECT_FLOAT_EQ(result.data[1][2], float(0.01 * std::pow(10.0, 4.0 * 1023 / 1024)));
    EXPECT_EQ(result.channels[0].range, 10000);
    EXPECT_EQ(result.channels[1].range, 100);

    // Floats are scaled but not masked, so negative input works: over range 4 and 2 decades, 2
    // gives 10^1 = 10 and -1 gives 10^-0.5, about 0.316. The offset 0 counts as 1.
    FcsFixture floats = testing::floatFcs({"A"}, {{2}, {-1}});
    floats.set("$P1R", "4").add("$P1E", "2,0");
    EXPECT_EQ(parsed(floats).data[0], (std::vector<float>{10, 0.316227766f}));
}

TEST(FCSData, DroppedParametersLeaveTheirColumnsOut) {
    FcsFixture fixture = testing::floatFcs({"FL1-A", "FL1-H", "FL2-A"}, {{1, 2, 3}, {4, 5, 6}});
    const auto result = parsed(fixture);
    // par still counts all three parameters, because the decoder needs the full width of an event
    // to step over the dropped column.
    EXPECT_EQ(result.par, 3);
    ASSERT_EQ(result.channels.size(), 2u);
    EXPECT_EQ(result.channels[1].idx, 2);
    EXPECT_EQ(result.data, (std::vector<std::vector<float>>{{1, 4}, {3, 6}}));
    const auto forced = parsed(fixture, {"FL1-H"});
    EXPECT_EQ(forced.data, (std::vector<std::vector<float>>{{1, 4}, {2, 5}, {3, 6}}));
}

// Every value kind and byte order over sizes that do and do not fill the decoder's blocks.
TEST(FCSData, DecodesEveryKindLikeAPlainReader) {
    std::mt19937 random(7);
    for (int64_t par : {1, 5, 24, 300}) {
        for (int64_t tot : {1, 17, 1000, 4099}) {
            for (bool little : {true, false}) {
                SCOPED_TRACE(std::to_string(par) + " x " + std::to_string(tot) + (little ? " LE" : " BE"));
                std::vector<std::vector<float>> floats(size_t(tot), std::vector<float>(size_t(par), 0.0f));
                std::vector<std::vector<double>> doubles(size_t(tot), std::vector<double>(size_t(par), 0.0));
                std::vector<std::vector<uint16_t>> shorts(size_t(tot), std::vector<uint16_t>(size_t(par), 0));
                std::vector<std::vector<uint32_t>> ints(size_t(tot), std::vector<uint32_t>(size_t(par), 0u));
                for (int64_t e = 0; e < tot; ++e) {
                    for (int64_t p = 0; p < par; ++p) {
                        const uint32_t bits = random();
                        // Clearing bit 30 removes the top exponent bit. The exponent can then
                        // never be all ones, which rules out infinities as well.
                        floats[e][p] = std::bit_cast<float>(bits & 0xBFFFFFFF);  // no NaN: compared with ==
                        // Dividing by 7 gives doubles that mostly have no exact float, so the
                        // narrowing to float is tested as well.
                        doubles[e][p] = double(int32_t(bits)) / 7.0;
                        shorts[e][p] = uint16_t(bits);
                        ints[e][p] = bits;
                    }
                }
                std::vector<double> pnR;
                // Ranges cycle through 2, 4, 8 up to 2^31, so neighbouring parameters have
                // different masks and a mask applied to the wrong column shows.
                for (int64_t p = 0; p < par; ++p) pnR.push_back(double(uint64_t(1) << (1 + p % 31)));
                const auto run = [&](const std::string& type, int64_t bits, const std::vector<uint8_t>& data,
                                     const std::function<float(int64_t, int64_t)>& expected) {
                    // Three leading bytes put the data at an odd offset, so the decoder must not
                    // assume aligned values.
                    std::vector<uint8_t> file(3, 0);
                    file.insert(file.end(), data.begin(), data.end());
                    std::vector<std::vector<float>> columns(size_t(par), std::vector<float>(size_t(tot), -1));
                    // A column shorter than the event count is how a caller marks a parameter it
                    // does not want; the decoder must neither write to it nor resize it.
                    columns[0].clear();  // a short column is skipped
                    FCSParser::decodeData(ByteView(file), 3, type, tot, par, columns, little, pnR, bits);
                    EXPECT_TRUE(columns[0].empty());
                    for (int64_t p = 1; p < par; ++p)
                        for (int64_t e = 0; e < tot; ++e)
                            if (columns[p][e] != expected(e, p)) {
                                ADD_FAILURE() << type << bits << " at event " << e << " parameter " << p;
                                // Leaves at the first mismatch, since the largest case has over a
                                // million values to report.
                                return;
                            }
                };
                run("F", 32, testing::encodeFloat32(floats, little), [&](int64_t e, int64_t p) { return floats[e][p]; });
                run("D", 64, testing::encodeFloat64(doubles, little), [&](int64_t e, int64_t p) { return float(doubles[e][p]); });
                // The expected value uses integerMask itself; IntegerMaskTable checks that
                // function separately against fixed numbers.
                run("I", 16, testing::encodeUInt16(shorts, little), [&](int64_t e, int64_t p) {
                    return float(shorts[e][p] & FCSParser::integerMask(p, pnR));
                });
                run("I", 32, testing::encodeUInt32(ints, little), [&](int64_t e, int64_t p) {
                    return float(ints[e][p] & FCSParser::integerMask(p, pnR));
                });
            }
        }
    }
}

// decodeData does not throw on bad input: it returns and leaves the columns as they were, which
// the -1 fill makes visible.
TEST(FCSData, DecodeDataRefusesASegmentOutsideTheBuffer) {
    std::vector<uint8_t> file(16, 0x41);
    std::vector<std::vector<float>> columns(2, std::vector<float>(2, -1));
    // Two events of two floats take 16 bytes, so starting at 1 needs 17 of the 16 available.
    FCSParser::decodeData(ByteView(file), 1, "F", 2, 2, columns, true, {}, 32);   // needs 17 bytes
    FCSParser::decodeData(ByteView(file), -4, "F", 1, 1, columns, true, {}, 32);
    FCSParser::decodeData(ByteView(file), 0, "A", 1, 1, columns, true, {}, 32);
    EXPECT_EQ(columns, (std::vector<std::vector<float>>(2, std::vector<float>(2, -1))));
    // The same request from offset 0 ends exactly at the end of the buffer and must be decoded,
    // which shows the limit is not one too strict.
    FCSParser::decodeData(ByteView(file), 0, "F", 2, 2, columns, true, {}, 32);    // exactly 16
    EXPECT_EQ(columns[1][1], std::bit_cast<float>(uint32_t{0x41414141}));
}

TEST(FCSData, TimingCountersMoveOnlyOnSuccess) {
    const auto read = [] {
        // The counters are shared by the whole process, so all three are copied under one lock to
        // form a consistent set.
        std::lock_guard guard(fcsParsePerfLock());
        return std::array<double, 3>{gPerfFcsTextParse, gPerfFcsDataRead, gPerfFcsTail};
    };
    // Tests run earlier in the same process may have moved the counters.
    resetFcsParsePerf();
    EXPECT_EQ(read(), (std::array<double, 3>{0, 0, 0}));
    FcsFixture good = testing::floatFcs({"A", "B"}, std::vector<std::vector<float>>(2000, {1, 2}));
    (void)parsed(good);
    const auto after = read();
    // Only the sum is tested, so a stage too quick for the clock to notice does not fail the test.
    EXPECT_GT(after[0] + after[1] + after[2], 0);
    FcsFixture bad = good;
    // This file gets through HEADER and TEXT and fails on the segment bounds. The TEXT time must
    // therefore be held back until the whole parse has succeeded.
    bad.data.pop_back();
    (void)parseError(bad);
    (void)parseError(counts("0", "0"));
    EXPECT_EQ(read(), after);
}

TEST(FCSData, ParseKeepsKeywordsSpilloverAndDate) {
    FcsFixture fixture = testing::floatFcs({"FSC-A", "FL1-A"}, {{1, 2}});
    // The spillover names one of the two channels, so its matrix may be smaller than the channel
    // list.
    fixture.add("$SPILLOVER", "1,FL1-A,1").add("$DATE", "05-MAR-2021").add("$BTIM", "14:07:33").add("$P2S", "CD4");
    const auto result = parsed(fixture);
    EXPECT_EQ(result.version, "FCS3.1");
    EXPECT_EQ(result.keywords.at("$P2S"), "CD4");
    // Each keyword written appears once in the result, including those the reader has no use for.
    EXPECT_EQ(result.keywords.size(), fixture.keywords.size());
    EXPECT_EQ(result.spill, (Spillover{{"FL1-A"}, {{1}}}));
    EXPECT_EQ(result.datatype, "F");
    EXPECT_EQ(result.channels[1].name, "CD4");
    ASSERT_TRUE(result.dateTime);
    // The start time combines $DATE and $BTIM and is read as local time, so the check converts
    // back through local components and holds in any time zone with that hour.
    EXPECT_EQ(Dates::localComponents(*result.dateTime), (DateComponents{2021, 3, 5, 14, 7, 33}));
}

}  // namespace
}  // namespace kestrilo
