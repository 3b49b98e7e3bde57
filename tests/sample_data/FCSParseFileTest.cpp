// Reading an FCS file from its path in pieces must give exactly what parsing the whole file's bytes
// gives: every layout, dropped and logarithmic parameters, event counts that do not fill the last
// piece, and the same error for every damaged file.
#include "sample_data/FCSParser.h"

#include "FcsFixtureWriter.h"
#include "foundation/Files.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace kestrilo {
namespace {

using testing::FcsFixture;

// Five parameters make 6,000,060 bytes of floats, 12,000,120 of doubles and 3,000,030 of 16-bit
// integers. The count is odd, so pieces holding an even number of events cannot divide it exactly.
constexpr size_t kEvents = 300'003;   // several pieces of DATA, the last one short

// Five parameters: FL1-H is dropped (FL1-A exists), FL3 is logarithmic when the data are integers.
FcsFixture layoutFile(const std::string& datatype, int bits, bool little) {
    const std::vector<std::string> names = {"FSC-A", "FL1-H", "FL1-A", "FL2-A", "FL3"};
    // The fixed seed gives the same events on each run, so a failure can be repeated.
    std::mt19937 random(7);
    FcsFixture f;
    // The order lists one number per byte of a value (2, 4 or 8), matching how the events are
    // encoded below.
    f.add("$BYTEORD", bits == 16 ? (little ? "1,2" : "2,1") : bits == 64 ? (little ? "1,2,3,4,5,6,7,8" : "8,7,6,5,4,3,2,1")
                                                                       : (little ? "1,2,3,4" : "4,3,2,1"))
        .add("$DATATYPE", datatype)
        .add("$MODE", "L")
        .add("$PAR", std::to_string(names.size()))
        .add("$TOT", std::to_string(kEvents));
    // FL2-A (index 3) gets range 1024 and the others 262144. Integer columns thus need masks 1023
    // and 262143, and a reader that lost track of the parameter number at a piece boundary would
    // apply the wrong one.
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string p = "$P" + std::to_string(i + 1);
        f.add(p + "N", names[i]).add(p + "B", std::to_string(bits)).add(p + "R", i == 3 ? "1024" : "262144");
    }
    if (datatype == "I") f.add("$P5E", "4,1");
    if (datatype == "F") {
        std::vector<std::vector<float>> events(kEvents, std::vector<float>(names.size()));
        // Values run from -1000 to about 27571. None is NaN, which matters because a NaN is
        // unequal to itself and would break the comparison of two identical parses.
        for (auto& e : events)
            for (float& v : e) v = float(random() % 200000) / 7.0f - 1000.0f;
        f.data = testing::encodeFloat32(events, little);
    } else if (datatype == "D") {
        std::vector<std::vector<double>> events(kEvents, std::vector<double>(names.size()));
        for (auto& e : events)
            for (double& v : e) v = double(random() % 200000) / 7.0 - 1000.0;
        f.data = testing::encodeFloat64(events, little);
    } else if (bits == 16) {
        std::vector<std::vector<uint16_t>> events(kEvents, std::vector<uint16_t>(names.size()));
        for (auto& e : events)
            for (uint16_t& v : e) v = uint16_t(random());   // bits above $PnR's mask included
        f.data = testing::encodeUInt16(events, little);
    } else {
        std::vector<std::vector<uint32_t>> events(kEvents, std::vector<uint32_t>(names.size()));
        for (auto& e : events)
            for (uint32_t& v : e) v = uint32_t(random());
        f.data = testing::encodeUInt32(events, little);
    }
    return f;
}

