// Whole pages: the payload and the parallel import of all pages, pages written by the PDF export
// read back, shadings and patterns as gradients and tints, forms and soft masks.
#include "image/RGBADataURL.h"
#include "pdf_import/PDFImages.h"
#include "pdf_import/PDFShadings.h"
#include "pdf_import/SorPDFDecodeAnnots.h"
#include "pdf_import/SorPDFDocument.h"
#include "pdf_import/SorPDFImport.h"

#include "pdf_export/PDFPageSink.h"
#include "pdf_export/PDFStandardFonts.h"
#include "pdf_export/VectorPageRenderer.h"
#include "text/AnnotFontResolver.h"
#include "vector_common/PDFWriter.h"

#include "ImportPainterFixture.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace kestrilo;
using namespace kestrilo::testing;

namespace {

// Builds small PDF files in memory, imports them and checks the annotations that come back. Most
// tests add objects to a PdfFixtureWriter, whose returned numbers are spliced as text into later
// dictionaries, so an object that is named before it exists must be reserved first. The files then
// go in through SorPDFDocument::payload for one page, importAllPages for a whole file, or paint()
// for a single content stream; the shading and pattern tests also call the converters directly.
// Content is written with y upwards, while the results have y running down from the page's top.
// threePages() supplies a box, a text and a line, one to a page, and the tests rely on that order.
std::vector<uint8_t> threePages() {
    PdfFixtureWriter w;
    w.addPages({"1 0 0 rg 10 10 30 20 re f", "BT /F1 12 Tf 10 50 Td (page two) Tj ET", "0 0 1 RG 0 0 m 50 50 l S"});
    return w.write();
}

TEST(PagePayload, IndexDropPointAndFonts) {
    const std::vector<uint8_t> bytes = threePages();
    std::unique_ptr<SorPDFDocument> doc = SorPDFDocument::open(ByteView(bytes));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->pageCount(), 3);
    // Both ends of the index range are tried: with three pages, -1 and 3 give no payload rather
    // than the nearest page.
    EXPECT_FALSE(doc->payload(-1, 0, 0, nullptr));
    EXPECT_FALSE(doc->payload(3, 0, 0, nullptr));
    const std::optional<SorPDFPagePayload> p = doc->payload(0, 10, 20, nullptr);
    ASSERT_TRUE(p);
    EXPECT_DOUBLE_EQ(p->dropX, 10);
    EXPECT_DOUBLE_EQ(p->dropY, 20);
    EXPECT_DOUBLE_EQ(p->width, 200);
    EXPECT_DOUBLE_EQ(p->height, 100);
    // Width and height stay in points; this factor takes them to layout pixels, so 200 points
    // would be about 266.7 pixels.
    EXPECT_DOUBLE_EQ(p->unitScale, 4.0 / 3.0);
    ASSERT_EQ(p->annots.size(), 1u);
    EXPECT_EQ(text(p->annots[0], "fillColor"), "#FF0000");
    EXPECT_TRUE(p->embeddedFonts.empty());
}

TEST(PagePayload, TurnedPagesExchangeTheirSides) {
    PdfFixtureWriter w;
    // Both numbers are taken before their objects are written, because the page names its parent
    // and the parent lists the page.
    const int catalog = w.reserve(), pages = w.reserve();
    const int content = w.addStream("", "1 0 0 rg 0 150 20 20 re f");
    const int page = w.add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /Contents " + std::to_string(content) +
                           " 0 R /MediaBox [0 0 200 100] /Rotate 90 >>");
    w.set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
    w.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    w.setRoot(catalog);
    const std::vector<uint8_t> bytes = w.write();
    // The box, as recorded, is 200 x 100; turned, it is 100 across and 200 down, and the square at
    // y 150 lies inside that frame, so a cropped page would keep it.
    const std::optional<SorPDFPagePayload> p = SorPDFDocument::open(ByteView(bytes))->payload(0, 0, 0, nullptr);
    ASSERT_TRUE(p);
    EXPECT_DOUBLE_EQ(p->width, 100);
    EXPECT_DOUBLE_EQ(p->height, 200);
    ASSERT_EQ(p->annots.size(), 1u);
    // The quarter turn makes the square's y its x. It now spans 150 to 170, beyond the turned
    // width of 100, and is still in the payload: an object outside the page's frame is not dropped
    // here.
    EXPECT_DOUBLE_EQ(num(p->annots[0], "x"), 150);
}

TEST(ImportAllPages, PagesComeBackInOrderAndBadFilesGiveNothing) {
    const std::vector<uint8_t> bytes = threePages();
    const std::vector<SorPDFImport::ImportedPage> pages = SorPDFImport::importAllPages(ByteView(bytes));
    ASSERT_EQ(pages.size(), 3u);
    // at(0) throws on a page that came back empty, so a lost object ends as a failed test and not
    // as a read beyond the vector.
    EXPECT_EQ(pages[0].annots.at(0).type, "rect");
    EXPECT_EQ(pages[1].annots.at(0).type, "text");
    EXPECT_EQ(pages[1].annots.at(0).text, "page two");
    EXPECT_EQ(pages[2].annots.at(0).type, "line");  // one open stroked segment
    EXPECT_DOUBLE_EQ(pages[2].height, 100);

    PdfFixtureWriter enc;
    enc.addPages({"0 0 10 10 re f"});
    // The trailer entry alone marks the file as encrypted; its content stream is plain. The import
    // answers with no pages at all, the same answer as for bytes that are no PDF.
    enc.setTrailerExtra("/Encrypt << /Filter /Standard /V 1 /R 2 /O <00> /U <00> /P -4 >> /ID [<00> <00>]");
    const std::vector<uint8_t> encrypted = enc.write();
    EXPECT_TRUE(SorPDFImport::importAllPages(ByteView(encrypted)).empty());
    EXPECT_TRUE(SorPDFImport::importAllPages(ByteView::of("not a pdf at all")).empty());
}

