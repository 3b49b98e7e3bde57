/*
 * Checks the cache that keeps plot data and images for the export, and the step that turns a
 * plot's series entries into x values with their styles. The cache tests store entries of chosen
 * byte sizes and read back lookups, recency order and byte totals. A successful lookup renews an
 * entry's recency, so the order of the lookups is part of several tests. The series tests share a
 * fixture with small columns, two sets of gates and a resolver from sample ids to both, and their
 * expected values follow from those columns and gate ranges.
 */
#include "pdf_export/ExportPlotDataCache.h"
#include "pdf_export/PDFVectorExportSeries.h"

#include "../plots/ColumnTable.h"
#include "gating/FlowWorkspace.h"
#include "gating/GateModel.h"
#include "sample_data/FCSChannel.h"
#include "sample_data/MetalMemoryBudget.h"
#include "workspace_model/PlotItem.h"

#include <gtest/gtest.h>

#include <thread>

namespace kestrilo {
namespace {

// The buffer is null and only states its length, so a test can fill a budget of many megabytes
// without allocating them.
PlotGPUData sized(int64_t bytes) {
    PlotGPUData data;
    data.pointBuffer = GPUBuffer(nullptr, bytes);
    return data;
}

TEST(ExportPlotDataCache, SignatureMustMatchAndSizesCountOnce) {
    ExportPlotDataCache cache(1000);
    cache.store("p1", "sigA", sized(60));
    EXPECT_TRUE(cache.data("p1", "sigA"));
    EXPECT_FALSE(cache.data("p1", "sigB"));  // a miss leaves the entry in place
    EXPECT_TRUE(cache.data("p1", "sigA"));
    // The key is already held under sigA, so this store replaces it: the total becomes 100, not 60
    // + 100, and the key stays in the recency list once.
    cache.store("p1", "sigB", sized(100));
    EXPECT_EQ(cache.totalBytes(), 100);
    EXPECT_EQ(cache.lru(), std::vector<std::string>{"p1"});
    EXPECT_FALSE(cache.data("p1", "sigA"));
    EXPECT_EQ(cache.data("p1", "sigB")->approxByteSize(), 100);
}

// With a budget of 100, A and B add up to 120, so storing B drops A. Storing C then drops B, and
// as 150 is still over the budget, C as well.
TEST(ExportPlotDataCache, LeastRecentlyUsedGoesFirstAndPressureTrims) {
    ExportPlotDataCache small(100);
    small.store("A", "s", sized(60));
    small.store("B", "s", sized(60));
    EXPECT_EQ(small.lru(), std::vector<std::string>{"B"});
    small.store("C", "s", sized(150));  // larger than the budget: evicted itself
    EXPECT_EQ(small.totalBytes(), 0);
    EXPECT_TRUE(small.lru().empty());

    ExportPlotDataCache cache(128 << 20);
    // Four entries of 30 MiB make 120 MiB and fit the 128 MiB budget, so nothing is evicted before
    // the pressure call.
    for (const char* key : {"a", "b", "c", "d"}) cache.store(key, "s", sized(30 << 20));
    ASSERT_TRUE(cache.data("a", "s"));  // a hit makes "a" the last to go
    // The hit left the order b, c, d, a. Dropping b leaves 90 MiB, still over 64, and dropping c
    // leaves 60, so d and a stay. The call with true further down empties the cache.
    cache.handleMemoryPressure(false);
    EXPECT_EQ(cache.lru(), (std::vector<std::string>{"d", "a"}));
    EXPECT_LE(cache.totalBytes(), 64 << 20);
    cache.handleMemoryPressure(true);
    EXPECT_EQ(cache.totalBytes(), 0);
    EXPECT_FALSE(cache.data("a", "s"));
}

// The bytes become one row of four-byte pixels, so 40 bytes are an image 10 wide and 1 high. Pass
// a multiple of four, or the width no longer matches the buffer. The fill value tells the images
// apart.
ExportPlotDataCache::Image image(int64_t bytes, uint8_t fill) {
    return {std::vector<uint8_t>(size_t(bytes), fill), bytes / 4, 1};
}

// Images keep to the data's rules under their own quarter of the budget, so clouds that outgrow
// the data budget leave the page's images in place.
TEST(ExportPlotDataCache, ImagesOutliveTheirDataUnderABudgetOfTheirOwn) {
    // A budget of 400 leaves the images 100 bytes, enough for two of 40 but not for three.
    ExportPlotDataCache cache(400);
    cache.storeImage("p1 10x10", "sigA", image(40, 1));
    cache.storeImage("p2 10x10", "sigA", image(40, 2));
    // p1 and p2 fill the 400 bytes and p3 pushes p1 out. The image made from p1 must still be
    // found below.
    for (const char* key : {"p1", "p2", "p3"}) cache.store(key, "sigA", sized(200));  // data evicts data only
    EXPECT_EQ(cache.lru(), (std::vector<std::string>{"p2", "p3"}));
    ASSERT_TRUE(cache.image("p1 10x10", "sigA"));
    EXPECT_EQ(cache.image("p1 10x10", "sigA")->rgba, std::vector<uint8_t>(40, 1));
    EXPECT_FALSE(cache.image("p1 10x10", "sigB"));  // another payload never gets this image
    EXPECT_FALSE(cache.image("p1 20x20", "sigA"));
    EXPECT_EQ(cache.imageBytes(), 80);

    cache.storeImage("p1 10x10", "sigB", image(40, 3));  // replaced, counted once
    EXPECT_EQ(cache.imageBytes(), 80);
    EXPECT_FALSE(cache.image("p1 10x10", "sigA"));
    // Three images would take 120 bytes. p1 was looked up and then stored again after p2 was last
    // touched, so p2 is the one to go.
    cache.storeImage("p3 10x10", "sigA", image(40, 4));  // past 100 bytes: the least recently used goes
    EXPECT_FALSE(cache.image("p2 10x10", "sigA"));
    EXPECT_TRUE(cache.image("p1 10x10", "sigB"));
    EXPECT_EQ(cache.imageBytes(), 80);
    // 120 bytes exceed the 100 on their own, so p1 and p3 are evicted first and then the new
    // image, which leaves zero bytes.
    cache.storeImage("big", "sigA", image(120, 5));  // beyond the image budget: kept by nothing
    EXPECT_EQ(cache.imageBytes(), 0);

    cache.storeImage("p1 10x10", "sigA", image(40, 1));
    cache.handleMemoryPressure(true);
    EXPECT_EQ(cache.imageBytes(), 0);
    cache.storeImage("p1 10x10", "sigA", image(40, 1));
    cache.clearAll();
    EXPECT_FALSE(cache.image("p1 10x10", "sigA"));
}

TEST(ExportPlotDataCache, BudgetFromTheWorkingSet) {
    EXPECT_EQ(ExportPlotDataCache::shared().byteBudget(), MetalMemoryBudget::exportPlotDataCache());
    EXPECT_EQ(MetalMemoryBudget::exportPlotDataCache(), 134217728);  // the default 2 GiB working set
}

// The budget holds 50 entries while the threads ask for 80 keys, so evictions go on throughout. As
// 7 and 80 share no factor, each thread steps through all 80 keys before it repeats one.
TEST(ExportPlotDataCache, StoresAndLookupsFromManyThreads) {
    ExportPlotDataCache cache(50 * 100);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&cache, t] {
            for (int i = 0; i < 500; ++i) {
                const std::string key = std::to_string((i * 7 + t) % 80);
                // Lookup and store are two separate calls, so two threads can miss the same key
                // and both store it. The second store must replace the first without adding its
                // bytes again.
                if (!cache.data(key, "s")) cache.store(key, "s", sized(100));
                if (i % 97 == 0) cache.handleMemoryPressure(false);
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_LE(cache.totalBytes(), 5000);
    // Each entry is 100 bytes, so a total that drifted from the entries held, by a double count or
    // a lost subtraction, shows here.
    EXPECT_EQ(int64_t(cache.lru().size()) * 100, cache.totalBytes());
}

// Samples, gates and a resolver for the series tests. The second argument of each set call comes
// back as the third value of that sample's ResolvedSample, so change the two together.
struct SeriesFixture {
    plot_testing::ColumnTable events;
    FlowWorkspace ws;
    FileWs own, other;
    std::vector<FCSChannel> chans{FCSChannel(0, "FSC-A", "", 32, 262144), FCSChannel(1, "SSC-A", "", 32, 262144)};
    SeriesFixture() {
        events.set("f1", 1, 0, {10, 20, 30, 40, 50});
        events.set("f2", 3, 0, {5, 25, 45});
        events.set("short", 1, 0, {10, 20, 30, 40, 50});  // far fewer values than its event count
        // The parameter ws hides the fixture's member of the same name: gates go into the FileWs
        // passed in. Each gate is entered both in the map and in gateOrder.
        const auto range = [](FileWs& ws, std::string id, std::optional<std::string> parent, double x0, double x1) {
            GateObj g;
            g.id = id, g.type = "range", g.xChan = 0, g.parentId = std::move(parent);
            g.geom.x0 = x0, g.geom.x1 = x1;
            ws.gates[id] = g;
            ws.gateOrder.push_back(id);
        };
        // On f1, g1 keeps 20, 30 and 40. g2 alone would keep 30, 40 and 50, but its parent g1 ends
        // at 45, so 30 and 40 remain. On f2, h1 keeps 5 and 25.
        range(own, "g1", std::nullopt, 15, 45);
        range(own, "g2", "g1", 25, 100);
        range(other, "h1", std::nullopt, 0, 30);
    }
    // The returned function captures this and hands out pointers to own and other, so the fixture
    // must outlive it and stay where it is.
    PDFVectorExport::ResolveSample resolver() {
        return [this](const std::string& id) -> std::optional<PDFVectorExport::ResolvedSample> {
            if (id == "f1") return PDFVectorExport::ResolvedSample{chans, 5, 1, &own};
            if (id == "f2") return PDFVectorExport::ResolvedSample{chans, 3, 3, &other};
            if (id == "short") return PDFVectorExport::ResolvedSample{chans, 1000000000, 1, &own};
            return std::nullopt;
        };
    }
};

TEST(HistSeriesInputs, DefaultsPopulationsAndUnknownSamples) {
    SeriesFixture f;
    PlotItem item;
    item.xChan = 0;
    // The item has no series list yet, which gives one series of the plot's whole sample in the
    // default style.
    auto inputs = PDFVectorExport::histSeriesInputs(item, "f1", f.own, f.ws, f.resolver(), f.events);
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0], PDFVectorExport::HistSeriesInput({10, 20, 30, 40, 50}, "#2f6fed", 0.25, "#2f6fed", 1.5));

