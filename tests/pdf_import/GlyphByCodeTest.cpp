// Text of embedded CFF and Type 1 programs is drawn in the glyph each shown code names, whatever
// text the code maps to: a maths font draws one character in several glyphs (a script-size letter,
// parentheses of several sizes) and some glyphs map to no text (a large delimiter's pieces). Small
// files built here exercise each kind of program; pages that the TeX engines make, where they are
// installed, are checked the same way.
#include "pdf_import/SorPDFImport.h"

#include "foundation/Unicode.h"
#include "text/AnnotFontResolver.h"
#include "text/CffFixture.h"
#include "text/Type1Fixture.h"
#include "text/Type1Font.h"

#include "PdfFixtureWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <unistd.h>

namespace kestrilo {
namespace {

struct DrawnRun {
    std::string text;
    double baselineY = 0;  // page y, down
    double size = 0;
    std::vector<ResolvedGlyph> glyphs;  // one a character
    std::string font;                   // its embedded font's id
};

// Each text run of the file's one page with the glyph each of its characters resolves to, its
// fonts registered as a document registers them.
std::vector<DrawnRun> drawnRuns(const std::vector<uint8_t>& pdf) {
    std::vector<DrawnRun> out;
    const auto pages = SorPDFImport::importAllPages(ByteView(pdf));
    EXPECT_EQ(pages.size(), 1u);
    if (pages.empty()) return out;
    AnnotFontResolver& resolver = AnnotFontResolver::shared();
    for (const auto& [id, bytes] : pages[0].embeddedFonts) (void)resolver.registerEmbeddedFont(id, bytes);
    for (const Annotation& a : pages[0].annots) {
        if (a.type != "text" || !a.text) continue;
        DrawnRun run{*a.text, a.textSpacing ? a.textSpacing->baselineY.value_or(0) : 0, a.size.value_or(0), {},
                     a.embeddedFontId.value_or("")};
        for (size_t pos = 0; pos < a.text->size();) {
            const char32_t ch = Unicode::nextScalar(*a.text, pos);
            if (ch == U' ' || ch == U'\n') continue;
            run.glyphs.push_back(a.embeddedFontId ? resolver.resolve(*a.embeddedFontId, 0, false, false, ch, 64) : ResolvedGlyph{});
        }
        out.push_back(std::move(run));
    }
    return out;
}

bool embedded(const ResolvedGlyph& g) { return g.fontId >= 0xC000; }  // the ids of registered fonts

std::string hex4(int v) {
    static const char* digits = "0123456789ABCDEF";
    return {digits[(v >> 12) & 15], digits[(v >> 8) & 15], digits[(v >> 4) & 15], digits[v & 15]};
}

// One page showing `content` with font /F, whose dictionary (and its descriptor's program) the
// caller writes into `w` through `font`.
std::vector<uint8_t> onePage(testing::PdfFixtureWriter& w, int font, const std::string& content) {
    const int catalog = w.reserve(), pages = w.reserve();
    const int stream = w.addStream("", content);
    const int page = w.add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /Contents " + std::to_string(stream) +
                           " 0 R /Resources << /Font << /F " + std::to_string(font) + " 0 R >> >> /MediaBox [0 0 200 100] >>");
    w.set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
    w.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    w.setRoot(catalog);
    return w.write();
}

std::string toUnicode(const std::vector<std::pair<int, std::string>>& entries) {
    std::string cmap = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n1 begincodespacerange\n<0000> <FFFF>\n"
                       "endcodespacerange\n" + std::to_string(entries.size()) + " beginbfchar\n";
    for (const auto& [code, text] : entries) cmap += "<" + hex4(code) + "> <" + text + ">\n";
    return cmap + "endbfchar\nendcmap\nCMapName currentdict /CMap defineresource pop end end\n";
}

// A simple font over a Type 1 program (FontFile) with a ToUnicode map and the file's widths from
// code 1, as pdfTeX and office programs write one.
int type1Font(testing::PdfFixtureWriter& w, const std::string& program, const std::string& name,
              const std::vector<std::pair<int, std::string>>& text, const std::string& widths, int lastChar) {
    const int descriptor = testing::addType1Descriptor(w, program, name);
    const int unicode = w.addStream("", toUnicode(text));
    return w.add("<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+" + name + " /FirstChar 1 /LastChar " + std::to_string(lastChar) +
                 " /Widths [" + widths + "] /ToUnicode " + std::to_string(unicode) + " 0 R /FontDescriptor " +
                 std::to_string(descriptor) + " 0 R >>");
}

// A Type 0 font over a CID-keyed CFF program under Identity-H, as XeTeX writes Latin Modern Math.
int identityFont(testing::PdfFixtureWriter& w, const testing::Bytes& cff, const std::string& widths,
                 const std::vector<std::pair<int, std::string>>& text) {
    const int program = w.addStream("/Subtype /CIDFontType0C", std::string(cff.begin(), cff.end()));
    const int descriptor = w.add("<< /Type /FontDescriptor /FontName /ABCDEF+Maths /Flags 4 /FontBBox [0 -200 1000 900] "
                                 "/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /FontFile3 " +
                                 std::to_string(program) + " 0 R >>");
    const int cid = w.add("<< /Type /Font /Subtype /CIDFontType0 /BaseFont /ABCDEF+Maths /CIDSystemInfo << /Registry (Adobe) "
                          "/Ordering (Identity) /Supplement 0 >> /DW 500 /W " + widths + " /FontDescriptor " +
                          std::to_string(descriptor) + " 0 R >>");
    const int unicode = w.addStream("", toUnicode(text));
    return w.add("<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Maths /Encoding /Identity-H /DescendantFonts [" +
                 std::to_string(cid) + " 0 R] /ToUnicode " + std::to_string(unicode) + " 0 R >>");
}

// An OpenType CFF font as XeTeX embeds one: a CID-keyed program under Identity-H whose CIDs are not
// its glyph ids. CID 10 and CID 20 are both "x" (the text and the script size), CID 30 maps to no
// text, CID 40 is "(".
TEST(GlyphByCode, CIDKeyedCFFDrawsEachCIDsGlyphWhateverItsText) {
    testing::CffShape shape;
    shape.glyphs = 5;
    shape.cids = {10, 20, 30, 40};
    testing::PdfFixtureWriter w;
    const int font = identityFont(w, testing::buildCff(shape), "[10 [500 400 600 450]]", {{10, "0078"}, {20, "0078"}, {40, "0028"}});
    // "x", then a raised smaller "x", then the unmapped glyph and "(" in one string.
    const std::vector<DrawnRun> runs = drawnRuns(onePage(
        w, font, "BT /F 12 Tf 20 40 Td <000A> Tj /F 8 Tf 8 5 Td <0014> Tj /F 12 Tf 20 -5 Td <001E0028> Tj ET"));
    ASSERT_EQ(runs.size(), 3u);
    ASSERT_EQ(runs[0].text, "x");
    ASSERT_EQ(runs[1].text, "x");
    EXPECT_LT(runs[1].baselineY, runs[0].baselineY - 4) << "the script-size x stays raised";
    EXPECT_LT(runs[1].size, runs[0].size);
    ASSERT_EQ(runs[2].glyphs.size(), 2u) << runs[2].text;
    EXPECT_EQ(runs[2].text.substr(runs[2].text.size() - 1), "(");
    const std::vector<std::pair<ResolvedGlyph, uint16_t>> expected = {
        {runs[0].glyphs.at(0), 1}, {runs[1].glyphs.at(0), 2}, {runs[2].glyphs[0], 3}, {runs[2].glyphs[1], 4}};
    for (const auto& [glyph, id] : expected) {
        EXPECT_TRUE(embedded(glyph)) << "glyph " << id << " is drawn in a stand-in face";
        EXPECT_EQ(glyph.glyph, id);
    }
}

// As pdfTeX embeds TeX's extension and line fonts: a Type 1 program drawing by its own encoding,
// whose ToUnicode gives two sizes of parenthesis the one "(" and a line piece no text.
TEST(GlyphByCode, Type1ProgramDrawsEveryCodesGlyphThoughTheirTextIsShared) {
    const std::string square = " 0 0 rmoveto 300 0 rlineto 0 300 rlineto -300 0 rlineto closepath endchar";
    // Code 44 draws a harpoon without text, as CMMI10 does: the comma (code 59) still reads ",",
    // in the font that draws the "a" beside it. Code 32 draws ψ without text: a space is no ψ.
    const std::string program = testing::type1Program(
        testing::type1StandardSubrs(),
        {{".notdef", "0 250 hsbw endchar"},
         {"parenleftbig", "0 400 hsbw" + square},
         {"parenleftBig", "0 500 hsbw" + square},
         {"piece", "0 600 hsbw" + square},
         {"harpoon", "0 600 hsbw" + square},
         {"comma", "0 300 hsbw" + square},
         {"a", "0 500 hsbw" + square},
         {"psi", "0 500 hsbw" + square}},
        "256 array\n0 1 255 {1 index exch /.notdef put} for\ndup 1 /piece put\ndup 16 /parenleftbig put\n"
        "dup 18 /parenleftBig put\ndup 44 /harpoon put\ndup 59 /comma put\ndup 97 /a put\ndup 32 /psi put\nreadonly def");
    std::string widths;
    for (int code = 1; code <= 97; ++code) widths += code == 1 ? "600 " : code == 16 ? "400 " : code == 18 ? "500 " : "300 ";
    testing::PdfFixtureWriter w;
    const int font = type1Font(w, program, "Ext", {{16, "0028"}, {18, "0028"}, {59, "002C"}, {97, "0061"}}, widths, 97);
    const std::vector<DrawnRun> runs =
        drawnRuns(onePage(w, font, "BT /F 12 Tf 20 40 Td <10> Tj 30 0 Td <12> Tj 30 0 Td <01> Tj 30 0 Td [(a;)] TJ ET"));
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0].text, "(");
    EXPECT_EQ(runs[1].text, "(");
    EXPECT_EQ(runs[3].text, "a,") << "one run in one font";
    // Glyph ids in the program's order: .notdef, parenleftbig, parenleftBig, piece, harpoon, comma, a.
    const std::vector<std::vector<uint16_t>> expected = {{1}, {2}, {3}, {6, 5}};
    EXPECT_NE(AnnotFontResolver::shared().resolve(runs[3].font, 0, false, false, U' ', 64).glyph, 7) << "a space drawn as ψ";
    for (size_t k = 0; k < runs.size(); ++k) {
        ASSERT_EQ(runs[k].glyphs.size(), expected[k].size()) << runs[k].text;
        for (size_t g = 0; g < expected[k].size(); ++g) {
            EXPECT_TRUE(embedded(runs[k].glyphs[g])) << runs[k].text << " is drawn in a stand-in face";
            EXPECT_EQ(runs[k].glyphs[g].glyph, expected[k][g]) << runs[k].text;
        }
    }
}