// Pages read in parallel that run out of the import's work: the pages cut are always the last ones,
// whatever the threads did, and each cut page says what it left out.
TEST(ImportAllPages, AWorkBudgetCutsTheLastPagesEveryRun) {
    std::string content = "0 0 0 rg";
    // Two rows of 25 squares, 2 wide at a pitch of 4 and with 40 between the rows. No two touch,
    // so each should come back as an annotation of its own, 50 to a page.
    for (int i = 0; i < 50; ++i) content += " " + std::to_string(4 * (i % 25)) + " " + std::to_string(40 * (i / 25)) + " 2 2 re f";
    PdfFixtureWriter w;
    w.addPages(std::vector<std::string>(6, content));
    const std::vector<uint8_t> bytes = w.write();
    PDFWorkBudget::Limits limits;
    limits.objects = 120;  // two pages and a part of the third
    // Holds the counts of the first run; the later runs are compared with them, since a cut that
    // depended on thread timing would show up as a difference between runs.
    std::optional<std::vector<size_t>> first;
    for (int run = 0; run < 6; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const std::vector<SorPDFImport::ImportedPage> pages = SorPDFImport::importAllPages(ByteView(bytes), nullptr, limits);
        ASSERT_EQ(pages.size(), 6u);
        std::vector<size_t> counts;
        for (const SorPDFImport::ImportedPage& page : pages) counts.push_back(page.annots.size());
        EXPECT_EQ(counts[0], 50u);
        EXPECT_EQ(counts[1], 50u);
        // The first two pages use 50 + 50 = 100 of the 120 objects, which leaves 20 for the third.
        // One more is allowed for, as the object that crosses the limit may still be counted.
        EXPECT_GE(counts[2], 20u);
        EXPECT_LE(counts[2], 21u);
        EXPECT_TRUE(pages[0].leftOut.empty() && pages[1].leftOut.empty());
        // The third page is cut part way and the rest come after the budget is spent, yet each of
        // them carries exactly one note giving the reason.
        for (size_t i = 2; i < 6; ++i) {
            ASSERT_EQ(pages[i].leftOut.size(), 1u) << i;
            EXPECT_NE(pages[i].leftOut[0].find("the page is too complex"), std::string::npos) << pages[i].leftOut[0];
        }
        if (!first) first = counts;
        EXPECT_EQ(counts, *first) << "the same pages cut every run";
    }
}

TEST(ImportAllPages, TheRecognitionCallbackIsCalledFromThePageWorkers) {
    PdfFixtureWriter w;
    std::vector<std::string> pages(6, "0 0 0 rg 20 20 4 6 re f 30 20 4 6 re f");
    w.addPages(pages);
    const std::vector<uint8_t> bytes = w.write();
    // Page workers may run the callback at the same time, so the counter has to be atomic. A
    // callback handed to the import must itself bear concurrent calls.
    std::atomic<int> calls{0};
    const OCRCallback ocr = [&](std::span<const uint8_t>, int64_t, int64_t, OCRPurpose) {
        ++calls;
        return std::vector<OCRLine>{{"ab", 0.1, 0.2, 0.05, 0.06}};
    };
    const std::vector<SorPDFImport::ImportedPage> out = SorPDFImport::importAllPages(ByteView(bytes), &ocr);
    ASSERT_EQ(out.size(), 6u);
    // One call for each page: the two boxes on a page are recognised together, not one by one.
    EXPECT_EQ(calls.load(), 6);
    for (const SorPDFImport::ImportedPage& p : out) {
        ASSERT_FALSE(p.annots.empty());
        // The recognised text comes after whatever else the page produced, which is why the last
        // annotation is the one checked.
        EXPECT_EQ(p.annots.back().text, "ab");
    }
}

