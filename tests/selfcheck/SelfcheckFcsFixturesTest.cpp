/*
 * Checks the small FCS 3.0 files that the self-check writes, first byte by byte and then by
 * reading them back through the application's own parser. A fixed 58-byte header, the keyword text
 * and the 32-bit float data lie end to end, so the expected offsets follow from the length of the
 * text. The file writers return an optional path, which is empty when a name is refused, so the
 * tests assert it before they open the file. Sizes are asserted before the code indexes into bytes
 * or channels.
 */
#include "selfcheck/FcsFixtures.h"
#include "selfcheck/SelfCheck.h"

#include "foundation/Files.h"
#include "sample_data/FCSParser.h"
#include "sample_data/NativeFcsStore.h"
#include "sample_data/ParsedFCS.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace sc = sorvane::selfcheck;
namespace fs = std::filesystem;

// An offset field has exactly eight characters with the number at the right. The padding keeps the
// fields after it at their fixed positions in the header.
TEST(SelfcheckFcsFixtures, OffsetFields) {
    EXPECT_EQ(sc::fcsOffsetField(0), "       0");
    EXPECT_EQ(sc::fcsOffsetField(58), "      58");
    EXPECT_EQ(sc::fcsOffsetField(12345678), "12345678");
    EXPECT_EQ(sc::fcsOffsetField(1234567890), "12345678");  // cut to its first 8 bytes
}

TEST(SelfcheckFcsFixtures, ProbeFixtureIsByteExact) {
    const std::optional<fs::path> path = sc::writeProbeFcs("probe.fcs");
    ASSERT_TRUE(path);
    EXPECT_EQ(path->filename(), "probe.fcs");
    // Two levels up is the temp folder: the file sits in a folder of its own directly below it.
    EXPECT_EQ(path->parent_path().parent_path(), sc::tempFolder());
    const std::string folder = path->parent_path().filename().string();
    // The folder name is a prefix and an upper-case UUID in groups of 8-4-4-4-12. regex_match has
    // to cover the whole name, so extra characters at either end fail as well.
    EXPECT_TRUE(std::regex_match(folder, std::regex("selfcheck_probe_fcs_[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-"
                                                    "[0-9A-F]{4}-[0-9A-F]{12}")))
        << folder;

    const std::vector<uint8_t> bytes = kestrilo::readFile(*path);
    // 58 header bytes + 114 text bytes + 6 events * 2 channels * 4 bytes = 220.
    ASSERT_EQ(bytes.size(), 220u);
    EXPECT_EQ(sc::kProbeFcsKeywords.size(), 114u);
    const std::string text(bytes.begin(), bytes.end());
    // Both ends of a segment are inclusive: the text runs from 58 to 58 + 114 - 1 = 171, the data
    // from 172 to 219. The two zeros at the end mean that there is no analysis segment.
    EXPECT_EQ(text.substr(0, 58), "FCS3.0          58     171     172     219       0       0");
    EXPECT_EQ(text.substr(58, 114), sc::kProbeFcsKeywords);
    // Event 3's CD3-A (90000 = 0x47AFC800) at 172 + 4 * 5, least significant byte first.
    const std::vector<uint8_t> cd3OfEvent3(bytes.begin() + 192, bytes.begin() + 196);
    // Values are stored event by event. Two whole events (four values) and event 3's own FSC-A
    // come first, which gives index 5.
    EXPECT_EQ(cd3OfEvent3, (std::vector<uint8_t>{0x00, 0xC8, 0xAF, 0x47}));
    // The last value, 500 = 0x43FA0000.
    const std::vector<uint8_t> last(bytes.end() - 4, bytes.end());
    EXPECT_EQ(last, (std::vector<uint8_t>{0x00, 0x00, 0xFA, 0x43}));
}

