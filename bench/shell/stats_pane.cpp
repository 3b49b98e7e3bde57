// The statistics pane's grid for a table of 500 samples × 40 gates of two channels each (81 columns,
// 40,500 value cells): the rows handed to the grid, and one paint of a 1000 × 700 viewport of it,
// beside the copy of the same rows alone (the least any hand-over costs). Then the group bar rebuilt
// for 60 groups, beside measuring the pills alone. Needs a display: run under xvfb-run by hand.
#include "../BenchMain.h"
#include "session/SorvaneApp.h"
#include "shell/GroupBar.h"
#include "shell/StatsView.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace sorvane;
using Grid = StatsGridDocView;

constexpr int kSamples = 500;
constexpr int kGates = 40;

// Every row must fill the same 81 columns beside its label: the header has 1 + 40 cells of span 2,
// the other rows 1 + 80 cells of span 1. Two heading rows and 500 samples make 502 rows.
std::vector<Grid::Row> bigTable() {
    std::vector<Grid::Row> rows;
    Grid::Row header{"Sample", true, Qt::AlignLeft, {{"ungated", 1, true, Qt::AlignHCenter}}};
    for (int g = 0; g < kGates; ++g)
        header.cells.push_back({QString("Gate %1").arg(g), 2, true, Qt::AlignHCenter});
    rows.push_back(header);
    Grid::Row channels{"", false, Qt::AlignLeft, {{"", 1, false, Qt::AlignHCenter}}};
    for (int g = 0; g < kGates; ++g) {
        channels.cells.push_back({"FSC", 1, false, Qt::AlignHCenter});
        channels.cells.push_back({"SSC", 1, false, Qt::AlignHCenter});
    }
    rows.push_back(channels);
    for (int s = 0; s < kSamples; ++s) {
        Grid::Row row{QString("sample_%1").arg(s), false, Qt::AlignLeft, {{"-", 1, false, Qt::AlignRight}}};
        // Values run from 1000 (sample 0, column 0) to 19542 (sample 499, column 79), so the texts
        // are four or five digits wide.
        for (int c = 0; c < 2 * kGates; ++c)
            row.cells.push_back({QString::number(1000 + 37 * s + c), 1, false, Qt::AlignRight});
        rows.push_back(row);
    }
    return rows;
}

void BM_RowsCopiedOnly(benchmark::State& state) {
    const std::vector<Grid::Row> rows = bigTable();
    for (auto _ : state) {
        // The copy is freed inside the loop, so its release is part of the floor.
        std::vector<Grid::Row> copy = rows;
        benchmark::DoNotOptimize(copy.data());
    }
}

void BM_GridSetRows(benchmark::State& state) {
    const std::vector<Grid::Row> rows = bigTable();
    QScrollArea scroll;
    auto* grid = new Grid();
    // The scroll area takes ownership of the grid, so it must not be deleted here.
    scroll.setWidget(grid);
    for (auto _ : state) {
        grid->setRows(rows);
        benchmark::DoNotOptimize(grid->width());
    }
}

void BM_GridPaintViewport(benchmark::State& state) {
    Grid grid;
    grid.setRows(bigTable());
    QImage image(1000, 700, QImage::Format_ARGB32_Premultiplied);
    const int64_t firstRow = state.range(0);
    for (auto _ : state) {
        QPainter painter(&image);
        // The region picks the strip starting at firstRow and the empty point puts it at the
        // image's top left. Rows 0 and 400 thus paint the same area, which shows whether the cost
        // depends on the scroll position.
        grid.render(&painter, QPoint(), QRegion(QRect(0, int(firstRow * Grid::rowH), 1000, 700)));
    }
}

void BM_GroupBarRebuild60(benchmark::State& state) {
    const std::shared_ptr<kestrilo::SorvaneApp> app = kestrilo::SorvaneApp::create();
    for (int g = 0; g < 60; ++g) app->addGroup("Group number " + std::to_string(g), {});
    QWidget window;
    GroupBar bar(app);
    bar.groupScroll()->setParent(&window);
    bar.groupScroll()->resize(340, 40);
    window.resize(340, 60);
    for (auto _ : state) {
        bar.rebuildGroupBar();
        // Widgets given to deleteLater wait for an event loop, and none runs here. Delivering the
        // deletions each time keeps them from piling up across iterations and counts their cost in
        // the rebuild.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void BM_GroupBarMeasure60(benchmark::State& state) {
    const std::shared_ptr<kestrilo::SorvaneApp> app = kestrilo::SorvaneApp::create();
    for (int g = 0; g < 60; ++g) app->addGroup("Group number " + std::to_string(g), {});
    QWidget window;
    GroupBar bar(app);
    bar.groupScroll()->setParent(&window);
    // One rebuild before the loop sets up the bar for the 60 groups, so only the measuring is
    // timed, at the same 340 width the rebuild row uses.
    bar.rebuildGroupBar();
    for (auto _ : state) benchmark::DoNotOptimize(bar.measureGroupPills(340));
}

BENCHMARK(BM_RowsCopiedOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridSetRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridPaintViewport)->Arg(0)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupBarRebuild60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupBarMeasure60)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Qt needs the application object before any widget is made, and the benchmarks make widgets,
    // so it comes first. It also removes the arguments Qt recognises from argc and argv before the
    // benchmark library reads them.
    QApplication app(argc, argv);
    return bench_main::runBenchmarks(argc, argv);
}
