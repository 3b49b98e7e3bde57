/*
 * Draws small pages through a PDFPageSink and compares the content stream, the resource dictionary
 * and the written objects with exact text. The sink takes its object numbers from the shared
 * writer, so the order of the calls fixes the names and references in the expected strings, and
 * `nextId()` shows how many numbers were taken. The last test assembles a whole file around one
 * page and has qpdf and poppler read it back.
 */
#include "pdf_export/PDFPageSink.h"

#include "ContentGrammar.h"
#include "PpmImage.h"
#include "pdf_export/PDFStandardFonts.h"
#include "vector_common/PdfValueText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace kestrilo {
namespace {

using testing::serialized;

TEST(PDFPageSink, PathsArePaintedWithTheirStateFirst) {
    PDFWriter writer;
    PDFPageSink sink(writer, {});
    sink.setPageScale(0.75, 0.75);
    sink.moveTo(10, 20);
    sink.lineTo(30.5, 20);
    sink.closeSubpath();
    sink.fillPath(1, 0, 0, 1, false);
    EXPECT_EQ(sink.content().text(), "0.75 0 0 0.75 0 0 cm\n1 0 0 rg\n10 20 m\n30.5 20 l\nh\nf\n");
    // An opaque fill needs no graphics state, so the first number is still free.
    EXPECT_EQ(writer.nextId(), 1);

    sink.moveTo(0, 0);
    sink.lineTo(1, 1);
    sink.fillPath(1, 0, 0, 0.5, true);
    sink.moveTo(0, 0);
    sink.lineTo(1, 1);
    // 0.504 rounds to 50 percent, which is why 0.5 and 0.504 can share one object.
    sink.fillPath(0, 0, 0, 0.504, false);  // same percentage: GS1 again
    sink.moveTo(0, 0);
    sink.lineTo(2, 2);
    sink.strokePath(0, 0, 0, 0.5, 2.25);  // strokes have their own states
    sink.moveTo(5, 5);
    // 0.999 rounds to 100 percent, so this stroke is painted as opaque, with no q, gs or Q around
    // it.
    sink.strokePath(0, 0, 0, 0.999, 2.25);
    const std::string text = sink.content().text();
    EXPECT_NE(text.find("q\n/GS1 gs\n1 0 0 rg\n0 0 m\n1 1 l\nf*\nQ\n"), std::string::npos);
    EXPECT_NE(text.find("q\n/GS1 gs\n0 0 0 rg\n0 0 m\n1 1 l\nf\nQ\n"), std::string::npos);
    EXPECT_NE(text.find("q\n/GS2 gs\n0 0 0 RG\n2.25 w\n0 0 m\n2 2 l\nS\nQ\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("Q\n0 0 0 RG\n2.25 w\n5 5 m\nS\n"));
    // Three translucent paints took two numbers: one state for the two fills, one for the stroke.
    EXPECT_EQ(writer.nextId(), 3);
    // `ca` is the alpha of fills and `CA` that of strokes, so a fill and a stroke of 50 percent
    // cannot share an object.
    EXPECT_EQ(serialized(writer.objects().at(1)), "<< /Type /ExtGState /ca 0.5 >>");
    EXPECT_EQ(serialized(writer.objects().at(2)), "<< /Type /ExtGState /CA 0.5 >>");
    EXPECT_EQ(testing::contentGrammarViolation(text), std::nullopt);
    EXPECT_EQ(serialized(sink.resourcesValue()), "<< /ExtGState << /GS1 1 0 R /GS2 2 0 R >> >>");
}

TEST(PDFPageSink, OpacityStatesListedByNameAndOddAlphasBounded) {
    PDFWriter writer;
    PDFPageSink sink(writer, {});
    for (int i = 0; i < 11; ++i) {
        // A fill uses up the path, so every round starts a new one; without it there would be
        // nothing to paint and no state to make.
        sink.moveTo(0, 0);
        sink.fillPath(0, 0, 0, i / 20.0, false);
    }
    sink.moveTo(0, 0);
    sink.fillPath(0, 0, 0, -3, false);  // below 0: as 0, the state of the first fill
    sink.moveTo(0, 0);
    sink.fillPath(0, 0, 0, std::nan(""), false);
    sink.moveTo(0, 0);
    sink.fillPath(0, 0, 0, -std::numeric_limits<double>::infinity(), false);
    // The loop runs from 0 to 50 percent in steps of 5, which makes 11 states with the numbers 1
    // to 11. The three odd alphas after it add none.
    EXPECT_EQ(writer.nextId(), 12);
    // The names are sorted as text, so GS10 and GS11 come before GS2.
    EXPECT_EQ(serialized(sink.resourcesValue()),
              "<< /ExtGState << /GS1 1 0 R /GS10 10 0 R /GS11 11 0 R /GS2 2 0 R /GS3 3 0 R /GS4 4 0 R /GS5 5 0 R /GS6 6 0 R "
              "/GS7 7 0 R /GS8 8 0 R /GS9 9 0 R >> >>");
    EXPECT_EQ(testing::contentGrammarViolation(sink.content().text()), std::nullopt);
}

TEST(PDFPageSink, ImagesAsXObjectsWithSoftMasks) {
    PDFWriter writer;
    PDFPageSink sink(writer, {});
    // Two RGBA pixels, both with alpha 255: the image needs no soft mask and keeps only its 6
    // colour bytes.
    const std::vector<uint8_t> opaque{1, 2, 3, 255, 4, 5, 6, 255};
    sink.drawImage(opaque, 2, 1, 10, 20, 100, 50);
    EXPECT_EQ(sink.content().text(), "q 100 0 0 50 10 20 cm /Im1 Do Q\n");
    EXPECT_EQ(serialized(writer.objects().at(1)),
              "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
              "/Length 6 >>\nstream\n\x01\x02\x03\x04\x05\x06\nendstream")
        << "unfiltered: the writer deflates it";
    std::vector<uint8_t> translucent = opaque;
    // One pixel just below 255 is enough to call for a mask. The mask takes number 2 and the
    // image, which refers to it, number 3.
    translucent[7] = 254;
    EXPECT_TRUE(sink.drawImageAffine(translucent, 2, 1, 1, 0, 0, 1, 0, 0));
    EXPECT_NE(serialized(writer.objects().at(3)).find("/BitsPerComponent 8 /SMask 2 0 R /Length"), std::string::npos);
    EXPECT_NE(serialized(writer.objects().at(2)).find("/ColorSpace /DeviceGray"), std::string::npos);
    // Refused: nothing made, names unchanged.
    sink.drawImage(opaque, 0, 1, 0, 0, 1, 1);
    // 2 x 1 pixels need 8 bytes of RGBA, and 7 are given.
    EXPECT_FALSE(sink.drawImageAffine(std::span<const uint8_t>(opaque).first(7), 2, 1, 1, 0, 0, 1, 0, 0));
    // Four components are refused here, and so is empty data on the next line.
    EXPECT_FALSE(sink.drawJPEGAffine(std::vector<uint8_t>{0xFF, 0xD8}, 4, 4, 4, 1, 0, 0, 1, 0, 0));
    EXPECT_FALSE(sink.drawJPEGAffine({}, 4, 4, 3, 1, 0, 0, 1, 0, 0));
    EXPECT_EQ(writer.nextId(), 4);
    // The JPEG bytes go into the file as they are, under DCTDecode, and one component selects
    // DeviceGray. The name is Im3, as the refused calls used up none.
    EXPECT_TRUE(sink.drawJPEGAffine(std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xD9}, 4, 3, 1, 4, 0, 0, 3, 7, 8));
    EXPECT_TRUE(sink.content().text().ends_with("q\n4 0 0 3 7 8 cm\n/Im3 Do\nQ\n"));
    EXPECT_NE(serialized(writer.objects().at(4)).find("/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode /Length 4"),
              std::string::npos);
    // Names count images while numbers count objects: Im2 is object 3 because its mask is object
    // 2.
    EXPECT_EQ(serialized(sink.resourcesValue()), "<< /XObject << /Im1 1 0 R /Im2 3 0 R /Im3 4 0 R >> >>");
}

TEST(PDFPageSink, StandardTextInTheEightFaces) {
    PDFWriter writer;
    const auto fonts = PDFStandardFonts::registerAll(writer);
    // Registering only reserves the eight numbers, which serve every sink made on this writer.
    ASSERT_EQ(fonts, (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_TRUE(writer.objects().empty()) << "a face is written once a page draws in it";
    PDFPageSink sink(writer, fonts);
    sink.drawStandardText("Hi", false, false, false, 12, 10, 20, 0, 0, 0, 0);
    EXPECT_EQ(sink.content().text(), "BT\n0 0 0 rg\n/F1 12 Tf\n1 0 0 1 10 20 Tm\n(Hi) Tj\nET\n");
    EXPECT_EQ(serialized(sink.resourcesValue()), "<< /Font << /F1 1 0 R >> >>") << "only the face the page uses";
    EXPECT_EQ(writer.objects().size(), 1u);
    // The three cases agree with a face number of 1, plus 1 for bold, 2 for italic and 4 for mono:
    // all three flags give F8, bold italic F4, italic F3.
    const struct {
        bool mono, bold, italic;
        const char* font;
    } faces[] = {{true, true, true, "/F8 "}, {false, true, true, "/F4 "}, {false, false, true, "/F3 "}};
    for (const auto& f : faces) {
        PDFPageSink one(writer, fonts);
        one.drawStandardText("x", f.mono, f.bold, f.italic, 9, 0, 0, 0, 0, 0, 0);
        EXPECT_NE(one.content().text().find(f.font), std::string::npos) << f.font;
    }
    EXPECT_EQ(serialized(writer.objects().at(8)), "<< /Type /Font /Subtype /Type1 /BaseFont /Courier-BoldOblique /Encoding /WinAnsiEncoding >>");
    PDFPageSink turned(writer, fonts);
    // At 90 degrees the matrix starts with 0 -1, so the baseline runs down the page: a positive
    // angle turns clockwise. Parentheses and backslashes are escaped because they have a meaning
    // inside a PDF string.
    turned.drawStandardText("a(b)\\c", false, false, false, 12, 10, 20, 90, 0, 0, 0);
    EXPECT_NE(turned.content().text().find("0 -1 1 0 10 20 Tm\n(a\\(b\\)\\\\c) Tj"), std::string::npos);
    PDFPageSink refused(writer, fonts);
    // One character the face cannot show refuses the whole string: the "a" and "b" around the tab
    // are not drawn either.
    refused.drawStandardText("a\tb", false, false, false, 12, 0, 0, 0, 0, 0, 0);
    refused.drawStandardText("\xE6\x97\xA5", false, false, false, 12, 0, 0, 0, 0, 0, 0);
    refused.drawStandardText("", false, false, false, 12, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(refused.content().text(), "");
    EXPECT_EQ(serialized(refused.resourcesValue()), "<< >>") << "a page that draws no text declares no face";
    PDFPageSink noFonts(writer, {});
    noFonts.drawStandardText("Hi", false, false, false, 12, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(noFonts.content().text(), "");
    EXPECT_EQ(serialized(noFonts.resourcesValue()), "<< >>");
    PDFPageSink euro(writer, fonts);
    // The three UTF-8 bytes of the euro sign become the single WinAnsi byte 0x80.
    euro.drawStandardText("\xE2\x82\xAC", false, false, false, 12, 0, 0, 0, 0, 0, 0);
    const auto bytes = euro.content().bytes();
    EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("(\x80) Tj"), std::string::npos);
}

TEST(PDFPageSink, GradientsThroughPatterns) {
    PDFWriter writer;
    PDFPageSink sink(writer, {});
    sink.setPageScale(0.75, 0.75);
    Gradient g;
    g.stops = std::vector<GradientStop>(2);
    (*g.stops)[0].pos = 0, (*g.stops)[0].color = "#ff0000";
    (*g.stops)[1].pos = 1, (*g.stops)[1].color = "#0000ff", (*g.stops)[1].opacity = 0.9995;
    // A stop opacity of 0.9995 still counts as opaque: the fill below is painted without a soft
    // mask or a closing Q.
    const auto opaque = *PDFGradientBuilder::resolve(g, {0, 0, 10, 10}, 0, 100);
    (*g.stops)[1].opacity = 0.5;
    const auto translucent = *PDFGradientBuilder::resolve(g, {0, 0, 10, 10}, 0, 100);
    sink.moveTo(0, 0);
    sink.lineTo(10, 0);
    EXPECT_TRUE(sink.fillPathWithGradient(opaque, false));
    EXPECT_TRUE(sink.content().text().ends_with("/Pattern cs\n/P1 scn\n0 0 m\n10 0 l\nf\n"));
    sink.moveTo(0, 0);
    sink.lineTo(1, 0);
    // The half-transparent stop needs a soft mask state, set between q and Q so that it does not
    // stay on for later drawing.
    EXPECT_TRUE(sink.strokePathWithGradient(translucent, 3));
    EXPECT_TRUE(sink.content().text().ends_with("q\n/SM1 gs\n/Pattern CS\n/P2 SCN\n3 w\n0 0 m\n1 0 l\nS\nQ\n"));
    sink.moveTo(0, 0);
    sink.fillPath(0, 0, 0, 0.5, false);
    const std::string resources = serialized(sink.resourcesValue());
    EXPECT_NE(resources.find("/ExtGState << /GS1 "), std::string::npos);
    EXPECT_NE(resources.find(" /SM1 "), std::string::npos);
    // Alpha states and soft masks share the ExtGState dictionary, sorted by name, so GS1 comes
    // first although SM1 was made earlier.
    EXPECT_LT(resources.find("/GS1 "), resources.find("/SM1 "));
    EXPECT_NE(resources.find("/Pattern << /P1 3 0 R /P2 "), std::string::npos);
    EXPECT_EQ(testing::contentGrammarViolation(sink.content().text()), std::nullopt);
}

// A page of each kind of drawing, written whole and handed to the oracles.
TEST(PDFPageSink, AWholePageIsAValidFileThatReadersDraw) {
    PDFWriter writer;
    const auto fonts = PDFStandardFonts::registerAll(writer);
    // The page names the tree as its parent and the tree lists the page, so the tree's number is
    // reserved first and its object is set once the page has one.
    const int64_t pages = writer.newObject();
    PDFPageSink sink(writer, fonts);
    sink.setPageScale(0.75, 0.75);
    sink.moveTo(0, 0);  // a red square in the bottom-left 100 px
    sink.lineTo(100, 0);
    sink.lineTo(100, 100);
    sink.lineTo(0, 100);
    sink.closeSubpath();
    sink.fillPath(1, 0, 0, 1, false);
    sink.moveTo(200, 0);
    sink.curveTo(250, 50, 300, 50, 350, 0);
    sink.strokePath(0, 0, 1, 0.5, 4);
    std::vector<uint8_t> green(4 * 4 * 4, 0);
    // A row is 16 bytes, so the offsets below 32 are the first two rows, opaque, and the other two
    // get alpha 128.
    for (size_t i = 0; i < green.size(); i += 4) green[i + 1] = 255, green[i + 3] = i < 32 ? 255 : 128;
    sink.drawImage(green, 4, 4, 200, 200, 100, 100);
    sink.drawStandardText("Figure (1)", false, true, false, 24, 20, 300, 0, 0, 0, 0);
    const int64_t content = sink.finishContentObject();
    // The resources are read after the last drawing call, since drawing is what adds the names to
    // them.
    const int64_t page = writer.addObject(PDFValue::dict(
        {{"Type", PDFValue::name("Page")}, {"Parent", PDFValue::ref(pages)},
         {"MediaBox", PDFValue::array({PDFValue::integer(0), PDFValue::integer(0), PDFValue::number(300), PDFValue::number(300)})},
         {"Resources", sink.resourcesValue()}, {"Contents", PDFValue::ref(content)}}));
    writer.setObject(pages, PDFValue::dict({{"Type", PDFValue::name("Pages")}, {"Kids", PDFValue::array({PDFValue::ref(page)})}, {"Count", PDFValue::integer(1)}}));
    const int64_t catalog = writer.addObject(PDFValue::dict({{"Type", PDFValue::name("Catalog")}, {"Pages", PDFValue::ref(pages)}}));
    const auto bytes = writer.build(catalog);
    EXPECT_EQ(testing::contentGrammarViolation(sink.content().text()), std::nullopt);

    // The grammar check above has already run, so a machine without the tools still gets that part
    // of the test.
    if (std::system("command -v qpdf >/dev/null 2>&1 && command -v pdftoppm >/dev/null 2>&1 && command -v pdftotext >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "qpdf or poppler-utils are not installed";
    // The process id keeps runs at the same time out of each other's folder.
    const auto dir = std::filesystem::temp_directory_path() / ("pagesink-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto pdf = (dir / "p.pdf").string();
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before qpdf opens it.
    std::ofstream(pdf, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    EXPECT_EQ(std::system(("qpdf --check '" + pdf + "' >/dev/null 2>&1").c_str()), 0);
    ASSERT_EQ(std::system(("pdftotext '" + pdf + "' '" + (dir / "p.txt").string() + "'").c_str()), 0);
    std::ifstream txt(dir / "p.txt");
    std::string words((std::istreambuf_iterator<char>(txt)), std::istreambuf_iterator<char>());
    EXPECT_NE(words.find("Figure (1)"), std::string::npos);
    // At 72 dpi one pixel is one point, so the MediaBox of 300 gives a raster 300 wide.
    ASSERT_EQ(std::system(("pdftoppm -r 72 '" + pdf + "' '" + (dir / "p").string() + "'").c_str()), 0);
    const testing::PpmImage image = testing::readPpm(dir / "p-1.ppm");
    const int w = image.width;
    ASSERT_EQ(w, 300);
    const auto at = [&](int x, int y) { return image.at(x, y); };
    // Layout px (50, 50) from the bottom is (37.5, 262.5) in the 72 dpi raster, whose rows run from the top.
    EXPECT_EQ(at(37, 262)[0], 255);
    EXPECT_EQ(at(37, 262)[1], 0);
    // The image box (200...300 px) is 150...225 pt; its top row opaque green, its lower rows half green over white.
    EXPECT_LT(at(187, 80)[0], 30);
    EXPECT_GT(at(187, 80)[1], 200);
    // Row 140 is about 213 px up, in the last row. Alpha 128 over white leaves red at 255 - 128 =
    // 127, and the bounds leave room around that.
    EXPECT_GT(at(187, 140)[0], 90);
    EXPECT_LT(at(187, 140)[0], 160);
    // After a failure the folder stays, so the PDF and its raster can be looked at.
    if (!HasFailure()) std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kestrilo
