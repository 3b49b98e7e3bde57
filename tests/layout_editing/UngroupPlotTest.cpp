// A plot item turned into plain annotations: the exact list, in order, with ids as made.
#include "foundation/NumberText.h"
#include "gating/FlowWorkspace.h"
#include "layout_editing/LayoutUngroupPlot.h"
#include "sample_data/FCSChannel.h"

#include <gtest/gtest.h>

using namespace kestrilo;
using namespace kestrilo::LayoutUngroupPlot;

namespace {

// Gives ungroupPlotItem a plot item, its axes and gates, and small callbacks that stand for the
// gate line width, histogram outlines, cloud image and ids. Each returned annotation becomes one
// line of text through summary, so a whole result is compared at once, order and ids included.
// Missing numbers print as a dash, and adding 0.0 turns a negative zero into 0 so that it cannot
// spoil a comparison. The last tests call the tick text, font, ellipse and histogram outline
// helpers directly.
std::string num(const std::optional<double>& v) { return v ? NumberText::shortest(*v + 0.0) : "-"; }

// One line per annotation with every field ungrouping may set.
std::string summary(const Annotation& a) {
    std::string s = a.type.value_or("?") + " " + a.id.value_or("?") + " z" + num(a.z) + " " + num(a.x) + "," + num(a.y);
    // Either side is enough to print the pair, so a text with a width but no height shows as 2x-.
    if (a.w || a.h) s += " " + num(a.w) + "x" + num(a.h);
    if (a.x2) s += " to " + num(a.x2) + "," + num(a.y2);
    if (a.rotation) s += " rot" + num(a.rotation);
    if (a.color) s += " " + *a.color;
    if (a.size) s += " s" + num(a.size);
    if (a.fillColor) s += " fill " + *a.fillColor;
    if (a.text) s += " '" + *a.text + "'";
    if (a.html) s += " html " + a.html->str();
    if (a.autoWidth) s += " auto";
    if (a.points) {
        s += " [";
        for (const auto& p : *a.points) s += num(p[0]) + "," + num(p[1]) + ";";
        s += "]";
    }
    if (a.closed) s += " closed";
    if (a.dataUrl) s += " " + a.dataUrl->str() + " " + num(a.image().imgPxW) + "x" + num(a.image().imgPxH);
    // Marks fields that ungrouping should leave unset; any of them makes the line differ from the
    // expected one.
    if (a.bold || a.groupId || a.opacity) s += " EXTRA";
    return s;
}

// An axis on which 0 to 1000 covers the plot from edge to edge, so a value of 500 falls in the
// middle.
PlotAxis axisPerThousand(std::vector<double> ticks) {
    PlotAxis axis;
    axis.toDisp = [](double v) { return v / 1000; };
    axis.ticks = std::move(ticks);
    return axis;
}

// A green gate on channels 0 and 1 without any geometry; each test fills in what its gate type
// needs.
GateObj gate(const char* type, std::optional<std::string> parent = std::nullopt) {
    GateObj g;
    g.type = type;
    g.parentId = std::move(parent);
    g.xChan = 0;
    g.yChan = 1;
    g.color = "#00FF00";
    return g;
}

// The count is held through a shared pointer, so copies of the returned function go on with the
// same numbering and no id comes twice.
MakeId counter() {
    auto n = std::make_shared<int>(0);
    return [n] { return "a" + std::to_string(++*n); };
}

}  // namespace

