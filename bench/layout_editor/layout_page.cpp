// The layout page's two hot paths. Scrolling: a page of 10 one-million-event dot plots moved by
// 100 px, one frame each, beside a frame that only clears (the floor of any frame); the plot renders
// and tile encodes per scroll are counted (aim 0: tiles keep their pixels). Editing: the display list
// of 2,000 annotations rebuilt from nothing beside the incremental rebuild after one edit. First show:
// six dot plots of 100 k and of 1 M events added to a page until the window shows every tile's cloud,
// beside one thread drawing each of their events as one pixel at the same size (the floor). Export:
// that page to PDF at 300 dpi, as a first export (clouds built from the events) and again (clouds
// kept), beside Cairo's PDF surface drawing the same recorded calls with the clouds as images. Needs a
// display: run under xvfb-run by hand.
#include "../BenchMain.h"
#include "../BenchSmoke.h"
#include "../CairoReplay.h"
#include "../OneSampleSession.h"
#include "../WindowBench.h"
#include "foundation/Dispatch.h"
#include "gpu/GpuDevice.h"
#include "layout_document/LayoutDoc.h"
#include "page/LayoutCanvas.h"
#include "export_ui/PDFExporter.h"
#include "layout_editor/LayoutView.h"
#include "controls/ZoomableLayoutScrollView.h"
#include "pdf_export/ExportPlotDataCache.h"
#include "pdf_export/PDFPackageBuilder.h"
#include "sample_data/NativeFcsStore.h"
#include "session/SorvaneApp.h"
#include "shell/Application.h"

#include <QApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <thread>

namespace {

using namespace sorvane;

void settle() {
    for (int i = 0; i < 3; ++i) {
        kestrilo::runMainQueueUntilIdle(300.0);
        QApplication::processEvents();
    }
}

// One frame as the window shows it: the canvas drawn, the window composed and swapped (repaint()
// alone may return before any of that). False when no swap came within a few seconds.
bool frame(LayoutView& view) {
    LayoutCanvas& canvas = *view.canvas();
    int64_t swaps = 0;
    const QMetaObject::Connection counted = QObject::connect(&canvas, &QOpenGLWidget::frameSwapped, [&] { ++swaps; });
    canvas.update();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (swaps == 0 && std::chrono::steady_clock::now() < deadline) QApplication::processEvents(QEventLoop::AllEvents);
    QObject::disconnect(counted);
    canvas.makeCurrent();
    QOpenGLContext::currentContext()->functions()->glFinish();
    canvas.doneCurrent();
    return swaps > 0;
}

struct PlotPage : bench_session::OneSampleSession {
    std::unique_ptr<LayoutView> view;

