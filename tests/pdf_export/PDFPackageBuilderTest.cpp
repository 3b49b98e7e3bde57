/*
 * Checks how layouts become a PDF file, from page geometry through the document skeleton to
 * PDFPackageBuilder, which prepares and draws each page through a Host's callbacks. Page drawing
 * goes into a sink, and the finished bytes are searched as text, checked against the grammar and,
 * where the tools are installed, read back by qpdf and poppler. Object numbers follow the order of
 * writing: fonts, page tree, content and page for each layout, embedded font parts, catalog. Many
 * expected strings depend on that order. Tests that need an installed tool or font skip the rest
 * when it is missing, after the earlier checks have run.
 */
#include "pdf_export/PDFPackageBuilder.h"

#include "PdfOracle.h"
#include "PdfOracles.h"
#include "RecordingSink.h"
#include "gating/FlowWorkspace.h"
#include "gating/GateModel.h"
#include "foundation/Files.h"
#include "foundation/Unicode.h"
#include "pdf_export/PDFDocumentSkeleton.h"
#include "pdf_export/PDFPageSink.h"
#include "pdf_export/VectorPageRenderer.h"
#include "plots/PlotLabels.h"
#include "sample_data/FCSChannel.h"
#include "text/AnnotFontResolver.h"
#include "vector_common/ExportJobControl.h"
#include "workspace_model/Layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>

