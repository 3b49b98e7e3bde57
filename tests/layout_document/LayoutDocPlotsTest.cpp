// Plot items on a page: labels and fonts, format paste, overlay series, drops and histogram merges.
#include "CommandFixtures.h"

#include "gating/FlowWorkspace.h"
#include "sample_data/FCSChannel.h"

#include <gtest/gtest.h>

using namespace kestrilo;
using namespace kestrilo::layout_test;

namespace {

PlotItem plot(std::string id, std::string graphType, double x, double y, double w = 100, double h = 100) {
    PlotItem p = item(std::move(id), x, y);
    p.graphType = std::move(graphType);
    p.w = w, p.h = h;
    // The id parameter has been moved from by now, so the file id is built from the record: "H1"
    // gives "f-H1".
    p.fileId = "f-" + *p.id;
    return p;
}

// Plots refer to channels by index into this list, so the order matters: 1 is side scatter, and 7
// lies outside.
std::vector<FCSChannel> channels() {
    return {FCSChannel(0, "FSC-A", "", 32, 262144), FCSChannel(1, "SSC-A", "", 32, 262144),
            FCSChannel(2, "CD4", "", 32, 262144)};
}

}  // namespace

TEST(LayoutDocPlots, LabelFontsKeepTheFileNameSize) {
    LayoutDoc doc = docOf(page({item("L1", 0, 0)}, {}));
    doc.setPlotLabelFont("L1", "xlab", 14);
    // The axis labels take the new size while the file name stays at 11, so it does not grow with
    // them.
    EXPECT_EQ(doc.activeRef().items[0].axisFont, 14);
    EXPECT_EQ(doc.activeRef().items[0].fnameFont, 11);
    doc.setPlotLabelFont("L1", "ylab", 16);
    EXPECT_EQ(doc.activeRef().items[0].fnameFont, 11);
    doc.setPlotLabelFont("L1", "stat", 8);
    EXPECT_EQ(doc.activeRef().items[0].statFont, 8);
    EXPECT_EQ(doc.undoStack().size(), 3u);
    // Zero, negative and not-a-number sizes are turned away before an undo step is pushed, and so
    // is an unknown item id.
    for (double bad : {0.0, -1.0, std::nan("")}) doc.setPlotLabelFont("L1", "fname", bad);
    doc.setPlotLabelFont("zz", "fname", 9);
    EXPECT_EQ(doc.undoStack().size(), 3u);

    doc.setAxisLabel("L1", "fname", std::string("x"));
    doc.setAxisLabel("L1", "xlab", std::string("CD4"));
    EXPECT_EQ(doc.activeRef().items[0].axisLabel_x, "CD4");
    doc.setLabelPos("L1", "pct:g1", 3, 4);
    EXPECT_EQ(doc.activeRef().items[0].lp->at("pct:g1").x, 3);
}

TEST(LayoutDocPlots, FormatPasteReportsAChangeNotAMatch) {
    LayoutDoc doc = docOf(page({item("L1", 0, 0), item("L2", 0, 0)}, {rect("a1")}));
    // The format is taken from L1 and then changed, so both plots differ from it and the first
    // real paste has something to do.
    PlotFormat format = PlotFormat::extract(doc.activeRef().items[0]);
    format.axisFont = 15;
    EXPECT_FALSE(doc.applyPlotFormat(format, {}));
    EXPECT_FALSE(doc.applyPlotFormat(format, {"a1"}));
    EXPECT_TRUE(doc.applyPlotFormat(format, {"L1", "L2"}));
    EXPECT_EQ(doc.activeRef().items[1].axisFont, 15);
    const int64_t revision = doc.itemRevision();
    // The revision was read before this call, so neither the undo step nor the repeated paste may
    // raise it.
    doc.pushUndo();
    EXPECT_FALSE(doc.applyPlotFormat(format, {"L1", "L2"})) << "the same format again changes nothing";
    EXPECT_EQ(doc.itemRevision(), revision) << "and draws nothing again";
}

TEST(LayoutDocPlots, FrameWidthTickFontAndThePrimaryItem) {
    LayoutDoc doc = docOf(page({item("L1", 0, 0), item("L2", 0, 0)}, {rect("a1")}, {"a1"}));
    EXPECT_TRUE(doc.setSelectedPlotTickFont(9).empty());
    EXPECT_FALSE(doc.canUndo());
    EXPECT_EQ(doc.primarySelectedItemId(), std::nullopt);
    doc.setSelMulti({"L2", "a1", "L1"}, false);
    // The result lists the changed plots in selection order and leaves out the annotation.
    EXPECT_EQ(doc.setSelectedPlotFrameLineWidth(2), (std::vector<std::string>{"L2", "L1"}));
    EXPECT_EQ(doc.activeRef().items[0].frameLineWidth, 2);
    EXPECT_TRUE(doc.setSelectedPlotTickFont(-1).empty());
    EXPECT_EQ(doc.undoStack().size(), 1u);
    EXPECT_EQ(doc.primarySelectedItemId(), "L1") << "sel names L1";
    // sel now names a1. The answer is the selected plot that comes first on the page, although L2
    // was selected first.
    doc.setSel("a1", "add");
    EXPECT_EQ(doc.primarySelectedItemId(), "L1") << "the lowest selected item when sel is an annotation";
}