    PlotPage() : OneSampleSession("bench_layout_page", "million.fcs", 2, 1'000'000, false) {
        view = std::make_unique<LayoutView>(session);
        window_bench::showWindow(*view, 1200, 900);
        kestrilo::Layout layout = view->doc().active();
        layout.paper = "794x2400";
        view->doc().setActive(layout);
        // Ten plots in two columns, all near the viewport so their tiles stay live while scrolling.
        for (int i = 0; i < 10; ++i)
            session->addPlotToLayout(fileId, 0, 1, std::nullopt, 20 + 380.0 * (i % 2), 20 + 220.0 * (i / 2), 360, 200, "dot", 96);
        view->scroll->setMagnification(1);
        view->refreshFromModel();
        while (!view->tileRenders().idle() || view->counters.cloudsStored < 10) {
            settle();
            if (view->counters.renderRequests == 0) break;
        }
        view->settleZoom();
        frame(*view);
        frame(*view);
    }
};

PlotPage& plotPage() {
    static PlotPage* page = new PlotPage;  // lives to the end: its GL objects go with the display
    return *page;
}

void BM_ScrollPageOfTenDotPlotsBy100px(benchmark::State& state) {
    PlotPage& page = plotPage();
    LayoutView& view = *page.view;
    view.canvas()->clearOnly = false;
    const int64_t renders = view.counters.renderRequests;
    const int64_t encodes = view.canvas()->encodePlotCalls();
    const int64_t drawn = view.canvas()->framesDrawn();
    bool down = true;
    for (auto _ : state) {
        view.scroll->scrollClipTo(view.scroll->origin() + QPointF(0, down ? 100 : -100));
        down = !down;
        view.syncPlotViews(false);
        frame(view);
    }
    state.counters["drawnPerScroll"] = double(view.canvas()->framesDrawn() - drawn) / double(state.iterations());
    state.counters["plotRendersPerScroll"] = double(view.counters.renderRequests - renders) / double(state.iterations());
    state.counters["tileEncodesPerScroll"] = double(view.canvas()->encodePlotCalls() - encodes) / double(state.iterations());
    state.counters["liveTiles"] = double(view.plotTiles().live().size());
    state.counters["plotsWithData"] = double(view.counters.cloudsStored);
}
BENCHMARK(BM_ScrollPageOfTenDotPlotsBy100px)->Unit(benchmark::kMillisecond)->MinTime(bench_smoke::minTime(2.0));

void BM_ClearOnlyFrame(benchmark::State& state) {
    PlotPage& page = plotPage();
    LayoutCanvas& canvas = *page.view->canvas();
    canvas.clearOnly = true;
    const int64_t drawn = canvas.framesDrawn();
    int64_t shown = 0;
    for (auto _ : state) shown += frame(*page.view);
    canvas.clearOnly = false;
    state.counters["drawnPerFrame"] = double(canvas.framesDrawn() - drawn) / double(state.iterations());
    state.counters["swappedPerFrame"] = double(shown) / double(state.iterations());
}
BENCHMARK(BM_ClearOnlyFrame)->Unit(benchmark::kMillisecond)->MinTime(bench_smoke::minTime(2.0));

// Six plots of 240 × 240 in two rows, as a figure page has them.
constexpr int kFirstShowPlots = 6;
constexpr double kFirstShowSide = 240;

// Two channels of normally distributed events spread over the plot, the same in every run.
void writeSpreadSample(const std::filesystem::path& path, int events) {
    std::mt19937_64 random(29);
    std::normal_distribution<float> x(90000.0f, 35000.0f), y(70000.0f, 30000.0f);
    std::vector<float> values(size_t(events) * 2);
    for (size_t e = 0; e < size_t(events); ++e) {
        values[2 * e] = std::clamp(x(random), 0.0f, 262143.0f);
        values[2 * e + 1] = std::clamp(y(random), 0.0f, 262143.0f);
    }
    bench_session::writeFcsValues(path, 2, events, values);
}

struct FirstShowPage {
    bench_session::Folder folder;
    std::shared_ptr<kestrilo::SorvaneApp> session = kestrilo::SorvaneApp::create();
    std::string fileId;
    std::unique_ptr<LayoutView> view;
    int64_t events;

    explicit FirstShowPage(int64_t n) : folder("bench_first_show_" + std::to_string(n)), events(n) {
        writeSpreadSample(folder.path / "sample.fcs", int(n));
        fileId = session->loadFCS(folder.path / "sample.fcs").value_or("");
        // Both axes linear, so the floor's linear map puts each event where the plot does.
        if (!fileId.empty())
            for (const kestrilo::FCSChannel& c : session->file(fileId)->channels) session->setTransKind(c.name, "linear");
        view = std::make_unique<LayoutView>(session);
        window_bench::showWindow(*view, 1200, 900);
        kestrilo::Layout layout = view->doc().active();
        layout.paper = "794x1123";  // A4, the page the Cairo replay draws on
        view->doc().setActive(layout);
        view->scroll->setMagnification(1);
        view->scroll->scrollClipTo({0, 0});
        view->settleZoom();
    }

    void clear() {
        kestrilo::Layout layout = view->doc().active();
        layout.setItemsv(kestrilo::CowList<kestrilo::PlotItem>());
        view->doc().setActive(layout);
        view->refreshFromModel();
        settle();
        frame(*view);
    }