// The file's /Widths place the glyphs, not the program's own advances: an office program writes a
// combining accent with a width in its program and none in the file (the accent sits over the
// letter before it), and TeX's widths differ a little from its programs'.
TEST(GlyphByCode, AType1ProgramsGlyphsAdvanceByTheFilesWidths) {
    const std::string square = " 0 0 rmoveto 300 0 rlineto 0 300 rlineto -300 0 rlineto closepath endchar";
    const std::string program = testing::type1Program(
        testing::type1StandardSubrs(),
        {{".notdef", "0 250 hsbw endchar"}, {"x", "0 600 hsbw" + square}, {"hat", "-300 300 hsbw" + square},
         {"comma", "0 278 hsbw" + square}},
        "256 array\n0 1 255 {1 index exch /.notdef put} for\ndup 1 /x put\ndup 2 /hat put\ndup 3 /comma put\nreadonly def");
    testing::PdfFixtureWriter w;
    const int font = type1Font(w, program, "Office", {{1, "0078"}, {2, "0302"}, {3, "002C"}}, "572 0 278", 3);
    const std::vector<DrawnRun> runs = drawnRuns(onePage(w, font, "BT /F 10 Tf 20 40 Td <010203> Tj ET"));
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0].text, "x\u0302,");
    AnnotFontResolver& resolver = AnnotFontResolver::shared();
    for (const auto& [ch, width] : std::vector<std::pair<char32_t, double>>{{U'x', 572}, {U'\u0302', 0}, {U',', 278}})
        EXPECT_NEAR(resolver.advanceEmbedded(runs[0].font, 0, false, false, ch, 1000), width, 0.5) << uint32_t(ch);
}

