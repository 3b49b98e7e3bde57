// How other programs write what our reader must see as they drew it: word spaces as TJ numbers,
// mathematical letters as surrogate pairs, patterns behind arbitrary colour-space names, sampled
// gradient functions, transparency groups, soft masks of a white page.
#include "pdf_import/PDFFonts.h"
#include "pdf_import/PDFFunctions.h"
#include "pdf_import/SorPDFDocument.h"
#include "pdf_import/TextAssembly.h"
#include "image/RGBADataURL.h"
#include "text/AnnotFontResolver.h"
#include "text/EmbeddedFontImport.h"
#include "text/Type1Fixture.h"

#include "ImportPainterFixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrilo;
using namespace kestrilo::testing;

namespace producer_idioms_test {

// A TeX-like font: widths for the letters, none for code 32 (Computer Modern has no space glyph).
std::string texFont() {
    std::string widths;
    for (int c = 33; c <= 126; ++c) widths += "500 ";
    return "/Font << /T << /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+CMR10 /FirstChar 33 /LastChar 126 /Widths [" +
           widths + "] >> /N << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >> >>";
}

std::vector<std::string> texts(const std::vector<JSONValue>& annots) {
    std::vector<std::string> out;
    for (const JSONValue& a : annots) out.push_back(text(a, "text"));
    return out;
}

TEST(TJWordSpaces, WideDisplacementsEndTheRunAtItsPlace) {
    // 10-point text: -333 is a TeX word space (3.33 points), -27 a kern inside a word.
    const Painted p = paint("BT /T 10 Tf 20 50 Td [(Abstract) -333 (Syn) -27 (tax) -333 (One)] TJ ET", {}, texFont());
    ASSERT_EQ(texts(p.annots), (std::vector<std::string>{"Abstract", "Syntax", "One"}));
    // Each word starts where the content put it: the words before it, their kerns and the spaces.
    EXPECT_DOUBLE_EQ(num(p.annots[0], "baselineX"), 20);
    EXPECT_NEAR(num(p.annots[1], "baselineX"), 20 + 8 * 5 + 3.33, 1e-9);
    EXPECT_NEAR(num(p.annots[2], "baselineX"), 20 + 8 * 5 + 3.33 + 6 * 5 + 0.27 + 3.33, 1e-9);
    EXPECT_NEAR(num(p.annots[1], "w"), 6 * 5 + 0.27, 1e-9);
    // A leading displacement moves the run; a font without widths keeps one run with a space.
    const Painted lead = paint("BT /T 10 Tf [-1000 (A)] TJ ET", {}, texFont());
    EXPECT_NEAR(num(lead.annots.at(0), "baselineX"), 10, 1e-9);
    EXPECT_EQ(texts(paint("BT /N 10 Tf [(two) -400 (words)] TJ ET", {}, texFont()).annots),
              std::vector<std::string>{"two words"});
}

TEST(TJWordSpaces, ThePageReadsWithItsSpaces) {
    PdfFixtureWriter w;
    const Painted p = paint("BT /T 10 Tf 20 50 Td [(Abstract) -333 (Syn) -27 (tax) -333 (Notation) -333 (One)] TJ ET", w,
                            texFont());
    std::unique_ptr<SorPDFDocument> doc = SorPDFDocument::open(p.doc->data());
    ASSERT_TRUE(doc);
    const std::optional<SorPDFPagePayload> page = doc->payload(0, 0, 0, nullptr);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->annots.size(), 1u);
    EXPECT_EQ(text(page->annots[0], "text"), "Abstract Syntax Notation One");
}

TEST(TJWordSpaces, AWordGapIsASpaceWhateverCharactersMeetThere) {
    // TeX's space after a semicolon, and its thick spaces around "=" (5/18 em), each a displacement.
    struct Case { std::string shown, reads; };
    for (const Case& c : {Case{"[(tion;) -333 (the) -334 (totals)]", "tion; the totals"},
                          Case{"[(c\\)) -278 (=) -278 (1)]", "c) = 1"},
                          Case{"[(tion;) -27 (the)]", "tion;the"}}) {
        SCOPED_TRACE(c.reads);
        const Painted p = paint("BT /T 10 Tf 20 50 Td " + c.shown + " TJ ET", {}, texFont());
        const std::optional<SorPDFPagePayload> page = SorPDFDocument::open(p.doc->data())->payload(0, 0, 0, nullptr);
        ASSERT_TRUE(page);
        ASSERT_EQ(page->annots.size(), 1u);
        EXPECT_EQ(text(page->annots[0], "text"), c.reads);
        EXPECT_FALSE(has(page->annots[0], kAfterWordGapKey)) << "the mark stays inside the import";
    }
}