    // From adding the plots to the window's swap of the frame that drew every tile's cloud: a
    // frame drawn while some clouds were still out does not end it, nor is one drawn on top.
    void show() {
        LayoutCanvas& canvas = *view->canvas();
        int64_t swappedFrame = -1;
        const QMetaObject::Connection counted =
            QObject::connect(&canvas, &QOpenGLWidget::frameSwapped, [&] { swappedFrame = canvas.framesDrawn(); });
        for (int i = 0; i < kFirstShowPlots; ++i)
            session->addPlotToLayout(fileId, 0, 1, std::nullopt, 20 + 260.0 * (i % 3), 20 + 260.0 * (i / 3),
                                     kFirstShowSide, kFirstShowSide, "dot", 96);
        view->refreshFromModel();
        const auto everyCloudDrawn = [&] {
            if (view->plotTiles().live().size() != size_t(kFirstShowPlots)) return false;
            for (const auto& [id, tile] : view->plotTiles().live())
                if (!tile->plotId || tile->renderedPlotId != tile->plotId) return false;
            return true;
        };
        std::optional<int64_t> drewAll;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            kestrilo::drainMainQueue();
            QApplication::processEvents();
            if (!drewAll && everyCloudDrawn()) drewAll = canvas.framesDrawn();
            if (drewAll && swappedFrame >= *drewAll) break;
            if (!drewAll) std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        QObject::disconnect(counted);
        if (!drewAll) std::fprintf(stderr, "first show: not every cloud was drawn within 30 s\n");
    }
};

FirstShowPage& firstShowPage(int64_t events) {
    static std::map<int64_t, FirstShowPage*> pages;  // live to the end, as the other pages
    FirstShowPage*& page = pages[events];
    if (!page) page = new FirstShowPage(events);
    return *page;
}

void BM_FirstShowSixDotPlots(benchmark::State& state) {
    FirstShowPage& page = firstShowPage(bench_smoke::size(state.range(0), int64_t(1000)));
    if (page.fileId.empty()) {
        state.SkipWithError("the sample did not load");
        return;
    }
    int64_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        page.clear();
        const int64_t before = page.view->canvas()->framesDrawn();
        state.ResumeTiming();
        page.show();
        frames += page.view->canvas()->framesDrawn() - before;
    }
    state.counters["eventsPerPlot"] = double(page.events);
    state.counters["framesPerShow"] = double(frames) / double(std::max<int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_FirstShowSixDotPlots)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: one thread puts each event of the six plots as one black pixel into its own 240 × 240
// image, by a linear map of the channel range.
void BM_FloorSixDotPlotsOnePixelAnEvent(benchmark::State& state) {
    FirstShowPage& page = firstShowPage(bench_smoke::size(state.range(0), int64_t(1000)));
    const kestrilo::SorvaneApp::FileRef file = page.session->file(page.fileId);
    if (!file) {
        state.SkipWithError("the sample did not load");
        return;
    }
    kestrilo::NativeFcsStore& store = kestrilo::NativeFcsStore::shared();
    store.prepareChannels(page.fileId, file->ver(), {0, 1});
    const auto xs = store.channel(page.fileId, file->ver(), 0), ys = store.channel(page.fileId, file->ver(), 1);
    if (!xs || !ys) {
        state.SkipWithError("no columns");
        return;
    }
    const int side = int(kFirstShowSide);
    std::vector<std::vector<uint32_t>> images(kFirstShowPlots);
    for (auto _ : state) {
        for (std::vector<uint32_t>& image : images) {
            image.assign(size_t(side) * size_t(side), 0xffffffffu);
            const float k = float(side) / 262144.0f;
            const size_t n = std::min(xs->size(), ys->size());
            for (size_t e = 0; e < n; ++e) {
                const int px = std::clamp(int((*xs)[e] * k), 0, side - 1);
                const int py = side - 1 - std::clamp(int((*ys)[e] * k), 0, side - 1);
                image[size_t(py) * size_t(side) + size_t(px)] = 0xff000000u;
            }
            benchmark::DoNotOptimize(image.data());
        }
    }
    state.counters["eventsPerPlot"] = double(page.events);
}
BENCHMARK(BM_FloorSixDotPlotsOnePixelAnEvent)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The page of six plots as the export dialog hands it to the PDF writer at 300 dpi.
struct ExportedPage {
    std::vector<kestrilo::Layout> layouts;
    std::shared_ptr<const PDFExporter::Inputs> inputs;
};

ExportedPage exportedPage(int64_t events) {
    FirstShowPage& page = firstShowPage(events);
    if (int64_t(page.view->doc().active().itemsv().size()) != kFirstShowPlots) {
        page.clear();
        page.show();
    }
    ExportedPage out;
    out.layouts = {page.view->doc().active()};
    out.inputs = PDFExporter::takeInputs(*page.view, out.layouts);
    return out;
}

std::vector<uint8_t> exportPdf(const ExportedPage& page) {
    return kestrilo::PDFPackageBuilder::build(page.layouts, PDFExporter::makeHost(page.inputs, false, 300.0, nullptr))
        .value_or(std::vector<uint8_t>{});
}

void exportRows(benchmark::State& state, bool keptClouds) {
    const ExportedPage page = exportedPage(bench_smoke::size(state.range(0), int64_t(1000)));
    // Each session numbers its own plots, so the other page's export may have replaced these kept clouds.
    if (keptClouds) benchmark::DoNotOptimize(exportPdf(page).data());
    size_t bytes = 0;
    for (auto _ : state) {
        if (!keptClouds) {
            state.PauseTiming();
            kestrilo::ExportPlotDataCache::shared().clearAll();
            state.ResumeTiming();
        }
        const std::vector<uint8_t> file = exportPdf(page);
        bytes = file.size();
        benchmark::DoNotOptimize(file.data());
    }
    state.counters["fileBytes"] = double(bytes);
}

void BM_ExportSixDotPlotsPdf300dpi_First(benchmark::State& state) { exportRows(state, false); }
BENCHMARK(BM_ExportSixDotPlotsPdf300dpi_First)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportSixDotPlotsPdf300dpi_Again(benchmark::State& state) { exportRows(state, true); }
BENCHMARK(BM_ExportSixDotPlotsPdf300dpi_Again)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: the export's own drawing calls for the page, recorded once, replayed by Cairo.
void BM_CairoPdfSixDotPlotsSameCalls(benchmark::State& state) {
    const ExportedPage page = exportedPage(bench_smoke::size(state.range(0), int64_t(1000)));
    const kestrilo::Layout& layout = page.layouts.front();
    const kestrilo::PDFPageGeometry geometry(layout.paper, layout.printScale);
    bench_cairo::Recorder rec;
    const kestrilo::PDFPackageBuilder::Host host = PDFExporter::makeHost(page.inputs, false, 300.0, nullptr);
    host.preparePage(layout, 0, geometry, {0, 1});
    host.drawContent(rec, layout, geometry);
    rec.link();
    const std::vector<cairo_surface_t*> images = bench_cairo::cairoImages(rec);
    size_t bytes = 0;
    for (auto _ : state) {
        const std::vector<uint8_t> file = bench_cairo::cairoFile(rec, images);
        bytes = file.size();
        benchmark::DoNotOptimize(file.data());
    }
    for (cairo_surface_t* s : images) cairo_surface_destroy(s);
    state.counters["fileBytes"] = double(bytes);
    state.counters["images"] = double(images.size());
}
BENCHMARK(BM_CairoPdfSixDotPlotsSameCalls)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

struct AnnotPage {
    std::shared_ptr<kestrilo::SorvaneApp> session = kestrilo::SorvaneApp::create();
    std::unique_ptr<LayoutView> view;

