/*
 * Tests the .jo import from the bottom up: the byte reader and text decoding first, then the scans
 * for samples, gates, object maps, page names and layout items. Most tests build a file in memory
 * with JoFixture, scan its bytes and compare positions, names and counts, so a change in the
 * fixture's byte layout shifts the expected numbers here. The gate scan needs the channel names of
 * the sample scan, and the layout scan needs a base position of the kind the calibration functions
 * return.
 */
#include "flowjo_import/JoByteReader.h"
#include "flowjo_import/JoImportError.h"
#include "flowjo_import/JoWorkspace.h"

#include "JoFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kestrilo {
namespace jo_reader_test {

using testing::fcsKeywords;
using testing::JoFixture;

// Runs the read and hands back the error's detail, so that a test can compare the primitive's name
// and position in one string. A read that throws nothing is recorded as a failure and gives an
// empty string; an exception of another type passes through to the test.
std::string truncatedDetail(const std::function<void()>& read) {
    try {
        read();
    } catch (const JoImportError& e) {
        EXPECT_EQ(e.kind(), JoImportError::Case::truncated);
        return e.detail();
    }
    ADD_FAILURE() << "no error";
    return {};
}

TEST(JoByteReader, BigEndianReadsAndRect) {
    JoFixture f;
    f.byte(0x12).byte(0x34).u32(0xDEADBEEF).byte(0xFF).byte(0xFE);
    f.byte(0).byte(10).byte(0).byte(20).byte(0).byte(40).byte(0xFF).byte(0xFF);  // top 10 left 20 bottom 40 right -1
    JoByteReader r{ByteView(f.bytes)};
    EXPECT_EQ(r.u16(), 0x1234);
    EXPECT_EQ(r.u32(), 0xDEADBEEFu);
    EXPECT_EQ(r.s16(), -2);
    // The values are left, top, right - left and bottom - top: -1 - 20 = -21 and 40 - 10 = 30. A
    // negative width is passed on as it is.
    EXPECT_EQ(r.rect(), (JoRect{20, 10, -21, 30}));
    EXPECT_EQ(r.pos, f.size());
}

TEST(JoByteReader, FailuresNameThePrimitiveAndLeavePosition) {
    const std::vector<uint8_t> three = {1, 2, 3};
    JoByteReader r{ByteView(three)};
    r.pos = 2;
    EXPECT_EQ(truncatedDetail([&] { r.u16(); }), "u16 @2");
    // A failing signed read reports itself as u16, not s16.
    EXPECT_EQ(truncatedDetail([&] { r.s16(); }), "u16 @2");
    EXPECT_EQ(r.pos, 2);
    r.pos = 0;
    EXPECT_EQ(truncatedDetail([&] { r.u32(); }), "u32 @0");
    EXPECT_EQ(truncatedDetail([&] { r.rect(); }), "u16 @2");  // the third coordinate runs out
    // The first coordinate could be read before the failure at 2, yet pos must still be where rect
    // started.
    EXPECT_EQ(r.pos, 0);
    r.pos = -1;
    // Asking for zero bytes still fails when pos lies outside the data, here at -1 and then at 4
    // in a 3-byte view.
    EXPECT_EQ(truncatedDetail([&] { r.need(0, "x"); }), "x @-1");
    r.pos = 4;
    EXPECT_EQ(truncatedDetail([&] { r.need(0, "x"); }), "x @4");
    r.pos = 1;
    // 1 plus the largest int64_t would overflow, so the bounds check can't be done by adding the
    // length to pos.
    EXPECT_EQ(truncatedDetail([&] { r.need(std::numeric_limits<int64_t>::max(), "big"); }), "big @1");
}

TEST(JoByteReader, CstrReachAndDecoding) {
    JoFixture f;
    f.raw("abc").byte(0x0D).raw("caf\x8E").byte(0x0D).raw("tail");
    JoByteReader r{ByteView(f.bytes)};
    EXPECT_EQ(truncatedDetail([&] { r.cstr(2); }), "cstr @0");  // the carriage return is 3 bytes on
    EXPECT_EQ(r.cstr(3), "abc");                                  // at pos + maxLen still accepted
    // A successful read also passes the carriage return: 3 bytes of text and 1 for the terminator.
    EXPECT_EQ(r.pos, 4);
    // A lone 0x8E is not valid UTF-8 and stands for é in Mac OS Roman. The 4 text bytes and the
    // terminator move pos from 4 to 9.
    EXPECT_EQ(r.cstr(100), "café");  // not UTF-8: Mac OS Roman
    EXPECT_EQ(truncatedDetail([&] { r.cstr(100); }), "cstr @9");  // the file ends first
    EXPECT_EQ(r.pos, 9);
}

TEST(JoText, DecodingRuleAndAngles) {
    EXPECT_EQ(JoWorkspace::decodeJoText(ByteView::of("FITC-A")), "FITC-A");
    EXPECT_EQ(JoWorkspace::decodeJoText(ByteView::of("\xE6\x97\xA5")), "日");
    EXPECT_EQ(JoWorkspace::decodeJoText(ByteView::of("\xA5")), "•");
    // Valid UTF-8 holding U+FFFD is read as Mac OS Roman too.
    EXPECT_EQ(JoWorkspace::decodeJoText(ByteView::of("\xEF\xBF\xBD")), "ÔøΩ");
    EXPECT_EQ(JoWorkspace::stripAngles("<FL1-H>"), "FL1-H");
    // At most one angle bracket goes from each end, and brackets inside the text stay.
    EXPECT_EQ(JoWorkspace::stripAngles("<<a>>"), "<a>");
    EXPECT_EQ(JoWorkspace::stripAngles("<"), "");
    EXPECT_EQ(JoWorkspace::stripAngles("a>b"), "a>b");
}

TEST(JoSamples, SegmentFoundByByteOrdAfterBinary) {
    JoFixture f;
    f.raw("FlowJo").byte(0).byte(1).byte(0x05);
    const int64_t segment = f.size();
    // The 0x00 ends the segment. It and "rest" are the 5 bytes subtracted from the size below, so
    // the range ends right after the last delimiter.
    f.fcsText('/', fcsKeywords("a.fcs", {"FSC-H", "<FL1-H>"})).byte(0x00).raw("rest");
    const auto samples = JoWorkspace::scanSamples(ByteView(f.bytes));
    ASSERT_EQ(samples.size(), 1u);
    const JoSample& s = samples[0];
    EXPECT_EQ(s.name, "a.fcs");
    EXPECT_EQ(s.channels, (std::vector<std::string>{"FSC-H", "<FL1-H>"}));
    EXPECT_EQ(s.channelsS, (std::vector<std::string>{"", ""}));
    EXPECT_EQ(s.keywords.at("$BYTEORD"), "4,3,2,1");
    EXPECT_EQ(s.textRange, (JoByteRange{segment, f.size() - 5}));
    // The sample keeps "<FL1-H>" as written; the brackets only go when the name enters the set
    // that gates are matched against.
    EXPECT_EQ(JoWorkspace::channelNameSet(samples), (std::unordered_set<std::string>{"FSC-H", "FL1-H"}));
}

TEST(JoSamples, ControlByteDelimiterAndShiftedKeys) {
    JoFixture f;
    f.byte(0x01).raw("x");
    std::vector<std::pair<std::string, std::string>> kw = fcsKeywords("", {"A"});
    // The byte just before $BYTEORD serves as the delimiter, so 0x0C separates parts here although
    // it is a control byte, while 0x02 ends the segment.
    f.fcsText('\x0C', kw).byte(0x02);
    // Keys at even part indexes: an extra part right after the first delimiter.
    f.byte(0x0C).byte(0x0C).raw("$SRC").byte(0x0C).raw("tube").byte(0x0C).raw("$BYTEORD").byte(0x0C).raw("1,2")
        .byte(0x0C).raw("$PAR").byte(0x0C).raw("+1").byte(0x0C).raw("$P1N").byte(0x0C).raw("B").byte(0x0C).byte(0x03);
    const auto samples = JoWorkspace::scanSamples(ByteView(f.bytes));
    ASSERT_EQ(samples.size(), 2u);
    // $FIL is empty and there is no $SRC, so the name is made from a number.
    EXPECT_EQ(samples[0].name, "Sample 1");
    EXPECT_EQ(samples[0].channels, std::vector<std::string>{"A"});
    EXPECT_EQ(samples[0].textRange.lowerBound, 2);  // the first delimiter after the start
    // This segment has no $FIL, so $SRC supplies the name.
    EXPECT_EQ(samples[1].name, "tube");
    // Split at the delimiter, a usual segment gives "", key, value, with keys at indexes 1, 3 and
    // so on. The doubled delimiter gives "", "", "$SRC", "tube", which moves the keys to 2, 4 and
    // so on, and both pairings have to be tried.
    EXPECT_EQ(samples[1].keywords.at("$BYTEORD"), "1,2");
    EXPECT_EQ(samples[1].channels, std::vector<std::string>{"B"});
}

TEST(JoSamples, RefusedOccurrences) {
    const auto scan = [](const std::vector<uint8_t>& bytes) { return JoWorkspace::scanSamples(ByteView(bytes)); };
    // Starts without a delimiter, so each line below chooses the byte in front of $BYTEORD. Only
    // the slash makes a usable one.
    const std::string body = "$BYTEORD/1,2,3,4/$PAR/1/$P1N/FSC-A/$FIL/long-enough.fcs/";
    EXPECT_EQ(scan(JoFixture().raw(body).bytes).size(), 0u);                // at position 0
    EXPECT_EQ(scan(JoFixture().raw("a" + body).bytes).size(), 0u);         // after a letter
    EXPECT_EQ(scan(JoFixture().raw("7" + body).bytes).size(), 0u);         // after a digit
    EXPECT_EQ(scan(JoFixture().byte(1).byte(0).raw(body).bytes).size(), 0u);  // after 0x00
    EXPECT_EQ(scan(JoFixture().raw("/" + body).bytes).size(), 1u);
    // 32 bytes from start to end: ignored; 33: read.
    const std::string shortText = "/$BYTEORD/1/$FIL/abcdefghijklmn/";  // 32 bytes
    ASSERT_EQ(shortText.size(), 32u);
    EXPECT_EQ(scan(JoFixture().byte(1).raw(shortText).byte(2).bytes).size(), 0u);
    EXPECT_EQ(scan(JoFixture().byte(1).raw("/$BYTEORD/1/$FIL/abcdefghijklmno/").byte(2).bytes).size(), 1u);
    // "$BYTEORD" not a key under either pairing.
    EXPECT_EQ(scan(JoFixture().byte(1).raw("/$BYTEORDX/1/$FIL/abcdefghijklmno/").byte(2).bytes).size(), 0u);
}

TEST(JoSamples, ParameterCounts) {
    const struct {
        const char* par;
        // Counts from 1 to 4095 are taken, with an optional plus sign, and the whole value must be
        // a number, so "3 " fails. Anything else, overflow included, gives no channels but still
        // leaves a sample.
        size_t channels;
    } cases[] = {{"0", 0}, {"4096", 0}, {"x", 0}, {nullptr, 0}, {"+3", 3}, {"4095", 4095}, {"3 ", 0}, {"-1", 0},
                 {"99999999999999999999999", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.par ? c.par : "(missing)");
        std::vector<std::pair<std::string, std::string>> kw = {{"$BYTEORD", "1,2,3,4"}, {"$FIL", "sample.fcs"}};
        if (c.par) kw.emplace_back("$PAR", c.par);
        kw.emplace_back("$P2N", "SSC-A");
        const auto samples = JoWorkspace::scanSamples(ByteView(JoFixture().byte(1).fcsText('|', kw).bytes));
        ASSERT_EQ(samples.size(), 1u);
        EXPECT_EQ(samples[0].channels.size(), c.channels);
        // Only $P2N is written, so channels 1 and 3 stay as empty names and the second keeps its
        // place.
        if (c.channels == 3) EXPECT_EQ(samples[0].channels, (std::vector<std::string>{"", "SSC-A", ""}));
    }
}

// Gates come before their sample's TEXT segment.
struct TwoChannelFile {
    JoFixture f;
    std::vector<JoSample> samples;
    std::vector<JoGate> gates;
    // Samples must be scanned first, because their channel names decide which texts the gate scan
    // accepts as axis names.
    void scan() {
        samples = JoWorkspace::scanSamples(ByteView(f.bytes));
        gates = JoWorkspace::scanGates(ByteView(f.bytes), JoWorkspace::channelNameSet(samples));
    }
    // The control bytes on both sides bound the segment, so that neighbouring gate bytes don't
    // become part of its text.
    void sample(const std::string& name) { f.byte(1).fcsText('/', fcsKeywords(name, {"FSC-A", "SSC-A"})).byte(2); }
};

TEST(JoGates, RecordWithTagAndPoints) {
    TwoChannelFile t;
    t.f.raw("FlowJo").byte(0).raw("TxyzOld").byte(0x0D).byte(0);
    const int64_t nameAt = t.f.size() + 13;  // after "Tpy4Gate 1\r\0\0"
    t.f.gate("Tpy4", "Gate 1", "FSC-A", "SSC-A", {{1.5f, 2}, {3, 4}, {-5, 6.25f}});
    t.sample("a.fcs");
    t.scan();
    ASSERT_EQ(t.gates.size(), 1u);
    const JoGate& g = t.gates[0];
    // A gate's offset is where its x name starts, not its tag: 4 tag bytes, 6 label bytes and 3
    // filler bytes further on.
    EXPECT_EQ(g.offset, nameAt);
    EXPECT_EQ(g.type, "Tpy4");  // the later of two labels
    EXPECT_EQ(g.name, "Gate 1");
    EXPECT_EQ(g.xName, "FSC-A");
    EXPECT_EQ(g.yName, "SSC-A");
    EXPECT_EQ(g.pts, (std::vector<std::pair<double, double>>{{1.5, 2}, {3, 4}, {-5, 6.25}}));
}

TEST(JoGates, RefusedRecords) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Two points are enough: the "(FSC-A" row gives a gate with this list, while the row with one
    // point gives none.
    const std::vector<std::pair<float, float>> two = {{1, 2}, {3, 4}};
    // NaN needs its own row because every ordered comparison with it is false, so a test that only
    // asks whether a coordinate is too large would let it in.
    const struct {
        const char* what;
        std::string x, y;
        std::vector<std::pair<float, float>> pts;
    } cases[] = {
        {"unknown channel", "FSC-A", "FL9", two},
        {"name byte outside the set", "(FSC-A", "SSC-A", two},
        {"one point", "FSC-A", "SSC-A", {{1, 2}}},
        {"4097 points", "FSC-A", "SSC-A", std::vector<std::pair<float, float>>(4097, {1, 1})},
        {"coordinate 1e9", "FSC-A", "SSC-A", {{1, 2}, {1e9f, 4}}},
        {"NaN", "FSC-A", "SSC-A", {{nan, 2}, {3, 4}}},
        {"infinity", "FSC-A", "SSC-A", {{1, 2}, {3, std::numeric_limits<float>::infinity()}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TwoChannelFile t;
        // The empty tag leaves only the zero byte before the x name, so the name itself has to be
        // enough to find the record.
        t.f.byte(0).gate("", "", c.x, c.y, c.pts);
        t.sample("a.fcs");
        t.scan();
        // "(FSC-A": the run of name bytes is "FSC-A" after the parenthesis; that is still a gate.
        if (c.x == "(FSC-A") {
            ASSERT_EQ(t.gates.size(), 1u);
            EXPECT_EQ(t.gates[0].xName, "FSC-A");
        } else {
            EXPECT_TRUE(t.gates.empty());
        }
    }
    // 4096 points are accepted, and a name with a parenthesis inside is not found.
    TwoChannelFile t;
    t.f.byte(0).gate("", "", "FSC-A", "SSC-A", std::vector<std::pair<float, float>>(4096, {1, 1}));
    t.f.byte(0).gate("", "", "FSC-A", "SS(C-A", two);
    t.sample("a.fcs");
    t.scan();
    ASSERT_EQ(t.gates.size(), 1u);
    EXPECT_EQ(t.gates[0].pts.size(), 4096u);
}

TEST(JoGates, TruncatedRecordsAreSkipped) {
    TwoChannelFile t;
    t.sample("a.fcs");
    // Three points need 24 bytes, but only 8 follow the count before the file ends.
    t.f.raw("FSC-A\tSSC-A").byte(0x0D).u32(3).f32(1).f32(2);  // three points promised, one present
    t.scan();
    EXPECT_TRUE(t.gates.empty());
    for (int64_t cut = 0; cut < t.f.size(); ++cut) {
        // Each prefix is copied to its own vector, so the bytes after the cut are really absent.
        // The channel names are passed in directly because a short prefix may lack the segment
        // that declares them.
        const std::vector<uint8_t> head(t.f.bytes.begin(), t.f.bytes.begin() + cut);
        EXPECT_TRUE(JoWorkspace::scanGates(ByteView(head), {"FSC-A", "SSC-A"}).empty());
    }
}

TEST(JoGates, TiedToSamplesAndTrimmed) {
    const std::vector<std::pair<float, float>> tri = {{0, 0}, {1, 0}, {1, 1}};
    const struct {
        std::vector<int> others;
        // The first sample starts with 5 gates and is cut to the count typical of the others: 3,
        // 3, 2 gives 3, and the tie in 3, 2 goes to the smaller. With no other samples, a typical
        // count of 0, or one above 5, it keeps all 5.
        size_t firstKeeps;
    } cases[] = {{{3, 3, 2}, 3}, {{3, 2, 2}, 2}, {{0, 0, 0}, 5}, {{3, 2}, 2}, {{7, 7}, 5}, {{}, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.others.size());
        TwoChannelFile t;
        for (int i = 0; i < 5; ++i) t.f.byte(0).gate("Tpy4", "G" + std::to_string(i), "FSC-A", "SSC-A", tri);
        t.sample("first.fcs");
        for (size_t s = 0; s < c.others.size(); ++s) {
            for (int i = 0; i < c.others[s]; ++i) t.f.byte(0).gate("", "", "FSC-A", "SSC-A", tri);
            t.sample("other" + std::to_string(s) + ".fcs");
        }
        t.f.byte(0).gate("", "", "FSC-A", "SSC-A", tri);  // after the last segment: dropped
        t.scan();
        const auto bySample = JoWorkspace::gatesBySampleName(t.samples, t.gates);
        const auto& first = bySample.at("first.fcs");
        ASSERT_EQ(first.size(), c.firstKeeps);
        // G4 was written last, just before the segment, so the trimming must take the earlier
        // gates.
        EXPECT_EQ(first.back().name, "G4");
        size_t total = first.size();
        for (size_t s = 0; s < c.others.size(); ++s) {
            const auto it = bySample.find("other" + std::to_string(s) + ".fcs");
            // A sample without gates may have no entry in the map, which counts as 0 here.
            const size_t n = it == bySample.end() ? 0 : it->second.size();
            EXPECT_EQ(n, size_t(c.others[s]));
            total += n;
        }
        // Summing over the whole map would also show the trailing gate if it were filed under some
        // other name.
        size_t all = 0;
        for (const auto& [name, list] : bySample) all += list.size();
        EXPECT_EQ(all, total);
    }
}

TEST(JoHostile, ManyOccurrencesEndInBoundedWork) {
    // A megabyte of refused "$BYTEORD" occurrences in one segment, and of tabs between channel names.
    JoFixture f;
    f.byte(1);
    // No control byte comes between the occurrences, so all 60,000 share one segment of 600,000
    // bytes. Parsing it from end to end for each would touch 36 billion bytes.
    for (int i = 0; i < 60'000; ++i) f.raw("/$BYTEORDx");
    EXPECT_TRUE(JoWorkspace::scanSamples(ByteView(f.bytes)).empty());

    // Overlapping candidates whose points all run into bad coordinates at the end of the file.
    JoFixture g;
    const int records = 100'000;
    // A record is 8 bytes, so its 4096 points cover the next 4096 records. Those bytes read as
    // fine coordinates: "A\tA\r" is about 8.58 as a float and 0x00001000 is a tiny positive
    // number. Early records therefore are gates.
    for (int i = 0; i < records; ++i) g.raw("A\tA").byte(0x0D).u32(4096);
    // 8192 floats are exactly 4096 points, so even the last record has all its bytes and is
    // refused for NaN, not for truncation.
    for (int i = 0; i < 2 * 4096; ++i) g.f32(std::numeric_limits<float>::quiet_NaN());
    const auto gates = JoWorkspace::scanGates(ByteView(g.bytes), {"A"});
    ASSERT_FALSE(gates.empty());
    for (const JoGate& gate : gates) {
        EXPECT_EQ(gate.pts.size(), 4096u);
        EXPECT_LE(gate.offset + 8 + 4096 * 8, int64_t(records) * 8);  // none reaches the bad tail
    }
}

}  // namespace jo_reader_test
}  // namespace kestrilo

namespace kestrilo {
namespace jo_reader_test {

TEST(JoLayoutScan, ObjectMapsCutWhereNumbersStopGrowing) {
    testing::JoFixture f;
    // An entry states one number twice, in decimal and in hex, and both must agree: 16 is 0x10,
    // while 33 with 0x20 is refused further down.
    f.raw("FlowJo\x01").raw("16\t0x000010\tAnnotation Item\r").raw("x32\t0x000020\tLE Text Box, contents: Hi\r");
    f.raw("33\t0x000020\tbad hex\r").raw("8\t0x00000a\tlower-case hex\r").raw("12\t0x00000C\tnext map\r");
    f.raw("99999999999999999999\t0x000010\ttoo big\r").raw("5\t0x000005\tno end");
    const auto maps = JoWorkspace::scanObjectMaps(ByteView(f.bytes));
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_EQ(maps[0].position, 7);
    EXPECT_EQ(maps[0].entries, (std::vector<JoWorkspace::MapEntry>{{16, "Annotation Item"},
                                                                   {32, "LE Text Box, contents: Hi"}}));
    // 12 does not exceed the 32 before it, so it opens a second map. The refused entries in
    // between neither end a map nor join one.
    EXPECT_EQ(maps[1].entries, (std::vector<JoWorkspace::MapEntry>{{12, "next map"}}));
    EXPECT_TRUE(JoWorkspace::scanObjectMaps(ByteView::of("1\t0x000001\t")).empty());
}

TEST(JoLayoutScan, PageNames) {
    testing::JoFixture f;
    // The shape is 0x00, "3", 0x00, a small byte, the name and a tab. 0x10 is the largest small
    // byte seen to pass, since 0x11 fails in the next record.
    f.byte(0).raw("3").byte(0).byte(0x10).raw("Page 1").byte(0x09);  // kept
    f.byte(0).raw("3").byte(0).byte(0x11).raw("Skip").byte(0x09);    // byte after the mark too large
    f.byte(0).raw("3").byte(0).byte(0x02).raw("X").byte(0x09);       // one byte only
    f.byte(0).raw("3").byte(0).byte(0x02).raw("--").byte(0x09);      // no letter or digit
    f.byte(0).raw("3").byte(0).byte(0x02).raw("\xE3\x83\x9A\xE3\x83\xBC\xE3\x82\xB8").byte(0x09);
    f.byte(0).raw("3").byte(0).byte(0x02).raw("Ends").byte(0x0D);  // not a tab
    f.byte(0).raw("3").byte(0).byte(0x02).raw(std::string(61, 'a')).byte(0x09);  // longer than 60
    const auto names = JoWorkspace::scanPageNames(ByteView(f.bytes));
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], (JoWorkspace::PageName{0, "Page 1"}));
    // None of the 9 bytes is an ASCII letter, so the letter test must work on decoded characters.
    EXPECT_EQ(names[1].name, "ページ");
}

}  // namespace jo_reader_test
}  // namespace kestrilo

