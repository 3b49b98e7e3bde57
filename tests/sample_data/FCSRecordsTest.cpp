// Text readers, channel names, channel policy, file names and error messages of the FCS reader.
#include "foundation/Resources.h"
#include "sample_data/FCSChannel.h"
#include "sample_data/FCSChannelPolicy.h"
#include "sample_data/FCSError.h"
#include "sample_data/FCSName.h"
#include "sample_data/FCSParser.h"
#include "sample_data/Localization.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kestrilo {
namespace {

// The reader skips spaces and tabs, takes an optional sign, then digits, and stops at the first
// other character, so "1.5" gives 1. Without a digit straight after the sign the result is 0, as
// in "- 5", so a 0 does not tell an absent number from a written zero.
TEST(FCSTextReaders, LeadingIntReadsTheFirstSignedDigitRun) {
    // Values beyond the 64-bit range stop at its ends instead of wrapping: 9223372036854775808 is
    // one above the maximum and gives the maximum, while the same digits with a minus sign fit
    // exactly as the minimum.
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    const std::vector<std::pair<std::string, int64_t>> cases = {
        {"  -12abc", -12},
        {"\t7", 7},
        {"1 2", 1},
        {"+", 0},
        {"", 0},
        {"   ", 0},
        {"- 5", 0},
        {"abc12", 0},
        {"16 bits", 16},
        {"1.5", 1},
        {"+42", 42},
        {"\n5", 0},  // a line break is not a blank
        {"00000058", 58},
        {"9223372036854775807", kMax},
        {"9223372036854775808", kMax},
        {"99999999999999999999999", kMax},
        {"-9223372036854775808", kMin},
        {"-99999999999999999999999", kMin},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(FCSParser::leadingInt(text), expected);
    }
}

// A value needs at least one digit in its mantissa, before or after the point; otherwise there is
// no value, which also rules out the words inf and nan. An exponent counts only when a digit
// follows it, so "1e+" falls back to 1, and "0x10" ends at the x and gives 0.
TEST(FCSTextReaders, LeadingDoubleReadsTheLongestDecimalPrefix) {
    // Too large a magnitude is still a value, infinity with the sign of the text, and one too
    // small to represent gives 0 rather than nothing.
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<std::string, std::optional<double>>> cases = {
        {"-.5", -0.5},
        {"1.5e+3", 1500},
        {"  262144", 262144},
        {"\t1024 ", 1024},
        {".", std::nullopt},
        {"-", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"e5", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"1e", 1},
        {"1e+", 1},
        {"1E-2x", 0.01},
        {"4,0", 4},
        {".5", 0.5},
        {"1.", 1},
        {"+2.25", 2.25},
        {"0x10", 0},
        {"1e999", inf},
        {"-1e999", -inf},
        {"1e-400", 0},
        {"0.1", 0.1},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        const auto value = FCSParser::leadingDouble(text);
        ASSERT_EQ(value.has_value(), expected.has_value());
        if (expected) {
            EXPECT_EQ(*value, *expected);
        }
    }
    // 5e-324 rounds to the smallest subnormal double, so tiny values have to survive down to that
    // limit; 1e-400 in the table lies below it and becomes 0.
    const auto subnormal = FCSParser::leadingDouble("5e-324");
    ASSERT_TRUE(subnormal);
    EXPECT_EQ(*subnormal, std::numeric_limits<double>::denorm_min());
}

// Line breaks count as content: they stay at the ends, and in " \n " the break is what remains
// once the blanks on both sides go.
TEST(FCSTextReaders, TrimBlanksRemovesOnlySpacesAndTabs) {
    EXPECT_EQ(FCSParser::trimBlanks(" \tFSC-A \t"), "FSC-A");
    EXPECT_EQ(FCSParser::trimBlanks("\nFSC\n"), "\nFSC\n");
    EXPECT_EQ(FCSParser::trimBlanks(" \n "), "\n");
    EXPECT_EQ(FCSParser::trimBlanks("   "), "");
    EXPECT_EQ(FCSParser::trimBlanks("a b"), "a b");
}

// The stain s takes the place of n unless it is empty or exactly "NA"; "na" is a stain like
// others. The display name then loses one trailing "-A" or "-a", while other suffixes stay. The
// full name keeps the suffixes and joins both parts, so n "B525-A" with s "CD4-A" gives "CD4" and
// "CD4-A :: B525-A". A bare "-A" leaves an empty display name.
TEST(FCSChannelNames, DisplayAndFullNamesFollowTheStainRules) {
    struct Case {
        std::string n, s, name, full;
    };
    const std::vector<Case> cases = {
        {"FSC-A", "", "FSC", "FSC-A"},
        {"FSC-A", "CD8", "CD8", "CD8 :: FSC-A"},
        {"FSC-A", "NA", "FSC", "FSC-A"},
        {"FSC-A", "na", "na", "na :: FSC-A"},
        {"FITC-a", "", "FITC", "FITC-a"},
        {"FSC-H", "", "FSC-H", "FSC-H"},
        {"FL1-W", "", "FL1-W", "FL1-W"},
        {"B525-A", "CD4-A", "CD4", "CD4-A :: B525-A"},
        {"-A", "", "", "-A"},
        {"A", "", "A", "A"},
        {"Time", "", "Time", "Time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n + " / " + c.s);
        EXPECT_EQ(FCSChannel::displayName(c.n, c.s), c.name);
        EXPECT_EQ(FCSChannel::fullName(c.n, c.s), c.full);
    }
}

TEST(FCSChannelNames, InitialiserFillsMissingNamesFromN) {
    // Without the last two arguments both names are n itself: the stain "CD3" is not consulted and
    // the "-A" stays, so a caller wanting the display rules must pass the results of displayName
    // and fullName.
    const FCSChannel plain(3, "FL1-A", "CD3", 32, 1024);
    EXPECT_EQ(plain.name, "FL1-A");
    EXPECT_EQ(plain.full, "FL1-A");
    const FCSChannel named(3, "FL1-A", "CD3", 32, 1024, "CD3", "CD3 :: FL1-A");
    EXPECT_EQ(named.name, "CD3");
    EXPECT_EQ(named.full, "CD3 :: FL1-A");
    EXPECT_NE(plain, named);
    FCSChannel moved = named;
    moved.idx = 4;
    EXPECT_NE(moved, named);
}

TEST(FCSChannelPolicy, SuffixesAndClasses) {
    using FCSChannelPolicy::DetectorSuffix;
    EXPECT_EQ(FCSChannelPolicy::detectorSuffix("FSC-A"), (DetectorSuffix{"fsc", "-a"}));
    EXPECT_EQ(FCSChannelPolicy::detectorSuffix("B525-H"), (DetectorSuffix{"b525", "-h"}));
    EXPECT_EQ(FCSChannelPolicy::detectorSuffix("Comp-ÄPC-W"), (DetectorSuffix{"comp-äpc", "-w"}));
    // A name without a suffix and one whose last letter is no detector suffix both give nullopt,
    // so they have no base to pair with an area channel.
    EXPECT_EQ(FCSChannelPolicy::detectorSuffix("Time"), std::nullopt);
    EXPECT_EQ(FCSChannelPolicy::detectorSuffix("X-Z"), std::nullopt);

    EXPECT_TRUE(FCSChannelPolicy::isImaging("Brightfield IMAGING"));
    EXPECT_TRUE(FCSChannelPolicy::isImaging("imagingFlow"));
    EXPECT_FALSE(FCSChannelPolicy::isImaging("Image"));
    EXPECT_TRUE(FCSChannelPolicy::isScatter("fsc-h"));
    EXPECT_TRUE(FCSChannelPolicy::isScatter("SSC-W"));
    // Imaging takes a name out of the scatter class even when it starts with FSC, and the scatter
    // prefix must stand at the start, so "B-FSC" does not qualify.
    EXPECT_FALSE(FCSChannelPolicy::isScatter("FSC Imaging"));
    EXPECT_FALSE(FCSChannelPolicy::isScatter("B-FSC"));

    // Only names ending in the area suffix give a base. FL2-H and Time add nothing, and "fl3-a"
    // shows that the suffix matches in either case.
    EXPECT_EQ(FCSChannelPolicy::areaBases({"FSC-A", "FL1-A", "FL2-H", "Time", "fl3-a"}),
              (std::unordered_set<std::string>{"fsc", "fl1", "fl3"}));
}

// These rows fix the order: an exact force-keep entry wins, then imaging is dropped, then scatter
// is kept, and only then does a name ending in -H, -W, -T or -P go if its lower-case base is in
// bases. "FSC-H" has its base fsc in the set and still stays, because scatter is decided before
// the partner lookup.
TEST(FCSChannelPolicy, ShouldExcludeTriesTheRulesInOrder) {
    const std::unordered_set<std::string> bases = {"fsc", "fl1"};
    struct Case {
        std::string name;
        std::unordered_set<std::string> forceKeep;
        bool dropped;
    };
    const std::vector<Case> cases = {
        {"FSC-H", {}, false},          // scatter is always kept
        {"FL1-H", {}, true},           // height with an area partner
        {"fl1-w", {}, true},           // the base compares in lower case
        {"FL1-T", {}, true},
        {"FL1-P", {}, true},
        {"FL2-H", {}, false},          // no area partner
        {"FL1-A", {}, false},
        {"Time", {}, false},
        {"Ch01 Imaging", {}, true},
        {"Ch01 Imaging", {"Ch01 Imaging"}, false},
        {"FL1-H", {"FL1-H"}, false},
        {"FL1-H", {"fl1-h"}, true},    // force-keeping is exact
        {"FSC Imaging-H", {}, true},   // imaging wins over scatter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FCSChannelPolicy::shouldExclude(c.name, bases, c.forceKeep), c.dropped);
    }
}

// One ending is removed per call, so "a.fcs.fcs" keeps its first. The match ignores case and needs
// both the dot and the very end of the name: "fcs" and the name with a trailing space come back
// unchanged, while ".fcs" becomes empty.
TEST(FCSName, StripExtensionRemovesOneFcsOrLmdEnding) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Sample 1.fcs", "Sample 1"},
        {"Tube.FCS", "Tube"},
        {"old.LMD", "old"},
        {"a.fcs.fcs", "a.fcs"},
        {"Mixed.Fcs", "Mixed"},
        {"notes.txt", "notes.txt"},
        {".fcs", ""},
        {"fcs", "fcs"},
        {"Zelle.lmd.fcs", "Zelle.lmd"},
        {"Ä.fcs", "Ä"},
        {"Probe.fc\u017F", "Probe.fc\u017F"},  // long s: upper-cases to S but is no case of it
        {"Probe.fcs ", "Probe.fcs "},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(FCSName::stripExtension(name), expected);
    }
}