// Pages written by the PDF export come back as the same kinds of objects, in the same places.
TEST(RoundTrip, ExportedPageReadsBack) {
    PDFWriter writer;
    const std::vector<int64_t> fonts = PDFStandardFonts::registerAll(writer);
    PDFPageSink sink(writer, fonts);
    // 800 x 600 pixels at 0.75 are 600 x 450 points, the MediaBox written below. The two must
    // agree, or the positions read back would not match the layout.
    sink.setPageScale(0.75, 0.75);  // layout pixels to points; the page is 800 x 600 pixels
    // A filled rectangle at layout (100, 100, 200, 80): page space has y upwards.
    sink.moveTo(100, 420);
    sink.lineTo(300, 420);
    sink.lineTo(300, 500);
    sink.lineTo(100, 500);
    sink.closeSubpath();
    sink.fillPath(1, 0, 0, 1, false);
    // An open path of three points, which is expected back as a polygon with a stroke; a single
    // segment would come back as a line instead.
    sink.moveTo(50, 550);
    sink.lineTo(150, 520);
    sink.lineTo(250, 550);
    sink.strokePath(0, 0, 1, 0.5, 2);
    const std::vector<uint8_t> rgba(2 * 2 * 4, 200);
    // The image's lower edge is at 300 with y upwards and it is 50 high, so its layout top is 600
    // - 300 - 50 = 250, the y expected further down.
    sink.drawImage(rgba, 2, 2, 400, 300, 100, 50);
    sink.drawStandardText("Hello round trip", false, true, false, 24, 100, 200, 0, 0, 0, 0);
    // An ellipse and a line as the layout export draws them.
    Annotation ellipse;
    ellipse.id = "e", ellipse.type = "ellipse", ellipse.x = 500, ellipse.y = 350, ellipse.w = 120, ellipse.h = 80;
    ellipse.fillColor = "#00ff00", ellipse.color = "#000000", ellipse.size = 1;
    Annotation segment;
    segment.id = "l", segment.type = "line", segment.x = 450, segment.y = 100, segment.x2 = 700, segment.y2 = 180;
    segment.color = "#0000ff", segment.size = 2;
    // These two carry layout coordinates with y downwards, so the page height of 600 goes along
    // with them, unlike the calls above, which were turned over by hand.
    for (const Annotation& a : {ellipse, segment})
        EXPECT_TRUE(VectorPageRenderer::drawAnnotation(sink, AnnotFontResolver::shared(), 600, a, 0, 0, {}).empty());
    const int64_t content = sink.finishContentObject();
    // Only the number is taken here, because the page has to name its parent; the page tree itself
    // is set once the page's own number is known.
    const int64_t pages = writer.newObject();
    const int64_t page = writer.addObject(PDFValue::dict({
        {"Type", PDFValue::name("Page")}, {"Parent", PDFValue::ref(pages)},
        {"MediaBox", PDFValue::array({PDFValue::integer(0), PDFValue::integer(0), PDFValue::integer(600), PDFValue::integer(450)})},
        {"Contents", PDFValue::ref(content)}, {"Resources", sink.resourcesValue()}}));
    writer.setObject(pages, PDFValue::dict({{"Type", PDFValue::name("Pages")}, {"Kids", PDFValue::array({PDFValue::ref(page)})},
                                            {"Count", PDFValue::integer(1)}}));
    const int64_t catalog = writer.addObject(PDFValue::dict({{"Type", PDFValue::name("Catalog")}, {"Pages", PDFValue::ref(pages)}}));
    const std::vector<uint8_t> file = writer.build(catalog);

    const std::vector<SorPDFImport::ImportedPage> imported = SorPDFImport::importAllPages(ByteView(file));
    ASSERT_EQ(imported.size(), 1u);
    const SorPDFImport::ImportedPage& p = imported[0];
    const double px = p.unitScale;  // layout pixels per point
    // 600 points times 4/3 gives back the 800 pixels the page started with.
    EXPECT_NEAR(p.width * px, 800, 1e-9);
    std::map<std::string, const Annotation*> byType;
    // A later annotation of a type replaces the earlier one in the map. The count that follows
    // must therefore be of types, not of annotations, and the ellipses, which may come back twice,
    // are checked in a loop of their own.
    for (const Annotation& a : p.annots) byType[a.type.value_or("")] = &a;
    ASSERT_EQ(byType.size(), 6u) << "rect, polygon, image, text, ellipse and line";
    // The ellipse's fill and outline come back as an ellipse of its box (one or two, as the clean-up joins them).
    size_t ellipses = 0;
    for (const Annotation& a : p.annots) {
        if (a.type != "ellipse") continue;
        ++ellipses;
        EXPECT_NEAR(*a.x * px, 500, 1);
        EXPECT_NEAR(*a.y * px, 350, 1);
        EXPECT_NEAR(*a.w * px, 120, 1);
        EXPECT_NEAR(*a.h * px, 80, 1);
    }
    EXPECT_GE(ellipses, 1u);
    const Annotation& back = *byType["line"];
    EXPECT_NEAR(*back.x * px, 450, 1);
    EXPECT_NEAR(*back.y * px, 100, 1);
    EXPECT_NEAR(*back.x2 * px, 700, 1);
    EXPECT_NEAR(*back.y2 * px, 180, 1);
    // The colour was given in lower case and comes back in upper case, the form the import writes.
    EXPECT_EQ(back.color, "#0000FF");
    const Annotation& rect = *byType["rect"];
    EXPECT_NEAR(*rect.x * px, 100, 1);
    EXPECT_NEAR(*rect.y * px, 100, 1);
    EXPECT_NEAR(*rect.w * px, 200, 1);
    EXPECT_NEAR(*rect.h * px, 80, 1);
    EXPECT_EQ(rect.fillColor, "#FF0000");
    const Annotation& line = *byType["polygon"];
    ASSERT_TRUE(line.points);
    EXPECT_NEAR(line.points->at(1)[0] * px, 150, 1);
    // The middle point was drawn at y 520 upwards, which is 600 - 520 = 80 from the top.
    EXPECT_NEAR(line.points->at(1)[1] * px, 80, 1);
    EXPECT_NEAR(*line.strokeOpacity, 0.5, 0.01);
    const Annotation& image = *byType["image"];
    EXPECT_NEAR(*image.x * px, 400, 1);
    EXPECT_NEAR(*image.y * px, 250, 1);
    EXPECT_NEAR(*image.w * px, 100, 1);
    EXPECT_NEAR(*image.h * px, 50, 1);
    EXPECT_EQ(image.image().imgPxW, 2);
    ASSERT_TRUE(image.dataUrl);
    // The pixels must also be readable by the import's own decoder, not merely be present as text.
    EXPECT_TRUE(SorPDFImport::decodeRGBADataURL(*image.dataUrl));
    const Annotation& t = *byType["text"];
    EXPECT_EQ(t.text, "Hello round trip");
    EXPECT_NEAR(*t.spacing().baselineX * px, 100, 1);
    // The baseline was drawn at 200 from the bottom, so it lies 400 from the top. The size, like
    // the positions, is stored in points and needs the factor: 18 points are 24 pixels.
    EXPECT_NEAR(*t.spacing().baselineY * px, 400, 1);
    EXPECT_NEAR(*t.size * px, 24, 1);
}

