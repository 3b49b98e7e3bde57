// A plot's series from samples whose channels stand in other orders: each series reads its own
// sample's channel of the plot's channel name, on the canvas and in the PDF export, and a sample
// without that channel adds nothing (never another channel).
#include "LayoutViewFixture.h"

#include "../pdf_export/RecordingSink.h"
#include "export_ui/ExportPlotData.h"
#include "pdf_export/PDFPackageBuilder.h"
#include "plots/HistVectorize.h"
#include "plots/HostRenderBackend.h"
#include "sample_data/NativeFcsStore.h"

using namespace layout_view_fixture;

namespace series_panels_test {

constexpr int kEvents = 400;
const std::vector<std::string> kPanelA = {"FSC-A", "SSC-A", "FL1-A"};
const std::vector<std::string> kPanelB = {"Time", "FL1-A", "FSC-A", "SSC-A"};
const std::vector<std::string> kPanelC = {"Time", "SSC-A"};  // no FSC-A

// Each channel in a range of its own, so a curve read on another channel cannot pass for the right one.
float value(const std::string& name, int sample, int e) {
    const int k = (e * 37 + sample * 11) % kEvents;
    if (name == "FSC-A") return float(20000 + k * 300 * (1 + k % 3));
    if (name == "SSC-A") return float(90000 + k * 250);
    if (name == "FL1-A") return float(3000 + k * 10);
    return float(e) + 0.5f;  // Time
}

class SeriesOfOtherPanels : public LayoutViewTest {
protected:
    void SetUp() override {
        LayoutViewTest::SetUp();
        a = load("a_panel.fcs", kPanelA, 0);
        b = load("b_panel.fcs", kPanelB, 1);
        c = load("c_panel.fcs", kPanelC, 2);
    }
    std::string load(const std::string& name, const std::vector<std::string>& names, int sample) {
        std::vector<std::vector<float>> rows;
        for (int e = 0; e < kEvents; ++e) {
            std::vector<float> row;
            for (const std::string& n : names) row.push_back(value(n, sample, e));
            rows.push_back(std::move(row));
        }
        kestrilo::testing::floatFcs(names, rows).write(dir.path() / name);
        const std::optional<std::string> id = session->loadFCS(dir.path() / name);
        EXPECT_TRUE(id);
        return id.value_or("");
    }
    // A plot of `fileId` on its channels x (and y) with series of the given samples.
    static kestrilo::PlotItem overlay(const std::string& id, const std::string& graphType, const std::string& fileId,
                                      int64_t x, int64_t y, const std::vector<std::string>& series) {
        kestrilo::PlotItem item = plot(id, 40, 40, 220, 230, 1);
        item.graphType = graphType;
        item.fileId = fileId;
        item.xChan = x, item.yChan = y;
        std::vector<kestrilo::SeriesEntry> entries;
        for (const std::string& s : series) {
            kestrilo::SeriesEntry entry;
            entry.fileId = s;
            entries.push_back(entry);
        }
        item.series = entries;
        return item;
    }
    // The canvas's vertices of the item's curves (histogram) or dots.
    std::vector<uint8_t> canvas(const kestrilo::PlotItem& item) {
        const std::optional<kestrilo::PlotValue::Dict> payload = view->plotRenderPayload(item, false, false, false);
        EXPECT_TRUE(payload);
        if (!payload) return {};
        const kestrilo::PlotGPUData data = sorvane::ExportPlotData::cloudData("series-" + *item.id, *payload);
        const std::optional<kestrilo::GPUBuffer>& buffer =
            item.graphType == std::optional<std::string>("hist") ? data.polyGeomBuffer : data.pointBuffer;
        if (!buffer) return {};
        const std::span<const uint8_t> bytes = kestrilo::HostRenderBackend::bytes(*buffer);
        return {bytes.begin(), bytes.end()};
    }
    // The outlines the item's curves become as editable shapes.
    std::optional<std::vector<kestrilo::HistVectorize::SeriesOutline>> outlines(const kestrilo::PlotItem& item) {
        const std::optional<kestrilo::PlotValue::Dict> payload = view->plotRenderPayload(item, false, false, false);
        if (!payload) return std::nullopt;
        kestrilo::NativeFcsStore& store = kestrilo::NativeFcsStore::shared();
        return kestrilo::HistVectorize::resolve(
            *payload,
            [&](const std::string& id, int64_t ver, const std::set<int64_t>& chans) { store.prepareChannels(id, ver, chans); },
            [&](const std::string& id, int64_t ver, int64_t chan) { return store.channel(id, ver, chan); }, {0, 0, 200, 150});
    }
    // What the PDF export draws for a page holding only the item.
    std::vector<std::string> pdfPage(const kestrilo::PlotItem& item) {
        kestrilo::Layout layout;
        layout.paper = "794x1123";
        layout.setItemsv(kestrilo::CowList<kestrilo::PlotItem>(std::vector<kestrilo::PlotItem>{item}));
        const std::vector<kestrilo::Layout> layouts{layout};
        const kestrilo::PDFPackageBuilder::Host host = sorvane::PDFExporter::makeHost(
            sorvane::PDFExporter::takeInputs(*view, layouts), false, std::nullopt, nullptr);
        const kestrilo::PDFPageGeometry geometry(layout.paper, std::nullopt);
        host.preparePage(layout, 0, geometry, {0, 1});
        kestrilo::testing::RecordingSink sink;
        host.drawContent(sink, layout, geometry);
        if (host.finishAllPages) host.finishAllPages();
        return sink.calls;
    }
    std::string a, b, c;
};

TEST_F(SeriesOfOtherPanels, EachSeriesReadsItsOwnSamplesChannelOfThePlotsName) {
    // b's series on a's FSC-A (position 0; b holds Time there) draws as on b's own FSC-A (position 2).
    const kestrilo::PlotItem onA = overlay("HA", "hist", a, 0, -1, {b});
    const kestrilo::PlotItem onB = overlay("HB", "hist", b, 2, -1, {b});
    const std::vector<uint8_t> curve = canvas(onB);
    ASSERT_FALSE(curve.empty());
    EXPECT_EQ(canvas(onA), curve);
    const std::vector<std::string> page = pdfPage(onB);
    ASSERT_TRUE(std::any_of(page.begin(), page.end(), [](const std::string& call) { return call.rfind("fill", 0) == 0; }));
    EXPECT_EQ(pdfPage(onA), page);
    const auto shapes = outlines(onB);
    ASSERT_TRUE(shapes);
    EXPECT_EQ(outlines(onA), shapes);

    // Dots of b over a's FSC-A x SSC-A are b's own FSC-A x SSC-A (positions 2 and 3).
    const std::vector<uint8_t> dots = canvas(overlay("DB", "dot", b, 2, 3, {b}));
    ASSERT_FALSE(dots.empty());
    EXPECT_EQ(canvas(overlay("DA", "dot", a, 0, 1, {b})), dots);
}

TEST_F(SeriesOfOtherPanels, ASeriesWhoseSampleLacksTheChannelAddsNothing) {
    // c has no FSC-A (it holds Time at position 0): a's plot with c's series is a's plot alone.
    const kestrilo::PlotItem alone = overlay("H1", "hist", a, 0, -1, {a});
    const kestrilo::PlotItem withC = overlay("H2", "hist", a, 0, -1, {a, c});
    const std::vector<uint8_t> curve = canvas(alone);
    ASSERT_FALSE(curve.empty());
    EXPECT_EQ(canvas(withC), curve);
    EXPECT_EQ(pdfPage(withC), pdfPage(alone));
    EXPECT_EQ(outlines(withC), outlines(alone));
    // Only c: no curve at all.
    EXPECT_TRUE(canvas(overlay("H3", "hist", a, 0, -1, {c})).empty());
    // The export draws it as a series of a sample not loaded: the frame without curves.
    EXPECT_EQ(pdfPage(overlay("H3", "hist", a, 0, -1, {c})), pdfPage(overlay("H3", "hist", a, 0, -1, {"f999"})));
}

}  // namespace series_panels_test