TEST(FCSError, TemplatesAndPayloadsMakeTheMessage) {
    using Case = FCSError::Case;
    // The Japanese template doubles as the lookup key for the English text, as the next test
    // shows, so a character changed here must also change in the localization resources.
    EXPECT_EQ(FCSError::messageTemplate(Case::badParameterCount), "FCS: $PAR が不正です (%@)");
    EXPECT_EQ(FCSError::messageTemplate(Case::badEventCount), "FCS: $TOT が不正です (%@)");
    EXPECT_EQ(FCSError::messageTemplate(Case::dataOutOfBounds), "FCS: DATA 範囲がファイル外です (need %@, have %@)");
    EXPECT_EQ(FCSError::messageTemplate(Case::unsupportedDatatype), "FCS: 未対応の $DATATYPE '%@'");
    EXPECT_EQ(FCSError::messageTemplate(Case::unsupportedIntegerBitWidth), "FCS: 未対応の $PnB 構成です (%@)");
    EXPECT_EQ(FCSError::messageTemplate(Case::unsupportedMode), "FCS: 未対応の $MODE '%@'（リストモードのみ対応）");
    EXPECT_EQ(FCSError::messageTemplate(Case::unsupportedByteOrder), "FCS: 未対応の $BYTEORD '%@'");
    EXPECT_EQ(FCSError::messageTemplate(Case::tooShort), "FCS: ファイルが短すぎます");
    EXPECT_EQ(FCSError::messageTemplate(Case::badHeader), "FCS: ヘッダが不正です");

    // The message in the language this process shows (from its environment), payload filled in.
    struct Row {
        FCSError error;
        std::string japanese, english;
    };
    const std::vector<Row> rows = {
        {FCSError::badEventCount(-5), "FCS: $TOT が不正です (-5)", "FCS: invalid $TOT (-5)"},
        {FCSError::badParameterCount(50), "FCS: $PAR が不正です (50)", "FCS: invalid $PAR (50)"},
        {FCSError::dataOutOfBounds(1234, 99), "FCS: DATA 範囲がファイル外です (need 1234, have 99)",
         "FCS: DATA segment lies outside the file (need 1234, have 99)"},
        {FCSError::unsupportedDatatype("A"), "FCS: 未対応の $DATATYPE 'A'", "FCS: unsupported $DATATYPE 'A'"},
        {FCSError::unsupportedIntegerBitWidth("$P1B=16 $P3B=32"), "FCS: 未対応の $PnB 構成です ($P1B=16 $P3B=32)",
         "FCS: unsupported $PnB layout ($P1B=16 $P3B=32)"},
        {FCSError::unsupportedMode("C"), "FCS: 未対応の $MODE 'C'（リストモードのみ対応）",
         "FCS: unsupported $MODE 'C' (only list mode is supported)"},
        {FCSError::unsupportedByteOrder("3,4,1,2"), "FCS: 未対応の $BYTEORD '3,4,1,2'", "FCS: unsupported $BYTEORD '3,4,1,2'"},
        {FCSError::tooShort(), "FCS: ファイルが短すぎます", "FCS: the file is too short"},
        {FCSError::badHeader(), "FCS: ヘッダが不正です", "FCS: invalid header"},
        // A payload holding the placeholder is not filled again.
        {FCSError::unsupportedDatatype("%@"), "FCS: 未対応の $DATATYPE '%@'", "FCS: unsupported $DATATYPE '%@'"},
    };
    const bool shownInJapanese = AppLocalization::shared().isJapanese;
    for (const Row& row : rows) {
        const std::string& expected = shownInJapanese ? row.japanese : row.english;
        SCOPED_TRACE(expected);
        EXPECT_EQ(row.error.description(), expected);
        EXPECT_STREQ(row.error.what(), expected.c_str());
    }

    // With the Japanese interface the template itself is filled.
    const AppLocalization japanese(true, nullptr);
    // This instance is built for Japanese without a resource bundle, so the check holds whatever
    // language the process uses.
    EXPECT_EQ(japanese.formatted(FCSError::messageTemplate(Case::badEventCount), {int64_t{-5}}),
              "FCS: $TOT が不正です (-5)");
    EXPECT_EQ(FCSError::dataOutOfBounds(10, 9).need(), 10);
    EXPECT_EQ(FCSError::dataOutOfBounds(10, 9).have(), 9);
    // Equality needs the same case and the same payload: two errors that both carry -1 still
    // differ when their cases do.
    EXPECT_EQ(FCSError::badEventCount(-1), FCSError::badEventCount(-1));
    EXPECT_FALSE(FCSError::badEventCount(-1) == FCSError::badParameterCount(-1));
}