// Returns a copy, so the dictionary does not hang on the resolved object's lifetime. Object n must
// be a dictionary, as the pointer is followed without a check.
PDFObj::Dict dictOf(const std::shared_ptr<PDFDocument2>& doc, int n) { return *doc->resolveObject(n).dictValue(); }

TEST(Shadings, SampledStopsBreakpointsAndGeometry) {
    PdfFixtureWriter w;
    const int exp = w.add("<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>");
    const int e2 = w.add("<< /FunctionType 2 /Domain [0 1] /C0 [0 1 0] /C1 [1 1 0] /N 1 >>");
    const std::string e = std::to_string(exp) + " 0 R";
    // Three pieces over 0 to 1, joined at 0.3 and 0.6. The middle piece has other colours, so both
    // joins are real bends in the colour curve and must survive as stops.
    const int stitch3 = w.add("<< /FunctionType 3 /Domain [0 1] /Functions [" + e + " " + std::to_string(e2) + " 0 R " + e +
                              "] /Bounds [0.3 0.6] /Encode [0 1 0 1 0 1] >>");
    // The domain here is 0 to 2 with its join at 1, while stop positions run from 0 to 1, so the
    // join has to land at 1 / 2 = 0.5.
    const int stitch02 = w.add("<< /FunctionType 3 /Domain [0 2] /Functions [" + e + " " + e + "] /Bounds [1] /Encode [0 1 0 1] >>");
    const int axial = w.add("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function " + e + " >>");
    const int three = w.add("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function " + std::to_string(stitch3) + " 0 R >>");
    const int rescaled = w.add("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function " + std::to_string(stitch02) + " 0 R >>");
    const int radial = w.add("<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [50 50 0 50 50 100] /Function " + e + " >>");
    // The mesh has no data to read; what can be used of it is its background colour and its box.
    const int mesh = w.add("<< /ShadingType 4 /ColorSpace /DeviceRGB /Background [0 0 1] /BBox [0 0 10 20] >>");
    const int meshNone = w.add("<< /ShadingType 5 /ColorSpace /DeviceRGB >>");
    const int fnShade = w.add("<< /ShadingType 1 /ColorSpace /DeviceRGB /Function " + e + " >>");
    const int missingCS = w.add("<< /ShadingType 2 /ColorSpace /Nowhere /Coords [0 0 1 0] /Function " + e + " >>");
    const int bad = w.add("<< /ShadingType 8 >>");
    const auto doc = openFixture(w);
    ASSERT_TRUE(doc);
    const PDFAffine id;
    const auto lin = importShading(*doc, dictOf(doc, axial), id, {}, false);
    ASSERT_TRUE(lin);
    ASSERT_EQ(lin->stops.size(), 2u);
    EXPECT_EQ(lin->stops[0].color, (RGBAColor{1, 0, 0, 1}));
    EXPECT_EQ(lin->stops[1].color, (RGBAColor{0, 0, 1, 1}));
    // With the last argument true the same straight ramp keeps all 33 samples; with false, as
    // above, it is reduced to its two ends.
    EXPECT_EQ(importShading(*doc, dictOf(doc, axial), id, {}, true)->stops.size(), 33u);
    const auto st = importShading(*doc, dictOf(doc, three), id, {}, false);
    ASSERT_EQ(st->stops.size(), 4u);
    EXPECT_DOUBLE_EQ(st->stops[1].pos, 0.3);
    EXPECT_DOUBLE_EQ(st->stops[2].pos, 0.6);
    const auto rs = importShading(*doc, dictOf(doc, rescaled), id, {}, false);
    ASSERT_EQ(rs->stops.size(), 3u);
    EXPECT_DOUBLE_EQ(rs->stops[1].pos, 0.5);
    const auto rad = importShading(*doc, dictOf(doc, radial), PDFAffine{2, 0, 0, 2, 0, 0}, {}, false);
    EXPECT_EQ(rad->kind, ImportedGradient::Kind::radial);
    // Doubling both axes moves the centre from 50, 50 to 100, 100 and the outer radius from 100 to
    // 200.
    EXPECT_DOUBLE_EQ(rad->r0, 0);
    EXPECT_DOUBLE_EQ(rad->r1, 200);
    EXPECT_EQ(rad->p1, (PDFPoint{100, 100}));
    // A circle stretched unevenly has no single radius, so the mean of the two scales is used: 100
    // x (2 + 1) / 2 = 150.
    EXPECT_DOUBLE_EQ(importShading(*doc, dictOf(doc, radial), PDFAffine{2, 0, 0, 1, 0, 0}, {}, false)->r1, 150);
    const auto m = importShading(*doc, dictOf(doc, mesh), id, {}, false);
    ASSERT_TRUE(m);
    // The background stands in for the mesh, spread over its box, whose far corner becomes the end
    // point. Without a background, as in the next mesh, there is nothing to show and no gradient
    // comes back.
    EXPECT_EQ(m->stops[0].color, (RGBAColor{0, 0, 1, 1}));
    EXPECT_EQ(m->p1, (PDFPoint{10, 20}));
    EXPECT_FALSE(importShading(*doc, dictOf(doc, meshNone), id, {}, false));
    const auto f = importShading(*doc, dictOf(doc, fnShade), id, {}, false);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->stops.size(), 13u);
    // This shading gives no domain of its own, so the end point is the far corner of the unit
    // square.
    EXPECT_EQ(f->p1, (PDFPoint{1, 1}));
    // An unknown colour space does not lose the gradient, whereas an unknown shading type does.
    EXPECT_TRUE(importShading(*doc, dictOf(doc, missingCS), id, {}, false));
    EXPECT_FALSE(importShading(*doc, dictOf(doc, bad), id, {}, false));
}