// As Ghostscript writes dvips' fonts: a name-keyed CFF (Type1C) drawing by its own encoding,
// without ToUnicode; its glyph names are the text, Greek ones too.
TEST(GlyphByCode, Type1CProgramDrawsByItsEncodingAndNamesItsGreek) {
    const std::string square = " 0 0 rmoveto 300 0 rlineto 0 300 rlineto -300 0 rlineto closepath endchar";
    const std::optional<Type1Font::Converted> converted = Type1Font::toCFF(ByteView::of(testing::type1Program(
        testing::type1StandardSubrs(), {{".notdef", "0 250 hsbw endchar"}, {"alpha", "0 500 hsbw" + square}, {"b", "0 550 hsbw" + square}},
        "StandardEncoding def")));
    ASSERT_TRUE(converted);
    testing::PdfFixtureWriter w;
    const int file = w.addStream("/Subtype /Type1C", std::string(converted->cff.begin(), converted->cff.end()));
    const int descriptor = w.add("<< /Type /FontDescriptor /FontName /ABCDEF+Greek /Flags 4 /FontBBox [0 -100 600 800] "
                                 "/ItalicAngle 0 /Ascent 800 /Descent -100 /CapHeight 700 /StemV 80 /FontFile3 " +
                                 std::to_string(file) + " 0 R >>");
    const int font = w.add("<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Greek /FirstChar 97 /LastChar 98 /Widths [500 550] "
                           "/Encoding << /Type /Encoding /Differences [97 /alpha] >> /FontDescriptor " +
                           std::to_string(descriptor) + " 0 R >>");
    const std::vector<DrawnRun> runs = drawnRuns(onePage(w, font, "BT /F 12 Tf 20 40 Td (ab) Tj ET"));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].text, "αb");
    ASSERT_EQ(runs[0].glyphs.size(), 2u);
    for (size_t k = 0; k < 2; ++k) {
        EXPECT_TRUE(embedded(runs[0].glyphs[k])) << k;
        EXPECT_EQ(runs[0].glyphs[k].glyph, k + 1);
    }
}

