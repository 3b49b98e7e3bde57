// Gates drawn with the mouse on instrument files, on logarithmic and biexponential axes: the events
// inside are counted here from the parsed file, with the pointer mapped to data values by the axis
// formula or by FlowJo's own biexponential table, never by the code under test.
#include "PlotWindowFixture.h"
#include "GatePlotFixture.h"

#include "foundation/NumberText.h"
#include "plot_window/GateOverlayInstall.h"
#include "plot_window/GateOverlayView.h"
#include "sample_data/FCSParser.h"

#include <cmath>

using namespace sorvane;
using namespace sorvane::test;

namespace {

class RealDataGateTest : public PlotWindowTest {
protected:
    void SetUp() override {
        PlotWindowTest::SetUp();
        enableGateOverlays();
        setPrompter(prompts);
    }
    void TearDown() override {
        PlotWindowTest::TearDown();
        PlotView::overlayFactory() = nullptr;
    }

    // A view of the sample on channels x and y; the plot square of its size.
    PlotView& viewOf(const std::string& id, int x, int y) {
        PlotView& view = shownView();
        view.reloadControls(id);
        choose(view.xPop, x);
        choose(view.yPop, y);
        settle();
        const PlotSize size = view.plotSize();
        side = std::max(10.0, std::min(size.width - 70, size.height - 60));
        ax = (size.width - 70 - side) / 2 + 60;
        ay = (size.height - 60 - side) / 2 + 8;
        return view;
    }
    double fracX(double px) const { return (px - ax) / side; }
    double fracY(double py) const { return 1 - (py - ay) / side; }

    // Drags a rectangle with the tool; the one gate it makes.
    kestrilo::GateObj drawRect(PlotView& view, QPointF a, QPointF b) {
        view.selectGateTool("rect");
        prompts->enterText("Cells");
        plot_window_test::drag(*qobject_cast<GateOverlayView*>(view.overlay), a, b);
        settle();
        const std::vector<kestrilo::GateObj> gates = session->gates(view.fileId);
        EXPECT_EQ(gates.size(), 1u);
        return gates.empty() ? kestrilo::GateObj{} : gates.front();
    }

    static int64_t countInBox(const kestrilo::ParsedFCS& parsed, int cx, int cy, double x0, double x1, double y0, double y1) {
        int64_t n = 0;
        for (int64_t e = 0; e < parsed.tot; ++e) {
            const double x = parsed.data[size_t(cx)][size_t(e)], y = parsed.data[size_t(cy)][size_t(e)];
            n += x >= x0 && x <= x1 && y >= y0 && y <= y1 ? 1 : 0;
        }
        return n;
    }

    // The four-colour instrument file with FL1-H and FL2-H on log axes: its id and its parsed events.
    // False when the shared data is not here.
    bool loadLogSample() {
        const auto path = kestrilo::testing::sharedDataFile("fcs/3FITC_4PE_004.fcs");
        if (!path) return false;
        const auto loaded = session->loadFCS(*path);
        EXPECT_TRUE(loaded);
        logId = loaded.value_or("");
        EXPECT_FALSE(loaded && session->file(logId)->spill) << "no compensation: the file's values are the plotted ones";
        logEvents = kestrilo::FCSParser::parseFile(*path);
        EXPECT_EQ(logEvents.channels.at(2).name, "FL1-H");
        EXPECT_EQ(logEvents.channels.at(3).name, "FL2-H");
        session->setTransKind("FL1-H", "log");
        session->setTransKind("FL2-H", "log");
        return loaded.has_value();
    }
    static constexpr const char* kLogSampleMissing = "../shared/data/fcs/3FITC_4PE_004.fcs is not here";