TEST(Shadings, SimplifiedStopsKeepOnlyWhatTheColourCurveNeeds) {
    using S = ImportedGradient::Stop;
    // The middle grey lies exactly on the line between its neighbours, so it can go. In the second
    // list the line would give 0.5, 0.5, 0.5 at the middle, and red is off by 0.5 in each channel,
    // far beyond the tolerance of 0.035.
    const std::vector<S> grey{{0, {0, 0, 0, 1}}, {0.5, {0.5, 0.5, 0.5, 1}}, {1, {1, 1, 1, 1}}};
    EXPECT_EQ(simplifyStops(grey, 0.035).size(), 2u);
    const std::vector<S> red{{0, {0, 0, 0, 1}}, {0.5, {1, 0, 0, 1}}, {1, {1, 1, 1, 1}}};
    EXPECT_EQ(simplifyStops(red, 0.035).size(), 3u);
}

TEST(Patterns, TilingCellsGiveAnAreaWeightedTint) {
    PdfFixtureWriter w;
    // Red covers 100 of the cell's 400 square units. Mixed with white that leaves green at 1 -
    // 0.25 = 0.75.
    const int cell = w.addStream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20]", "1 0 0 rg 0 0 10 10 re f");
    // The area that counts is the step, not the box: 100 of 40 x 40 = 1600 is 0.0625, so green is
    // 0.9375.
    const int spaced = w.addStream("/PatternType 1 /BBox [0 0 20 20] /XStep 40 /YStep 40", "1 0 0 rg 0 0 10 10 re f");
    const int self = w.reserve();
    w.setStream(self, "/PatternType 1 /BBox [0 0 20 20] /Resources << /Pattern << /Me " + std::to_string(self) + " 0 R >> >>",
                "/Pattern cs /Me scn 0 0 10 10 re f");
    const int shade = w.add("<< /PatternType 2 /Matrix [2 0 0 2 10 10] /Shading << /ShadingType 2 /ColorSpace /DeviceRGB "
                            "/Coords [0 0 100 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >>");
    const auto doc = openFixture(w);
    const PDFObj::Dict patterns{{"T", PDFObj::makeRef(cell, 0)}, {"S", PDFObj::makeRef(spaced, 0)},
                                {"Self", PDFObj::makeRef(self, 0)}, {"G", PDFObj::makeRef(shade, 0)}};
    PDFImportSink sink(*doc);
    const std::optional<RGBAColor> t = importPattern(*doc, "T", patterns, 0, {0, 0, 100, 100}, sink);
    ASSERT_TRUE(t);
    EXPECT_NEAR(t->g, 0.75, 1e-9);
    EXPECT_NEAR(importPattern(*doc, "S", patterns, 0, {0, 0, 100, 100}, sink)->g, 0.9375, 1e-9);
    // The depth passed in is already too great, so even a plain cell is refused. The same limit
    // ends the pattern below that fills itself with itself.
    EXPECT_FALSE(importPattern(*doc, "T", patterns, 4, {0, 0, 100, 100}, sink));
    // A shading pattern has no cell and gives no tint; its gradient comes from
    // shadingPatternGradient, which in turn refuses a tiling pattern.
    EXPECT_FALSE(importPattern(*doc, "G", patterns, 0, {0, 0, 100, 100}, sink));
    (void)importPattern(*doc, "Self", patterns, 0, {0, 0, 100, 100}, sink);  // ends at the depth limit
    const std::optional<ImportedGradient> g = shadingPatternGradient(*doc, "G", patterns, {});
    ASSERT_TRUE(g);
    // The pattern's matrix doubles and then moves by 10, 10, so the axis from 0 to 100 runs from
    // 10 to 210 at height 10.
    EXPECT_EQ(g->p0, (PDFPoint{10, 10}));
    EXPECT_EQ(g->p1, (PDFPoint{210, 10}));
    EXPECT_FALSE(shadingPatternGradient(*doc, "T", patterns, {}));
    // A fill with the shading pattern gets the gradient; one with the tiling pattern its tint.
    const Painted filled = paint("/Pattern cs /G scn 0 0 100 50 re f", w, "/Pattern << /G " + std::to_string(shade) + " 0 R >>");
    ASSERT_EQ(filled.annots.size(), 1u);
    EXPECT_TRUE(has(filled.annots[0], "fillGradient"));
}

// Each filled box of the colour, page space (x, y, w, h), sorted; a shape that is no box, or a
// box of another colour, fails the test.
std::vector<std::array<double, 4>> boxesOf(const Painted& p, const std::string& color) {
    std::vector<std::array<double, 4>> out;
    for (const JSONValue& a : p.annots) {
        // Boxes of other colours are passed over, so a test that wants none of a colour has to ask
        // for that colour separately.
        if (text(a, "fillColor") != color) continue;
        EXPECT_EQ(text(a, "type"), "rect");
        out.push_back({num(a, "x"), num(a, "y"), num(a, "w"), num(a, "h")});
    }
    // Rounding to thousandths lets the tests compare with ==, and sorting makes the order in which
    // the tiles were painted irrelevant.
    for (auto& b : out)
        for (double& v : b) v = std::round(v * 1000) / 1000;
    std::sort(out.begin(), out.end());
    return out;
}