namespace kestrilo {
namespace {

using PDFPackageBuilder::Host;

Layout a4(std::optional<double> printScale = std::nullopt) {
    Layout layout;
    layout.paper = "794x1123";
    layout.printScale = printScale;
    return layout;
}

// Built from the iterator range, so zero bytes inside binary streams do not end the text and
// searches reach the whole file.
std::string fileText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(PDFPageGeometry, PaperAndPrintScaleGiveMediaBoxAndScale) {
    struct Row {
        std::optional<std::string> paper;
        std::optional<double> scale;
        double boxW, boxH, sx, sy, R, B;
    };
    // Bounds are layout pixels and the media box is points, at 0.75 pt per pixel. A scale of 50 %
    // doubles the bounds to 1588 x 2246 on the same paper, so the page scale halves. At 200 % the
    // bounds are rounded, 1123 / 2 = 561.5 to 562, which makes the x scale differ slightly from
    // the y scale of 1.5.
    const Row rows[] = {
        {"794x1123", 100, 595.5, 842.25, 0.75, 0.75, 794, 1123},
        {"794x1123", std::nullopt, 595.5, 842.25, 0.75, 0.75, 794, 1123},
        {"794x1123", 50, 595.5, 842.25, 595.5 / 1588, 842.25 / 2246, 1588, 2246},
        {"794x1123", 2, 595.5, 842.25, 595.5 / 1588, 842.25 / 2246, 1588, 2246},  // up to 5: a divisor
        {"1123x794", 200, 842.25, 595.5, 842.25 / 562, 595.5 / 397, 562, 397},
        {"auto", std::nullopt, 825, 637.5, 0.75, 0.75, 1100, 850},
        // Sides PDF readers refuse are clamped to 3...14,400 pt and the page scaled into them.
        {"1e308x1e308", std::nullopt, 14400, 14400, 0.144, 0.144, 100000, 100000},
        {"99999999x1", std::nullopt, 14400, 3, 0.144, 3, 100000, 1},
        {"19200x3", std::nullopt, 14400, 3, 0.75, 1, 19200, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.paper.value_or("-") + " " + (row.scale ? std::to_string(*row.scale) : "-"));
        const PDFPageGeometry g(row.paper, row.scale);
        EXPECT_DOUBLE_EQ(g.mediaBoxPtW, row.boxW);
        EXPECT_DOUBLE_EQ(g.mediaBoxPtH, row.boxH);
        EXPECT_DOUBLE_EQ(g.pageScaleX, row.sx);
        EXPECT_DOUBLE_EQ(g.pageScaleY, row.sy);
        // Where the two axes differ, as in the 99999999x1 row with 0.144 and 3, the content scale
        // follows x.
        EXPECT_DOUBLE_EQ(g.contentScale(), row.sx);
        EXPECT_DOUBLE_EQ(g.bounds.R, row.R);
        EXPECT_DOUBLE_EQ(g.bounds.B, row.B);
    }
}

TEST(PDFDocumentSkeleton, OnePageNumberedFontsTreePageCatalog) {
    PDFWriter writer;
    const auto fonts = PDFDocumentSkeleton::setupFonts(writer);
    // The eight standard faces take the first numbers, so the page tree reserved next is 9, the
    // content 10, the page 11 and the catalog 12. /Size is one more than the highest number, 13.
    ASSERT_EQ(fonts.fontIds, (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    const int64_t pages = writer.newObject();
    EXPECT_EQ(pages, 9);
    const int64_t content = writer.addObject(PDFValue::stream({}, {}));
    const int64_t page = PDFDocumentSkeleton::addPage(writer, pages, 595.5, 842.25, PDFValue::dict({}), content);
    EXPECT_EQ(page, 11);
    const auto bytes = PDFDocumentSkeleton::finish(writer, fonts.fontEmbedder.get(), pages, {page});
    ASSERT_TRUE(bytes);
    const std::string text = fileText(*bytes);
    EXPECT_NE(text.find("11 0 obj\n<< /Type /Page /Parent 9 0 R /MediaBox [0 0 595.5 842.25] /Resources << >> /Contents 10 0 R >>"),
              std::string::npos);
    EXPECT_NE(text.find("12 0 obj\n<< /Type /Catalog /Pages 9 0 R >>"), std::string::npos);
    EXPECT_NE(text.find("/Size 13"), std::string::npos);
    EXPECT_NE(text.find("<< /Type /Pages /Kids [11 0 R] /Count 1 >>"), std::string::npos);

    // Without pages finish gives no bytes. The next number is still 10 afterwards: eight fonts and
    // the reserved tree.
    PDFWriter empty;
    const auto emptyFonts = PDFDocumentSkeleton::setupFonts(empty);
    const int64_t reserved = empty.newObject();
    EXPECT_FALSE(PDFDocumentSkeleton::finish(empty, emptyFonts.fontEmbedder.get(), reserved, {}));
    EXPECT_EQ(empty.nextId(), 10);  // no page tree, no catalog written
}

// A source whose font 1 has "A" as glyph 0x41 and can be embedded.
FontEmbedSource oneFontSource() {
    FontEmbedSource s;
    s.resolveGlyph = [](int64_t, bool, bool, char32_t ch) -> std::optional<EmbedGlyph> {
        if (ch == U'A') return EmbedGlyph{1, 0x41};
        return std::nullopt;
    };
    s.isEmbeddable = [](int64_t key) { return key == 1; };
    // Ignores which glyphs were asked for and returns fixed bytes, so the test depends on no
    // installed font.
    s.subsetFont = [](int64_t, const std::set<uint16_t>&) -> std::optional<SubsetFontResult> {
        return testing::fourByteSubset();
    };
    return s;
}

TEST(PDFDocumentSkeleton, EmbeddedFontsFollowThePagesAndPrecedeTheCatalog) {
    PDFWriter writer;
    const auto fonts = PDFDocumentSkeleton::setupFonts(writer, oneFontSource());
    ASSERT_TRUE(fonts.fontEmbedder && fonts.embedSource);
    const int64_t pages = writer.newObject();
    // The sink writes into the same writer as the skeleton and shares its font embedder. The fonts
    // drawn here are recorded there, and finish needs that same embedder to write them out.
    PDFPageSink sink(writer, fonts.fontIds, fonts.fontEmbedder.get(), fonts.embedSource.get());
    ASSERT_TRUE(sink.drawEmbeddedText("A", 0, false, false, 12, 10, 20, 0, 0, 0, 0));
    // The content object must exist before addPage, which refers to it by number, and the
    // resources are read once the text has been drawn, so that they name the font it used.
    const int64_t content = sink.finishContentObject();
    const int64_t page = PDFDocumentSkeleton::addPage(writer, pages, 100, 100, sink.resourcesValue(), content);
    const auto bytes = PDFDocumentSkeleton::finish(writer, fonts.fontEmbedder.get(), pages, {page});
    ASSERT_TRUE(bytes);
    const std::string text = fileText(*bytes);
    // The page names the font by the number its first use reserved; the font's program, descriptor and
    // descendant are written after the page, before the catalog.
    const size_t pageAt = text.find(std::to_string(page) + " 0 obj"), catalogAt = text.find("/Type /Catalog");
    for (const char* object : {"/Subtype /Type0", "/Type /FontDescriptor", "/Subtype /CIDFontType2", "/ToUnicode"}) {
        const size_t at = text.find(object);
        EXPECT_NE(at, std::string::npos) << object;
        EXPECT_LT(at, catalogAt) << object;
        // The Type0 font took its number while the text was drawn, before the page existed, and
        // /ToUnicode is a key in that same dictionary. Both can therefore stand ahead of the page
        // and are compared with the catalog alone.
        if (std::string_view(object) != "/Subtype /Type0" && std::string_view(object) != "/ToUnicode")
            EXPECT_GT(at, pageAt) << object;
    }

    PDFWriter unused;  // a registry nothing drew with writes no font
    const auto none = PDFDocumentSkeleton::setupFonts(unused, oneFontSource());
    const int64_t reserved = unused.newObject();
    PDFPageSink blank(unused, none.fontIds, none.fontEmbedder.get(), none.embedSource.get());
    const int64_t blankPage =
        PDFDocumentSkeleton::addPage(unused, reserved, 100, 100, blank.resourcesValue(), blank.finishContentObject());
    const auto plain = PDFDocumentSkeleton::finish(unused, none.fontEmbedder.get(), reserved, {blankPage});
    ASSERT_TRUE(plain);
    EXPECT_EQ(fileText(*plain).find("/Type0"), std::string::npos);
}

// Records each callback as one line of text, so a test can compare the whole order of calls at
// once. The Host's functions hold a pointer to this Trace, which must therefore outlive the Host
// and stay where it is.
struct Trace {
    std::vector<std::string> events;
    Host host(std::function<bool()> cancelled = [] { return false; }) {
        Host h;
        h.preparePage = [this](const Layout&, int64_t i, const PDFPageGeometry&, PDFPackageBuilder::ProgressRange r) {
            events.push_back("prepare " + std::to_string(i) + " " + testing::RecordingSink::n(r.lower) + "..." +
                             testing::RecordingSink::n(r.upper));
        };
        // A short stroke gives each page some content; the geometry is not used.
        h.drawContent = [this](VectorDrawSink& sink, const Layout&, const PDFPageGeometry&) {
            events.push_back("draw");
            sink.moveTo(0, 0);
            sink.lineTo(10, 10);
            sink.strokePath(0, 0, 0, 1, 1);
        };
        h.reportProgress = [this](double f, const std::string& text) {
            events.push_back("progress " + testing::RecordingSink::n(f) + " " + text);
        };
        h.isCancelled = std::move(cancelled);
        h.finishAllPages = [this] { events.push_back("finish"); };
        return h;
    }
};


TEST(PDFPackageBuilder, TextInAnnotationFontsIsEmbeddedInTheFile) {
    AnnotFontResolver& resolver = AnnotFontResolver::shared();
    // Asks for the glyph first and then whether its font may be embedded: a font can have the
    // glyph and still not be embeddable, and either lack makes the test pointless on this machine.
    const ResolvedGlyph probe = resolver.resolve(0, false, false, U'Ω', 64);
    if (!probe.glyph || !resolver.makeFontEmbedSource().isEmbeddable(probe.fontId))
        GTEST_SKIP() << "no installed font embeds Greek (fonts-liberation2 gives one)";
    bool embedded = false;
    Host host;
    host.drawContent = [&](VectorDrawSink& sink, const Layout&, const PDFPageGeometry&) {
        // The result is carried out of the callback because false means the text was not embedded,
        // which the file alone would not explain.
        embedded = sink.drawEmbeddedText("ΩΩ", 0, false, false, 24, 40, 60, 0, 0, 0, 0);
    };
    const auto bytes = PDFPackageBuilder::build({a4()}, host);
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(embedded) << "the page sink had no font registry";
    const std::string text = fileText(*bytes);
    EXPECT_NE(text.find("/Subtype /Type0"), std::string::npos);
    EXPECT_NE(text.find("/ToUnicode"), std::string::npos);
    EXPECT_LT(text.find("/Subtype /Type0"), text.find("/Type /Catalog"));
    if (testing::havePdfOracles()) {
        const testing::PdfScratch scratch("embedded-package");
        const std::string pdf = scratch.write(*bytes);
        EXPECT_TRUE(testing::PdfScratch::qpdfClean(pdf));
        EXPECT_NE(scratch.text(pdf).find("ΩΩ"), std::string::npos) << "the ToUnicode map reads the text back";
    }
}

TEST(PDFPackageBuilder, ThreePagesReportTheirShareOfProgress) {
    Trace trace;
    const auto bytes = PDFPackageBuilder::build({a4(), a4(), a4()}, trace.host());
    ASSERT_TRUE(bytes);
    // Page i of 3 covers i/3 to (i+1)/3, and preparing it gets the first 72 % of that share. For
    // the second page this is 0.3333 to 0.3333 + 0.24 = 0.5733; the rest is left for drawing.
    // "finish" comes once, after the last report.
    const std::vector<std::string> expected{
        "progress 0 Generating PDF (page 1 of 3)", "prepare 0 0...0.24", "draw", "progress 0.3333 Generating PDF (page 1 of 3)",
        "progress 0.3333 Generating PDF (page 2 of 3)", "prepare 1 0.3333...0.5733", "draw",
        "progress 0.6667 Generating PDF (page 2 of 3)", "progress 0.6667 Generating PDF (page 3 of 3)",
        "prepare 2 0.6667...0.9067", "draw", "progress 1 Generating PDF (page 3 of 3)", "finish"};
    EXPECT_EQ(trace.events, expected);
    // Fonts 1-8, the tree 9, each page's content then page, the catalog last.
    const std::string text = fileText(*bytes);
    EXPECT_NE(text.find("<< /Type /Pages /Kids [11 0 R 13 0 R 15 0 R] /Count 3 >>"), std::string::npos);
    EXPECT_NE(text.find("16 0 obj\n<< /Type /Catalog /Pages 9 0 R >>"), std::string::npos);
    EXPECT_EQ(testing::grammarViolationInFile(*bytes), std::nullopt);
    if (!testing::havePdfOracles()) GTEST_SKIP() << "qpdf or poppler-utils are not installed";
    testing::PdfScratch scratch("pdfpackage-three");
    EXPECT_TRUE(testing::PdfScratch::qpdfClean(scratch.write(*bytes)));
}

TEST(PDFPackageBuilder, CancellationStopsBeforeTheNextDrawAndGivesNothing) {
    struct Case {
        const char* name;
        int cancelAtPrepare;  // cancel while this page is prepared; -1: after the last draw
        int draws;
    };
    // Cancelling while page 1 is prepared leaves one draw, that of page 0; while page 0 is
    // prepared, none. In the last case both pages are drawn and the build still gives nothing, so
    // the flag is also read after the final draw.
    for (const Case c : {Case{"during the second preparation", 1, 1}, Case{"during the first", 0, 0},
                         Case{"after the last page", -1, 2}}) {
        SCOPED_TRACE(c.name);
        ExportJobControl job;
        Trace trace;
        Host host = trace.host([&] { return job.isCancelled(); });
        // The recording callbacks are copied out before they are replaced. Calling
        // host.preparePage from inside its replacement would recurse without end.
        const auto prepare = host.preparePage;
        int draws = 0;
        const auto draw = host.drawContent;
        host.preparePage = [&](const Layout& l, int64_t i, const PDFPageGeometry& g, PDFPackageBuilder::ProgressRange r) {
            prepare(l, i, g, r);
            if (i == c.cancelAtPrepare) job.cancel();
        };
        host.drawContent = [&](VectorDrawSink& s, const Layout& l, const PDFPageGeometry& g) {
            draw(s, l, g);
            // The count goes up first, so the cancel falls after the second and last page is
            // drawn.
            if (++draws == 2 && c.cancelAtPrepare < 0) job.cancel();
        };
        EXPECT_FALSE(PDFPackageBuilder::build({a4(), a4()}, host));
        EXPECT_EQ(draws, c.draws);
        // Finishing belongs to every way out of build: it runs exactly once after a cancel too, so
        // a host can release there what it holds for the pages.
        EXPECT_EQ(std::count(trace.events.begin(), trace.events.end(), "finish"), 1);
        EXPECT_EQ(trace.events.back(), "finish");  // nothing reported after the cancel was seen
    }
    // An empty list of layouts gives no file and no progress, yet the host is still told to
    // finish.
    Trace none;
    EXPECT_FALSE(PDFPackageBuilder::build({}, none.host()));
    EXPECT_EQ(none.events, std::vector<std::string>{"finish"});
}

TEST(PDFPackageBuilder, WriteFileLeavesNoFileWhenCancelledAndKeepsAnOldOne) {
    testing::PdfScratch scratch("pdfpackage-write");
    const auto path = scratch.dir() / "figure.pdf";
    ExportJobControl job;
    Trace trace;
    Host host = trace.host([&] { return job.isCancelled(); });
    // The cancel comes with the second page, when the first is already drawn, so a half-made
    // document is what must not reach the disk.
    host.preparePage = [&](const Layout&, int64_t i, const PDFPageGeometry&, PDFPackageBuilder::ProgressRange) {
        if (i == 1) job.cancel();
    };
    EXPECT_FALSE(PDFPackageBuilder::writeFile(path, {a4(), a4()}, host));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(std::filesystem::is_empty(scratch.dir()));  // no temporary left either

    std::ofstream(path) << "old";
    // The job is still cancelled from the first call. A failed write must leave the earlier file
    // as it was, so the target may not be opened for writing before the document is complete.
    EXPECT_FALSE(PDFPackageBuilder::writeFile(path, {a4(), a4()}, host));
    std::ifstream old(path);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>()), "old");

    Trace fresh;
    EXPECT_TRUE(PDFPackageBuilder::writeFile(path, {a4()}, fresh.host()));
    const auto bytes = readFile(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "%PDF-1.4");
    // The one entry is figure.pdf, now replaced; a temporary left beside it would make two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.dir()), {}), 1);
    EXPECT_EQ(testing::grammarViolationInFile(bytes), std::nullopt);
    if (!testing::havePdfOracles()) GTEST_SKIP() << "qpdf or poppler-utils are not installed";
    EXPECT_TRUE(testing::PdfScratch::qpdfClean(path.string()));
}

// Two pages drawn by the page renderer from their records, read back by qpdf and poppler: each
// record's colour sits where the record puts it, on paper at 100 % and at 50 %.
TEST(PDFPackageBuilder, RenderedPagesShowTheRecordsWhereTheyLie) {
    // Layout pixels on this page equal pixels of the raster read back below, so the records'
    // coordinates can be probed directly. The shapes are spread out with paper between them, so
    // each probe meets one colour.
    Layout first = a4();
    Annotation rect;
    rect.id = "a1", rect.type = "rect", rect.x = 100, rect.y = 100, rect.w = 200, rect.h = 100;
    rect.fillColor = "#ff0000", rect.color = "none";
    Annotation ellipse;
    ellipse.id = "a2", ellipse.type = "ellipse", ellipse.x = 400, ellipse.y = 100, ellipse.w = 200, ellipse.h = 200;
    ellipse.fillColor = "#0000ff", ellipse.color = "#000000";
    Annotation line;
    line.id = "a3", line.type = "line", line.x = 100, line.y = 330, line.x2 = 700, line.y2 = 330, line.size = 6;
    line.color = "#00ff00";
    Annotation triangle;
    triangle.id = "a4", triangle.type = "polygon", triangle.points = {{100, 400}, {300, 400}, {200, 560}};
    triangle.closed = true, triangle.fillColor = "#ffff00";
    Annotation image;
    image.id = "a5", image.type = "image", image.x = 400, image.y = 400, image.w = 100, image.h = 100;
    // The decode callback below ignores this text and supplies its own green pixels, which are
    // what the probe at (450, 450) looks for.
    image.dataUrl = "data:image/x-qv-rgba;w=2;h=2,AAAA";
    Annotation text;
    text.id = "a6", text.type = "text", text.x = 100, text.y = 650, text.size = 24, text.text = "Figure 1";
    text.color = "#000000";
    first.annots = CowList<Annotation>({rect, ellipse, line, triangle, image, text});
    PlotItem plot;
    plot.id = "L1", plot.x = 400, plot.y = 600, plot.w = 400, plot.h = 300, plot.xChan = 0, plot.yChan = 1;
    plot.graphType = "dot";
    first.items = CowList<PlotItem>({plot});

    Layout second = a4(50);  // the page area is twice the paper: drawn at half size
    // Copies of the first page's rect inherit its red fill and lack of outline, so only the fields
    // that differ are set from here on.
    Annotation small = rect;
    small.x = 100, small.y = 100, small.w = 100, small.h = 100;
    Annotation turned = rect;  // a 200 x 200 square turned 45 degrees about (1100, 300)
    turned.id = "a2", turned.x = 1000, turned.y = 200, turned.w = 200, turned.h = 200, turned.rotation = 45;
    turned.fillColor = "#0000ff";
    Annotation ramp = rect;  // red on the left to blue on the right
    // The inherited red fill is removed, which leaves the gradient as the sole fill of this rect.
    ramp.id = "a3", ramp.x = 200, ramp.y = 1000, ramp.w = 800, ramp.h = 200, ramp.fillColor.reset();
    Gradient gradient;
    GradientStop from, to;
    from.pos = 0, from.color = "#ff0000", to.pos = 1, to.color = "#0000ff";
    gradient.type = "linear", gradient.angle = 0, gradient.stops = std::vector<GradientStop>{from, to};
    ramp.fillGradient = gradient;
    second.annots = CowList<Annotation>({small, turned, ramp});

    // The plot refers to its axes by channel number, 0 and 1, so both must be in this list.
    const std::vector<FCSChannel> chans{FCSChannel(0, "FSC-A", "", 32, 262144), FCSChannel(1, "SSC-A", "", 32, 262144)};
    const FlowWorkspace ws;
    const FileWs fileWs;
    Host host;
    host.isCancelled = [] { return false; };
    host.drawContent = [&](VectorDrawSink& sink, const Layout& layout, const PDFPageGeometry& g) {
        const double pageH = g.bounds.H();
        const auto decode = [](const Annotation&) {
            VectorPageRenderer::Pixels p;
            p.width = p.height = 2;
            for (int i = 0; i < 4; ++i) p.rgba.insert(p.rgba.end(), {0, 160, 0, 255});
            return std::optional(p);
        };
        // Walks the layout and calls back for each plot and each annotation; the last argument is
        // the question whether to stop, answered with no throughout.
        VectorPageRenderer::drawLayoutContent(
            sink, pageH, layout, g.bounds,
            [&](const PlotItem& item) {
                VectorPageRenderer::drawPlotItem(
                    sink, pageH, item, 0, 0, ws, fileWs, chans, {}, false, {},
                    [](const PlotItem&, const VectorPageRenderer::Area&) {
                        // Stands in for the plotted events: 4 x 4 opaque magenta pixels that fill
                        // the plot area, so the "cloud" probe needs no sample data.
                        VectorPageRenderer::Pixels p;
                        p.width = p.height = 4;
                        for (int i = 0; i < 16; ++i) p.rgba.insert(p.rgba.end(), {255, 0, 255, 255});
                        return std::optional(p);
                    },
                    {});
            },
            [&](const Annotation& a) {
                // Returns the records that could not be drawn as vectors. For these six kinds and
                // the second page's rects the list has to be empty.
                const auto back = VectorPageRenderer::drawAnnotation(sink, AnnotFontResolver::shared(), pageH, a, 0, 0, decode);
                EXPECT_TRUE(back.empty()) << a.id.value_or("");
            },
            [] { return false; });
    };
    const auto bytes = PDFPackageBuilder::build({first, second}, host);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(testing::grammarViolationInFile(*bytes), std::nullopt);
    if (!testing::havePdfOracles()) GTEST_SKIP() << "qpdf or poppler-utils are not installed";
    testing::PdfScratch scratch("pdfpackage-render");
    const std::string pdf = scratch.write(*bytes);
    EXPECT_TRUE(testing::PdfScratch::qpdfClean(pdf));
    EXPECT_NE(scratch.text(pdf).find("Figure 1"), std::string::npos);

    const testing::PpmImage page = scratch.render(pdf, 1);
    // The page is 595.5 pt wide and comes back 794 pixels wide, which is 96 dpi: one raster pixel
    // for each layout pixel at 100 %.
    ASSERT_EQ(page.width, 794);
    ASSERT_EQ(page.height, 1123);
    struct Probe {
        const char* what;
        int x, y;
        uint8_t r, g, b;
    };
    // Some probes look for paper next to a shape. (410, 110) lies inside the ellipse's box but 90
    // pixels left of and above its centre, a distance of about 127 against a radius of 100, so it
    // catches an ellipse drawn as a rectangle.
    const Probe probes[] = {
        {"paper", 50, 50, 255, 255, 255},      {"rect", 200, 150, 255, 0, 0},      {"beside the rect", 310, 150, 255, 255, 255},
        {"ellipse", 500, 200, 0, 0, 255},      {"ellipse corner", 410, 110, 255, 255, 255},
        {"line", 400, 330, 0, 255, 0},         {"triangle", 200, 450, 255, 255, 0}, {"image", 450, 450, 0, 160, 0},
        {"cloud", 605, 780, 255, 0, 255},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.what);
        const uint8_t* px = page.at(p.x, p.y);
        EXPECT_NEAR(px[0], p.r, 8);
        EXPECT_NEAR(px[1], p.g, 8);
        EXPECT_NEAR(px[2], p.b, 8);
    }
    // The plot area is the square of side 240 centred in the item: (505, 608) to (745, 848), framed in grey.
    // (thin lines snap to one raster row or column).
    EXPECT_NEAR(page.at(600, 608)[1], 51, 8);
    EXPECT_NEAR(page.at(745, 700)[1], 51, 8);
    // Four rows above the frame is still paper, which shows the frame is thin and starts where it
    // should.
    EXPECT_GT(page.at(600, 604)[1], 250);

