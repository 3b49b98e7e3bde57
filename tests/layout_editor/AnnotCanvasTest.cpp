// The page canvas draws the annotation surfaces through their renderers: pixels read back from the
// canvas where the records put the shapes, bands above and under opaque plot tiles, resident buffers
// of two layouts kept apart, one buffer for one edit, plot labels resolved on a worker with stale
// results dropped, and screenshots of a real workspace's page with plots and annotations.
#include "LayoutViewFixture.h"
#include "support/ComposedScreen.h"

#include "gpu/AnnotRenderer.h"
#include "gpu/GlyphAtlas.h"
#include "gpu/GLPlotPipelines.h"
#include "image/RGBADataURL.h"
#include "plot_window/PlotView.h"
#include "plot_window/PlotWindowControls.h"
#include "shell/SessionWindows.h"
#include "text/AnnotFontResolver.h"

#include <QAbstractButton>
#include <QImage>
#include <QMainWindow>
#include <QSignalSpy>

#include <cstdio>
#include <filesystem>

using namespace layout_view_fixture;

namespace annot_canvas_test {

struct Rgb {
    int r = 0, g = 0, b = 0;
};

// The canvas pixel under a page point of the last frame.
Rgb pixelAt(sorvane::LayoutView& view, const QImage& frame, QPointF page) {
    const double dpr = frame.devicePixelRatio();
    const QPointF at = view.scroll->documentToViewport(page + QPointF(view.kCm, view.kCm)) * dpr;
    const QRgb p = frame.pixel(std::clamp(int(at.x()), 0, frame.width() - 1), std::clamp(int(at.y()), 0, frame.height() - 1));
    return {qRed(p), qGreen(p), qBlue(p)};
}

bool isRed(Rgb p) { return p.r > 200 && p.g < 60 && p.b < 60; }
bool isBlue(Rgb p) { return p.b > 200 && p.r < 60 && p.g < 60; }
bool isWhite(Rgb p) { return p.r > 245 && p.g > 245 && p.b > 245; }
bool isDark(Rgb p) { return p.r < 110 && p.g < 110 && p.b < 110; }

kestrilo::Annotation shape(const std::string& id, const std::string& type, double x, double y, double w, double h,
                           const std::string& fill, std::optional<double> z = std::nullopt) {
    kestrilo::Annotation a = rect(id, x, y, w, h, z);
    a.type = type;
    a.fillColor = fill;
    a.color = "#000000";
    a.size = 2;
    return a;
}

kestrilo::Annotation textBox(const std::string& id, double x, double y, const std::string& body) {
    kestrilo::Annotation a;
    a.id = id;
    a.type = "text";
    a.x = x, a.y = y;
    a.text = body;
    a.size = 20;
    a.color = "#000000";
    a.fillColor = "#fff3b0";
    a.autoWidth = true;
    return a;
}

kestrilo::Annotation arrow(const std::string& id, double x, double y, double x2, double y2) {
    kestrilo::Annotation a;
    a.id = id;
    a.type = "arrow";
    a.x = x, a.y = y, a.x2 = x2, a.y2 = y2;
    a.color = "#000000";
    a.size = 3;
    return a;
}

// The four kinds the screenshots show, from the page height top down: a text box, an arrow, a
// rectangle and an ellipse. Probes below are given relative to top.
std::vector<kestrilo::Annotation> showcase(double top) {
    return {textBox("tb", 60, top, "Quadrants of the diamond sample"), arrow("ar", 420, top + 100, 560, top + 30),
            shape("rc", "rect", 60, top + 80, 160, 100, "#ff0000"),
            shape("el", "ellipse", 250, top + 80, 150, 100, "#0000ff")};
}

bool onCanvas(sorvane::LayoutView& view, const QImage& frame, QPointF page) {
    const QPointF at = view.scroll->documentToViewport(page + QPointF(view.kCm, view.kCm)) * frame.devicePixelRatio();
    return at.x() >= 0 && at.y() >= 0 && at.x() < frame.width() && at.y() < frame.height();
}

// What the showcase must show at the canvas, with the page's top at `top`; the arrow is judged
// where the zoomed frame still shows it.
void expectShowcase(sorvane::LayoutView& view, const QImage& frame, double top, double m) {
    const auto at = [&](double x, double y) { return pixelAt(view, frame, {x, top + y}); };
    // Rectangle: red inside, black edge, white paper just outside.
    EXPECT_TRUE(isRed(at(140, 130)));
    EXPECT_TRUE(isDark(at(60.5, 130)));
    EXPECT_TRUE(isWhite(at(140, 190)));
    // Ellipse: blue at its centre; its bounding box's corner is paper.
    EXPECT_TRUE(isBlue(at(325, 130)));
    EXPECT_TRUE(isWhite(at(254, 84)));
    // Text box: a yellow box with dark glyphs in it.
    const Rgb box = at(62, 2);
    EXPECT_TRUE(box.r > 240 && box.g > 225 && box.b < 200) << box.r << "," << box.g << "," << box.b;
    EXPECT_GT(inkInPage(view, frame, {60, top, 200, 30}), 30 * m * m);
    // Arrow: ink along its shaft, none beside it.
    if (!onCanvas(view, frame, {560, top + 100})) return;
    EXPECT_TRUE(isDark(at(490, 65)));
    EXPECT_EQ(inkInPage(view, frame, {520, top + 80, 40, 20}), 0);
}

class AnnotCanvasTest : public LayoutViewTest {
protected:
    // A frame at zoom m, scrolled to the page's top left.
    QImage frameAt(double m) {
        view->scroll->setMagnification(m);
        view->scroll->scrollClipTo({0, 0});
        view->settleZoom();
        kestrilo::runMainQueueUntilIdle(5);
        return view->canvas()->grabFramebuffer();
    }
};

TEST_F(AnnotCanvasTest, AnnotationsShowWhereTheirRecordsPutThem) {
    addAnnots(showcase(100));
    view->refreshFromModel();
    for (double m : {1.0, 2.0}) {
        SCOPED_TRACE(m);
        const QImage frame = frameAt(m);
        ASSERT_FALSE(frame.isNull());
        EXPECT_GT(view->canvas()->bandsDrawn(), 0);
        expectShowcase(*view, frame, 100, m);
        // The paper outside every annotation stays white.
        EXPECT_TRUE(isWhite(pixelAt(*view, frame, {700, 400})));
    }
}

TEST_F(AnnotCanvasTest, BandsPaintOverAndUnderOpaquePlotTiles) {
    const std::string fileId = loadSample();
    // Paint order: rect "under", plot P1, rect "between", plot P2, rect "over"; the tiles are opaque.
    kestrilo::PlotItem p1 = samplePlot("P1", fileId, 100, 100), p2 = samplePlot("P2", fileId, 400, 100);
    p1.z = 2, p2.z = 4;  // P1 spans (100, 100) to (320, 330), P2 (400, 100) to (620, 330)
    addItems({p1, p2});
    addAnnots({shape("under", "rect", 60, 60, 80, 80, "#ff0000", 1), shape("between", "rect", 280, 200, 160, 60, "#ff0000", 3),
               shape("over", "rect", 580, 280, 80, 80, "#0000ff", 5)});
    view->refreshFromModel();
    ASSERT_TRUE(view->annotationBandsForZOrder());
    ASSERT_TRUE(waitFor([&] { return view->tileRenders().idle() && view->plotTiles().live().size() == 2; }, 60000));
    const QImage frame = frameAt(1);
    // "under": red where it lies alone, hidden where P1 covers it.
    EXPECT_TRUE(isRed(pixelAt(*view, frame, {70, 70})));
    EXPECT_FALSE(isRed(pixelAt(*view, frame, {130, 130})));
    // "between": over P1, under P2, red between them.
    EXPECT_TRUE(isRed(pixelAt(*view, frame, {300, 230})));
    EXPECT_TRUE(isRed(pixelAt(*view, frame, {360, 230})));
    EXPECT_FALSE(isRed(pixelAt(*view, frame, {420, 230})));
    // "over": above P2 and beside it.
    EXPECT_TRUE(isBlue(pixelAt(*view, frame, {600, 300})));
    EXPECT_TRUE(isBlue(pixelAt(*view, frame, {640, 350})));
}

kestrilo::Annotation greenImage(const std::string& id, double x, double y) {
    kestrilo::Annotation a;
    a.id = id;
    a.type = "image";
    a.x = x, a.y = y, a.w = 60, a.h = 40;
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 6 * 4; ++i) pixels.insert(pixels.end(), {0, 200, 0, 255});
    a.dataUrl = kestrilo::SharedText(kestrilo::SorPDFImport::imageDataURL(pixels, 6, 4));
    return a;
}