TEST(TJWordSpaces, AMathsFontWhoseCode32IsNoSpaceCountsTheDefaultSpace) {
    // TeX's maths italic draws ψ at code 32 (0.686 em): a thin space (1/6 em) still parts the words.
    PdfFixtureWriter w;
    const int cmap = w.addStream("", "1 beginbfchar\n<20> <03C8>\nendbfchar\n1 beginbfrange\n<21> <7E> <0021>\nendbfrange\n");
    std::string widths = "686 ";
    for (int c = 33; c <= 126; ++c) widths += "500 ";
    const std::string res = "/Font << /M << /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+CMMI10 /FirstChar 32 /LastChar 126 "
                            "/Widths [" + widths + "] /ToUnicode " + std::to_string(cmap) + " 0 R >> >>";
    const Painted p = paint("BT /M 10 Tf 20 50 Td [(a,) -167 (b) -20 (c)] TJ ET", w, res);
    EXPECT_EQ(texts(p.annots), (std::vector<std::string>{"a,", "bc"}));
}

TEST(ToUnicode, RangesCountUpFromSurrogatePairs) {
    const std::map<int64_t, std::string> m = parseToUnicodeCMap(
        "2 beginbfrange\n<0510> <0516> <D835DC4E>\n<0020> <0022> <00660069>\nendbfrange\n"
        "1 beginbfrange\n<0600> <0601> <D835DFFF>\nendbfrange\n");
    EXPECT_EQ(m.at(0x510), "\U0001D44E");  // mathematical italic a
    EXPECT_EQ(m.at(0x516), "\U0001D454");  // ... g
    EXPECT_EQ(m.at(0x20), "fi");           // the last character counts up
    EXPECT_EQ(m.at(0x22), "fk");
    EXPECT_EQ(m.at(0x600), "\U0001D7FF");
    EXPECT_EQ(m.at(0x601), "\U0001D800");  // counting crosses the low surrogate's end
}

TEST(PatternColours, ANamedPatternSpaceFillsWithItsShading) {
    PdfFixtureWriter w;
    const int shade = w.add(
        "<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function "
        "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >>");
    // Ghostscript's names: the pattern space is "R7", the pattern "R10".
    const std::string res = "/ColorSpace << /R7 [/Pattern] >> /Pattern << /R10 " +
                            std::to_string(shade) + " 0 R >>";
    const Painted p = paint("/R7 cs /R10 scn 0 0 100 50 re f /R7 CS /R10 SCN 0 0 m 10 10 l S", w, res);
    ASSERT_EQ(p.annots.size(), 2u);
    EXPECT_TRUE(has(p.annots[0], "fillGradient"));
    EXPECT_EQ(text(p.annots[1], "color"), "#FF0000");  // a stroke takes the first stop's colour
    // A space named "Pattern..." that is none stays a colour space; a device colour ends the pattern.
    const Painted plain = paint("/PatternLike cs 0 1 0 sc 0 0 10 10 re f /R7 cs /R10 scn 0 0 1 rg 0 0 10 10 re f", w,
                                "/ColorSpace << /PatternLike /DeviceRGB /R7 [/Pattern] >> /Pattern << /R10 " +
                                    std::to_string(shade) + " 0 R >>");
    ASSERT_EQ(plain.annots.size(), 2u);
    EXPECT_EQ(text(plain.annots[0], "fillColor"), "#00FF00");
    EXPECT_EQ(text(plain.annots[1], "fillColor"), "#0000FF");
    EXPECT_FALSE(has(plain.annots[1], "fillGradient"));
}

