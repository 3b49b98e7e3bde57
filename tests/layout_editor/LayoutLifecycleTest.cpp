// The close question of a layout window, printing the prepared PDF through a recording backend, the
// payloads the exporters take, the lookups of plot items and layouts, and a real workspace's plots
// on the page (with screenshots).
#include "LayoutViewFixture.h"

#include "pdf_export/ExportPlotDataCache.h"
#include "export_ui/ExportPlotData.h"
#include "export_ui/PrintBackend.h"
#include "pdf_export/PDFPackageBuilder.h"
#include "sample_data/Localization.h"
#include "shell/Prompter.h"
#include "shell/SessionWindows.h"

#include <QImage>
#include <QMainWindow>

#include <cstdio>
#include <filesystem>

using namespace layout_view_fixture;

namespace layout_lifecycle_test {

// Builds a real PDF whose pages have the right size but no content, since the preparing and
// drawing callbacks do nothing. A failed build comes back as an empty vector, so callers check for
// that before using it.
std::vector<uint8_t> pdfOf(const std::vector<kestrilo::Layout>& layouts) {
    kestrilo::PDFPackageBuilder::Host host;
    host.preparePage = [](const kestrilo::Layout&, int64_t, const kestrilo::PDFPageGeometry&,
                          kestrilo::PDFPackageBuilder::ProgressRange) {};
    host.drawContent = [](kestrilo::VectorDrawSink&, const kestrilo::Layout&, const kestrilo::PDFPageGeometry&) {};
    host.isCancelled = [] { return false; };
    return kestrilo::PDFPackageBuilder::build(layouts, host).value_or(std::vector<uint8_t>{});
}

// The paper is given as width x height in pixels at 96 per inch; a pixel is 0.75 points, so
// 1123x794 becomes 842.25 by 595.5 points.
kestrilo::Layout page(const std::string& paper) {
    kestrilo::Layout layout;
    layout.paper = paper;
    return layout;
}



// Swaps in a recording backend and follows one PDF through success, unreadable data, a cancelled
// dialog and a refusal, then the print command itself. The job count carries over from step to
// step, so the order of the steps matters.
TEST_F(LayoutViewTest, PrintingHandsEveryPreparedPageToThePrinterUnscaled) {
    auto recorder = std::make_shared<RecordingPrintBackend>();
    // printBackend() gives access to a slot shared by all layout views. The old backend is kept
    // here and put back at the end, so that later tests do not print into this recorder.
    std::shared_ptr<sorvane::PrintBackend> saved = sorvane::LayoutView::printBackend();
    sorvane::LayoutView::printBackend() = recorder;
    // Three pages, the first landscape: paper and orientation come from it.
    const std::vector<uint8_t> pdf = pdfOf({page("1123x794"), page("794x1123"), page("794x1123")});
    ASSERT_FALSE(pdf.empty());
    EXPECT_TRUE(view->printPreparedPDF(pdf));
    ASSERT_EQ(recorder->jobs.size(), 1u);
    const sorvane::PrintJob& job = recorder->jobs[0];
    // All three pages go out as one job. The job has a single media size, taken from the first
    // page, although the other two are portrait.
    EXPECT_EQ(job.pageCount, 3);
    EXPECT_TRUE(job.landscape);
    EXPECT_NEAR(job.mediaWidthPt, 842.25, 0.5);
    EXPECT_NEAR(job.mediaHeightPt, 595.5, 0.5);
    // The bytes must arrive exactly as they were built, without being rendered or encoded again on
    // the way.
    EXPECT_EQ(job.bytes, pdf);
    EXPECT_EQ(job.options, sorvane::unscaledPrintOptions(job.mediaWidthPt, job.mediaHeightPt, true));
    // The media name uses whole points, rounded to the nearest: 842.25 becomes 842 and 595.5
    // becomes 596.
    EXPECT_EQ(job.options[0], (std::pair<std::string, std::string>("media", "Custom.842x596")));

    // Bad data prints nothing; a cancelled dialog sends nothing; a refusal is said.
    EXPECT_FALSE(view->printPreparedPDF({'%', 'P', 'D', 'F', '-', '1', '.', '4'}));
    EXPECT_FALSE(view->printPreparedPDF({}));
    // The recorder now acts as a dialog the user cancels; the count stays at the one job from the
    // first call.
    recorder->chooses = false;
    EXPECT_FALSE(view->printPreparedPDF(pdf));
    EXPECT_EQ(recorder->jobs.size(), 1u);
    auto scripted = std::make_shared<sorvane::ScriptedPrompter>();
    // Queues the answer to the alert before the refused print, as the call below asks and needs
    // its answer at once.
    scripted->pressButton(0);
    sorvane::setPrompter(scripted);
    recorder->chooses = true;
    // The user chooses a printer but the job is turned down. That must return false and show
    // exactly one alert, unlike a cancelled dialog.
    recorder->accepts = false;
    EXPECT_FALSE(view->printPreparedPDF(pdf));
    ASSERT_EQ(scripted->asked.size(), 1u);
    EXPECT_EQ(scripted->asked[0].alert.message, kestrilo::Loc("印刷できませんでした"));

    // The print command prepares the active layout and hands it over.
    recorder->accepts = true;
    view->printCurrentLayout();
    // The count is 3 because the recorder also kept the refused job: the first print, the refusal
    // and this one. The command's job may come later than the call, hence the wait.
    ASSERT_TRUE(waitFor([&] { return recorder->jobs.size() == 3; }));
    EXPECT_EQ(recorder->jobs.back().pageCount, 1);
    // The fixture's active layout gives one portrait page, so nothing of the earlier landscape job
    // may be left in this one.
    EXPECT_FALSE(recorder->jobs.back().landscape);
    sorvane::LayoutView::printBackend() = saved;
}

// Takes one window from empty, through loaded and saved, to changed. The scripted prompter records
// each question, so the size of asked shows whether a close was questioned at all.
TEST(LayoutWindowClose, AsksOnlyWhenThereIsSomethingToLoseAndSaysWhatIsSo) {
    kestrilo::testing::TempDir dir;
    auto scripted = std::make_shared<sorvane::ScriptedPrompter>();
    sorvane::setPrompter(scripted);
    auto session = kestrilo::SorvaneApp::create();
    sorvane::CombinedWindowController& controller = sorvane::CombinedWindowController::showLayoutWindow(session);
    auto* view = dynamic_cast<sorvane::LayoutView*>(controller.layoutView());
    ASSERT_TRUE(view);
    // Nothing loaded, nothing changed: closes without a question.
    EXPECT_TRUE(view->confirmWindowClose(controller.window()));
    EXPECT_TRUE(scripted->asked.empty());
    // A sample loaded, nothing changed: asks, and does not claim unsaved changes.
    kestrilo::testing::floatFcs({"FSC-A", "SSC-A"}, {{1, 2}, {3, 4}}).write(dir.path() / "a.fcs");
    ASSERT_TRUE(session->loadFCS(dir.path() / "a.fcs"));
    // Saving right after loading leaves a sample in the session but no unsaved change, the state
    // in which the question must appear without the warning.
    ASSERT_TRUE(session->saveWorkspace(dir.path() / "w.sor"));
    scripted->pressButton(2);  // Cancel
    EXPECT_FALSE(view->confirmWindowClose(controller.window()));
    ASSERT_EQ(scripted->asked.size(), 1u);
    const sorvane::AlertRequest& clean = scripted->asked[0].alert;
    EXPECT_EQ(clean.message, kestrilo::Loc("ウィンドウを閉じますか？"));
    // The order matters as well as the words: pressButton takes an index into this list, so 0
    // saves and closes, 1 closes without saving and 2 cancels.
    EXPECT_EQ(clean.buttons, (std::vector<std::string>{kestrilo::Loc("保存して閉じる"), kestrilo::Loc("保存せずに閉じる"),
                                                       kestrilo::Loc("キャンセル")}));
    EXPECT_EQ(clean.informative.find(kestrilo::Loc("未保存の変更があります。")), std::string::npos) << clean.informative;
    // Changed: the text says so; discarding closes.
    session->layoutDoc().pushUndo();
    // Taking an undo step is enough to mark the workspace as changed, even though nothing in the
    // layout was edited.
    ASSERT_TRUE(session->wsDirty());
    scripted->pressButton(1);
    EXPECT_TRUE(view->confirmWindowClose(controller.window()));
    ASSERT_EQ(scripted->asked.size(), 2u);
    EXPECT_NE(scripted->asked[1].alert.informative.find("1"), std::string::npos);
    // A window the registry does not know may close.
    QWidget stranger;
    EXPECT_TRUE(view->confirmWindowClose(&stranger));
    // Closes the window without another question, for which no answer is queued, and lets the
    // event loop finish the closing before the session goes out of scope.
    sorvane::CombinedWindowController::closeAllWithoutAsking();
    QTest::qWait(20);
}

TEST_F(LayoutViewTest, PayloadsForExportsAndTheLookups) {
    // Each flag leaves a part out, so true writes a 0: (true, false, true) gives ticks:0, gates:1,
    // hist:0. The key has to hold every flag, or an export without ticks could be served data made
    // with them.
    EXPECT_EQ(sorvane::ExportPlotData::cacheKey("L7", false, false, false), "L7|ticks:1|gates:1|hist:1");
    EXPECT_EQ(sorvane::ExportPlotData::cacheKey("L7", true, false, true), "L7|ticks:0|gates:1|hist:0");
    // Blanking sets the label to an empty text and does not remove it. The second tick, which had
    // no label, gets an empty one too.
    kestrilo::PlotValue::Dict withLabel{{"label", "10"}, {"v", 1}};
    const kestrilo::PlotValue::List blank =
        sorvane::LayoutView::blankTickLabels({kestrilo::PlotValue(withLabel), kestrilo::PlotValue(kestrilo::PlotValue::Dict{})});
    EXPECT_EQ(*kestrilo::plotvalue::text(*blank[0].asDict(), "label"), "");
    EXPECT_EQ(*kestrilo::plotvalue::text(*blank[1].asDict(), "label"), "");

    const std::string fileId = loadSample();
    kestrilo::PlotItem item = samplePlot("E1", fileId, 10, 10);
    EXPECT_TRUE(view->plotPayloadBody(item));
    kestrilo::PlotItem unloaded = item;
    // No file with this id is loaded. Each lookup must then answer with nothing, either no value
    // or an empty result, and not fail.
    unloaded.fileId = "f999";
    EXPECT_FALSE(view->plotPayloadBody(unloaded));
    EXPECT_FALSE(view->buildPlotRenderPayload(unloaded, false, false, false));
    EXPECT_TRUE(view->resolvedPlotLabels(unloaded, session->renderWs()).empty());
    // Series: none without entries, an empty list when none is loaded, defaults filled in.
    EXPECT_FALSE(view->seriesPayloads(item, session->renderWs()));
    item.series = std::vector<kestrilo::SeriesEntry>{};
    // An empty list of entries counts the same as no list: there is no value at all. The case
    // below differs, as entries exist but none of their files is loaded, which gives a value
    // holding an empty list.
    EXPECT_FALSE(view->seriesPayloads(item, session->renderWs()));
    kestrilo::SeriesEntry gone, here;
    gone.fileId = "f999";
    here.fileId = fileId;
    item.series = std::vector<kestrilo::SeriesEntry>{gone};
    EXPECT_TRUE(view->seriesPayloads(item, session->renderWs())->empty());
    item.series = std::vector<kestrilo::SeriesEntry>{here};
    const auto series = view->seriesPayloads(item, session->renderWs());
    ASSERT_EQ(series->size(), 1u);
    // The entry named only its file, so the colours, line width and fill strength checked here are
    // all defaults.
    const auto& s = *(*series)[0].asDict();
    EXPECT_EQ(*kestrilo::plotvalue::text(s, "fill"), "#2f6fed");
    EXPECT_EQ(*kestrilo::plotvalue::text(s, "stroke"), "#2f6fed");
    EXPECT_EQ(*kestrilo::plotvalue::number(s, "lineWidth"), 1.6);
    EXPECT_EQ(*kestrilo::plotvalue::number(s, "fillAlpha"), 0.2);
    // Render data of an export is computed once for an unchanged payload.
    kestrilo::ExportPlotDataCache::shared().clearAll();
    item.series.reset();
    ASSERT_TRUE(view->buildPlotRenderPayload(item, false, false, false));
    // The cache is shared by the whole process, so it was cleared first. The one key left is the
    // item's id, E1, followed by its flags, in the form cacheKey builds.
    EXPECT_EQ(kestrilo::ExportPlotDataCache::shared().lru(), (std::vector<std::string>{"E1|ticks:1|gates:1|hist:1"}));
    // Leaving out the ticks changes the key to ticks:0, so this adds a second entry beside the
    // first and does not replace it.
    ASSERT_TRUE(view->buildPlotRenderPayload(item, true, false, false));
    EXPECT_EQ(kestrilo::ExportPlotDataCache::shared().lru().size(), 2u);

    // Plot under a point: highest z by the painted z, later item on ties; 2.9 counts above 2.0.
    addItems({plot("H1", 0, 0, 100, 100, 2.0), plot("H2", 50, 50, 100, 100, 2.0), plot("H3", 80, 80, 100, 100, 2.9)});
    // The point (60, 60) lies in H1 and H2, both at z 2.0, and H2 wins as the later item; H3
    // starts only at 80. At (90, 90) all three overlap and the z of 2.9 decides.
    EXPECT_EQ(view->plotItemAt({60, 60}), std::optional<std::string>("H2"));
    EXPECT_EQ(view->plotItemAt({90, 90}), std::optional<std::string>("H3"));
    EXPECT_FALSE(view->plotItemAt({500, 500}));
    EXPECT_EQ(*view->activePlotItem("H2"), QRectF(50, 50, 100, 100));
    // Names and the signature, which a rename or a switch changes.
    const std::string before = view->layoutSetSignature();
    // The signature was read before this rename; it has to differ afterwards for a changed set of
    // layouts to be noticed.
    doc().renameLayout(0, "Renamed");
    EXPECT_NE(view->layoutSetSignature(), before);
    EXPECT_EQ(view->layoutNamesOfCurrentApp(), (std::vector<std::string>{"Renamed"}));
}

TEST_F(LayoutViewTest, OffscreenCompositionMakesTexturesOnlyForImagesWithData) {
    kestrilo::Annotation image, bare, pdfPage;
    image.id = "im1", image.type = "image", image.x = 0, image.y = 0, image.w = 10, image.h = 10;
    image.dataUrl = kestrilo::SharedText("data:image/png;base64,AAAA");
    // bare is a copy of image that loses its data, while pdfPage below is copied from image again
    // and so keeps it.
    bare = image, bare.id = "im2", bare.dataUrl.reset();
    pdfPage = image, pdfPage.id = "pd1", pdfPage.type = "pdf";
    sorvane::AnnotSurface surface;
    sorvane::LayoutView::composeAnnotationsForOffscreen({image, bare, pdfPage, rect("r9", 0, 0)}, surface, 0, 0, 1);
    // The data is too short to be a PNG, yet an entry is made: having data decides, not whether it
    // decodes.
    EXPECT_TRUE(surface.imageTextures.count("im1"));
    EXPECT_FALSE(surface.imageTextures.count("im2"));
    // PDF objects go the same way as images, as long as they have data.
    EXPECT_TRUE(surface.imageTextures.count("pd1"));
}

using LayoutRealWorkspace = QuadrantWorkspaceTest;

// The quadrant workspace's sample: a plot added to the layout shows on the page.
TEST_F(LayoutRealWorkspace, PlotsOfTheQuadrantWorkspaceShowOnTheA4Page) {
    const auto& [session, sample, gateIds] = quadrant;
    const LayoutWindow shown = showLayoutWindow(session, QSize(1400, 1100));
    sorvane::LayoutView* view = shown.view;
    ASSERT_TRUE(view);
    sorvane::CombinedWindowController& controller = *shown.controller;
    // Four plots: the whole sample and three of its quadrants, as the plot window adds them.
    session->addPlotToLayout(sample, 0, 1, std::nullopt, 40, 40, 330, 340, "dot", 96);
    // Fills the other cells of a 2 by 2 grid, with the whole sample at (40, 40). Integer division
    // picks the row: i = 0 lands at (400, 40), i = 1 at (40, 420) and i = 2, the density plot, at
    // (400, 420).
    for (int i = 0; i < 3; ++i)
        session->addPlotToLayout(sample, 0, 1, gateIds[size_t(i)], 40 + 360.0 * ((i + 1) % 2), 40 + 380.0 * ((i + 1) / 2),
                                 330, 340, i == 2 ? "density" : "dot", 96);
    const auto& items = view->doc().activeRef().itemsv();
    ASSERT_EQ(items.size(), 4u);
    // Done means four live tiles, no render waiting, and each tile showing the render of its own
    // current plot. An idle queue alone is not enough, since a tile may still show an older
    // picture.
    const auto allRendered = [&] {
        if (view->plotTiles().live().size() != 4 || !view->tileRenders().idle()) return false;
        for (const auto& [id, tile] : view->plotTiles().live())
            if (tile->renderedPlotId != tile->plotId) return false;
        return true;
    };
    for (double zoom : {1.0, 2.0}) {
        SCOPED_TRACE(zoom);
        // The order counts: the zoom is set, the view goes back to the page's top left corner, and
        // only then is the zoom settled, so that the tiles are made for what is on show.
        view->scroll->setMagnification(zoom);
        view->scroll->scrollClipTo({0, 0});
        view->settleZoom();
        // Every poll asks for a repaint, so progress does not hang on something else making the
        // canvas draw.
        const bool rendered = waitFor([&] {
            view->canvas()->update();
            return allRendered();
        }, 60000);
        // The state of the tiles is printed before the assertion, which leaves the test on
        // failure.
        if (!rendered) {
            std::printf("tiles %zu pending %zu frames %lld encodes %lld clouds %lld visible %d\n", view->plotTiles().live().size(),
                        view->tileRenders().pendingCount(), (long long)view->canvas()->framesDrawn(),
                        (long long)view->canvas()->encodePlotCalls(), (long long)view->counters.cloudsStored,
                        int(view->canvas()->isVisible()));
            for (const auto& [id, tile] : view->plotTiles().live())
                std::printf("  %s rendered %s dirty %d\n", id.c_str(), tile->renderedPlotId.value_or("-").c_str(),
                            int(tile->textureDirty));
        }
        ASSERT_TRUE(rendered);
        QTest::qWait(50);
        const QImage frame = view->canvas()->grabFramebuffer();
        saveScreenshot(frame, zoom == 1.0 ? "layout_a4_four_plots_100.png" : "layout_a4_four_plots_200.png");
        saveScreenshot(controller.window()->grab().toImage(),
                 zoom == 1.0 ? "layout_window_four_plots_100.png" : "layout_window_four_plots_200.png");
        // The first plot shows ink (frame, ticks, dots) where its item lies; the paper beside it is white.
        const kestrilo::PlotItem& first = items[0];
        EXPECT_GT(inkInPage(*view, frame, QRectF(*first.x, *first.y, *first.w, *first.h)), 2000);
        // The strip starts 5 below the plot's 340 height and spans y 385 to 405, ending before the
        // next row at 420. It also stops at x 340, short of the next column at 400.
        EXPECT_EQ(inkInPage(*view, frame, QRectF(*first.x, *first.y + 345, 300, 20)), 0);
    }
    // Checked after both zooms: one cloud per plot, so going to 200 % must not store any again.
    EXPECT_EQ(view->counters.cloudsStored, 4);
    sorvane::CombinedWindowController::closeAllWithoutAsking();
    QTest::qWait(20);
}

}  // namespace layout_lifecycle_test