bool isGreen(Rgb p) { return p.g > 170 && p.r < 60 && p.b < 60; }

TEST_F(AnnotCanvasTest, TwoLayoutsKeepTheirResidentBuffersApart) {
    // The same annotation id on two pages, at different places and in different colours; an image
    // on the first.
    addAnnots({shape("same", "rect", 100, 100, 100, 100, "#ff0000"), greenImage("img", 100, 300)});
    doc().newLayout();
    doc().switchLayout(1);
    addAnnots({shape("same", "rect", 400, 100, 100, 100, "#0000ff")});
    doc().switchLayout(0);
    view->refreshFromModel();
    const std::string first = view->layoutIdentity();
    QImage frame = frameAt(1);
    EXPECT_TRUE(isRed(pixelAt(*view, frame, {150, 150})));
    EXPECT_TRUE(isGreen(pixelAt(*view, frame, {130, 320})));

    view->switchLayout(1);
    const std::string second = view->layoutIdentity();
    ASSERT_NE(first, second);
    frame = frameAt(1);
    EXPECT_TRUE(isBlue(pixelAt(*view, frame, {450, 150})));
    EXPECT_TRUE(isWhite(pixelAt(*view, frame, {150, 150}))) << "the first page's rectangle is not drawn here";
    // Both pages' geometry is resident in the surface, each under its own layout's key.
    sorvane::AnnotRenderer& renderer = view->annotSurface.renderer();
    int ofFirst = 0, ofSecond = 0;
    for (const auto& [key, entry] : view->annotSurface.resident()) {
        if (entry.kind != 'g') continue;  // the image
        ofFirst += key.rfind(first + ":", 0) == 0;
        ofSecond += key.rfind(second + ":", 0) == 0;
    }
    EXPECT_EQ(ofFirst, 1);
    EXPECT_EQ(ofSecond, 1);

    // Back to the first page: its buffers are found again, none is made.
    const int64_t made = renderer.buffersMade();
    view->switchLayout(0);
    frame = frameAt(1);
    EXPECT_EQ(renderer.buffersMade(), made);
    EXPECT_TRUE(isRed(pixelAt(*view, frame, {150, 150})));
    EXPECT_TRUE(isWhite(pixelAt(*view, frame, {450, 150})));
    EXPECT_TRUE(isGreen(pixelAt(*view, frame, {130, 320}))) << "the image's texture was kept while the page was left";
}