    SeriesEntry deep, unknown, otherSample, bare;
    deep.popId = "g2", deep.fillColor = "#ff0000", deep.lineWidth = 3;
    unknown.fileId = "nobody";
    otherSample.fileId = "f2", otherSample.popId = "h1", otherSample.fillAlpha = 0.5;
    bare.popId = "no-such-gate";
    // Four entries give three inputs: the one with an unknown sample is dropped and the later ones
    // move up, so inputs[1] comes from otherSample. Entries without a fileId read the plot's own
    // f1.
    item.series = std::vector<SeriesEntry>{deep, unknown, otherSample, bare};
    inputs = PDFVectorExport::histSeriesInputs(item, "f1", f.own, f.ws, f.resolver(), f.events);
    ASSERT_EQ(inputs.size(), 3u);
    EXPECT_EQ(inputs[0], PDFVectorExport::HistSeriesInput({30, 40}, "#ff0000", 0.25, "#2f6fed", 3));
    EXPECT_EQ(inputs[1].x, (std::vector<float>{5, 25}));  // the other sample's own gates
    EXPECT_EQ(inputs[1].fillAlpha, 0.5);
    EXPECT_EQ(inputs[2].x.size(), 5u);  // an unknown gate: the whole sample

    item.xChan.reset();
    EXPECT_TRUE(PDFVectorExport::histSeriesInputs(item, "f1", f.own, f.ws, f.resolver(), f.events).empty());
    // The sample has channels 0 and 1 only, so an index past the list gives no series, just as an
    // unset channel does.
    item.xChan = 5;
    EXPECT_TRUE(PDFVectorExport::histSeriesInputs(item, "f1", f.own, f.ws, f.resolver(), f.events).empty());
}

TEST(HistSeriesInputs, AnEventCountBeyondTheColumnDropsOnlyThatSeries) {
    SeriesFixture f;
    PlotItem item;
    item.xChan = 0;
    SeriesEntry gated, whole, fine;
    // This sample claims a billion events over a column of five values. The gated series on it is
    // left out, while the ungated one and the series of f1 still come through.
    gated.fileId = "short", gated.popId = "g1";
    whole.fileId = "short";
    fine.fileId = "f1", fine.popId = "g1";
    item.series = std::vector<SeriesEntry>{gated, whole, fine};
    const auto inputs = PDFVectorExport::histSeriesInputs(item, "f1", f.own, f.ws, f.resolver(), f.events);
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0].x.size(), 5u);  // without gates: the column as far as it goes
    EXPECT_EQ(inputs[1].x, (std::vector<float>{20, 30, 40}));
}

