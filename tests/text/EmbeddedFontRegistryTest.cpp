// The PDF font registry over a source of the test's own, so every number it writes is known.
#include "text/EmbeddedFontRegistry.h"

#include "vector_common/PdfValueText.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <map>
#include <set>

namespace kestrilo {
namespace {


// A font stream's data as zlib decodes it; every font stream is compressed.
std::vector<uint8_t> decoded(const PDFValue& v) {
    // std::get throws when the object is not a stream, which fails the calling test.
    const auto& s = std::get<PDFValue::Stream>(v.value);
    EXPECT_EQ(s.filter, std::optional<std::string>("FlateDecode"));
    // uncompress needs the room up front: `size` goes in as the capacity and comes back as the
    // decoded length. The guess suits the few bytes and short CMaps used here; data that unpacks
    // beyond it gives Z_BUF_ERROR, not Z_OK.
    std::vector<uint8_t> out(s.bytes.size() * 4 + 4096);
    uLongf size = uLongf(out.size());
    EXPECT_EQ(uncompress(out.data(), &size, s.bytes.data(), uLong(s.bytes.size())), Z_OK);
    out.resize(size);
    return out;
}

std::string streamText(const PDFValue& v) {
    const std::vector<uint8_t> bytes = decoded(v);
    return std::string(bytes.begin(), bytes.end());
}

// Fonts 1 (TrueType) and 2 (CFF) are embeddable; 3 is not; 4 is, but its program never cuts.
struct TestSource {
    int isEmbeddableCalls = 0, subsetCalls = 0;
    // Counted from 0 over all subset calls, whichever font they are for; a negative value turns
    // this off.
    int failFromCall = -1;  // subset calls from this one on give none
    // The glyph set of each subset call, in call order, including calls that then give none.
    std::vector<std::set<uint16_t>> asked;

    static SubsetFontResult trueType() {
        TrueTypeSubsetter::Result r;
        r.fontData = {'t', 't', 'f'};
        // Scaled to the 1000 units of a PDF font: 1900 * 1000 / 2048 = 927.7 gives 928, and -500
        // gives -244. The descriptor test expects these numbers.
        r.unitsPerEm = 2048, r.ascentEm = 1900, r.descentEm = -500;
        r.advanceWidth = [](uint16_t g) { return g == 0x41 ? 1366.0 : 1024.5; };  // 667, 500.24 → 500
        return r;
    }
    static SubsetFontResult cff() {
        CFFSubsetter::Result r;
        r.fontData = {'c', 'f', 'f', 0};
        // Taken as 1 unit per em, 0.8 becomes 800, -0.2 becomes -200 and the advance of 1.0
        // becomes 1000.
        r.unitsPerEm = 0, r.ascentEm = 0.8, r.descentEm = -0.2;  // unitsPerEm 0 counts as 1
        r.advanceWidth = [](uint16_t) { return 1.0; };
        return r;
    }
    // The callbacks hold a pointer to this object, so it must outlive the registry and must not be
    // moved. The tests declare it before the registry for that reason.
    FontEmbedSource make() {
        FontEmbedSource s;
        s.isEmbeddable = [this](int64_t key) { ++isEmbeddableCalls; return key == 1 || key == 2 || key == 4; };
        s.subsetFont = [this](int64_t key, const std::set<uint16_t>& glyphs) -> std::optional<SubsetFontResult> {
            // The number is taken before the count goes up, so the first call is 0, as
            // failFromCall expects.
            const int call = subsetCalls++;
            asked.push_back(glyphs);
            if (key == 4 || (failFromCall >= 0 && call >= failFromCall)) return std::nullopt;
            return key == 1 ? trueType() : cff();
        };
        return s;
    }
};

TEST(EmbeddedFontRegistry, NamesFontsInFirstUseOrderAndReservesTheirNumbers) {
    TestSource source;
    EmbeddedFontRegistry registry(source.make());
    PDFWriter writer;
    // Takes object number 1, so the first font gets 2. A font's number is reserved at first use,
    // because pages refer to it long before finalize writes the object.
    writer.addObject(PDFValue::integer(0));  // the page's own objects come first

    const auto first = registry.use(writer, 2, 7, U'a');
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (EmbeddedFontRegistry::Use{2, "CF1"}));
    EXPECT_EQ(registry.use(writer, 2, 8, U'b'), first);  // the same font: the same number and name
    EXPECT_EQ(writer.nextId(), 3);