TEST(LayoutDocPlots, SeriesEditsAndTheirSession) {
    PlotItem p = item("L1", 0, 0);
    p.series = std::vector<SeriesEntry>(3);
    (*p.series)[0].popId = "a", (*p.series)[1].popId = "b", (*p.series)[2].popId = "c";
    PlotItem single = item("L2", 0, 0);
    single.series = std::vector<SeriesEntry>(1);
    LayoutDoc doc = docOf(page({p, single}, {}));
    // None of these three can act: index 2 is already at the end, index 0 at the start, and a plot
    // keeps its last remaining series.
    doc.moveSeriesUp("L1", 2);
    doc.moveSeriesDown("L1", 0);
    doc.deleteSeries("L2", 0);
    EXPECT_FALSE(doc.canUndo());
    // The order a, b, c becomes b, a, c, and deleting index 2 then removes c. Each edit is a step.
    doc.moveSeriesUp("L1", 0);
    EXPECT_EQ((*doc.activeRef().items[0].series)[1].popId, "a") << "up is towards the end";
    doc.deleteSeries("L1", 2);
    EXPECT_EQ(doc.activeRef().items[0].series->size(), 2u);
    EXPECT_EQ(doc.undoStack().size(), 2u);

    // Only the first call pushes an undo step, so a run of style edits goes back as one: the stack
    // grows from 2 to 3. The style setter pushes none itself.
    doc.ensureSeriesStyleUndoPushed();
    doc.setSeriesStyle("L1", 0, std::string("#ff0000"), std::nullopt, 2.0, std::nullopt);
    doc.ensureSeriesStyleUndoPushed();
    // An empty argument leaves its field alone, so the line colour from the first edit survives.
    // Gate style overrides below merge the same way.
    doc.setSeriesStyle("L1", 0, std::nullopt, std::string("#00ff00"), std::nullopt, 0.3);
    EXPECT_EQ(doc.undoStack().size(), 3u);
    const SeriesEntry& styled = (*doc.activeRef().items[0].series)[0];
    EXPECT_EQ(styled.lineColor, "#ff0000");
    EXPECT_EQ(styled.fillAlpha, 0.3);
    doc.setSeriesStyle("L1", 5, std::string("#000000"), {}, {}, {});

    doc.setGateStyleOverride("L1", "g1", std::string("#123456"), 2.0);
    doc.setGateStyleOverride("L1", "g1", std::nullopt, 3.0);
    EXPECT_EQ(doc.activeRef().items[0].gateStyle->at("g1").color, "#123456");
    EXPECT_EQ(doc.activeRef().items[0].gateStyle->at("g1").lineWidth, 3);
}

TEST(LayoutDocPlotDrops, CategoriesPaletteAndPlacement) {
    // A plot without a graph type counts as points, while contour plots belong to no overlay
    // category.
    EXPECT_EQ(LayoutDoc::overlayCategory(std::nullopt), "points");
    EXPECT_EQ(LayoutDoc::overlayCategory(std::string("dot")), "points");
    EXPECT_EQ(LayoutDoc::overlayCategory(std::string("hist")), "hist");
    EXPECT_EQ(LayoutDoc::overlayCategory(std::string("contour")), std::nullopt);

    LayoutDoc doc = docOf(page({plot("L1", "hist", 0, 0), plot("L2", "dot", 300, 0)}, {}));
    const FlowWorkspace ws;
    DropPlotConfig hist;
    hist.fileId = "f9";
    hist.popId = "p9";
    hist.graphType = "hist";
    // Both are histograms, so the drop becomes an overlay on L1 and returns its id. The plot's own
    // data becomes the first series and the dropped data the second.
    EXPECT_EQ(doc.dropPlotConfig(hist, 50, 50, std::string("L1"), channels(), ws), "L1");
    const std::vector<SeriesEntry>& series = *doc.activeRef().items[0].series;
    ASSERT_EQ(series.size(), 2u);
    EXPECT_EQ(series[0].fileId, "f-L1");
    EXPECT_EQ(series[0].lineColor, "#2f6fed");
    EXPECT_EQ(series[0].fillAlpha, 0.22);
    EXPECT_EQ(series[1].lineColor, "#e8453c");
    EXPECT_EQ(series[1].fillAlpha, 0.16);
    EXPECT_EQ(doc.activeRef().sel, "L1");
    // Two entries plus seven make nine, so the last one sits at index 8 and gets the first colour
    // again.
    for (int i = 0; i < 7; ++i) doc.appendOverlaySeriesToItem("L1", std::string("f"), std::nullopt);
    EXPECT_EQ(doc.activeRef().items[0].series->back().lineColor, "#2f6fed") << "the ninth entry wraps";

    // A histogram cannot overlay a dot plot, so a new item is made even though L2 was named. At
    // width 230, centring on 50 gives 50 - 115 = -65, which is raised to 0.
    const std::string id = doc.dropPlotConfig(hist, 50, 40, std::string("L2"), channels(), ws);
    // The item is copied because the next add changes the item list.
    const PlotItem made = *doc.itemForId(id);
    EXPECT_EQ(made.x, 0) << "centred on the drop, never at negative coordinates";
    EXPECT_EQ(made.y, 0);
    EXPECT_EQ(made.w, 230);
    EXPECT_EQ(made.yChan, 1) << "the side-scatter channel";
    EXPECT_EQ(made.xTrans, JSONValue("linear")) << "FSC is linear";
    EXPECT_EQ(made.yTrans, JSONValue("log"));
    ASSERT_TRUE(made.xCof);
    EXPECT_EQ(made.xCof->kind(), JSONValue::Kind::Object);
    DropPlotConfig far = hist;
    far.xChan = 7;
    // A position that is not a number becomes 0, as a negative one does.
    const PlotItem outside = *doc.itemForId(doc.addLayoutItemCfg(far, std::nan(""), 10, channels(), ws));
    EXPECT_FALSE(outside.xTrans) << "a channel outside the list leaves the axis unset";
    EXPECT_EQ(outside.x, 0);
}