TEST(SampledFunctions, SamplesInterpolateLinearlyOrCubically) {
    PdfFixtureWriter w;
    const int linear = w.addStream("/FunctionType 0 /Domain [0 1] /Size [3] /BitsPerSample 8 /Range [0 1 0 1]",
                                   std::string("\x00\xFF\xFF\xFF\x00\x00", 6));
    const int cubic = w.addStream("/FunctionType 0 /Domain [0 1] /Size [4] /BitsPerSample 8 /Range [0 1] /Order 3",
                                  std::string("\x00\x00\xFF\xFF", 4));
    w.addPages({""});
    const auto doc = openFixture(w);
    ASSERT_TRUE(doc);
    const auto at = [&](int n, double x) { return evaluateFunction(*doc, PDFObj::makeRef(n, 0), x).value(); };
    // Three samples of two outputs: halfway between the first two is halfway between their values.
    EXPECT_NEAR(at(linear, 0.25)[0], 0.5, 1e-9);
    EXPECT_NEAR(at(linear, 0.25)[1], 1.0, 1e-9);
    EXPECT_NEAR(at(linear, 0.75)[1], 0.5, 1e-9);
    EXPECT_NEAR(at(linear, 1.0)[0], 0.0, 1e-9);
    // Order 3: a smooth step through 0 0 1 1, not a straight line, and exact at the samples.
    EXPECT_NEAR(at(cubic, 0.5)[0], 0.5, 1e-9);
    EXPECT_NEAR(at(cubic, 1.25 / 3)[0], 0.203125, 1e-9);
    EXPECT_NEAR(at(cubic, 1.0 / 3)[0], 0.0, 1e-9);
}

TEST(TransparencyGroups, AnOpacityStateCountsOnceForAGroupAndForAPlainForm) {
    PdfFixtureWriter w;
    // LibreOffice's form of a 60 % fill: the state at "Do", then a transparency group painting it.
    const int group = w.addStream("/Subtype /Form /Group << /S /Transparency >>", "0.2 0.4 0.8 rg 0 0 50 50 re f");
    const int groupSetsItsOwn = w.addStream("/Subtype /Form /Group << /S /Transparency >> /Resources << /ExtGState "
                                            "<< /H << /ca 0.5 >> >> >>",
                                            "/H gs 0 0 50 50 re f");
    const int plain = w.addStream("/Subtype /Form", "0 0 50 50 re f");
    const std::string res = "/XObject << /G " + std::to_string(group) + " 0 R /H " + std::to_string(groupSetsItsOwn) +
                            " 0 R /P " + std::to_string(plain) + " 0 R >> /ExtGState << /A << /ca 0.6 /CA 0.6 >> >>";
    const Painted p = paint("q /A gs /G Do Q q /A gs /H Do Q q /A gs /P Do Q 0 0 5 5 re f", w, res);
    ASSERT_EQ(p.annots.size(), 4u);
    EXPECT_NEAR(num(p.annots[0], "fillOpacity"), 0.6, 1e-9);
    EXPECT_NEAR(num(p.annots[1], "fillOpacity"), 0.3, 1e-9);  // the group's own alpha inside its 60 %
    EXPECT_NEAR(num(p.annots[2], "fillOpacity"), 0.6, 1e-9);
    EXPECT_FALSE(has(p.annots[3], "fillOpacity"));
}

TEST(SoftMasks, AMaskPaintingTheWholePageWhiteIsFullOpacity) {
    PdfFixtureWriter w;
    const int white = w.addStream("/Subtype /Form /Group << /S /Transparency >>", "1 g 0 0 200 100 re f");
    const std::string res = "/ExtGState << /M << /SMask << /S /Luminosity /G " + std::to_string(white) + " 0 R >> >> >>";
    const Painted p = paint("/M gs 1 0 0 rg 20 20 50 50 re f", w, res);
    ASSERT_EQ(p.annots.size(), 1u);
    EXPECT_EQ(text(p.annots[0], "fillColor"), "#FF0000");
    EXPECT_FALSE(has(p.annots[0], "fillOpacity"));
    // The page's own white sheet still goes.
    EXPECT_TRUE(paint("1 g 0 0 200 100 re f").annots.empty());
}