namespace kestrilo {
namespace jo_reader_test {

TEST(JoLayoutScan, CalibrationVotes) {
    using JoWorkspace::MapEntry;
    // A vote is the position where an entry's text is found minus the entry's number: "Hello" at
    // 10400 with entry 400 votes for base 10000.
    std::vector<uint8_t> file(12000, 0);
    const auto put = [&](size_t at, std::string_view text) { std::copy(text.begin(), text.end(), file.begin() + at); };
    put(10400, "Hello");
    put(100, "Hello");  // before the previous map: not counted
    const std::vector<MapEntry> one = {{400, "LE Text Box, contents: Hello"}, {500, "LE Text Box, contents: H"},
                                       {16, "Annotation Item"}};
    EXPECT_EQ(JoWorkspace::calibrateByTextBoxes(ByteView(file), one, 9000, 11000), 10000);
    // "Hello" fills 10400 to 10404, so its end is 10405, one past the limit.
    EXPECT_EQ(JoWorkspace::calibrateByTextBoxes(ByteView(file), one, 9000, 10404), std::nullopt);  // must end by to
    // A text of one character casts no vote, although "H" does occur in the file.
    EXPECT_EQ(JoWorkspace::calibrateByTextBoxes(ByteView(file), {{500, "LE Text Box, contents: H"}}, 0, 12000),
              std::nullopt);

    // Two bases with two votes each: the smaller wins.
    put(10600, "World");
    put(10800, "Hello");
    put(11000, "World");
    const std::vector<MapEntry> two = {{400, "LE Text Box, contents: Hello"}, {600, "LE Text Box, contents: World"}};
    // Base 10000 is backed by 10400 - 400 and 10600 - 600, base 10400 by 10800 - 400 and 11000 -
    // 600.
    EXPECT_EQ(JoWorkspace::calibrateByTextBoxes(ByteView(file), two, 9000, 12000), 10000);

    // Sample names followed by a carriage return, one vote per item entry.
    std::vector<uint8_t> names(6000, 0);
    std::string tube = "tube.fcs\r";
    // This copy votes for 5016 - 16 = 5000 and 5016 - 100 = 4916, both above the winners below.
    std::copy(tube.begin(), tube.end(), names.begin() + 5016);
    std::copy(tube.begin(), tube.end(), names.begin() + 3000);  // votes 2984 and 2900
    const std::vector<MapEntry> items = {{16, "Annotation Item"}, {100, "Annotation Item 2"},
                                         {5, "LE Text Box, contents: x"}};
    EXPECT_EQ(JoWorkspace::calibrateBySampleNames(ByteView(names), items, 2950, 6000, {"tube.fcs", "ab"}), 2984);  // 2900 is below from; one vote each
    // Now 3000 - 100 = 2900 is allowed and, level with 2984 at one vote, wins as the smaller. The
    // copy at 5016 lies beyond the upper limit.
    EXPECT_EQ(JoWorkspace::calibrateBySampleNames(ByteView(names), items, 2900, 4000, {"tube.fcs"}), 2900);
    EXPECT_EQ(JoWorkspace::calibrateBySampleNames(ByteView(names), items, 0, 6000, {"ab"}), std::nullopt);
}

}  // namespace jo_reader_test
}  // namespace kestrilo