// TeX's accents: XeTeX shows the accent, steps back over it and shows the letter in one TJ; each
// is drawn where the file puts it, the letter not pushed right by the accent's width.
TEST(GlyphByCode, AStepBackInATJStartsARunOfItsOwn) {
    testing::CffShape shape;
    shape.glyphs = 3;
    testing::PdfFixtureWriter w;
    const int font = identityFont(w, testing::buildCff(shape), "[1 [500 500]]", {{1, "0302"}, {2, "0078"}});
    const auto pages = SorPDFImport::importAllPages(ByteView(onePage(w, font, "BT /F 10 Tf 20 40 Td [<0001> 500 <0002>] TJ ET")));
    ASSERT_EQ(pages.size(), 1u);
    std::vector<std::pair<std::string, double>> runs;
    for (const Annotation& a : pages[0].annots)
        if (a.type == "text" && a.text && a.textSpacing) runs.emplace_back(*a.text, a.textSpacing->baselineX.value_or(0));
    ASSERT_EQ(runs.size(), 2u) << runs.at(0).first;
    EXPECT_EQ(runs[0].first, "\u0302");
    EXPECT_EQ(runs[1].first, "x");
    EXPECT_NEAR(runs[0].second, 20, 0.01);
    EXPECT_NEAR(runs[1].second, 20, 0.01) << "the letter starts where the accent does: 5 wide, 5 back";
}