TEST(InlineImages, PaintLikeImageXObjects) {
    // Ghostscript's small images: abbreviated entries, a filter, the image square scaled by the matrix.
    const Painted p = paint("q 20 0 0 10 5 5 cm BI /CS /RGB /W 2 /H 1 /BPC 8 /F /AHx ID FF000000FF00> EI Q "
                            "q 10 0 0 10 50 50 cm BI /IM true /W 1 /H 1 /D [1 0] ID \x80 EI Q");
    ASSERT_EQ(p.annots.size(), 2u);
    const JSONValue& image = p.annots[0];
    EXPECT_EQ(text(image, "type"), "image");
    EXPECT_DOUBLE_EQ(num(image, "x"), 5);
    EXPECT_DOUBLE_EQ(num(image, "y"), 100 - 15);
    EXPECT_DOUBLE_EQ(num(image, "w"), 20);
    EXPECT_DOUBLE_EQ(num(image, "h"), 10);
    const std::optional<SorPDFImport::RGBAImage> px = SorPDFImport::decodeRGBADataURL(text(image, "dataUrl"));
    ASSERT_TRUE(px);
    EXPECT_EQ(px->bytes, (std::vector<uint8_t>{255, 0, 0, 255, 0, 255, 0, 255}));
    EXPECT_EQ(text(p.annots[1], "type"), "image");  // a stencil mask
    EXPECT_DOUBLE_EQ(num(p.annots[1], "x"), 50);
}

TEST(Type3Fonts, WidthsGoThroughTheFontMatrix) {
    // TeX's bitmap fonts: glyph space of a hundredth of the text space.
    const std::string res = "/Font << /B << /Type /Font /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /FirstChar 65 "
                            "/LastChar 66 /Widths [50 70] /FontBBox [0 0 100 100] /CharProcs << >> /Encoding << >> >> >>";
    const Painted p = paint("BT /B 10 Tf 10 50 Td (AB) Tj (A) Tj ET", {}, res);
    ASSERT_EQ(p.annots.size(), 2u);
    EXPECT_NEAR(num(p.annots[0], "w"), (0.5 + 0.7) * 10, 1e-9);
    EXPECT_NEAR(num(p.annots[1], "baselineX"), 10 + 12, 1e-9);
}

// The glyph a character finds in the page's first embedded font, once the page's fonts are registered.
ResolvedGlyph glyphOfPageFont(const SorPDFPagePayload& page, char32_t c) {
    AnnotFontResolver& fonts = AnnotFontResolver::shared();
    for (const auto& [id, bytes] : page.embeddedFonts) (void)fonts.registerEmbeddedFont(id, bytes);
    return fonts.resolve(page.embeddedFonts.begin()->first, 0, false, false, c, 64);
}

TEST(Type1Fonts, TeXFontsDrawByTheirProgramsOwnEncoding) {
    // pdfTeX's Computer Modern: a Type 1 program, no /Encoding, here no ToUnicode either.
    PdfFixtureWriter w;
    const std::string program = type1TestFont();
    const int file = w.addStream("/Length1 " + std::to_string(program.find("eexec") + 6), program);
    const int descriptor = w.add("<< /Type /FontDescriptor /FontName /ABCDEF+Test /Flags 4 /FontFile " +
                                 std::to_string(file) + " 0 R >>");
    const std::string res = "/Font << /T << /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Test /FirstChar 1 /LastChar 3 "
                            "/Widths [600 500 600] /FontDescriptor " + std::to_string(descriptor) + " 0 R >> >>";
    const Painted p = paint("BT /T 10 Tf 10 50 Td (\\001\\002\\003) Tj ET", w, res);
    ASSERT_EQ(p.annots.size(), 1u);
    EXPECT_EQ(text(p.annots[0], "text"), "AaÁ");
    EXPECT_EQ(text(p.annots[0], "embeddedFontId"), EmbeddedFontImport::contentId(ByteView::of(program)));

    // With a ToUnicode map (pdfTeX's own), its characters find the glyphs of their codes, whatever
    // the glyphs are named: here code 2 (the glyph "a") reads as ∑. (A program of its own: the
    // resolver keeps the first font registered under an id.)
    PdfFixtureWriter m;
    std::string maths = program;
    maths.replace(maths.find("/FontName /Test"), 15, "/FontName /Tesm");
    const int mathsFile = m.addStream("/Length1 " + std::to_string(maths.find("eexec") + 6), maths);
    const int mathsDescriptor = m.add("<< /Type /FontDescriptor /FontName /ABCDEF+Tesm /Flags 4 /FontFile " +
                                      std::to_string(mathsFile) + " 0 R >>");
    const int cmap = m.addStream("", "3 beginbfchar\n<01> <0041>\n<02> <2211>\n<03> <00C1>\nendbfchar\n");
    const std::string withMap = "/Font << /T << /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Tesm /FirstChar 1 /LastChar 3 "
                                "/Widths [600 500 600] /FontDescriptor " + std::to_string(mathsDescriptor) +
                                " 0 R /ToUnicode " + std::to_string(cmap) + " 0 R >> >>";
    const std::optional<SorPDFPagePayload> page =
        SorPDFDocument::open(paint("BT /T 10 Tf 10 50 Td (\\002) Tj ET", m, withMap).doc->data())->payload(0, 0, 0, nullptr);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->annots.size(), 1u);
    EXPECT_EQ(text(page->annots[0], "text"), "∑");
    ASSERT_EQ(page->embeddedFonts.size(), 1u);
    const ResolvedGlyph g = glyphOfPageFont(*page, U'∑');
    EXPECT_GE(g.fontId, 0xC000) << "the file's own font";
    EXPECT_EQ(g.glyph, 1) << "the glyph named a, after .notdef";
}