TEST(HistSeriesInputs, OtherSamplesAreReadOnTheChannelOfThePlotsName) {
    SeriesFixture f;
    const std::vector<FCSChannel> reordered{FCSChannel(0, "Time", "", 32, 1024), FCSChannel(1, "FSC-A", "", 32, 262144)};
    const std::vector<FCSChannel> noFsc{FCSChannel(0, "Time", "", 32, 1024)};
    f.events.set("reordered", 1, 0, {1, 2, 3});
    f.events.set("reordered", 1, 1, {100, 200, 300});
    // The column at index 0 is filled on purpose: reading by index instead of by name would add 7,
    // 8, 9 as a third series.
    f.events.set("noFsc", 1, 0, {7, 8, 9});
    const PDFVectorExport::ResolveSample base = f.resolver();
    // It captures by reference, so base, the two channel lists and the fixture must stay alive
    // while it is in use.
    const PDFVectorExport::ResolveSample resolve = [&](const std::string& id) -> std::optional<PDFVectorExport::ResolvedSample> {
        if (id == "reordered") return PDFVectorExport::ResolvedSample{reordered, 3, 1, &f.other};
        if (id == "noFsc") return PDFVectorExport::ResolvedSample{noFsc, 3, 1, &f.other};
        return base(id);
    };
    PlotItem item;
    item.xChan = 0;  // FSC-A of f1
    SeriesEntry own, moved, lacking;
    own.fileId = "f1", moved.fileId = "reordered", lacking.fileId = "noFsc";
    item.series = std::vector<SeriesEntry>{own, moved, lacking};
    const auto inputs = PDFVectorExport::histSeriesInputs(item, "f1", f.own, f.ws, resolve, f.events);
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0].x, (std::vector<float>{10, 20, 30, 40, 50}));
    EXPECT_EQ(inputs[1].x, (std::vector<float>{100, 200, 300}));  // its FSC-A, not its Time
    // Without the plot's own sample no name is known: another sample's series is left out.
    const auto blind = [&](const std::string& id) { return id == "f1" ? std::nullopt : resolve(id); };
    // The series of f1 is lost with its sample, and the one of reordered is dropped although that
    // sample still resolves.
    EXPECT_TRUE(PDFVectorExport::histSeriesInputs(item, "f1", f.own, f.ws, blind, f.events).empty());
}

}  // namespace
}  // namespace kestrilo