TEST(TilingPatterns, CellsRepeatOverTheFillEachClippedToItsShape) {
    using B = std::array<double, 4>;
    PdfFixtureWriter w;
    // A red 10 x 10 square in each 20 x 20 cell; the same drawn twice as large, 10 to the right.
    const int cell = w.addStream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] /XStep 20 /YStep 20",
                                 "1 0 0 rg 0 0 10 10 re f");
    // Doubled by the matrix, the squares are 20 wide and repeat every 40, starting at x 10. A fill
    // 45 high therefore takes a full row and 5 units of the next, whose top is at 100 - 45 = 55.
    const int moved = w.addStream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] /XStep 20 /YStep 20 "
                                  "/Matrix [2 0 0 2 10 0]",
                                  "1 0 0 rg 0 0 10 10 re f");
    const std::string patterns = "/Pattern << /T " + std::to_string(cell) + " 0 R /M " + std::to_string(moved) + " 0 R >>";
    // A form moved 100 to the right: its patterns start from its own space.
    const int form = w.addStream("/Subtype /Form /Matrix [1 0 0 1 100 0] /Resources << " + patterns + " >>",
                                 "/Pattern cs /T scn 0 0 60 40 re f");
    const std::string res = patterns + " /XObject << /Fm " + std::to_string(form) + " 0 R >>";
    struct Case {
        const char* content;
        std::vector<B> red;  // page space: y runs down from the top of the 100-high page
    };
    // In the second case the fill spans x 5 to 35 and y 5 to 25, so the square at 0 to 10 is cut
    // to 5 to 10, and the one at 20 to 30 keeps its width but only 5 of its height. In the last,
    // the fill spans 3 to 23: the first square keeps 7 of its width and the second 3.
    const std::vector<Case> cases = {
        {"/Pattern cs /T scn 0 0 60 40 re f", {{0, 70, 10, 10}, {0, 90, 10, 10}, {20, 70, 10, 10}, {20, 90, 10, 10}, {40, 70, 10, 10}, {40, 90, 10, 10}}},
        // A fill across the cells' edges keeps what lies inside it.
        {"/Pattern cs /T scn 5 5 30 20 re f", {{5, 75, 5, 5}, {5, 90, 5, 5}, {20, 75, 10, 5}, {20, 90, 10, 5}}},
        // The pattern's matrix scales and moves the cells.
        {"/Pattern cs /M scn 0 0 200 45 re f",
         {{10, 55, 20, 5}, {10, 80, 20, 20}, {50, 55, 20, 5}, {50, 80, 20, 20}, {90, 55, 20, 5}, {90, 80, 20, 20},
          {130, 55, 20, 5}, {130, 80, 20, 20}, {170, 55, 20, 5}, {170, 80, 20, 20}}},
        {"/Fm Do", {{100, 70, 10, 10}, {100, 90, 10, 10}, {120, 70, 10, 10}, {120, 90, 10, 10}, {140, 70, 10, 10}, {140, 90, 10, 10}}},
        // The matrix in force when the fill paints moves the shape, never the cells.
        {"1 0 0 1 3 0 cm /Pattern cs /T scn 0 0 20 20 re f", {{3, 90, 7, 10}, {20, 90, 3, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        const Painted p = paint(c.content, w, res);
        EXPECT_EQ(boxesOf(p, "#FF0000"), c.red);
        EXPECT_EQ(boxesOf(p, "#FFBFBF"), std::vector<B>{}) << "the tint is for fills that cannot tile";
    }
    // Fill and stroke: the cells, then the stroke of the same path over them.
    const Painted both = paint("0 0 1 RG /Pattern cs /T scn 0 0 40 20 re B", w, res);
    // Two cells and one stroke. The stroke must come last to lie on top, and its fill must be
    // transparent or it would cover the cells.
    ASSERT_EQ(both.annots.size(), 3u);
    EXPECT_EQ(boxesOf(both, "#FF0000"), (std::vector<B>{{0, 90, 10, 10}, {20, 90, 10, 10}}));
    EXPECT_EQ(text(both.annots[2], "color"), "#0000FF");
    EXPECT_EQ(text(both.annots[2], "fillColor"), "transparent");
}

TEST(TilingPatterns, UncolouredCellsTakeTheFillsColourAndTooManyTilesTheTint) {
    using B = std::array<double, 4>;
    PdfFixtureWriter w;
    // A quarter of each 1 x 1 cell red: its tint is a light red.
    const int tiny = w.addStream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1",
                                 "1 0 0 rg 0 0 0.5 0.5 re f");
    const int uncoloured = w.addStream("/PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 20 20] /XStep 20 /YStep 20",
                                       "0 0 10 10 re f");
    const int lines = w.addStream("/PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 20 20] /XStep 20 /YStep 20",
                                  "0 0 m 20 20 l S");
    // The stream names its own number in its resources, so the number is needed before the stream
    // can be written.
    const int self = w.reserve();
    // Each cell fills itself with itself: nesting ends at the depth limit, the tiles within the budget.
    w.setStream(self, "/PatternType 1 /PaintType 1 /BBox [0 0 4 4] /XStep 2 /YStep 2 /Resources << /Pattern << /Me " +
                          std::to_string(self) + " 0 R >> >>",
                "/Pattern cs /Me scn 0 0 2 2 re f 1 0 0 rg 0 0 1 1 re f");
    const std::string res = "/Pattern << /S " + std::to_string(tiny) + " 0 R /U " + std::to_string(uncoloured) + " 0 R /Me " +
                            std::to_string(self) + " 0 R /L " + std::to_string(lines) + " 0 R >>";
    // 200 x 100 cells over the page: one fill of the tint.
    const Painted page = paint("/Pattern cs /S scn 0 0 200 100 re f", w, res);
    // 20,000 cells are fewer than the 32,000 that four fills get below, so one fill alone is held
    // to a lower count than the page as a whole.
    EXPECT_EQ(boxesOf(page, "#FFBFBF"), (std::vector<B>{{0, 0, 200, 100}}));
    EXPECT_EQ(boxesOf(page, "#FF0000"), std::vector<B>{});
    // 8,000 cells a fill: four fills tile, and the fifth, past the page's budget, takes the tint.
    std::string five;
    // Each fill is 100 x 80 cells and starts 20 further right. Four make 32,000; the fifth would
    // make 40,000 and is the one at x 80, with its top at 100 - 80 = 20.
    for (int k = 0; k < 5; ++k) five += "/Pattern cs /S scn " + std::to_string(20 * k) + " 0 100 80 re f ";
    const Painted budget = paint(five, w, res);
    EXPECT_EQ(boxesOf(budget, "#FFBFBF"), (std::vector<B>{{80, 20, 100, 80}}));
    EXPECT_EQ(boxesOf(budget, "#FF0000").size(), 4u * 8000);
    // A cell whose strokes give no tint still tiles (TikZ's lines).
    EXPECT_EQ(paint("/Pattern cs 0 0 1 /L scn 0 0 40 20 re f", w, res).annots.size(), 2u);
    // An uncoloured cell paints in the fill's operands; given none, the fill keeps one colour.
    EXPECT_EQ(boxesOf(paint("/Pattern cs 0 0 1 /U scn 0 0 40 40 re f", w, res), "#0000FF"),
              (std::vector<B>{{0, 70, 10, 10}, {0, 90, 10, 10}, {20, 70, 10, 10}, {20, 90, 10, 10}}));
    // A single operand is read as a grey, three as red, green and blue: 0.5 becomes 128, or 80 in
    // hex.
    EXPECT_EQ(boxesOf(paint("/Pattern cs 0.5 /U scn 0 0 20 20 re f", w, res), "#808080"), (std::vector<B>{{0, 90, 10, 10}}));
    // One annotation for four cells' worth of area shows that the fill was not tiled.
    EXPECT_EQ(paint("/Pattern cs /U scn 0 0 40 40 re f", w, res).annots.size(), 1u);
    const Painted nested = paint("/Pattern cs /Me scn 0 0 4 4 re f", w, res);
    EXPECT_FALSE(boxesOf(nested, "#FF0000").empty());
    // The cells are 4 wide at a step of 2, so they overlap and multiply at each level of nesting;
    // the limit must hold for the total, not for each level.
    EXPECT_LE(nested.annots.size(), VecState::kMaxPatternTiles);
}

TEST(Forms, FormsRunInPlaceWithTheirAlphasAndAreBounded) {
    PdfFixtureWriter w;
    // The three closing Q have no q of their own in the form. They must not pop states that the
    // page saved.
    const int form = w.addStream("/Subtype /Form /Matrix [1 0 0 1 10 0]", "0 0 10 10 re f Q Q Q");
    const int self = w.reserve();
    w.setStream(self, "/Subtype /Form /Resources << /XObject << /Me " + std::to_string(self) + " 0 R >> >>", "/Me Do 0 0 1 1 re f");
    const std::string res = "/XObject << /Fm " + std::to_string(form) + " 0 R /Me " + std::to_string(self) +
                            " 0 R >> /ExtGState << /A << /ca 0.5 >> >>";
    const Painted p = paint("1 0 0 rg /A gs /Fm Do 0 0 5 5 re f", w, res);
    ASSERT_EQ(p.annots.size(), 2u);
    EXPECT_DOUBLE_EQ(num(p.annots[0], "x"), 10);  // the form's matrix
    EXPECT_DOUBLE_EQ(num(p.annots[0], "fillOpacity"), 0.5);  // a plain form paints at the alpha it finds
    // After the form's surplus Q the page keeps its colour and matrix.
    EXPECT_EQ(text(p.annots[1], "fillColor"), "#FF0000");
    EXPECT_DOUBLE_EQ(num(p.annots[1], "x"), 0);
    // Each level calls itself before it draws its one box, so the boxes appear as the nesting
    // unwinds, and 24 of them mean that 24 levels ran before the depth limit stopped the next.
    EXPECT_EQ(paint("/Me Do", w, res).annots.size(), 24u);
}

TEST(Forms, MarkersDrawnOverAndOverKeepTheirOwnContentAndPlace) {
    // Two deflated marker forms used alternately at many places, as a plotting program's scatter
    // writes them: each use paints its own form's shape where its matrix puts it.
    PdfFixtureWriter w;
    // The square sets no colour, while the wide form sets blue inside itself. As the two
    // alternate, a black square after a blue one also shows that a form's colour does not leak
    // into the next.
    const int square = w.addStream("/Subtype /Form /BBox [0 0 4 4]", "0 0 4 4 re f", true);
    const int wide = w.addStream("/Subtype /Form /BBox [0 0 8 2]", "0 0 1 rg 0 0 8 2 re f", true);
    const std::string res = "/XObject << /S " + std::to_string(square) + " 0 R /W " + std::to_string(wide) + " 0 R >>";
    std::string content;
    // Even places get the square and odd ones the wide form. Neighbours are 2 apart and overlap,
    // yet all 60 must stay separate and in drawing order.
    for (int i = 0; i < 60; ++i)
        content += "q 1 0 0 1 " + std::to_string(2 * i) + " " + std::to_string(i % 7) + " cm /" + (i % 2 ? "W" : "S") + " Do Q\n";
    const Painted p = paint(content, w, res);
    ASSERT_EQ(p.annots.size(), 60u);
    for (int i = 0; i < 60; ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(num(p.annots[size_t(i)], "x"), 2 * i);
        EXPECT_DOUBLE_EQ(num(p.annots[size_t(i)], "w"), i % 2 ? 8 : 4);
        EXPECT_DOUBLE_EQ(num(p.annots[size_t(i)], "h"), i % 2 ? 2 : 4);
        EXPECT_EQ(text(p.annots[size_t(i)], "fillColor"), i % 2 ? "#0000FF" : "#000000");
    }
}

TEST(SoftMasks, GroupsAreSummarisedAsAnOpacity) {
    PdfFixtureWriter w;
    const int group = w.addStream("/Subtype /Form /Group << /S /Transparency >>", "0.5 g 0 0 200 100 re f");
    const int alphaGroup = w.addStream("/Subtype /Form", "0.5 g 0 0 200 100 re f");
    const std::string res = "/ExtGState << /M << /SMask << /S /Luminosity /G " + std::to_string(group) +
                            " 0 R >> >> /A << /SMask << /S /Alpha /G " + std::to_string(alphaGroup) + " 0 R >> >> >>";
    const Painted p = paint("/M gs 0 0 10 10 re f", w, res);
    ASSERT_EQ(p.annots.size(), 1u);
    // The grey of 0.5 is seen as a byte, 128, so the opacity is 128 / 255 and not exactly a half.
    EXPECT_NEAR(num(p.annots[0], "fillOpacity"), 128.0 / 255, 1e-9);
    // An alpha mask looks at how opaque the group is and not at its grey. The group paints at full
    // alpha, so the fill stays opaque and no opacity is written.
    EXPECT_FALSE(has(paint("/A gs 0 0 10 10 re f", w, res).annots.at(0), "fillOpacity"));
}

TEST(SoftMasks, AGroupPaintedWithAShadingBecomesAnOpacityGradient) {
    PdfFixtureWriter w;
    // The group fades from white at x 0 to black at x 200. Read as luminosity, that is an opacity
    // falling from 1 to 0 across the page.
    const int group = w.addStream(
        "/Subtype /Form /Resources << /Shading << /Sh << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 200 0] "
        "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [0 0 0] /N 1 >> >> >> >>",
        "0 0 200 100 re W n /Sh sh");
    const std::string res = "/ExtGState << /M << /SMask << /S /Luminosity /G " + std::to_string(group) + " 0 R >> >> >>";
    const Painted p = paint("/M gs 1 0 0 rg 0 0 200 50 re f", w, res);
    ASSERT_EQ(p.annots.size(), 1u);
    const JSONValue* g = p.annots[0]["fillGradient"];
    ASSERT_TRUE(g && g->asObject());
    const JSONValue::Array& stops = *g->asObject()->at("stops").asArray();
    ASSERT_EQ(stops.size(), 33u);  // sampled evenly while probed
    // Every checked stop keeps the fill's own red; the mask's white and black may show up only in
    // the opacity.
    EXPECT_EQ(text(stops.front(), "color"), "#FF0000");
    EXPECT_NEAR(num(stops.front(), "opacity"), 1, 1e-9);
    EXPECT_NEAR(num(stops.back(), "opacity"), 0, 1e-9);
    EXPECT_EQ(text(stops.back(), "color"), "#FF0000");
}

TEST(SoftMasks, MaskRastersTurnFillsIntoImagesOrHideThem) {
    PdfFixtureWriter w;
    // Makes a form that paints one 2 x 2 image of a single grey, one byte for each pixel. The
    // masks below give no /S, and as the two groups differ only in grey, it is the grey that
    // decides whether the fill shows.
    const auto group = [&](int grey) {
        const int img = w.addStream("/Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8",
                                    std::string(4, char(grey)));
        return w.addStream("/Subtype /Form /Resources << /XObject << /I " + std::to_string(img) + " 0 R >> >>", "/I Do");
    };
    const int white = group(255), black = group(0);
    const std::string res = "/ExtGState << /W << /SMask << /G " + std::to_string(white) + " 0 R >> >> /B << /SMask << /G " +
                            std::to_string(black) + " 0 R >> >> >>";
    const Painted shown = paint("/W gs 1 0 0 rg 10 10 40 20 re f", w, res);
    ASSERT_EQ(shown.annots.size(), 1u);
    EXPECT_EQ(text(shown.annots[0], "type"), "image");
    const std::optional<SorPDFImport::RGBAImage> px = SorPDFImport::decodeRGBADataURL(text(shown.annots[0], "dataUrl"));
    ASSERT_TRUE(px);
    // The first pixel holds the fill's red at full alpha, since a white mask takes nothing away.
    EXPECT_EQ(px->bytes[0], 255);
    EXPECT_EQ(px->bytes[3], 255);
    EXPECT_TRUE(paint("/B gs 1 0 0 rg 10 10 40 20 re f", w, res).annots.empty());
    // Beyond the import's pixel budget a masked fill stays a vector shape.
    std::unique_ptr<SorPDFDocument> doc = SorPDFDocument::open(ByteView(shown.doc->data()));
    ASSERT_TRUE(doc);
    // The same file is imported again with room for very few pixels, too few for the 40 x 20
    // fill's raster. The fill must still come back, as a shape, and not be dropped.
    const std::optional<SorPDFPagePayload> tight = doc->payload(0, 0, 0, nullptr, std::make_shared<PDFImageBudget>(16, 16));
    ASSERT_TRUE(tight);
    ASSERT_EQ(tight->annots.size(), 1u);
    EXPECT_EQ(text(tight->annots[0], "type"), "rect");
    // Filled and stroked: the vector shape, not an image.
    EXPECT_EQ(text(paint("/W gs 1 0 0 rg 10 10 40 20 re B", w, res).annots.at(0), "type"), "rect");
}

}  // namespace