TEST(Type1Fonts, AGlyphWithoutACharacterDrawsForTheTextItsCodeReadsAs) {
    // TeX's CMEX10: code 80 draws "summationtext", a name without a character, and no map says more,
    // so the code reads "P"; the glyph is the one "P" finds in the font.
    const std::string program = type1Program(
        type1StandardSubrs(),
        {{".notdef", "0 250 hsbw endchar"},
         {"summationtext", "50 1000 hsbw 0 0 rmoveto 900 0 rlineto -900 900 rlineto closepath endchar"}},
        "256 array\n0 1 255 {1 index exch /.notdef put} for\ndup 80 /summationtext put\nreadonly def");
    PdfFixtureWriter w;
    const int file = w.addStream("/Length1 " + std::to_string(program.find("eexec") + 6), program);
    const int descriptor = w.add("<< /Type /FontDescriptor /FontName /ABCDEF+CMEX10 /Flags 4 /FontFile " +
                                 std::to_string(file) + " 0 R >>");
    const std::string res = "/Font << /X << /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+CMEX10 /FirstChar 80 /LastChar 80 "
                            "/Widths [1000] /FontDescriptor " + std::to_string(descriptor) + " 0 R >> >>";
    const std::optional<SorPDFPagePayload> page =
        SorPDFDocument::open(paint("BT /X 10 Tf 10 50 Td (P) Tj ET", w, res).doc->data())->payload(0, 0, 0, nullptr);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->annots.size(), 1u);
    EXPECT_EQ(text(page->annots[0], "text"), "P");
    ASSERT_EQ(page->embeddedFonts.size(), 1u);
    const ResolvedGlyph g = glyphOfPageFont(*page, U'P');
    EXPECT_GE(g.fontId, 0xC000) << "the file's own font, not a fallback's P";
    EXPECT_EQ(g.glyph, 1) << "summationtext, after .notdef";
}

std::vector<std::vector<std::vector<double>>> filledPolygons(const std::vector<JSONValue>& annots) {
    std::vector<std::vector<std::vector<double>>> out;
    for (const JSONValue& a : annots) {
        if (text(a, "fillColor") == "transparent") continue;
        std::vector<std::vector<double>> points;
        for (const JSONValue& p : *a["points"]->asArray()) points.push_back({*(*p.asArray())[0].asDouble(), *(*p.asArray())[1].asDouble()});
        out.push_back(std::move(points));
    }
    return out;
}