TEST(LayoutDocPlotDrops, DraggedHistogramsMergeIntoTheTargetUnder) {
    const auto pageOf = [] {
        return page({plot("H1", "hist", 0, 0), plot("H2", "hist", 20, 20), plot("T", "hist", 100, 100),
                     plot("D", "dot", 400, 400)},
                    {}, {"H1", "H2"});
    };
    LayoutDoc doc = docOf(pageOf());
    // The positions have to be recorded before the move: the move is an offset from them, and a
    // merge that keeps its sources puts them back there.
    doc.snapshotSelForDrag();
    doc.moveSelectedFromSnapshot(100, 100);  // centres (150, 150) and (170, 170) lie on T
    // With both flags false the sources disappear and no undo step is recorded. With both true,
    // further down, they stay and one step is recorded.
    EXPECT_TRUE(doc.mergeHistDropTarget(false, false));
    EXPECT_EQ(idsOf(doc.activeRef().items), (std::vector<std::string>{"T", "D"}));
    EXPECT_EQ(doc.itemForId("T")->series->size(), 3u) << "its own, then one per source";
    EXPECT_EQ(doc.activeRef().selSetv(), std::vector<std::string>{"T"});
    EXPECT_FALSE(doc.canUndo());

    LayoutDoc keep = docOf(pageOf());
    keep.snapshotSelForDrag();
    keep.moveSelectedFromSnapshot(100, 100);
    EXPECT_TRUE(keep.mergeHistDropTarget(true, true));
    EXPECT_EQ(keep.itemForId("H2")->x, 20) << "back where the drag began";
    EXPECT_EQ(keep.undoStack().size(), 1u);

    LayoutDoc edge = docOf(page({plot("H1", "hist", 50, 0), plot("T", "hist", 0, 0)}, {}, {"H1"}));
    // H1 runs from 50 to 150, so its centre is at 100, exactly the right edge of T.
    EXPECT_TRUE(edge.mergeHistDropTarget(false, false)) << "a centre on the right edge counts";
    LayoutDoc apart = docOf(page({plot("H1", "hist", 500, 500), plot("T", "hist", 0, 0)}, {}, {"H1"}));
    EXPECT_FALSE(apart.mergeHistDropTarget(false, true));
    EXPECT_FALSE(apart.canUndo());
    LayoutDoc both = docOf(page({plot("H1", "hist", 0, 0), plot("T", "hist", 0, 0)}, {}, {"H1", "T"}));
    EXPECT_FALSE(both.mergeHistDropTarget(false, false)) << "a selected plot is never a target";

    // Of two plots moved together only one passes over a plot: a move, nothing merged or removed.
    LayoutDoc moved = docOf(page({plot("H1", "hist", 0, 0), plot("H2", "hist", 300, 0), plot("T", "hist", 100, 100)}, {},
                                 {"H1", "H2"}));
    moved.snapshotSelForDrag();
    moved.moveSelectedFromSnapshot(100, 100);
    // T covers 100 to 200. H1 now has its centre at 150, but H2 has moved to x = 400 with its
    // centre at 450. Every dragged plot has to lie over the target, so nothing is merged.
    EXPECT_FALSE(moved.mergeHistDropTarget(false, false));
    EXPECT_EQ(idsOf(moved.activeRef().items), (std::vector<std::string>{"H1", "H2", "T"}));
    EXPECT_EQ(moved.activeRef().selSetv(), (std::vector<std::string>{"H1", "H2"}));
}