TEST(FCSError, EveryMessageHasAnEnglishEntryWithItsPlaceholders) {
    const auto core = ResourceBundle::core();
    const auto folder = core->path("en", "lproj");
    ASSERT_TRUE(folder);
    const AppLocalization english(false, ResourceBundle::open(*folder));
    const std::vector<std::pair<FCSError, std::string>> cases = {
        {FCSError::badParameterCount(0), "FCS: invalid $PAR (%@)"},
        {FCSError::badEventCount(-5), "FCS: invalid $TOT (%@)"},
        {FCSError::dataOutOfBounds(1234, 99), "FCS: DATA segment lies outside the file (need %@, have %@)"},
        {FCSError::unsupportedDatatype("A"), "FCS: unsupported $DATATYPE '%@'"},
        {FCSError::unsupportedIntegerBitWidth("$P1B=12"), "FCS: unsupported $PnB layout (%@)"},
        {FCSError::unsupportedMode("C"), "FCS: unsupported $MODE '%@' (only list mode is supported)"},
        {FCSError::unsupportedByteOrder("3,4,1,2"), "FCS: unsupported $BYTEORD '%@'"},
        {FCSError::tooShort(), "FCS: the file is too short"},
        {FCSError::badHeader(), "FCS: invalid header"},
    };
    for (const auto& [error, expected] : cases) {
        SCOPED_TRACE(expected);
        // localized() looks the template up without filling it, so the payloads in the table do
        // not matter here and the %@ marks must come through untouched.
        EXPECT_EQ(english.localized(FCSError::messageTemplate(error.kind())), expected);
    }
}

}  // namespace
}  // namespace kestrilo