TEST(UngroupPlot, DotPlotGivesTheExactAnnotationList) {
    PlotItem item;
    item.id = "L1", item.graphType = "dot", item.xChan = 0, item.yChan = 1;
    item.frameLineWidth = 2, item.minorTicksVisible = true;
    // Ticks may lie up to 1% outside the plot: -10 and 1010 are kept, one pixel beyond either
    // edge, while 1010.1 is dropped.
    PlotAxis tx = axisPerThousand({-10, 500, 1010, 1010.1});
    // The flag asks for a longer minor tick, 2.25 against 1.5. The tick at 2000 is outside the
    // plot and is left out.
    tx.minorTicks = {{250, false}, {500, true}, {2000, false}};
    const PlotAxis ty = axisPerThousand({0, 1000});
    FileWs ws;
    GateObj r = gate("rect");
    r.geom.x0 = 100, r.geom.x1 = 300, r.geom.y0 = 200, r.geom.y1 = 600;
    GateObj e = gate("ellipse");
    // The disp space means that these numbers are already fractions of the plot, so rx 0.2 gives
    // an ellipse 40 pixels wide without going through the axis.
    e.geom.space = "disp", e.geom.cx = 0.5, e.geom.cy = 0.5, e.geom.rx = 0.2, e.geom.ry = 0.1;
    GateObj p = gate("poly");
    p.geom.poly = std::vector<GateVertex>{{100, 200}, {500, 0}};
    GateObj range = gate("range");
    // Its parent is gX while the plot item has none, so this gate is not drawn on it.
    GateObj other = gate("rect", "gX");
    ws.gates = {{"g1", r}, {"g2", e}, {"g3", p}, {"g4", range}, {"g5", other}};
    // Gates are drawn in this order. An id with no gate behind it is skipped, and the range gate
    // g4 adds nothing to a dot plot.
    ws.gateOrder = {"g1", "g2", "gMissing", "g3", "g4", "g5"};
    PlotLabels::Label label("xlab", "CD4", 5, 200, -90, 11, "#111111", true, true);
    const std::vector<Annotation> out = ungroupPlotItem(
        item, tx, &ty, true, 10, 20, {60, 8, 100, 100}, ws, 5, false, [](const GateObj&, const std::string&) { return 1.5; },
        [] { return std::optional<std::vector<Annotation>>(); },
        [] { return std::optional<CloudImage>(CloudImage{"data:cloud", 40, 30}); }, {label}, counter());
    std::vector<std::string> got;
    for (const Annotation& a : out) got.push_back(summary(a));
    // The plot's corner is the item position plus the plot offset: 10 + 60 = 70 and 20 + 8 = 28. A
    // value v on the x axis lands at 70 + v / 10, so the tick at 500 is at 120. The y axis runs
    // upward, so 0 is at 128 and 1000 at 28. The rect gate from y 200 to 600 thus covers 68 to
    // 108. The image comes first with z 1, everything else has the z of 5 that was passed.
    const std::vector<std::string> want = {
        "image a1 z1 70,28 100x100 data:cloud 40x30",
        "rect a2 z5 70,28 100x100 #333333 s2 fill transparent",
        "line a3 z5 69,128 to 69,131 #333333 s2",
        "text a4 z5 64.5703125,132 2x- rot0 #333333 s4.725 fill transparent '-10' auto",
        "line a5 z5 120,128 to 120,131 #333333 s2",
        "text a6 z5 115.5703125,132 2x- rot0 #333333 s4.725 fill transparent '500' auto",
        "line a7 z5 171,128 to 171,131 #333333 s2",
        "text a8 z5 168.046875,132 2x- rot0 #333333 s4.725 fill transparent '1K' auto",
        "line a9 z5 67,128 to 70,128 #333333 s2",
        "text a10 z5 61.6375,125.6375 2x- rot0 #333333 s4.725 fill transparent '0' auto",
        "line a11 z5 67,28 to 70,28 #333333 s2",
        "text a12 z5 59.275,25.6375 2x- rot0 #333333 s4.725 fill transparent '1K' auto",
        "line a13 z5 95,128 to 95,129.5 #333333 s1",
        "line a14 z5 120,128 to 120,130.25 #333333 s1",
        "rect a15 z5 80,68 20x40 #00ff00 s1.5 fill transparent",
        "ellipse a16 z5 100,68 40x20 rot0 #00ff00 s1.5 fill transparent",
        "polygon a17 z5 -,- #00ff00 s1.5 [80,108;120,128;] closed",
        "text a18 z5 15,220 2x- rot-90 #111111 s11 fill transparent 'CD4' auto",
    };
    EXPECT_EQ(got, want);
    // Checked on its own because summary does not print the alignment.
    EXPECT_EQ(out[3].textAlign, "left");
}

TEST(UngroupPlot, HistogramFallsBackAndDrawsOneDimensionalGatesOnly) {
    PlotItem item;
    item.graphType = "hist", item.xChan = 0, item.tickLabelsVisible = false;
    const PlotAxis tx = axisPerThousand({500});
    FileWs ws;
    GateObj range = gate("range");
    range.yChan.reset();
    range.geom.x0 = 100, range.geom.x1 = 300;
    GateObj bisector = gate("bisector");
    bisector.geom.c = 500;
    // The rect gate needs two channels and leaves no trace in the histogram.
    ws.gates = {{"g1", range}, {"g2", bisector}, {"g3", gate("rect")}};
    ws.gateOrder = {"g1", "g2", "g3"};
    bool cloudAsked = false;
    const std::vector<Annotation> out = ungroupPlotItem(
        item, tx, nullptr, false, 0, 0, {60, 8, 100, 100}, ws, std::nullopt, true,
        [](const GateObj&, const std::string&) { return 1.0; }, [] { return std::optional<std::vector<Annotation>>(); },
        [&] {
            // Reached because the outline callback returned nothing. This one returns nothing as
            // well, so the list starts with the frame and has no image.
            cloudAsked = true;
            return std::optional<CloudImage>();
        },
        {}, counter());
    EXPECT_TRUE(cloudAsked);
    std::vector<std::string> got;
    for (const Annotation& a : out) got.push_back(summary(a));
    // The range from 100 to 300 becomes a box 20 wide over the full plot height, and the bisector
    // at 500 a vertical line at 60 + 50 = 110. No z was passed, so none is set.
    EXPECT_EQ(got, (std::vector<std::string>{
                       "rect a1 z- 60,8 100x100 #333333 s1 fill transparent",
                       "line a2 z- 110,108 to 110,111 #333333 s1",  // no label: tick labels off
                       "rect a3 z- 70,8 20x100 #000000 s1 fill transparent",
                       "line a4 z- 110,8 to 110,108 #000000 s1",
                   }));
}