// The whole-buffer parse is the reference here; whether its values are right is tested in
// FCSParserTest.cpp. This test only asks that parseFile give the same result.
TEST(ParseFile, EqualsTheParseOfTheWholeFileForEveryLayout) {
    const struct {
        const char* name;
        const char* datatype;
        int bits;
        bool little;
    } cases[] = {
        {"float little-endian", "F", 32, true}, {"float big-endian", "F", 32, false},
        {"double big-endian", "D", 64, false},  {"16-bit little-endian", "I", 16, true},
        {"16-bit big-endian", "I", 16, false},  {"32-bit big-endian", "I", 32, false},
    };
    testing::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FcsFixture fixture = layoutFile(c.datatype, c.bits, c.little);
        // Two bytes after DATA make the file longer than its events, so reading up to the end of
        // the file would not stop at the right place.
        fixture.trailer = {'x', 'y'};
        const auto path = dir / "layout.fcs";
        fixture.write(path);
        // The temporary vector lives until the end of this statement, so the view is valid during
        // the parse and the result must own its data.
        const ParsedFCS whole = FCSParser::parse(ByteView(testing::readFileBytes(path)));
        // ASSERT rather than EXPECT, since the next lines index the columns.
        ASSERT_EQ(whole.data.size(), 4u);   // FL1-H dropped
        ASSERT_EQ(whole.data[0].size(), kEvents);
        const ParsedFCS pieces = FCSParser::parseFile(path);
        EXPECT_TRUE(pieces == whole);
        // Repeats the comparison per column so that a failure names the column that differs.
        for (size_t k = 0; k < whole.data.size(); ++k) EXPECT_EQ(pieces.data[k], whole.data[k]) << "column " << k;
        // Forcing FL1-H back in changes which columns are gathered from each event, so the pieces
        // are compared again with that selection.
        const ParsedFCS forced = FCSParser::parseFile(path, {"FL1-H"});
        EXPECT_TRUE(forced == FCSParser::parse(ByteView(testing::readFileBytes(path)), {"FL1-H"}));
    }
}

TEST(ParseFile, DamagedFilesFailAsTheirBytesDo) {
    testing::TempDir dir;
    FcsFixture good = testing::floatFcs({"A", "B"}, {{1, 2}, {3, 4}, {5, 6}});
    FcsFixture truncated = good;
    // Three events of two floats take 24 bytes; 21 remain, so the last value is incomplete.
    truncated.data.resize(truncated.data.size() - 3);
    FcsFixture badType = good;
    badType.set("$DATATYPE", "Q");
    FcsFixture textPastEnd = good;
    textPastEnd.textEndField = "99999";
    // Bytes 10 to 40 exist in the file but lie inside the 58-byte HEADER, so a plain check against
    // the file size would accept them.
    FcsFixture textInHeader = good;
    textInHeader.textStartField = "10";
    textInHeader.textEndField = "40";
    FcsFixture textBackwards = good;
    textBackwards.textEndField = "30";
    // This one is not an error: with $TOT at 0 both readers succeed and ignore the DATA bytes
    // still present, which covers the path where neither throws.
    FcsFixture noEvents = good;
    noEvents.set("$TOT", "0");
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> files = {
        {"truncated DATA", truncated.bytes()},   {"unknown data type", badType.bytes()},
        {"TEXT past the end", textPastEnd.bytes()}, {"TEXT inside the HEADER", textInHeader.bytes()},
        {"TEXT ending before it starts", textBackwards.bytes()},
        {"no events", noEvents.bytes()},          {"too short", {'F', 'C', 'S', '3', '.', '1'}},
        {"empty", {}},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const auto path = dir / "damaged.fcs";
        writeFileAtomically(path, bytes);
        // An empty optional means that the reader did not throw. Comparing the optionals therefore
        // also catches one reader failing where the other succeeds. After a throw the result keeps
        // its default value, so the two results still compare equal.
        std::optional<std::string> wholeError, piecesError;
        ParsedFCS whole, pieces;
        try {
            whole = FCSParser::parse(ByteView(bytes));
        } catch (const FCSError& e) {
            wholeError = e.what();
        }
        try {
            pieces = FCSParser::parseFile(path);
        } catch (const FCSError& e) {
            piecesError = e.what();
        }
        EXPECT_EQ(piecesError, wholeError);
        EXPECT_TRUE(pieces == whole);
    }
    // A missing file has no bytes to compare with, and it is reported as FileError, not as
    // FCSError.
    EXPECT_THROW((void)FCSParser::parseFile(dir / "absent.fcs"), FileError);
}

}  // namespace
}  // namespace kestrilo