TEST(SelfcheckFcsFixtures, ProbeFixtureReadsBackThroughTheImportRoad) {
    const std::optional<fs::path> path = sc::writeProbeFcs("probe_front_a.fcs");
    ASSERT_TRUE(path);
    EXPECT_TRUE(kestrilo::NativeFcsStore::beginsAsFcs(*path));
    const kestrilo::ParsedFCS parsed = kestrilo::NativeFcsStore::loadFcsFile(*path, {});
    EXPECT_EQ(parsed.version, "FCS3.0");
    EXPECT_EQ(parsed.tot, 6);
    EXPECT_EQ(parsed.par, 2);
    ASSERT_EQ(parsed.channels.size(), 2u);
    EXPECT_EQ(parsed.channels[0].n, "FSC-A");
    EXPECT_EQ(parsed.channels[1].n, "CD3-A");
    EXPECT_EQ(parsed.channels[1].range, 262144.0);
    ASSERT_EQ(parsed.data.size(), 2u);
    // The file interleaves the channels, while the parsed data holds one column per channel. Exact
    // comparison works because these whole numbers have exact float forms.
    EXPECT_EQ(parsed.data[0], (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(parsed.data[1], (std::vector<float>{5, 10000, 90000, 50000, 20000, 500}));
}

TEST(SelfcheckFcsFixtures, EveryCallMakesItsOwnFolder) {
    const std::optional<fs::path> a = sc::writeProbeFcs("probe.fcs");
    const std::optional<fs::path> b = sc::writeProbeFcs("probe.fcs");
    ASSERT_TRUE(a && b);
    // Both calls use the same file name, so only the folder keeps the second file from replacing
    // the first.
    EXPECT_NE(a->parent_path(), b->parent_path());
    EXPECT_TRUE(fs::exists(*a));
    EXPECT_TRUE(fs::exists(*b));
}

TEST(SelfcheckFcsFixtures, OtherKeywordTextsKeepTheLayout) {
    // Two values of one parameter and a keyword text with a non-ASCII byte: T counts bytes.
    const std::string keywords = "/$PAR/1/$TOT/2/$DATATYPE/F/$BYTEORD/1,2,3,4/$MODE/L/$P1N/µ-A/";
    const std::vector<uint8_t> bytes = sc::synthFcsBytes(keywords, {1.5f, -2.0f});
    const uint64_t t = keywords.size();
    // Two floats of four bytes follow the header and the text.
    ASSERT_EQ(bytes.size(), 58 + t + 8);
    const std::string header(bytes.begin(), bytes.begin() + 58);
    // The offset fields start at byte 10 and are 8 wide, so 18 holds the text's end, 26 the data's
    // start and 34 the data's end. The last data byte is 58 + t + 8 - 1 = 65 + t.
    EXPECT_EQ(header.substr(18, 8), sc::fcsOffsetField(57 + t));
    EXPECT_EQ(header.substr(26, 8), sc::fcsOffsetField(58 + t));
    EXPECT_EQ(header.substr(34, 8), sc::fcsOffsetField(65 + t));
    const kestrilo::ParsedFCS parsed = kestrilo::FCSParser::parse(kestrilo::ByteView(bytes));
    ASSERT_EQ(parsed.data.size(), 1u);
    EXPECT_EQ(parsed.data[0], (std::vector<float>{1.5f, -2.0f}));
}

TEST(SelfcheckFcsFixtures, NameWithAFolderPartIsRefused) {
    EXPECT_FALSE(sc::writeProbeFcs("../escape.fcs"));
    EXPECT_FALSE(sc::writeProbeFcs("a/b.fcs"));
    EXPECT_FALSE(sc::writeProbeFcs(""));
}

TEST(SelfcheckFcsFixtures, CompensationFixtures) {
    // Without an instrument the text has no $CYT, $CYTSN or $PnV keywords. $SPILLOVER lists the
    // channel count, the names and then the matrix row by row.
    const std::string b = sc::compFixtureKeywords({{1.0, 0.5}, {0.3, 1.0}}, std::nullopt);
    EXPECT_EQ(b, "/$BEGINANALYSIS/0/$ENDANALYSIS/0/$DATATYPE/F/$MODE/L/$BYTEORD/1,2,3,4/$PAR/2/$TOT/2/"
                 "$SPILLOVER/2,FITC-A,PE-A,1.0,0.5,0.3,1.0/$P1N/FITC-A/$P1B/32/$P1R/262144/$P2N/PE-A/$P2B/32/$P2R/262144/");
    // Built from the same inputs as the file below, and needed only for its length, from which the
    // file's size and data end are worked out.
    const std::string reset = sc::compFixtureKeywords({{1.0, 0.0}, {0.0, 1.0}},
                                                      sc::CompFixtureInstrument{"SelfCheckCytometer", "SC-RESET-1", "1.0"});
    const std::optional<fs::path> path = sc::writeCompFixtureFile("qv_selfcheck_compfp_", "compResetOrig.fcs",
                                                                  {{1.0, 0.0}, {0.0, 1.0}},
                                                                  sc::CompFixtureInstrument{"SelfCheckCytometer", "SC-RESET-1", "1.0"});
    ASSERT_TRUE(path);
    // rfind with position 0 can match only at the start, so a result of 0 means that the name
    // begins with the prefix.
    EXPECT_EQ(path->parent_path().filename().string().rfind("qv_selfcheck_compfp_", 0), 0u);
    const std::vector<uint8_t> bytes = kestrilo::readFile(*path);
    const size_t n = reset.size();
    // Two events of two floats take 16 bytes, so the last data byte is at 58 + n + 16 - 1 = 73 +
    // n.
    ASSERT_EQ(bytes.size(), 58 + n + 16);
    EXPECT_EQ(std::string(bytes.begin() + 34, bytes.begin() + 42), sc::fcsOffsetField(73 + n));
    // What the session reads back: instrument keywords for the preset key, the matrix, the events.
    const kestrilo::ParsedFCS parsed = kestrilo::NativeFcsStore::loadFcsFile(*path, {});
    EXPECT_EQ(parsed.keywords.at("$CYT"), "SelfCheckCytometer");
    EXPECT_EQ(parsed.keywords.at("$CYTSN"), "SC-RESET-1");
    EXPECT_EQ(parsed.keywords.at("$P2V"), "1.0");
    ASSERT_TRUE(parsed.spill);
    EXPECT_EQ(parsed.spill->names, (std::vector<std::string>{"FITC-A", "PE-A"}));
    EXPECT_EQ(parsed.spill->mat, (std::vector<std::vector<double>>{{1.0, 0.0}, {0.0, 1.0}}));
    ASSERT_EQ(parsed.data.size(), 2u);
    EXPECT_EQ(parsed.data[1], (std::vector<float>{1000, 1000}));
}