TEST(UngroupPlot, HistogramOutlinesComeFirstWithTheirOwnIds) {
    PlotItem item;
    item.graphType = "hist";
    Annotation outline;
    outline.id = "h1", outline.type = "polygon";
    // The outline callback delivers a list, so the cloud image offered here is not used and the
    // result holds just the outline and the frame.
    const std::vector<Annotation> out = ungroupPlotItem(
        item, axisPerThousand({}), nullptr, false, 0, 0, {0, 0, 50, 50}, FileWs{}, 3, false,
        [](const GateObj&, const std::string&) { return 1.0; },
        [&] { return std::optional<std::vector<Annotation>>(std::vector<Annotation>{outline}); },
        [] { return std::optional<CloudImage>(CloudImage{"x", 1, 1}); }, {}, counter());
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].id, "h1");
    // The given outline is passed through untouched: it gets neither the z of 3 nor an id from the
    // counter.
    EXPECT_FALSE(out[0].z);
    EXPECT_EQ(out[1].type, "rect");
    EXPECT_EQ(out[1].id, "a1");
}

TEST(UngroupPlot, TickTextsAndFont) {
    PlotAxis exp;
    exp.expTicks = true;
    PlotAxis linear;
    // The second part is the HTML form, present only for powers of ten. 1005 is close enough to
    // count as 1000, while 2000 is not. Zero and negative values have no logarithm and fall back
    // to the plain tick text.
    const std::vector<std::pair<double, TickText>> onExp = {
        {1000, {"10" + PlotAxis::superscript(3), "10<sup>3</sup>"}},
        {0.001, {"10" + PlotAxis::superscript(-3), "10<sup>-3</sup>"}},
        {1005, {"10" + PlotAxis::superscript(3), "10<sup>3</sup>"}},
        {2000, {exp.fmtTick(2000), std::nullopt}},
        {0, {exp.fmtTick(0), std::nullopt}},
        {-100, {exp.fmtTick(-100), std::nullopt}},
    };
    for (const auto& [v, want] : onExp) EXPECT_EQ(tickTextParts(exp, v), want) << v;
    EXPECT_EQ(tickTextParts(linear, 1000), (TickText{"1K", std::nullopt}));
    // The size follows the plot's width: 126 gives 8 pixels, which is 6 points at 0.75 each.
    EXPECT_EQ(tickFontMetrics({0, 0, 126, 200}), (TickFont{6, 8 / 10.666666666666666}));
    // Half the width would give 4 pixels, but the size stops at 5, which is 3.75 points.
    EXPECT_EQ(tickFontMetrics({0, 0, 63, 200}).sizePt, 3.75);
    // 100 x 8 / 126 is about 6.35 pixels and comes out as 6.3.
    EXPECT_NEAR(tickFontMetrics({0, 0, 100, 100}).sizePt, 6.3 * 0.75, 1e-12);
}

TEST(UngroupPlot, EllipseGateInDataValues) {
    GateObj e = gate("ellipse");
    e.geom.cx = 500, e.geom.cy = 500, e.geom.rx = 100, e.geom.ry = 50, e.geom.angle = M_PI / 2;
    const PlotAxis axis = axisPerThousand({});
    const Annotation a = gateEllipseToAnnot(e, "#123456", 2, 0, 0, {0, 0, 200, 200}, axis, axis, [] { return "a7"; });
    EXPECT_EQ(a.id, "a7");
    EXPECT_EQ(a.type, "ellipse");
    EXPECT_NEAR(*a.w, 40, 1e-9);  // the first semi-axis runs up the page: 100 data units = 20 pixels
    EXPECT_NEAR(*a.h, 20, 1e-9);
    // A quarter turn upward in data values is negative on the page, where y grows downward.
    EXPECT_NEAR(*a.rotation, -90, 1e-9);
    EXPECT_NEAR(*a.x + *a.w / 2, 100, 1e-9);
}

TEST(UngroupPlot, HistogramWithoutEventsHasNoOutlines) {
    PlotItem item;
    item.graphType = "hist", item.fileId = "f1", item.xChan = 0;
    bool seriesAsked = false;
    const std::optional<std::vector<Annotation>> out = histPolygonAnnots(
        item, FlowWorkspace(), FileWs(), {}, "f1", 1, 0, 0, 0, {0, 0, 100, 100},
        [&](const PlotItem&, const FlowWorkspace&) {
            seriesAsked = true;
            return std::optional<PlotValue::List>();
        },
        [](const std::string&, int64_t, const std::set<int64_t>&) {},
        [](const std::string&, int64_t, int64_t) { return std::shared_ptr<const std::vector<float>>(); }, 2, counter());
    EXPECT_TRUE(seriesAsked);
    // An empty optional, not an empty list, is what tells the caller to fall back.
    EXPECT_FALSE(out);  // no events: nothing, and the caller falls back to the cloud
}