    const testing::PpmImage half = scratch.render(pdf, 2);
    // Both pages have the same paper, so the raster is as wide as before while layout coordinates
    // are halved in it.
    ASSERT_EQ(half.width, 794);
    EXPECT_EQ(half.at(75, 75)[1], 0);     // the rect's 100...200 px lands on 50...100 of the paper
    EXPECT_EQ(half.at(75, 75)[0], 255);
    EXPECT_EQ(half.at(150, 150)[1], 255);
    // The turned square's centre is blue; the corner of its unturned box is paper.
    EXPECT_LT(half.at(550, 150)[0], 10);
    EXPECT_GT(half.at(550, 150)[2], 245);
    // The box's corner (1000, 200) lands on (500, 100). A point 5 pixels inside it is blue if the
    // rotation is lost and white if the square is turned.
    EXPECT_GT(half.at(505, 105)[1], 245);
    // The gradient runs red to blue across 100...500 of the paper.
    const uint8_t* left = half.at(110, 550);
    const uint8_t* right = half.at(490, 550);
    // x 110 is 10 of 400 pixels along the ramp, 2.5 %, so red is near 249 and blue near 6. The
    // loose limits leave room for the reader's own blending but fail if the ends are swapped.
    EXPECT_GT(left[0], 200);
    EXPECT_LT(left[2], 60);
    EXPECT_LT(right[0], 60);
    EXPECT_GT(right[2], 200);
}

}  // namespace
}  // namespace kestrilo