    AnnotPage() {
        view = std::make_unique<LayoutView>(session);
        window_bench::showWindow(*view, 1200, 900);
        kestrilo::Layout layout = view->doc().active();
        std::vector<kestrilo::Annotation> annots;
        for (int i = 0; i < 2000; ++i) {
            kestrilo::Annotation a;
            a.id = "a" + std::to_string(i + 1);
            a.type = i % 3 == 0 ? "ellipse" : "rect";
            a.x = 10 + (i % 40) * 19.0, a.y = 10 + (i / 40) * 22.0, a.w = 16, a.h = 18;
            a.color = "#000000", a.fillColor = "#3366cc", a.size = 1;
            annots.push_back(std::move(a));
        }
        layout.setAnnotsv(kestrilo::CowList<kestrilo::Annotation>(annots));
        view->doc().setActive(layout);
        view->refreshFromModel();
        settle();
    }
};

AnnotPage& annotPage() {
    static AnnotPage* page = new AnnotPage;
    return *page;
}

void BM_FullRebuild2000Annotations(benchmark::State& state) {
    LayoutView& view = *annotPage().view;
    for (auto _ : state) {
        // As on a page never shown before: nothing sent, nothing composed.
        view.annotStore = std::make_unique<kestrilo::AnnotStore>();
        view.annotSentModels.clear();
        view.lastOrderedIds.reset();
        view.lastRenderedAnnotationRevision = -1;
        view.rebuildDisplayList(true);
    }
}
BENCHMARK(BM_FullRebuild2000Annotations)->Unit(benchmark::kMillisecond);

void BM_IncrementalRebuildAfterOneEdit2000Annotations(benchmark::State& state) {
    LayoutView& view = *annotPage().view;
    view.rebuildDisplayList(true);
    view.doc().setSel("a1000");
    bool red = false;
    const int64_t incremental = view.counters.incremental;
    for (auto _ : state) {
        view.doc().setSelectedFillColor((red = !red) ? "#cc0000" : "#3366cc");
        view.rebuildDisplayList(false);
    }
    state.counters["incrementalShare"] = double(view.counters.incremental - incremental) / double(state.iterations());
}
BENCHMARK(BM_IncrementalRebuildAfterOneEdit2000Annotations)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    prepareOpenGL();
    auto* application = new QApplication(argc, argv);
    prepareApplication(*application);
    kestrilo::LayoutDoc::installAsSessionDocument();
    return bench_main::runBenchmarks(argc, argv);
}