namespace kestrilo {
namespace jo_reader_test {

// s16 rect: top, left, bottom, right.
void putRect(testing::JoFixture& f, int top, int left, int bottom, int right) {
    // Going through uint16_t gives negative coordinates their two's complement bytes, high byte
    // first, as the reader expects.
    for (const int v : {top, left, bottom, right}) f.byte(uint8_t(uint16_t(v) >> 8)).byte(uint8_t(v));
}

TEST(JoLayoutScan, PlotAndTextItems) {
    const std::unordered_set<std::string> channels = {"FSC-A", "SSC-A"}, samples = {"tube.fcs"};
    testing::JoFixture f;
    f.raw("FlowJo").byte(0);
    // Entry numbers count from here, so the table below subtracts base from file positions and the
    // scan adds it back.
    const int64_t base = f.size();
    f.raw("fallback.fcs").byte(0x0D).raw("tube.fcs").byte(0x0D);
    const int64_t plotAt = f.size();
    f.raw("T2dgLymphocytes").byte(0x0D);
    putRect(f, 10, 20, 110, 220);
    // Each channel name follows its length byte: 7 for "<FSC-A>" with its brackets, 5 for "SSC-A".
    // The gap of 4 bytes is short enough for the second name to be taken as y.
    f.byte(0).byte(7).raw("<FSC-A>").raw("abcd").byte(5).raw("SSC-A").raw("<PolyChromaticPlot");
    // A second plot: the y name 17 bytes after the first, so only x is taken.
    f.raw("T2dgP2").byte(0x0D);
    putRect(f, 0, 0, 5, 5);
    f.byte(5).raw("FSC-A").raw(std::string(17, 'z')).byte(5).raw("SSC-A");
    // Rejected: h = 20000.
    f.raw("T2dgBig").byte(0x0D);
    putRect(f, 0, 0, 20000, 5);
    // Text: font size 12 sixteen bytes before a font name, then the text box's length byte and text.
    const int64_t textAt = f.size();
    f.raw("TtxtTitle").byte(0x0D);
    putRect(f, 1, 2, 3, 4);
    // The bytes 00 0C and 14 fillers put the size 16 bytes before the length byte of "Helvetica".
    // The final 5 is the length of "a\rb!!", and it must sit directly before the position the map
    // entry points to.
    f.byte(0).byte(12).raw(std::string(14, '\x01')).byte(9).raw("Helvetica").byte(5);
    const int64_t textBox = f.size();
    f.raw("a\rb!!");
    // Text with a zero length byte: no item.
    f.raw("TtxtEmpty").byte(0x0D);
    putRect(f, 1, 2, 3, 4);
    f.byte(0);
    const int64_t emptyBox = f.size();
    f.raw("xyz");
    const int64_t mapPosition = f.size();

    const std::vector<JoWorkspace::MapEntry> entries = {
        {0, "Annotation Item 1"},
        {textBox - base, "LE Text Box, contents: a"},
        {emptyBox - base, "LE Text Box, contents: b"},
    };
    const auto items = JoWorkspace::scanLayoutItems(ByteView(f.bytes), entries, base, mapPosition, samples, channels);
    // Two plots and the titled text remain; the oversized plot and the empty text yield nothing.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].kind, "T2dg");
    EXPECT_EQ(items[0].sample, "tube.fcs");
    EXPECT_EQ(items[0].population, "Lymphocytes");
    // Left, top, width and height: 220 - 20 = 200 and 110 - 10 = 100.
    EXPECT_EQ(items[0].rect, (JoIntRect{20, 10, 200, 100}));
    EXPECT_EQ(items[0].xChan, "FSC-A");
    EXPECT_EQ(items[0].yChan, "SSC-A");
    EXPECT_TRUE(items[0].pseudocolor);
    EXPECT_EQ(items[1].xChan, "FSC-A");
    EXPECT_EQ(items[1].yChan, "");
    // The marker after the first plot's names must not carry over to the plot that follows it.
    EXPECT_FALSE(items[1].pseudocolor);
    EXPECT_EQ(items[2].kind, "Ttxt");
    // Carriage returns in the stored text become line feeds.
    EXPECT_EQ(items[2].text, "a\nb!!");
    EXPECT_EQ(items[2].fontSize, 12);
    EXPECT_EQ(items[2].population, "Title");
    EXPECT_GT(textAt, plotAt);

    // Without the sample line, the item's first text is the fallback; truncating the file anywhere stays safe.
    const auto noSample = JoWorkspace::scanLayoutItems(ByteView(f.bytes), entries, base, mapPosition, {}, channels);
    ASSERT_FALSE(noSample.empty());
    EXPECT_EQ(noSample[0].sample, "fallback.fcs");
    // The entries, base and map position stay those of the full file, so for short prefixes they
    // point past the end and the scan has to check them against the real size.
    for (int64_t cut = 0; cut < f.size(); cut += 3) {
        const std::vector<uint8_t> head(f.bytes.begin(), f.bytes.begin() + cut);
        for (const JoLayoutItem& item :
             JoWorkspace::scanLayoutItems(ByteView(head), entries, base, mapPosition, samples, channels))
            EXPECT_LE(item.text.size(), head.size());
    }
}

}  // namespace jo_reader_test
}  // namespace kestrilo