namespace kestrilo {
namespace {

// Whether every character of a text has a glyph in an installed font that can be embedded.
bool textEmbeds(const std::string& text) {
    // Asks the same resolver, with the same arguments, as the drawing test above, so the
    // expectation follows the fonts installed here. The walk goes by UTF-16 units, so the text
    // must lie within the basic plane, where one unit is one character. An empty text counts as
    // embeddable.
    AnnotFontResolver& resolver = AnnotFontResolver::shared();
    const FontEmbedSource source = resolver.makeFontEmbedSource();
    for (const char16_t unit : Unicode::toUtf16(text)) {
        const ResolvedGlyph g = resolver.resolve(0, false, false, unit, 64);
        if (!g.glyph || !source.isEmbeddable(g.fontId)) return false;
    }
    return true;
}

// Records with numbers and texts from nowhere still make a file that qpdf accepts and whose content
// follows the grammar; what cannot be drawn as vectors comes back to the caller.
TEST(PDFPackageBuilder, HostileRecordsStillMakeAValidFile) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    std::vector<Annotation> annots;
    // Appends a record and returns it for the first assignment; the others in the statement go
    // through annots.back(). The reference holds only until the next add, as growing the vector
    // can move its elements.
    const auto add = [&](std::string type) -> Annotation& {
        Annotation& a = annots.emplace_back();
        a.id = "a" + std::to_string(annots.size());
        a.type = std::move(type);
        return a;
    };
    add("rect").x = nan, annots.back().w = inf, annots.back().h = 1e300, annots.back().fillColor = "#ff0000";
    add("ellipse").x = 1e308, annots.back().y = -1e308, annots.back().w = 5, annots.back().h = 5, annots.back().color = "#000";
    add("line").x2 = inf, annots.back().lineDash = "dot", annots.back().size = 1e-300;
    add("arrow").x = nan, annots.back().x2 = 10, annots.back().y2 = nan, annots.back().arrowHead = "both";
    // Points with one number, none, two that are not finite, and three: the drawing code may not
    // assume a pair.
    add("polygon").points = {{1}, {}, {nan, inf}, {3, 4, 5}}, annots.back().fillColor = "#00f", annots.back().color = "#000";
    BezierCmd2 lonelyCurve;
    // A curve with no move before it has no current point to start from, and a PDF path may not
    // begin that way.
    lonelyCurve.cmd = "C", lonelyCurve.x = 1, lonelyCurve.y = 2, lonelyCurve.x1 = 3, lonelyCurve.y1 = 4, lonelyCurve.x2 = 5,
    lonelyCurve.y2 = 6;
    add("bezier").commands = std::vector<BezierCmd2>{lonelyCurve}, annots.back().fillColor = "#0f0";
    // Mixes control characters, the brackets and backslash that a PDF string must escape, and two
    // bytes that are not UTF-8. The space after \xfe is needed: without it the hex escape would
    // swallow the letters of "bad".
    add("text").text = std::string("ctl \x01\x1f (paren) \\ \xff\xfe bad"), annots.back().x = 10, annots.back().y = 10;
    add("text").text = "日本語", annots.back().x = 10, annots.back().y = 40;
    Gloss g;
    g.sizePt = inf;
    add("rect").gloss = g, annots.back().w = 10, annots.back().h = 10;
    Layout layout;
    // A zero and a negative side and a NaN scale must still end in a usable media box, or qpdf
    // would refuse the file below.
    layout.paper = "0x-5";
    layout.printScale = nan;
    layout.annots = CowList<Annotation>(annots);
    std::vector<std::string> handedBack;
    Host host;
    host.isCancelled = [] { return false; };
    host.drawContent = [&](VectorDrawSink& sink, const Layout& page, const PDFPageGeometry& geometry) {
        VectorPageRenderer::drawLayoutContent(
            sink, geometry.bounds.H(), page, geometry.bounds, {},
            [&](const Annotation& a) {
                // Collects what the renderer hands back, in the order of the records, which is why
                // the replacement characters are expected ahead of the Japanese word.
                for (const Annotation& back :
                     VectorPageRenderer::drawAnnotation(sink, AnnotFontResolver::shared(), geometry.bounds.H(), a, 0, 0, {}))
                    handedBack.push_back(back.text.value_or("?"));
            },
            [] { return false; });
    };
    const auto bytes = PDFPackageBuilder::build({layout}, host);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(testing::grammarViolationInFile(*bytes), std::nullopt);
    // Each piece beyond WinAnsi that no installed font embeds comes back for raster drawing: the
    // replacement characters of the bad bytes and the Japanese word where no font has them. The
    // controls never do, nor are they drawn, whatever font maps them. The WinAnsi pieces are drawn in
    // the standard faces.
    std::vector<std::string> expected;
    const FontEmbedSource embed = AnnotFontResolver::shared().makeFontEmbedSource();
    for (const char32_t control : {U'\x01', U'\x1f'})
        EXPECT_FALSE(embed.resolveGlyph(0, false, false, control)) << "a font to embed for U+" << uint32_t(control);
    // Both bad bytes become replacement characters and travel as one piece. Each piece is expected
    // back whole if one of its characters has no font to embed.
    for (const std::string piece : {"\uFFFD\uFFFD", "日本語"})
        if (!textEmbeds(piece)) expected.push_back(piece);
    EXPECT_EQ(handedBack, expected);
    // Compressed streams (the font programs) hold arbitrary bytes: left out of the search.
    std::string text = fileText(*bytes);
    // Looks at each stream in turn. Its dictionary ends just before the keyword, so a filter entry
    // less than 40 characters back belongs to this stream: the entry is 28 long and " 12345 >>"
    // adds 9, making 37. Such a stream is erased up to its end mark, which then stands at the
    // search position; others are skipped over and stay in the text.
    for (size_t at = 0; (at = text.find("\nstream\n", at)) != std::string::npos;) {
        const size_t end = text.find("\nendstream", at);
        ASSERT_NE(end, std::string::npos);
        const size_t dictEnd = text.rfind("/Filter /FlateDecode /Length", at);
        if (dictEnd != std::string::npos && at - dictEnd < 40) text.erase(at, end - at);
        else at = end;
    }
    // A number that is not finite would be printed as one of these words, which PDF does not know
    // as numbers.
    EXPECT_EQ(text.find("nan"), std::string::npos);
    EXPECT_EQ(text.find("inf"), std::string::npos);
    if (!testing::havePdfOracles()) GTEST_SKIP() << "qpdf or poppler-utils are not installed";
    testing::PdfScratch scratch("pdfpackage-hostile");
    const std::string pdf = scratch.write(*bytes);
    EXPECT_TRUE(testing::PdfScratch::qpdfClean(pdf));
}

}  // namespace
}  // namespace kestrilo