    EXPECT_EQ(registry.use(writer, 3, 1, U'c'), std::nullopt);  // not embeddable: nothing recorded
    EXPECT_EQ(registry.use(writer, 3, 1, U'c'), std::nullopt);
    // One question for font 2, whose second use was answered from the registry's record, and two
    // for font 3, which leaves no record.
    EXPECT_EQ(source.isEmbeddableCalls, 3);  // asked again each time
    EXPECT_EQ(writer.nextId(), 3);

    // This takes number 3, so the next font gets 4. Its name is still "CF2", since names count
    // fonts and not objects.
    writer.addObject(PDFValue::integer(0));  // a later page
    EXPECT_EQ(registry.use(writer, 1, 0x41, U'A'), (EmbeddedFontRegistry::Use{4, "CF2"}));
    EXPECT_EQ(registry.order(), (std::vector<int64_t>{2, 1}));
}

TEST(EmbeddedFontRegistry, AFontWhoseProgramDoesNotCutIsRefusedAtFirstUse) {
    TestSource source;
    EmbeddedFontRegistry registry(source.make());
    PDFWriter writer;
    EXPECT_EQ(registry.use(writer, 4, 9, U'x'), std::nullopt);
    EXPECT_EQ(registry.use(writer, 4, 10, U'y'), std::nullopt);
    // Unlike a font that is not embeddable, a failed first cut is remembered, so the second use
    // does not pay for another.
    EXPECT_EQ(source.subsetCalls, 1);  // remembered for the document
    EXPECT_EQ(writer.nextId(), 1);     // no number reserved
    EXPECT_TRUE(registry.order().empty());
}

TEST(EmbeddedFontRegistry, WritesTrueTypeAndCffFontsWithTheirDescriptorsAndWidths) {
    TestSource source;
    EmbeddedFontRegistry registry(source.make());
    PDFWriter writer;
    // Eleven objects make the fonts 12 and 13, and whatever finalize adds starts at 14.
    for (int i = 0; i < 11; ++i) writer.addObject(PDFValue::integer(i));
    ASSERT_EQ(registry.use(writer, 1, 0x42, U'B')->objId, 12);
    registry.use(writer, 1, 0x41, U'A');
    registry.use(writer, 1, 0x42, U'C');  // glyph 0x42 keeps its first character
    ASSERT_EQ(registry.use(writer, 2, 3, std::nullopt)->objId, 13);
    // First use already cuts a font once to see whether it works, and those calls are in the log.
    // The entry at this index is the first cut made by finalize.
    const size_t subsetsBefore = source.asked.size();
    registry.finalize(writer);
    // The final cut gets the union of the glyphs from all uses of the font, each once.
    EXPECT_EQ(source.asked.at(subsetsBefore), (std::set<uint16_t>{0x41, 0x42}));

    // TrueType: program 14, descriptor 15, CID font 16, ToUnicode 17, then the CFF font from 18.
    const auto& o = writer.objects();
    EXPECT_EQ(testing::serialized(o.at(12)), "<< /Type /Font /Subtype /Type0 /BaseFont /AAAAAM+Subset /Encoding /Identity-H "
                              "/DescendantFonts [16 0 R] /ToUnicode 17 0 R >>");
    const auto& program = std::get<PDFValue::Stream>(o.at(14).value);
    EXPECT_EQ(decoded(o.at(14)), (std::vector<uint8_t>{'t', 't', 'f'}));
    // Length1 goes with TrueType programs only; the CFF stream below has a Subtype in its place.
    EXPECT_EQ(program.dict, (PDFDict{{"Length1", PDFValue::integer(3)}}));  // the decoded length
    EXPECT_EQ(testing::serialized(o.at(15)), "<< /Type /FontDescriptor /FontName /AAAAAM+Subset /Flags 4 /FontBBox [0 -244 1000 928] "
                              "/ItalicAngle 0 /Ascent 928 /Descent -244 /CapHeight 928 /StemV 80 /FontFile2 14 0 R >>");
    // Widths are listed by glyph id in decimal: 0x41 is 65 with 667, 0x42 is 66 with 500. With
    // Identity-H and an identity CIDToGIDMap, the code in the page text is the glyph id itself.
    EXPECT_EQ(testing::serialized(o.at(16)), "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /AAAAAM+Subset /CIDSystemInfo "
                              "<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 15 0 R /DW 1000 "
                              "/W [65 [667] 66 [500]] /CIDToGIDMap /Identity >>");
    EXPECT_NE(streamText(o.at(17)).find("2 beginbfchar\n<0041> <0041>\n<0042> <0042>\nendbfchar\n"), std::string::npos);

    // CFF without any character: no ToUnicode; unitsPerEm 0 scales as 1.
    EXPECT_EQ(testing::serialized(o.at(13)), "<< /Type /Font /Subtype /Type0 /BaseFont /AAAAAN+Subset /Encoding /Identity-H "
                              "/DescendantFonts [20 0 R] >>");
    const auto& cffProgram = std::get<PDFValue::Stream>(o.at(18).value);
    // CIDFontType0C is the PDF subtype for a bare CFF program used by a CID font; the descriptor
    // refers to it through FontFile3.
    EXPECT_EQ(cffProgram.dict, (PDFDict{{"Subtype", PDFValue::name("CIDFontType0C")}}));
    EXPECT_EQ(decoded(o.at(18)), (std::vector<uint8_t>{'c', 'f', 'f', 0}));
    EXPECT_NE(testing::serialized(o.at(19)).find("/FontBBox [0 -200 1000 800] /ItalicAngle 0 /Ascent 800 /Descent -200"), std::string::npos);
    EXPECT_NE(testing::serialized(o.at(19)).find("/FontFile3 18 0 R"), std::string::npos);
    // No CIDToGIDMap here: that key belongs to CIDFontType2, the TrueType kind.
    EXPECT_EQ(testing::serialized(o.at(20)), "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /AAAAAN+Subset /CIDSystemInfo "
                              "<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 19 0 R /DW 1000 "
                              "/W [3 [1000]] >>");
    // Four objects for the TrueType font, 14 to 17, and three for the CFF font, 18 to 20, as it
    // has no ToUnicode.
    EXPECT_EQ(writer.nextId(), 21);
}

// A subset keeps its tag and its face's own PostScript name, as far as a PDF name may hold it; a face
// whose name is unknown or holds nothing usable is still "Subset".
TEST(EmbeddedFontRegistry, ASubsetKeepsItsFacesPostScriptName) {
    TestSource source;
    FontEmbedSource made = source.make();
    // Set before the source is moved into the registry. The other tests leave it unset and so get
    // "Subset" after the tag.
    made.postScriptName = [](int64_t key) -> std::string {
        return key == 1 ? "NimbusSans-Regular" : key == 2 ? "Noto Sans(CJK)/JP#1" : "()";
    };
    EmbeddedFontRegistry registry(std::move(made));
    PDFWriter writer;
    const int64_t trueType = registry.use(writer, 1, 0x41, U'A')->objId;
    const int64_t cff = registry.use(writer, 2, 3, U'b')->objId;
    registry.finalize(writer);
    const std::string first = testing::serialized(writer.objects().at(trueType));
    const std::string second = testing::serialized(writer.objects().at(cff));
    // The fonts are objects 1 and 2, hence the tags ending in B and C. The blank at the end of the
    // searched text shows that the name stops there.
    EXPECT_NE(first.find("/BaseFont /AAAAAB+NimbusSans-Regular "), std::string::npos) << first;
    // Blank, brackets, slash and number sign are dropped and not escaped, so "Noto Sans(CJK)/JP#1"
    // leaves "NotoSansCJKJP1".
    EXPECT_NE(second.find("/BaseFont /AAAAAC+NotoSansCJKJP1 "), std::string::npos) << second;
    EXPECT_EQ(first.find("Subset"), std::string::npos);
}

TEST(EmbeddedFontRegistry, SubsetTagsAreSixCapitalLettersOneForEachObjectNumber) {
    const struct {
        int64_t objId;
        const char* tag;
    } cases[] = {{1, "AAAAAB"}, {12, "AAAAAM"}, {25, "AAAAAZ"}, {26, "AAAABA"}, {8388607, "ASJHET"}};
    // The tag is the object number in base 26 with A as 0, filled up with A on the left: 25 is Z,
    // and 26 = 1 * 26 + 0 gives BA at the end. Object numbers are unique in a file, so the tags
    // are too.
    for (const auto& c : cases) EXPECT_EQ(EmbeddedFontRegistry::subsetTag(c.objId), c.tag) << c.objId;
    std::set<std::string> seen;
    for (int64_t id = 1; id < 3000; ++id) {
        const std::string tag = EmbeddedFontRegistry::subsetTag(id);
        ASSERT_EQ(tag.size(), 6u);
        ASSERT_TRUE(std::all_of(tag.begin(), tag.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) << tag;
        seen.insert(tag);
    }
    EXPECT_EQ(seen.size(), 2999u);
}

TEST(EmbeddedFontRegistry, ToUnicodeMapsInBlocksOfAHundredWithSurrogatePairs) {
    std::vector<std::pair<uint16_t, std::u16string>> entries;
    // Glyph g stands for U+4E00 + g, so each line of the CMap can be worked out. 250 entries split
    // into blocks of 100, 100 and 50, as a bfchar block may hold at most 100.
    for (uint16_t g = 1; g <= 250; ++g) entries.emplace_back(g, std::u16string(1, char16_t(0x4E00 + g)));
    // U+1F600 lies 0xF600 above 0x10000. The upper ten bits, 0x3D, give D83D and the lower ten,
    // 0x200, give DE00.
    entries.back().second = u"\U0001F600";
    const std::string cmap = EmbeddedFontRegistry::toUnicodeCMap(entries);
    // rfind with position 0 can match only at the start, so this checks the whole opening of the
    // CMap.
    EXPECT_EQ(cmap.rfind("/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                         "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                         "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n1 begincodespacerange\n<0000> <FFFF>\n"
                         "endcodespacerange\n100 beginbfchar\n<0001> <4E01>\n",
                         0),
              0u);
    // The second block opens with glyph 101, 0x65, and the third with glyph 201, 0xC9.
    const size_t second = cmap.find("endbfchar\n100 beginbfchar\n<0065> <4E65>\n");
    const size_t third = cmap.find("endbfchar\n50 beginbfchar\n<00C9> <4EC9>\n");
    EXPECT_NE(second, std::string::npos);
    EXPECT_GT(third, second);
    EXPECT_NE(cmap.find("<00FA> <D83DDE00>\nendbfchar\nendcmap\nCMapName currentdict /CMap defineresource pop\nend\nend"),
              std::string::npos);
    EXPECT_EQ(cmap.back(), 'd');  // no line feed after the last "end"

    // Through the registry: the first character of a glyph stays, a plane-1 character is a pair.
    TestSource source;
    EmbeddedFontRegistry registry(source.make());
    PDFWriter writer;
    registry.use(writer, 1, 5, U'\U0001F600');
    registry.use(writer, 1, 5, U'x');
    registry.use(writer, 1, 6, char32_t(0xD800));    // not a scalar: no entry
    registry.use(writer, 1, 7, char32_t(0x110000));
    registry.finalize(writer);
    // The font is object 1, and its program, descriptor, CID font and ToUnicode follow as 2 to 5.
    // The count of 1 shows that glyphs 6 and 7 got no entry and that 'x' did not replace the first
    // character of glyph 5.
    EXPECT_NE(streamText(writer.objects().at(5)).find("1 beginbfchar\n<0005> <D83DDE00>\nendbfchar\n"), std::string::npos);
}

TEST(EmbeddedFontRegistry, AFontThatFailsAtTheEndStillLeavesAFontUnderItsNumber) {
    TestSource source;
    // Call 0 is the cut at first use and call 1 the one in finalize.
    source.failFromCall = 1;  // the first-use cut works, the final one does not
    EmbeddedFontRegistry registry(source.make());
    PDFWriter writer;
    ASSERT_EQ(registry.use(writer, 1, 0x41, U'A')->objId, 1);
    registry.finalize(writer);
    const std::string type0 = testing::serialized(writer.objects().at(1));
    // The number was given out at first use, so a page may already refer to it; finalize must put
    // a Type0 font there even without a program to embed.
    EXPECT_NE(type0.find("/Subtype /Type0"), std::string::npos);
    EXPECT_NE(type0.find("/Encoding /Identity-H"), std::string::npos);
    EXPECT_NE(type0.find("/ToUnicode"), std::string::npos);  // the text still reads
    // The search text is a prefix of FontFile2 and FontFile3, so this covers both kinds in every
    // object written.
    for (const auto& [id, value] : writer.objects()) {
        const std::string t = testing::serialized(value);
        EXPECT_EQ(t.find("/FontFile"), std::string::npos) << id;
    }
}

}  // namespace
}  // namespace kestrilo
