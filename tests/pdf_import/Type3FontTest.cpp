// Type 3 fonts as font programs: bitmap glyphs traced into outlines, vector glyphs filled as the
// file fills them, drawn back with FreeType; hostile procedures stay bounded.
#include "pdf_import/PDFType3Font.h"
#include "pdf_import/SorPDFDocument.h"
#include "text/FreeTypeFace.h"

#include "ImportPainterFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kestrilo {
namespace {

using namespace kestrilo::testing;
using Contours = std::vector<std::vector<BareCFF::Segment>>;
using Picture = std::vector<std::string>;  // rows top first, '#' painted

std::vector<uint8_t> packed(const Picture& rows, int paintedBit) {
    std::vector<uint8_t> out;
    for (const std::string& row : rows) {
        std::vector<uint8_t> bytes((row.size() + 7) / 8, paintedBit ? 0x00 : 0xFF);
        for (size_t c = 0; c < row.size(); ++c) {
            const bool bit = (row[c] == '#') == (paintedBit == 1);
            if (bit) bytes[c / 8] |= uint8_t(0x80 >> (c % 8));
            else bytes[c / 8] &= uint8_t(~(0x80 >> (c % 8)));
        }
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

// The non-zero winding of straight contours around a point.
int winding(const Contours& contours, double x, double y) {
    int w = 0;
    for (const auto& c : contours) {
        for (size_t k = 0; k < c.size(); ++k) {
            const BareCFF::Point a = c[k].p[0], b = c[(k + 1) % c.size()].p[0];
            if (a.y <= y && b.y > y && (b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y) > 0) ++w;
            if (a.y > y && b.y <= y && (b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y) < 0) --w;
        }
    }
    return w;
}

// What the outline covers at each pixel's centre, in the mask's own rows.
Picture covered(const Contours& contours, int64_t width, int64_t height) {
    Picture out;
    for (int64_t r = 0; r < height; ++r) {
        std::string row;
        for (int64_t c = 0; c < width; ++c)
            row += winding(contours, (c + 0.5) / double(width), (height - r - 0.5) / double(height)) != 0 ? '#' : '.';
        out.push_back(row);
    }
    return out;
}

TEST(Type3Glyphs, TracedMasksCoverExactlyTheirPaintedPixels) {
    const std::pair<const char*, Picture> cases[] = {
        {"block", {"###", "###"}},
        {"letter", {".##.", "#..#", "####", "#..#", "#..#"}},
        {"ring with an island", {"#####", "#...#", "#.#.#", "#...#", "#####"}},
        {"pixels meeting at a corner", {"#..#", ".##.", ".##.", "#..#"}},
        {"wider than a byte", {"#........#", "..........", "##########"}},
        {"nothing painted", {"....", "...."}},
    };
    for (const auto& [name, picture] : cases) {
        for (int bit : {0, 1}) {
            SCOPED_TRACE(std::string(name) + ", painted by " + std::to_string(bit));
            const int64_t w = int64_t(picture[0].size()), h = int64_t(picture.size());
            const std::optional<Contours> traced = traceImageMask(packed(picture, bit), w, h, bit);
            ASSERT_TRUE(traced);
            EXPECT_EQ(covered(*traced, w, h), picture);
        }
    }
    // Only corners are kept: a block is one contour of four points.
    const std::optional<Contours> block = traceImageMask(packed({"####", "####"}, 1), 4, 2, 1);
    ASSERT_TRUE(block);
    ASSERT_EQ(block->size(), 1u);
    EXPECT_EQ(block->front().size(), 4u);
    // Rows the data does not reach paint nothing, whichever sample paints.
    const std::optional<Contours> cut = traceImageMask({0x00}, 8, 3, 0);
    ASSERT_TRUE(cut);
    EXPECT_EQ(covered(*cut, 8, 3), (Picture{"########", "........", "........"}));
    EXPECT_FALSE(traceImageMask({}, 1 << 12, 1 << 12, 1)) << "past the pixel budget";
    EXPECT_FALSE(traceImageMask({}, 0, 4, 1));
}

// A document whose page shows `shown` in the Type 3 font /T3 built of `glyphs` (codes from 65),
// FontMatrix 0.1: a glyph unit is 100 font units, one pixel at 10 pixels per em.
struct Type3Document {
    std::vector<uint8_t> bytes;
};

Type3Document type3Document(const std::vector<std::string>& glyphs, const std::string& shown,
                            const std::string& fontResources = "", PdfFixtureWriter w = {},
                            const std::string& extraFonts = "", int firstCode = 65) {
    std::string procs, names, widths;
    for (size_t k = 0; k < glyphs.size(); ++k) {
        const int proc = w.addStream("", glyphs[k]);
        procs += "/g" + std::to_string(k) + " " + std::to_string(proc) + " 0 R ";
        names += "/g" + std::to_string(k) + " ";
        widths += "6 ";
    }
    const int font = w.add("<< /Type /Font /Subtype /Type3 /FontMatrix [0.1 0 0 0.1 0 0] /FontBBox [0 0 5 5] "
                           "/CharProcs << " + procs + ">> /Encoding << /Type /Encoding /Differences [" + std::to_string(firstCode) + " " + names +
                           "] >> /FirstChar " + std::to_string(firstCode) + " /LastChar " +
                           std::to_string(firstCode - 1 + int(glyphs.size())) + " /Widths [" + widths +
                           "] /Resources << " + fontResources + " >> >>");
    const int catalog = w.reserve(), pages = w.reserve();
    const int content = w.addStream("", "BT /T3 10 Tf 10 50 Td (" + shown + ") Tj ET");
    const int page = w.add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /Contents " + std::to_string(content) +
                           " 0 R /Resources << /Font << /T3 " + std::to_string(font) + " 0 R " + extraFonts +
                           " >> >> /MediaBox [0 0 200 100] >>");
    w.set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
    w.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    w.setRoot(catalog);
    return {w.write()};
}

// The glyph of `c` as FreeType draws it at 10 pixels per em, over the glyph units 0…w × 0…h; empty
// when the font has no glyph for it.
Picture drawn(const FtFace& face, char32_t c, int w, int h) {
    const FT_UInt glyph = FT_Get_Char_Index(face.get(), c);
    if (glyph == 0) return {};
    FT_Set_Pixel_Sizes(face.get(), 0, 10);
    if (FT_Load_Glyph(face.get(), glyph, FT_LOAD_NO_HINTING | FT_LOAD_RENDER) != 0) return {"<not drawn>"};
    const FT_GlyphSlot slot = face.get()->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    Picture out;
    for (int r = 0; r < h; ++r) {
        std::string row;
        for (int col = 0; col < w; ++col) {
            const int j = slot->bitmap_top - (h - r), i = col - slot->bitmap_left;
            const bool inside = j >= 0 && i >= 0 && j < int(bitmap.rows) && i < int(bitmap.width);
            row += inside && bitmap.buffer[j * bitmap.pitch + i] > 127 ? '#' : '.';
        }
        out.push_back(row);
    }
    return out;
}

std::string repeated(const std::string& s, int n) {
    std::string out;
    for (int k = 0; k < n; ++k) out += s;
    return out;
}

struct Imported {
    std::string text, fontId;
    std::vector<uint8_t> font;  // the page's one embedded font, empty when none
};

Imported imported(const Type3Document& d) {
    const std::optional<SorPDFPagePayload> page = SorPDFDocument::open(d.bytes)->payload(0, 0, 0, nullptr);
    Imported out;
    if (!page || page->annots.empty()) {
        ADD_FAILURE() << "no text imported";
        return out;
    }
    out.text = text(page->annots[0], "text");
    out.fontId = text(page->annots[0], "embeddedFontId");
    if (const auto it = page->embeddedFonts.find(out.fontId); it != page->embeddedFonts.end()) out.font = it->second;
    return out;
}

TEST(Type3Fonts, GlyphProceduresBecomeTheGlyphsOfTheRunsFont) {
    // As pdfTeX writes bitmap fonts: an inline 1-bit mask whose ones paint, placed by cm.
    std::string mask;
    for (uint8_t b : packed({".##.", "#..#", "####", "#..#", "#..#"}, 1)) mask += char(b);
    const std::vector<std::string> glyphs = {
        "6 0 0 0 4 5 d1 q 4 0 0 5 0 0 cm BI /W 4 /H 5 /IM true /BPC 1 /D [1 0] ID " + mask + " EI Q",
        // An even-odd square ring whose two contours turn the same way.
        "6 0 0 0 5 5 d1 0 0 m 5 0 l 5 5 l 0 5 l h 1 1 m 4 1 l 4 4 l 1 4 l h f*",
        // Two non-zero fills turning opposite ways: each paints, where they overlap too.
        "6 0 0 0 5 5 d1 0 0 m 0 3 l 3 3 l 3 0 l h f 2 2 3 3 re f",
    };
    const Imported in = imported(type3Document(glyphs, "ABC"));
    EXPECT_EQ(in.text, "ABC");
    ASSERT_FALSE(in.font.empty()) << "the run names the font made of the file's glyphs";
    const FtFace face(in.font);
    ASSERT_TRUE(face.get());
    EXPECT_EQ(drawn(face, 'A', 4, 5), (Picture{".##.", "#..#", "####", "#..#", "#..#"}));
    EXPECT_EQ(drawn(face, 'B', 5, 5), (Picture{"#####", "#...#", "#...#", "#...#", "#####"}));
    EXPECT_EQ(drawn(face, 'C', 5, 5), (Picture{"..###", "..###", "#####", "###..", "###.."}));
    ASSERT_EQ(FT_Load_Glyph(face.get(), FT_Get_Char_Index(face.get(), 'B'), FT_LOAD_NO_SCALE), 0);
    EXPECT_EQ(face.get()->glyph->metrics.horiAdvance, 600) << "the font's widths, in thousandths of the em";

    // TeX's T1 encoding draws a visible space at code 32, which reads as a space: it draws no
    // space of the text; code 33 still draws.
    const Imported visible = imported(type3Document({"6 0 0 0 5 5 d1 0 0 5 1 re f", "6 0 0 0 5 5 d1 0 0 1 5 re f"},
                                                    "\\040\\041", "", {}, "", 32));
    ASSERT_FALSE(visible.font.empty());
    const FtFace spaced(visible.font);
    EXPECT_TRUE(drawn(spaced, ' ', 5, 5).empty());
    EXPECT_EQ(drawn(spaced, '!', 5, 5), (Picture(5, "#....")));

    // T1's ligatures sit at control codes (fl at 29, ffi at 30) and read as those characters:
    // they draw; a glyph at a line-break code (13) draws no line break.
    const Imported ligatures = imported(type3Document({"6 0 0 0 5 5 d1 0 0 5 1 re f", "6 0 0 0 5 5 d1 0 0 1 5 re f"},
                                                      "\\035\\036", "", {}, "", 29));
    EXPECT_EQ(ligatures.text, "\x1D\x1E");
    ASSERT_FALSE(ligatures.font.empty());
    const FtFace tied(ligatures.font);
    EXPECT_EQ(drawn(tied, 0x1D, 5, 5), (Picture{".....", ".....", ".....", ".....", "#####"}));
    EXPECT_EQ(drawn(tied, 0x1E, 5, 5), (Picture(5, "#....")));
    const Imported broken = imported(type3Document({"6 0 0 0 5 5 d1 0 0 5 1 re f", "6 0 0 0 5 5 d1 0 0 1 5 re f"},
                                                   "\\016", "", {}, "", 13));
    ASSERT_FALSE(broken.font.empty());
    EXPECT_TRUE(drawn(FtFace(broken.font), U'\r', 5, 5).empty());
    EXPECT_EQ(drawn(FtFace(broken.font), 0x0E, 5, 5), (Picture(5, "#....")));
}

TEST(Type3Fonts, HostileProceduresStayBoundedAndLeaveTheirGlyphsOut) {
    PdfFixtureWriter w;
    const int form = w.reserve();
    w.setStream(form, "/Subtype /Form /BBox [0 0 5 5] /Resources << /XObject << /Fm " + std::to_string(form) + " 0 R >> >>",
                "/Fm Do");
    const std::string resources = "/XObject << /Fm " + std::to_string(form) + " 0 R >>";
    const std::vector<std::string> glyphs = {
        "6 0 0 0 5 5 d1 0 0 5 5 re f",
        "6 0 0 0 5 5 d1 /Fm Do",                                                       // a form holding itself
        "6 0 0 0 5 5 d1 q 100000 0 0 100000 0 0 cm BI /W 100000 /H 100000 /IM true ID \x01 EI Q",  // huge mask
        "6 0 0 0 5 5 d1 0 0 m 5 5 l S",                                                // a stroke
        repeated("q ", 200) + "0 0 5 5 re f",                                          // saves past any font's need
        "6 0 0 0 5 5 d1 BT /T3 1 Tf (AF) Tj ET 0 0 1 1 re f",                          // shows its own font
    };
    // A second font whose matrix takes everything to a point makes no font, and its text still reads.
    const int flat = w.add("<< /Type /Font /Subtype /Type3 /FontMatrix [0 0 0 0 0 0] /FontBBox [0 0 5 5] "
                           "/CharProcs << /g0 " + std::to_string(w.addStream("", "0 0 5 5 re f")) +
                           " 0 R >> /Encoding << /Differences [65 /g0] >> /FirstChar 65 /LastChar 65 /Widths [6] >>");
    const Imported in = imported(type3Document(glyphs, "ABCDEF", resources, w, "/Z " + std::to_string(flat) + " 0 R"));
    EXPECT_EQ(in.text, "ABCDEF");
    ASSERT_FALSE(in.font.empty());
    const FtFace face(in.font);
    ASSERT_TRUE(face.get());
    EXPECT_EQ(drawn(face, 'A', 5, 5), (Picture(5, "#####")));
    for (char32_t c : {U'B', U'C', U'D', U'E'}) EXPECT_TRUE(drawn(face, c, 5, 5).empty()) << "left to a fallback: " << char(c);
    EXPECT_EQ(drawn(face, 'F', 5, 5), (Picture{".....", ".....", ".....", ".....", "#...."})) << "its own text is not followed";

    PdfFixtureWriter z;
    const int flatOnly = z.add("<< /Type /Font /Subtype /Type3 /FontMatrix [0 0 0 0 0 0] /FontBBox [0 0 5 5] "
                               "/CharProcs << /g0 " + std::to_string(z.addStream("", "0 0 5 5 re f")) +
                               " 0 R >> /Encoding << /Differences [65 /g0] >> /FirstChar 65 /LastChar 65 /Widths [6] >>");
    const Painted p = paint("BT /Z 10 Tf 10 50 Td (A) Tj ET", z, "/Font << /Z " + std::to_string(flatOnly) + " 0 R >>");
    ASSERT_EQ(p.annots.size(), 1u);
    EXPECT_EQ(text(p.annots[0], "text"), "A");
    EXPECT_FALSE(has(p.annots[0], "embeddedFontId"));
}

// Pages share a font by its object, never by the name their resources give it: three pages all
// calling their font /T3, the first and the last the same object, the middle one another font
// whose glyph differs. Each page draws its own font's glyph, the shared one the same on both.
TEST(Type3Fonts, PagesSharingAFontObjectShareItsProgramAndOnlyThose) {
    PdfFixtureWriter w;
    const auto font = [&](const std::string& glyph) {
        return w.add("<< /Type /Font /Subtype /Type3 /FontMatrix [0.1 0 0 0.1 0 0] /FontBBox [0 0 5 5] /CharProcs << /g0 " +
                     std::to_string(w.addStream("", "6 0 0 0 5 5 d1 " + glyph)) +
                     " 0 R >> /Encoding << /Type /Encoding /Differences [65 /g0] >> /FirstChar 65 /LastChar 65 "
                     "/Widths [6] /Resources << >> >>");
    };
    const int bar = font("0 0 5 1 re f"), post = font("0 0 1 5 re f");
    const int catalog = w.reserve(), pages = w.reserve();
    std::string kids;
    for (const int f : {bar, post, bar})
        kids += std::to_string(w.add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /Contents " +
                                     std::to_string(w.addStream("", "BT /T3 10 Tf 10 50 Td (A) Tj ET")) +
                                     " 0 R /Resources << /Font << /T3 " + std::to_string(f) +
                                     " 0 R >> >> /MediaBox [0 0 200 100] >>")) + " 0 R ";
    w.set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count 3 >>");
    w.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    w.setRoot(catalog);
    const std::vector<uint8_t> bytes = w.write();
    const std::unique_ptr<SorPDFDocument> doc = SorPDFDocument::open(bytes);
    ASSERT_TRUE(doc);
    const Picture barGlyph{".....", ".....", ".....", ".....", "#####"};
    const Picture postGlyph{"#....", "#....", "#....", "#....", "#...."};
    std::vector<std::vector<uint8_t>> programs;
    for (int64_t i : {1, 0, 2}) {  // the other font first: nothing carries over by order
        SCOPED_TRACE(i);
        const std::optional<SorPDFPagePayload> page = doc->payload(i, 0, 0, nullptr);
        ASSERT_TRUE(page && !page->annots.empty());
        const auto it = page->embeddedFonts.find(text(page->annots[0], "embeddedFontId"));
        ASSERT_NE(it, page->embeddedFonts.end());
        const FtFace face(it->second);
        ASSERT_TRUE(face.get());
        EXPECT_EQ(drawn(face, 'A', 5, 5), i == 1 ? postGlyph : barGlyph);
        programs.push_back(it->second);
    }
    EXPECT_EQ(programs[1], programs[2]);
    EXPECT_NE(programs[0], programs[1]);
}

}  // namespace
}  // namespace kestrilo