TEST(FillRules, AnEvenOddStarLeavesItsCentreEmpty) {
    // A five-pointed star in one closed line, around (100, 50) in a 200 x 100 page.
    std::string star;
    for (int k = 0; k < 5; ++k) {
        const double a = M_PI / 2 + k * 4 * M_PI / 5;
        star += pdfNumber(100 + 40 * std::cos(a)) + " " + pdfNumber(50 + 40 * std::sin(a)) + (k == 0 ? " m " : " l ");
    }
    // As cairo writes it: a lone move after the closed ring.
    const Painted eo = paint(star + "h 100 90 m 0 0.5 0 rg f*");
    // The five points, each a triangle; the pentagon in the middle is not filled.
    const auto pieces = filledPolygons(eo.annots);
    ASSERT_EQ(pieces.size(), 5u);
    for (const auto& piece : pieces) {
        EXPECT_EQ(piece.size(), 3u);
        double cx = 0, cy = 0;
        for (const auto& p : piece) cx += p[0] / 3, cy += p[1] / 3;
        EXPECT_GT(std::hypot(cx - 100, cy - 50), 15);  // away from the centre
    }
    // Non-zero fills it whole; a ring that does not cross itself stays one polygon under either rule.
    EXPECT_EQ(filledPolygons(paint(star + "h f").annots).size(), 1u);
    EXPECT_EQ(filledPolygons(paint("10 10 m 50 10 l 30 40 l h f*").annots).size(), 1u);
    // Stroked as well: the outline comes whole after the pieces.
    const Painted both = paint(star + "h 0 0.5 0 rg 1 0 0 RG b*");
    ASSERT_EQ(both.annots.size(), 6u);
    EXPECT_EQ(text(both.annots.back(), "color"), "#FF0000");
    EXPECT_EQ(both.annots.back()["points"]->asArray()->size(), 5u);
}

std::string circlePath(double cx, double cy, double r, int points) {
    std::string out;
    for (int k = 0; k < points; ++k) {
        const double a = 2 * M_PI * k / points;
        out += pdfNumber(cx + r * std::cos(a)) + " " + pdfNumber(cy + r * std::sin(a)) + (k == 0 ? " m " : " l ");
    }
    return out + "h ";
}

TEST(Clips, AGradientDrawnInRingsStaysInsideItsRoundClip) {
    // LibreOffice's radial gradient: a round clip of straight pieces, then a fill per colour step,
    // each larger than the clip.
    std::string content = circlePath(100, 50, 40, 100) + "W n ";
    for (int k = 0; k < 60; ++k) content += pdfNumber(k / 60.0) + " 1 0 rg " + circlePath(100, 50, 45, 200) + "f ";
    const Painted p = paint(content);
    ASSERT_EQ(p.annots.size(), 60u);
    for (const JSONValue& a : p.annots) {
        ASSERT_TRUE(has(a, "points")) << a.write();
        for (const JSONValue& pt : *a["points"]->asArray())
            ASSERT_LE(std::hypot(*(*pt.asArray())[0].asDouble() - 100, *(*pt.asArray())[1].asDouble() - 50), 40.01);
    }
}