// Reads a file a tool makes of `source` in a fresh folder: `command` runs there on "in.tex" and
// leaves "in.pdf"; empty when the tool is missing or fails.
std::vector<uint8_t> texPdf(const std::string& tool, const std::string& source) {
    if (std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) != 0) return {};
    const auto dir = std::filesystem::temp_directory_path() / ("glyph-by-code-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "in.tex") << source;
    std::vector<uint8_t> pdf;
    const std::string run = "cd '" + dir.string() + "' && " + tool + " -interaction=nonstopmode -halt-on-error in.tex >/dev/null 2>&1";
    if (std::system(run.c_str()) == 0) {
        std::ifstream in(dir / "in.pdf", std::ios::binary);
        pdf.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::filesystem::remove_all(dir);
    return pdf;
}

// XeTeX sets maths in Latin Modern Math through Identity-H: the superscript n, the display sum and
// the large parentheses are each their own glyph of the embedded program, and all of them come in.
TEST(GlyphByCode, XeTeXMathsPageDrawsEveryGlyphFromItsOwnFont) {
    const std::vector<uint8_t> pdf = texPdf("xelatex",
        "\\documentclass{article}\\usepackage{unicode-math}\\setmathfont{Latin Modern Math}\\begin{document}\n"
        "\\[ (x + a)^n = \\sum_{k=0}^{n} \\left( \\frac{a}{b} \\right) \\]\n\\end{document}\n");
    if (pdf.empty()) GTEST_SKIP() << "xelatex, unicode-math or Latin Modern Math is not installed";
    const std::vector<DrawnRun> runs = drawnRuns(pdf);
    std::string all;
    for (const DrawnRun& r : runs) {
        all += r.text + "|";
        for (const ResolvedGlyph& g : r.glyphs) EXPECT_TRUE(embedded(g)) << r.text << " is drawn in a stand-in face";
    }
    const auto find = [&](std::string_view text) {
        return std::find_if(runs.begin(), runs.end(), [&](const DrawnRun& r) { return r.text.find(text) != std::string::npos; });
    };
    const auto base = find("(𝑥 + 𝑎)"), power = find("𝑛"), sum = find("∑");
    ASSERT_NE(base, runs.end()) << all;
    ASSERT_NE(power, runs.end()) << all;
    ASSERT_NE(sum, runs.end()) << all;
    EXPECT_LT(power->baselineY, base->baselineY - 2) << "the superscript stays raised";
    EXPECT_LT(power->size, base->size);
    // The display parentheses are other glyphs than the text-size ones of "(𝑥 + 𝑎)".
    std::set<uint16_t> parentheses;
    for (const DrawnRun& r : runs)
        for (size_t pos = 0, k = 0; pos < r.text.size(); ++k) {
            const char32_t ch = Unicode::nextScalar(r.text, pos);
            if (ch == U' ' || ch == U'\n') { --k; continue; }
            if (ch == U'(' && k < r.glyphs.size()) parentheses.insert(r.glyphs[k].glyph);
        }
    EXPECT_GE(parentheses.size(), 2u) << all;
}

}  // namespace
}  // namespace kestrilo
