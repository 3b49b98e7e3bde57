// Which plot items a layout view must draw: a query of one screen on layouts of growing size,
// against testing every item's frame (what a view without the index does).
#include "plots/PlotViewportIndex.h"

#include "workspace_model/PlotItem.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace kestrilo;

// Items of 200 x 200 scattered over a square page that grows with the count (about 25 a screen).
std::vector<PlotItem> layoutItems(int64_t count) {
    std::mt19937_64 random(5);
    const double side = 300.0 * std::sqrt(static_cast<double>(count));
    std::uniform_real_distribution<double> at(0, side);
    std::vector<PlotItem> items(static_cast<size_t>(count));
    for (size_t i = 0; i < items.size(); ++i) {
        items[i].id = "L" + std::to_string(i);
        items[i].x = at(random), items[i].y = at(random), items[i].w = 200, items[i].h = 200;
    }
    return items;
}

const LayoutRect kScreen{1000, 1000, 1600, 1000};

void indexQuery(benchmark::State& state) {
    const auto items = layoutItems(state.range(0));
    PlotViewportIndex index(512);
    index.rebuild(items);
    int64_t candidates = 0;
    for (auto _ : state) {
        const auto result = index.query(kScreen);
        candidates = result.candidateCount;
        benchmark::DoNotOptimize(result.ids.data());
    }
    state.counters["candidates"] = static_cast<double>(candidates);
}

void linearScan(benchmark::State& state) {
    const auto items = layoutItems(state.range(0));
    for (auto _ : state) {
        std::vector<std::string> ids;
        for (const PlotItem& item : items)
            if (LayoutRect{*item.x, *item.y, *item.w, *item.h}.intersects(kScreen)) ids.push_back(*item.id);
        benchmark::DoNotOptimize(ids.data());
    }
}

void rebuild(benchmark::State& state) {
    const auto items = layoutItems(state.range(0));
    PlotViewportIndex index(512);
    for (auto _ : state) {
        index.rebuild(items);
        benchmark::DoNotOptimize(&index);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(indexQuery)->RangeMultiplier(10)->Range(100, 100'000);
BENCHMARK(linearScan)->RangeMultiplier(10)->Range(100, 100'000);
BENCHMARK(rebuild)->RangeMultiplier(10)->Range(100, 100'000);
BENCHMARK_MAIN();