TEST_F(AnnotCanvasTest, AnEditOfOneAnnotationMakesOneBuffer) {
    addAnnots(showcase(100));
    addAnnots({shape("r2", "rect", 500, 100, 50, 50, "#ff0000"), textBox("t2", 500, 300, "Second")});
    view->refreshFromModel();
    (void)frameAt(1);
    settleUntilQuiet();  // what the first build set off, however late a loaded machine runs it, before counting
    sorvane::AnnotRenderer& renderer = view->annotSurface.renderer();
    struct Row {
        const char* what;
        std::function<void()> edit;
        QPointF probe;
        std::function<bool(Rgb)> shows;
    };
    const std::vector<Row> rows = {
        {"rectangle colour",
         [&] {
             doc().setSel("rc");
             doc().setSelectedFillColor("#00ff00");
         },
         {140, 230}, [](Rgb p) { return p.g > 200 && p.r < 60; }},
        {"text colour",
         [&] {
             doc().setSel("t2");
             doc().setSelectedFillColor("#00ffff");
         },
         {502, 302}, [](Rgb p) { return p.g > 200 && p.b > 200 && p.r < 60; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const int64_t buffers = renderer.buffersMade(), entries = view->annotSurface.residentEntriesMade;
        row.edit();
        view->rebuildDisplayList(false);
        EXPECT_EQ(view->annotSurface.residentEntriesMade - entries, 1);
        EXPECT_EQ(renderer.buffersMade() - buffers, 1);
        const QImage frame = view->canvas()->grabFramebuffer();
        EXPECT_TRUE(row.shows(pixelAt(*view, frame, row.probe)));
    }
}

// Frames of an unchanged page come from the annotation band's kept layer; an edit, a zoom and an
// undo each show in the very next frame, and again in the repeat drawn into the layer anew.
TEST_F(AnnotCanvasTest, AnEditAZoomAndAnUndoShowAtOnceThroughTheKeptLayer) {
    std::vector<kestrilo::Annotation> annots;
    for (int i = 0; i < 5; ++i) {  // images between the rectangles keep the list's items apart
        annots.push_back(shape("r" + std::to_string(i), "rect", 60 + i * 100, 100, 60, 40, "#ff0000"));
        annots.push_back(greenImage("g" + std::to_string(i), 60 + i * 100, 200));
    }
    addAnnots(annots);
    view->refreshFromModel();
    sorvane::AnnotRenderer& renderer = view->annotSurface.renderer();
    (void)frameAt(1);
    ASSERT_GE(int64_t(renderer.displayList().size()), sorvane::AnnotRenderer::kKeptLayerMinItems);
    QImage frame = view->canvas()->grabFramebuffer();
    ASSERT_TRUE(renderer.lastFrameFromKeptLayer);
    EXPECT_TRUE(renderer.lastFrameCopiedKeptLayer) << "only the paper lies under the first band: its frame is copied";
    EXPECT_TRUE(isRed(pixelAt(*view, frame, {90, 120})));
    EXPECT_TRUE(isGreen(pixelAt(*view, frame, {190, 220})));

    struct Row {
        const char* what;
        std::function<QImage()> change;  // returns the first frame after it
        std::function<bool(const QImage&)> shows;
    };
    double smallPaperH = 0;
    const std::vector<Row> rows = {
        {"an edit",
         [&] {
             doc().setSel("r0");
             doc().setSelectedFillColor("#0000ff");
             view->rebuildDisplayList(false);
             return view->canvas()->grabFramebuffer();
         },
         [&](const QImage& f) { return isBlue(pixelAt(*view, f, {90, 120})); }},
        {"a zoom", [&] { return frameAt(2); },
         [&](const QImage& f) {
             return isBlue(pixelAt(*view, f, {90, 120})) && isRed(pixelAt(*view, f, {190, 120})) &&
                    isGreen(pixelAt(*view, f, {190, 220}));
         }},
        {"an undo",
         [&] {
             doc().undo();
             view->rebuildDisplayList(false);
             return view->canvas()->grabFramebuffer();
         },
         [&](const QImage& f) { return isRed(pixelAt(*view, f, {90, 120})) && isGreen(pixelAt(*view, f, {190, 220})); }},
        {"back to zoom 1", [&] { return frameAt(1); },
         [&](const QImage& f) { return isRed(pixelAt(*view, f, {90, 120})) && isGreen(pixelAt(*view, f, {190, 220})); }},
        // The band's list stays; only the paper under it changes.
        {"a smaller paper under the same band",
         [&] {
             view->setPrintScale(200);
             kestrilo::runMainQueueUntilIdle(5);
             smallPaperH = view->paperH;
             return view->canvas()->grabFramebuffer();
         },
         [&](const QImage& f) {
             const QPointF below(100, smallPaperH + 40);
             return onCanvas(*view, f, below) && !isWhite(pixelAt(*view, f, below)) && isRed(pixelAt(*view, f, {90, 120}));
         }},
        {"the paper back",
         [&] {
             view->setPrintScale(100);
             kestrilo::runMainQueueUntilIdle(5);
             return view->canvas()->grabFramebuffer();
         },
         [&](const QImage& f) {
             const QPointF below(100, smallPaperH + 40);
             return onCanvas(*view, f, below) && isWhite(pixelAt(*view, f, below)) && isRed(pixelAt(*view, f, {90, 120}));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const int64_t draws = renderer.keptLayerDraws();
        frame = row.change();
        EXPECT_TRUE(row.shows(frame));
        frame = view->canvas()->grabFramebuffer();
        EXPECT_TRUE(renderer.lastFrameCopiedKeptLayer);
        EXPECT_EQ(renderer.keptLayerDraws(), draws + 1);
        EXPECT_TRUE(row.shows(frame));
    }
    // What the screen shows is the copied frame, once what the rows set off has been drawn.
    settleUntilQuiet();
    QImage screen, rendered;
    EXPECT_LE(sorvane::testing::waitForScreenToMatch(*view->canvas(), [&] { return view->canvas()->grabFramebuffer(); },
                                                     screen, rendered),
              0.01);
    EXPECT_TRUE(renderer.lastFrameCopiedKeptLayer);
    EXPECT_TRUE(isRed(pixelAt(*view, screen, {90, 120})));
}

// The window shows the same pixels whichever way the canvas draws its paper (opaque, or blended
// over the clear with Qt clearing the widget's buffer first, as frames once were): the sheet's
// shadow, the paper, a glossy plot tile and a band of annotations, read back from the screen.
TEST_F(AnnotCanvasTest, TheScreenShowsTheSamePageWhicheverWayThePaperIsDrawn) {
    const std::string fileId = loadSample();
    kestrilo::PlotItem glossy = samplePlot("G", fileId, 440, 80);
    glossy.gloss = kestrilo::Gloss("#ff0000", 6.0, 1.0);
    addItems({glossy});
    addAnnots(showcase(100));
    view->refreshFromModel();
    ASSERT_TRUE(waitFor([&] {
        const auto tile = view->plotTiles().live().find("G");
        return view->tileRenders().idle() && tile != view->plotTiles().live().end() && tile->second->plotId &&
               tile->second->renderedPlotId == tile->second->plotId;
    }, 60000));
    (void)frameAt(1);
    sorvane::LayoutCanvas& canvas = *view->canvas();
    // The canvas's place on the screen after a frame of its own, once two reads in a row agree.
    const auto onScreen = [&] {
        QImage last;
        for (int i = 0; i < 20; ++i) {
            QSignalSpy swapped(&canvas, &QOpenGLWidget::frameSwapped);
            canvas.update();
            static_cast<void>(swapped.wait(2000));
            QTest::qWait(30);
            QImage now = sorvane::testing::composedWidget(canvas);
            if (!now.isNull() && now == last) return now;
            last = std::move(now);
        }
        return QImage();
    };
    const QImage opaque = onScreen();
    canvas.paperBlended = true;
    canvas.setUpdateBehavior(QOpenGLWidget::NoPartialUpdate);
    const QImage blended = onScreen();
    canvas.paperBlended = false;
    canvas.setUpdateBehavior(QOpenGLWidget::PartialUpdate);
    ASSERT_FALSE(opaque.isNull());
    ASSERT_FALSE(blended.isNull());
    saveScreenshot(opaque, "paper_opaque_screen.png");
    saveScreenshot(blended, "paper_blended_screen.png");

    // What is compared is on the screen: paper, an annotation, the tile's red halo beside it and the
    // shadow darker than the clear beside the sheet.
    EXPECT_TRUE(isWhite(pixelAt(*view, blended, {700, 700})));
    EXPECT_TRUE(isRed(pixelAt(*view, blended, {140, 230})));
    const Rgb halo = pixelAt(*view, blended, {437, 200});
    EXPECT_TRUE(halo.r > halo.g + 60 && halo.r > halo.b + 60) << halo.r << "," << halo.g << "," << halo.b;
    const Rgb shadow = pixelAt(*view, blended, {-2, 400});
    EXPECT_LT(shadow.r, 0xdf);
    EXPECT_GT(shadow.r, 0x80);
    EXPECT_TRUE(opaque == blended) << "the ways differ in " << sorvane::testing::differingShare(opaque, blended, 0) * 100
                                   << " % of the pixels";
}

// Fills the shared glyph atlas to the last cell, so that the next glyph not in it resets it.
sorvane::AnnotGlyphAtlas* fillGlyphAtlas() {
    sorvane::AnnotGlyphAtlas* atlas = sorvane::GLPlotPipelines::shared().annotGlyphAtlas.get();
    if (!atlas) return nullptr;
    kestrilo::AnnotFontResolver& fonts = kestrilo::AnnotFontResolver::shared();
    uint16_t k = 1;
    for (const double px : {200.0, 64.0, 16.0, 4.0}) {  // every gap the bigger cells leave, down to the smallest
        const kestrilo::ResolvedGlyph w = fonts.resolve(0, false, false, U'W', px);
        const kestrilo::FontRef font = fonts.ctFont(w.fontId, px);
        while (k < 65000 && atlas->rasterize(font, w.glyph, px, {60000, k, uint16_t(px)})) ++k;
    }
    return atlas;
}

// The glyph atlas filling up while the labels are laid: a reset after the first plot's titles leaves
// their glyphs pointing at texels that are gone. They are built again, and the screen keeps them.
TEST_F(AnnotCanvasTest, AnAtlasResetWhileLabelsAreBuiltLeavesEveryTitleOnScreen) {
    const std::string fileId = loadSample();
    addItems({samplePlot("L1", fileId, 100, 100), samplePlot("L2", fileId, 400, 100)});
    view->refreshFromModel();
    ASSERT_TRUE(waitFor([&] { return view->plotLabelSetsGeneration == view->plotLabelGeneration; }));
    const auto titleOf = [&](const std::string& item, const std::string& role) -> std::optional<QRectF> {
        for (const sorvane::PlotLabelItem& l : view->annotSurface.displayList().labels)
            if (l.itemId == item && l.role == role) return QRectF(l.x, l.y, l.layout.w, l.layout.bh);
        return std::nullopt;
    };
    ASSERT_TRUE(waitFor([&] { return titleOf("L1", "xlab").has_value(); }));
    ASSERT_TRUE(waitFor([&] { return view->lastSettledMagnification == view->scroll->magnification(); }));
    settle(100);
    const QRectF title = *titleOf("L1", "xlab");
    const auto ink = [&] { return inkInPage(*view, sorvane::testing::composedWidget(*view->canvas()), title); };
    int64_t before = 0;
    ASSERT_TRUE(waitFor([&] { return (before = ink()) > 20; }, 5000)) << "the first plot's title is not on screen";

    // Nearly full: the next glyph not yet drawn resets the atlas; the first plot's are all there.
    sorvane::AnnotGlyphAtlas* atlas = fillGlyphAtlas();
    ASSERT_TRUE(atlas);
    const int64_t generation = atlas->generation();

    doc().setAxisLabel("L2", "xlab", std::string("Qzj kvx"));
    view->refreshFromModel();
    ASSERT_TRUE(waitFor([&] {
        return view->plotLabelSetsGeneration == view->plotLabelGeneration && atlas->generation() > generation;
    }));
    settle(100);
    int64_t after = 0;
    EXPECT_TRUE(waitFor([&] { return (after = ink()) * 2 >= before; }, 3000))
        << "the first plot's title went from the screen: " << after << " dark pixels where " << before << " were";
}

// Another page (plots only) fills the glyph atlas and is deleted: back on the first page every text is drawn
// again, whatever it is made of (a bare text, a text on a filled box, a shape's text).
TEST_F(AnnotCanvasTest, TextsOfAPageComeBackDrawnAfterAnotherPageResetTheGlyphAtlas) {
    kestrilo::Annotation title;
    title.id = "title", title.type = "text", title.x = 100, title.y = 80, title.text = "Figure title";
    title.color = "#000000", title.size = 24, title.autoWidth = true;
    kestrilo::Annotation letter = title;
    letter.id = "letter", letter.x = 100, letter.y = 200, letter.text = "B", letter.fillColor = "#f0f0f0";
    kestrilo::Annotation box = rect("box", 100, 300, 200, 80);
    box.fillColor = "#ffffff", box.text = "inside", box.size = 24;
    addAnnots({title, letter, box});
    view->refreshFromModel();
    ASSERT_TRUE(waitFor([&] { return view->lastSettledMagnification == view->scroll->magnification(); }));
    settle(100);
    const std::vector<QRectF> places{{100, 80, 140, 30}, {100, 200, 20, 30}, {150, 320, 100, 40}};
    const auto inks = [&] {
        const QImage screen = sorvane::testing::composedWidget(*view->canvas());
        std::vector<int64_t> out;
        for (const QRectF& r : places) out.push_back(inkInPage(*view, screen, r));
        return out;
    };
    std::vector<int64_t> before;
    ASSERT_TRUE(waitFor([&] {
        before = inks();
        return std::all_of(before.begin(), before.end(), [](int64_t n) { return n > 20; });
    }, 5000)) << "the texts are not on screen to begin with";

    view->addLayout();
    ASSERT_EQ(doc().layoutValues().size(), 2u);
    sorvane::AnnotGlyphAtlas* atlas = fillGlyphAtlas();
    ASSERT_TRUE(atlas);
    const int64_t generation = atlas->generation();
    // A page of plots alone, as a batch makes it: their titles need glyphs the atlas has no room for.
    kestrilo::PlotItem plot = samplePlot("P1", loadSample(), 100, 100);
    plot.axisLabel_x = "ÆØÅ þß";
    addItems({plot});
    view->refreshFromModel();
    ASSERT_TRUE(waitFor([&] { return atlas->generation() > generation; }));
    view->deleteLayout(1);
    ASSERT_EQ(doc().layoutValues().size(), 1u);
    std::vector<int64_t> after;
    EXPECT_TRUE(waitFor([&] {
        after = inks();
        for (size_t i = 0; i < places.size(); ++i)
            if (after[i] * 2 < before[i]) return false;
        return true;
    }, 3000)) << "texts went from the screen: " << testing::PrintToString(after) << " dark pixels where "
              << testing::PrintToString(before) << " were";
}

TEST_F(AnnotCanvasTest, PlotLabelsComeFromAWorkerAndStaleResultsAreDropped) {
    const std::string fileId = loadSample();
    addItems({samplePlot("L1", fileId, 100, 100)});
    view->refreshFromModel();
    // The first request may be made late (after the first zoom settles): wait for its labels, not for
    // the generations alone, which agree before it.
    ASSERT_TRUE(waitFor([&] {
        return view->plotLabelSetsGeneration == view->plotLabelGeneration && view->plotLabelSets.count("L1");
    }));
    ASSERT_FALSE(view->plotLabelSets["L1"].empty());
    const std::vector<sorvane::PlotLabelItem>& shown = view->annotSurface.displayList().labels;
    ASSERT_FALSE(shown.empty());
    const double firstX = shown.front().x;

    // A result of an overtaken request is dropped and leaves the labels as they are.
    const auto delivered = view->plotLabelSets;
    const int64_t dropped = view->counters.labelResultsDropped;
    std::unordered_map<std::string, std::vector<sorvane::PlotLabelItem>> stale{{"L1", {}}};
    sorvane::LayoutView::deliverPlotLabels(view.get(), view->plotLabelGeneration - 1, stale);
    EXPECT_EQ(view->counters.labelResultsDropped, dropped + 1);
    EXPECT_EQ(view->plotLabelSets, delivered);

    // Two refreshes in a row: only the second request's labels are taken.
    const auto c = view->counters;
    view->refreshFromModel();
    view->refreshFromModel();
    EXPECT_EQ(view->counters.labelRequests, c.labelRequests + 2);
    ASSERT_TRUE(waitFor([&] {
        return view->plotLabelSetsGeneration == view->plotLabelGeneration &&
               view->counters.labelsDelivered + view->counters.labelResultsDropped + view->counters.labelRunsSkipped ==
                   c.labelsDelivered + c.labelResultsDropped + c.labelRunsSkipped + 2;
    }));
    EXPECT_EQ(view->counters.labelsDelivered, c.labelsDelivered + 1);

    // Moving the plot moves its labels at once, before the worker has answered.
    kestrilo::Layout layout = doc().active();
    std::vector<kestrilo::PlotItem> items(layout.itemsv().begin(), layout.itemsv().end());
    items[0].x = 140;
    layout.setItemsv(kestrilo::CowList<kestrilo::PlotItem>(items));
    doc().setActive(layout);
    const int64_t requests = view->counters.labelRequests;
    view->rebuildDisplayList(false);
    EXPECT_EQ(view->counters.labelRequests, requests + 1);
    ASSERT_FALSE(view->annotSurface.displayList().labels.empty());
    EXPECT_DOUBLE_EQ(view->annotSurface.displayList().labels.front().x, firstX + 40);
    // The labels reach the renderer as glyphs.
    bool glyphs = false;
    for (const sorvane::DrawItem& item : view->annotSurface.renderer().displayList())
        glyphs = glyphs || std::holds_alternative<sorvane::DrawGlyphs>(item);
    EXPECT_TRUE(glyphs);
}

using AnnotCanvasRealWorkspace = QuadrantWorkspaceTest;

// The quadrant workspace as a user meets it: its sample's plot window adds the plot to the layout
// with its grip, three more plots of the quadrants follow, and annotations go beside them.
TEST_F(AnnotCanvasRealWorkspace, PlotsFromThePlotWindowAndAnnotationsOnTheA4Page) {
    const auto& [session, sample, gateIds] = quadrant;
    const LayoutWindow shown = showLayoutWindow(session, QSize(1400, 1440));  // the whole A4 page at 100 %
    sorvane::LayoutView* view = shown.view;
    ASSERT_TRUE(view);
    sorvane::CombinedWindowController& controller = *shown.controller;

    // The plot window's grip adds its plot to the layout, as a click of the user does.
    sorvane::PlotView* plotView = sorvane::PlotView::openPlotWindow(sample, std::nullopt, 0, 1, std::nullopt);
    ASSERT_TRUE(plotView);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(plotView->window()));
    ASSERT_TRUE(plotView->gripBtn);
    QTest::mouseClick(plotView->gripBtn, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return view->doc().activeRef().itemsv().size() == 1; }));
    for (int i = 0; i < 3; ++i)
        session->addPlotToLayout(sample, 0, 1, gateIds[size_t(i)], 40 + 360.0 * ((i + 1) % 2), 40 + 380.0 * ((i + 1) / 2),
                                 330, 340, i == 2 ? "density" : "dot", 96);
    {
        kestrilo::Layout layout = view->doc().active();
        std::vector<kestrilo::Annotation> list(layout.annotsv().begin(), layout.annotsv().end());
        for (kestrilo::Annotation a : showcase(790)) list.push_back(std::move(a));
        layout.setAnnotsv(kestrilo::CowList<kestrilo::Annotation>(list));
        view->doc().setActive(std::move(layout));
    }
    view->refreshFromModel();
    const auto& items = view->doc().activeRef().itemsv();
    ASSERT_EQ(items.size(), 4u);
    const auto allShown = [&] {
        if (view->plotTiles().live().empty() || !view->tileRenders().idle()) return false;
        for (const auto& [id, tile] : view->plotTiles().live())
            if (tile->renderedPlotId != tile->plotId) return false;
        return view->plotLabelSetsGeneration == view->plotLabelGeneration;
    };
    for (double zoom : {1.0, 2.0}) {
        SCOPED_TRACE(zoom);
        view->scroll->setMagnification(zoom);
        view->scroll->scrollClipTo({0, zoom == 1.0 ? 0.0 : 500.0});
        view->settleZoom();
        ASSERT_TRUE(waitFor([&] {
            view->canvas()->update();
            return allShown();
        }, 60000));
        const QImage frame = view->canvas()->grabFramebuffer();
        const std::string pct = zoom == 1.0 ? "100" : "200";
        saveScreenshot(frame, "layout_a4_plots_annotations_" + pct + ".png");
        saveScreenshot(controller.window()->grab().toImage(), "layout_window_plots_annotations_" + pct + ".png");
        // The showcase as drawn on its own, and the first plot's ink where it lies.
        expectShowcase(*view, frame, 790, zoom);
        if (zoom == 1.0) {
            const kestrilo::PlotItem& first = items[0];
            EXPECT_EQ(view->plotTiles().live().size(), 4u);
            EXPECT_GT(inkInPage(*view, frame, QRectF(*first.x, *first.y, *first.w, *first.h)), 1000);
        }
    }
    // The plot labels (axis titles, file and gate names) are drawn by the annotation surface.
    EXPECT_GE(view->annotSurface.displayList().labels.size(), 8u);
    plotView->window()->close();
    sorvane::CombinedWindowController::closeAllWithoutAsking();
    QTest::qWait(20);
}

}  // namespace annot_canvas_test