TEST(PaintOrder, AnImagePaintedOverTextStaysOverIt) {
    PdfFixtureWriter w;
    const int img = w.addStream("/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                                std::string(1, char(0x80)));
    const std::string res = texFont() + " /XObject << /I " + std::to_string(img) + " 0 R >>";
    const Painted p = paint("0 0 1 rg 5 5 20 20 re f BT /T 10 Tf 20 50 Td (Caption) Tj ET q 60 20 0 0 10 45 cm /I Do Q "
                            "BT /T 10 Tf 20 10 Td (Above) Tj ET",
                            w, res);
    std::unique_ptr<SorPDFDocument> doc = SorPDFDocument::open(p.doc->data());
    const std::optional<SorPDFPagePayload> page = doc->payload(0, 0, 0, nullptr);
    ASSERT_TRUE(page);
    std::vector<std::string> order;
    for (const JSONValue& a : page->annots) order.push_back(text(a, "type") + ":" + text(a, "text"));
    EXPECT_EQ(order, (std::vector<std::string>{"rect:<none>", "text:Caption", "image:<none>", "text:Above"}));
    for (const JSONValue& a : page->annots) EXPECT_FALSE(has(a, "__order"));
}

TEST(Dashes, DashesOfNoLengthAreDots) {
    // Round-capped zero dashes are how producers draw dotted rules and leader dots.
    struct Case {
        std::string content, dash;
    };
    for (const Case& c : {Case{"1 J 2 w [0 4] 0 d", "fineDot"}, Case{"1 J 0.5 w [0 2.8] 0 d", "fineDot"},
                          Case{"2 w [2 4] 0 d", "fineDot"}, Case{"2 w [8 4] 0 d", "shortDash"}}) {
        SCOPED_TRACE(c.content);
        const Painted p = paint(c.content + " 0 0 0 RG 0 50 m 200 50 l S");
        ASSERT_EQ(p.annots.size(), 1u);
        EXPECT_EQ(text(p.annots[0], "lineDash"), c.dash);
    }
    // A form's dotted rules are stroked inside the clip of their frame; cut to it, they stay dotted.
    for (const char* clip : {"0 0 150 100 re W n", "10 0 m 150 0 l 150 100 l 10 100 l h W n"}) {
        SCOPED_TRACE(clip);
        const Painted p = paint(std::string(clip) + " 1 J 2 w [0 4] 0 d 0 0 0 RG 0 50 m 200 50 l S");
        ASSERT_EQ(p.annots.size(), 1u);
        EXPECT_EQ(text(p.annots[0], "lineDash"), "fineDot");
    }
}

// Dashes no named style spaces alike (a word processor's dotted rule: dots 1.5 points apart, or
// round dots a drawn line sets 10 points apart) come in as the dashes the file draws, one shape
// of them: each dash as long as the file draws it (its caps included), at the file's pitch.
TEST(Dashes, DashesNoStyleSpacesAlikeAreTheFilesOwn) {
    struct Case {
        std::string content;
        double first, length, pitch;  // the first dash's start, each dash's length and their pitch
        size_t dashes;
    } cases[] = {
        {"1 w [0.5 1] 0 d", 0, 0.5, 1.5, 134},
        {"1 J 1.4 w [0 10] 0 d", -0.7, 1.4, 10, 20},
        // Round or square caps draw each dash half the width longer at both ends.
        {"1 J 1 w [1 9] 0 d", -0.5, 2, 10, 20},
        {"2 J 2 w [2 18] 0 d", -1, 4, 20, 10},
        {"1 J 0 J 1 w [1 9] 0 d", 0, 1, 10, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        const Painted p = paint(c.content + " 0 0 0 RG 0 50 m 200 50 l S");
        ASSERT_EQ(p.annots.size(), 1u);
        EXPECT_EQ(text(p.annots[0], "type"), "bezier");
        EXPECT_FALSE(has(p.annots[0], "lineDash"));
        const JSONValue::Array* commands = p.annots[0]["commands"] ? p.annots[0]["commands"]->asArray() : nullptr;
        ASSERT_TRUE(commands);
        ASSERT_EQ(commands->size(), 6 * c.dashes);  // M x y L x y
        for (size_t k = 0; k < c.dashes; ++k) {
            const JSONValue* at = commands->data() + 6 * k;
            ASSERT_TRUE(at[0].asString() && at[3].asString());
            ASSERT_EQ(*at[0].asString(), "M");
            ASSERT_EQ(*at[3].asString(), "L");
            EXPECT_NEAR(*at[1].asDouble(), c.first + double(k) * c.pitch, 1e-6) << k;
            EXPECT_NEAR(*at[4].asDouble() - *at[1].asDouble(), c.length, 1e-6) << k;
            EXPECT_NEAR(*at[2].asDouble(), 50, 1e-6);
        }
    }
}

TEST(Strokes, APolylineStrokedSegmentBySegmentComesInAsOne) {
    // One stroke per segment, as some producers paint a curve's polyline: one shape after the clean-up.
    std::unique_ptr<SorPDFDocument> doc = SorPDFDocument::open(
        paint("1 w 0 0 1 RG 10 10 m 40 30 l S 40 30 m 70 10 l S 70 10 m 100 30 l S 150 10 m 180 10 l S").doc->data());
    ASSERT_TRUE(doc);
    const std::optional<SorPDFPagePayload> page = doc->payload(0, 0, 0, nullptr);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->annots.size(), 2u);
    EXPECT_EQ(text(page->annots[0], "type"), "polygon");
    EXPECT_EQ(page->annots[0]["points"]->write(), "[[10,90],[40,70],[70,90],[100,70]]");
    EXPECT_EQ(text(page->annots[1], "type"), "line");  // apart from the rest: a line of its own
}

}  // namespace producer_idioms_test