    std::shared_ptr<ScriptedPrompter> prompts = std::make_shared<ScriptedPrompter>();
    double side = 0, ax = 0, ay = 0;
    std::string logId;
    kestrilo::ParsedFCS logEvents;
};

TEST_F(RealDataGateTest, RectangleOnLogAxesCountsTheFilesEvents) {
    if (!loadLogSample()) GTEST_SKIP() << kLogSampleMissing;
    const std::optional<std::string> id = logId;
    const kestrilo::ParsedFCS& parsed = logEvents;
    PlotView& view = viewOf(*id, 2, 3);
    // Both channels have $PnR 10000: the log axes run over four decades from 1.
    const auto value = [](double f) { return std::pow(10.0, 4 * f); };
    const QPointF a(ax + 120.5, ay + 60.5), b(ax + 300.5, ay + 250.5);
    const kestrilo::GateObj gate = drawRect(view, a, b);
    const double x0 = value(fracX(a.x())), x1 = value(fracX(b.x())), y0 = value(fracY(b.y())), y1 = value(fracY(a.y()));
    EXPECT_NEAR(*gate.geom.x0, x0, 1e-9 * x0);
    EXPECT_NEAR(*gate.geom.y1, y1, 1e-9 * y1);
    const int64_t expected = countInBox(parsed, 2, 3, x0, x1, y0, y1);
    ASSERT_GT(expected, 1000);
    EXPECT_EQ(session->populationCount(*id, gate.id), expected);
    char text[64];
    std::snprintf(text, sizeof text, "Cells %.1f%%", 100.0 * double(expected) / double(parsed.tot));
    ASSERT_FALSE(view.gateLabels.empty());
    EXPECT_EQ(view.gateLabels[0]->text.toStdString(), text);

    // The right edge dragged by its handle 40 points further on: the box grows by that much of the
    // log axis, and the count with it.
    auto* overlay = qobject_cast<GateOverlayView*>(view.overlay);
    const QPointF edge(b.x(), (a.y() + b.y()) / 2);
    plot_window_test::drag(*overlay, edge, edge + QPointF(40, 0));
    settle();
    const kestrilo::GateObj moved = session->gates(*id).front();
    const double wider = value(fracX(b.x() + 40));
    EXPECT_NEAR(*moved.geom.x1, wider, 1e-9 * wider);
    EXPECT_NEAR(*moved.geom.x0, x0, 1e-9 * x0);
    EXPECT_EQ(session->populationCount(*id, gate.id), countInBox(parsed, 2, 3, x0, wider, y0, y1));
}

TEST_F(RealDataGateTest, RangeOnALogHistogramCountsTheSpan) {
    if (!loadLogSample()) GTEST_SKIP() << kLogSampleMissing;
    const std::optional<std::string> id = logId;
    const kestrilo::ParsedFCS& parsed = logEvents;
    PlotView& view = viewOf(*id, 2, 3);
    choose(view.typePop, 4);  // Histogram
    ASSERT_TRUE(view.isHist());
    view.selectGateTool("range");
    prompts->enterText("Bright");
    const QPointF a(ax + 250.5, ay + 100), b(ax + 150.5, ay + 200);  // right to left
    plot_window_test::drag(*qobject_cast<GateOverlayView*>(view.overlay), a, b);
    settle();
    const std::vector<kestrilo::GateObj> gates = session->gates(*id);
    ASSERT_EQ(gates.size(), 1u);
    ASSERT_EQ(gates[0].type, "range");
    const double x0 = std::pow(10.0, 4 * fracX(b.x())), x1 = std::pow(10.0, 4 * fracX(a.x()));
    int64_t expected = 0;
    for (int64_t e = 0; e < parsed.tot; ++e) {
        const double x = parsed.data[2][size_t(e)];
        expected += x >= x0 && x <= x1 ? 1 : 0;
    }
    ASSERT_GT(expected, 1000);
    EXPECT_EQ(session->populationCount(*id, gates[0].id), expected);
}

// A triangle on log axes encloses the events that lie inside it as drawn: its straight edges are
// straight on the plot, not between its corner values.
TEST_F(RealDataGateTest, PolygonOnLogAxesCountsWhatItEnclosesOnThePlot) {
    if (!loadLogSample()) GTEST_SKIP() << kLogSampleMissing;
    const std::optional<std::string> id = logId;
    const kestrilo::ParsedFCS& parsed = logEvents;
    PlotView& view = viewOf(*id, 2, 3);
    auto* overlay = qobject_cast<GateOverlayView*>(view.overlay);
    const std::vector<QPointF> corners = {{ax + 40.5, ay + 300.5}, {ax + 200.5, ay + 30.5}, {ax + 330.5, ay + 330.5}};
    view.selectGateTool("poly");
    prompts->enterText("Tri");
    for (size_t i = 0; i + 1 < corners.size(); ++i) plot_window_test::click(*overlay, corners[i]);
    plot_window_test::doubleClick(*overlay, corners.back());
    settle();
    const std::vector<kestrilo::GateObj> gates = session->gates(*id);
    ASSERT_EQ(gates.size(), 1u);
    ASSERT_EQ(gates[0].type, "poly");
    // Events placed on the plot's square by the log formula (four decades from 1), tested against the
    // corners in plot fractions.
    std::vector<std::pair<double, double>> poly;
    for (const QPointF& c : corners) poly.emplace_back(fracX(c.x()), fracY(c.y()));
    const auto frac = [](double v) { return std::log10(std::max(v, 1.0)) / 4; };
    int64_t expected = 0;
    for (int64_t e = 0; e < parsed.tot; ++e)
        expected += plot_window_test::insidePolygon(poly, frac(parsed.data[2][size_t(e)]), frac(parsed.data[3][size_t(e)])) ? 1 : 0;
    ASSERT_GT(expected, 1000);
    const int64_t count = session->populationCount(*id, gates[0].id).value_or(-1);
    EXPECT_EQ(count, expected);
}

TEST_F(RealDataGateTest, RectangleOnBiexAxesFollowsFlowJosTable) {
    const auto path = kestrilo::testing::sharedDataFile("fcs/test_comp_example.fcs");
    const auto tablePath =
        kestrilo::testing::sharedDataFile("flowjo/biex_table_l256_w-7.943282_n1_m4.418540_r262144.csv");
    if (!path || !tablePath) GTEST_SKIP() << "the instrument file or FlowJo's biexponential table is not here";
    std::vector<double> table;  // data value at each of FlowJo's channels 0 … 4095, of 4096
    {
        const std::vector<uint8_t> bytes = kestrilo::testing::readFileBytes(*tablePath);
        const std::string text(bytes.begin(), bytes.end());
        for (size_t begin = text.find('\n') + 1; begin < text.size();) {
            size_t end = text.find('\n', begin);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(begin, end - begin);
            if (const size_t comma = line.find(','); comma != std::string::npos)
                table.push_back(kestrilo::NumberText::parseDouble(line.substr(comma + 1)).value_or(NAN));
            begin = end + 1;
        }
    }
    ASSERT_EQ(table.size(), 4096u);
    const auto value = [&](double f) {
        const double c = std::clamp(f, 0.0, 1.0) * 4096;
        const size_t i = std::min<size_t>(size_t(c), 4094);
        return table[i] + (c - double(i)) * (table[i + 1] - table[i]);
    };
    const auto id = session->loadFCS(*path);
    ASSERT_TRUE(id);
    const kestrilo::ParsedFCS parsed = kestrilo::FCSParser::parseFile(*path);
    // Its spillover is the identity: compensated values are the file's.
    ASSERT_TRUE(parsed.spill);
    for (size_t i = 0; i < parsed.spill->mat.size(); ++i)
        for (size_t j = 0; j < parsed.spill->mat.size(); ++j) ASSERT_EQ(parsed.spill->mat[i][j], i == j ? 1.0 : 0.0);
    int cd3 = -1, cd4 = -1;
    for (size_t i = 0; i < parsed.channels.size(); ++i) {
        if (parsed.channels[i].name == "CD3") cd3 = int(i);
        if (parsed.channels[i].name == "CD4") cd4 = int(i);
    }
    ASSERT_TRUE(cd3 >= 0 && cd4 >= 0);
    for (const char* channel : {"CD3", "CD4"}) {
        session->setTransKind(channel, "biex");
        session->setBiexParams(channel, 4.418540, -7.943282, 1, 262144);
    }
    PlotView& view = viewOf(*id, cd3, cd4);
    // From below zero to well up the positive decades on both axes.
    const QPointF a(ax + 0.1 * side + 0.5, ay + 0.3 * side + 0.5), b(ax + 0.8 * side + 0.5, ay + 0.85 * side + 0.5);
    const kestrilo::GateObj gate = drawRect(view, a, b);
    const double x0 = value(fracX(a.x())), x1 = value(fracX(b.x())), y0 = value(fracY(b.y())), y1 = value(fracY(a.y()));
    ASSERT_LT(x0, 0);
    ASSERT_LT(y0, 0);
    // FlowJo printed six digits: agreement to a part in ten thousand of each edge.
    EXPECT_NEAR(*gate.geom.x0, x0, 1e-4 * std::fabs(x0));
    EXPECT_NEAR(*gate.geom.x1, x1, 1e-4 * std::fabs(x1));
    EXPECT_NEAR(*gate.geom.y0, y0, 1e-4 * std::fabs(y0));
    EXPECT_NEAR(*gate.geom.y1, y1, 1e-4 * std::fabs(y1));
    const int64_t expected = countInBox(parsed, cd3, cd4, *gate.geom.x0, *gate.geom.x1, *gate.geom.y0, *gate.geom.y1);
    ASSERT_GT(expected, 100);
    EXPECT_EQ(session->populationCount(*id, gate.id), expected);
}

}  // namespace
