// Rows of the workspace outline dragged onto the layout page, as the outline offers them: the axes a
// dropped population comes in with, and a row dropped on a histogram joining it as a series.
#include "LayoutViewFixture.h"

#include "layout_editor/LayoutEditOverlay.h"
#include "panels/HistLegend.h"
#include "plot_window/PlotView.h"
#include "plot_window/PlotWindows.h"
#include "shell/ShellViewController.h"
#include "shell/WorkspaceOutline.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

#include <memory>
#include <tuple>

namespace row_drop_test {
namespace {

using namespace layout_view_fixture;
using Kind = sorvane::WSNode::Kind;
using Axes = std::tuple<std::optional<int64_t>, std::optional<int64_t>, std::string>;

// Plays a drag from the workspace outline by sending Qt drag events to the layout view, then reads
// the resulting plots back from the active layout. The outline model is reached through the
// session's combined window, so showLayoutFromWorkspaceWindow has to run before outlineOf, which
// dereferences the window it finds. dropRow performs one drop, and itemsOf and axesOf turn the
// layout into values that can be compared. On empty paper a drop must append a plot; on a
// histogram it must append a series to that plot.
const sorvane::WSOutlineModel& outlineOf(const std::shared_ptr<kestrilo::SorvaneApp>& session) {
    return *sorvane::CombinedWindowController::find(session.get())->shell().outlineModel();
}

// The outline's own payload of the row, hovered over the page and dropped at a page point.
bool dropRow(sorvane::LayoutView& view, const sorvane::WSOutlineModel& model, const Kind& kind, QPointF page) {
    // The outline may not list the row yet, so its index is polled until valid; a timeout fails
    // the test with the row's ids.
    if (!waitFor([&] { return model.indexOfKind(kind).isValid(); })) {
        ADD_FAILURE() << "the outline shows no row " << kind.fileId << " " << kind.gateId;
        return false;
    }
    // mimeData hands ownership to the caller, and the drag events hold only the bare pointer, so
    // this object has to outlive all three of them.
    std::unique_ptr<QMimeData> mime(model.mimeData({model.indexOfKind(kind)}));
    if (!mime) return false;
    // The page point goes to overlay coordinates first and then to the view's, because the events
    // are sent to the view.
    const QPoint at = view.editOverlay->mapTo(&view, view.editOverlay->widgetPoint(page)).toPoint();
    QDragEnterEvent enter(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    // Enter has to come first: QApplication passes the later move and drop on to the widget that
    // accepted it. A refusal of either hover event ends the attempt without a drop, as in a real
    // drag.
    QApplication::sendEvent(&view, &enter);
    QDragMoveEvent hover(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &hover);
    if (!enter.isAccepted() || !hover.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &drop);
    // Runs the event loop briefly, so that work queued by the drop is done before the caller reads
    // the layout.
    QTest::qWait(10);
    return drop.isAccepted();
}

// Returns a copy, which callers can keep and compare while further drops change the layout.
std::vector<kestrilo::PlotItem> itemsOf(sorvane::LayoutView& view) {
    const auto& items = view.doc().activeRef().itemsv();
    return std::vector<kestrilo::PlotItem>(items.begin(), items.end());
}

Axes axesOf(const kestrilo::PlotItem& item) {
    // A plot without a graph type counts as "pseudo", so it compares equal to one that names it.
    return {item.xChan, item.yChan, std::optional<std::string>(item.graphType).value_or("pseudo")};
}

void closeWindows() {
    sorvane::CombinedWindowController::closeAllWithoutAsking();
    QTest::qWait(20);
}

using RowDropQuadrant = QuadrantWorkspaceTest;

// The sample row and every quadrant row come in on the two channels the quadrants were drawn on,
// never one channel against itself.
TEST_F(RowDropQuadrant, DroppedRowsPlotTheChannelsTheirGatesAreOn) {
    const auto& [session, sample, gateIds] = quadrant;
    const LayoutWindow shown = showLayoutFromWorkspaceWindow(session, QSize(1400, 1000));
    ASSERT_TRUE(shown.view);
    const sorvane::WSOutlineModel& model = outlineOf(session);
    const kestrilo::GateObj& quad = session->file(sample)->gates.at(gateIds[0]);
    ASSERT_TRUE(quad.yChan);
    // With equal channels the checks below could not tell a correct plot from one channel drawn
    // against itself.
    ASSERT_NE(quad.xChan, *quad.yChan);
    std::vector<Kind> rows{Kind::file(sample)};
    for (const std::string& id : gateIds) rows.push_back(Kind::gate(sample, id));
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].gateId.empty() ? "the sample row" : rows[i].gateId);
        // Two drops to a line, 250 apart, keep each on empty paper: i = 3 lands at 380, 380. The
        // division i / 2 is meant to be whole.
        ASSERT_TRUE(dropRow(*shown.view, model, rows[i], QPointF(130 + 250.0 * double(i % 2), 130 + 250.0 * double(i / 2))));
        const std::vector<kestrilo::PlotItem> items = itemsOf(*shown.view);
        ASSERT_EQ(items.size(), i + 1) << "each row on empty paper is a plot of its own";
        EXPECT_EQ(items.back().xChan, quad.xChan);
        EXPECT_EQ(items.back().yChan, quad.yChan);
        // The newest plot is last in the list. The sample row stands for no gate, so its plot must
        // carry no population id.
        EXPECT_EQ(std::optional<std::string>(items.back().popId), rows[i].isGate() ? std::optional<std::string>(rows[i].gateId) : std::nullopt);
    }
    closeWindows();
}

// The sample row and a quadrant row dropped on a histogram of the sample join it as series, and the
// histogram legend opens for it; the histogram stays the only plot.
TEST_F(RowDropQuadrant, RowsDroppedOnAHistogramBecomeItsSeries) {
    const auto& [session, sample, gateIds] = quadrant;
    const LayoutWindow shown = showLayoutFromWorkspaceWindow(session, QSize(1400, 1000));
    ASSERT_TRUE(shown.view);
    const sorvane::WSOutlineModel& model = outlineOf(session);
    const std::string hist = session->addPlotToLayout(sample, 0, 0, std::nullopt, 100, 100, 300, 300, "hist", 96);
    // The plot was added through the session, not the view, so the test waits until the view's
    // document has it.
    ASSERT_TRUE(waitFor([&] { return itemsOf(*shown.view).size() == 1; }));
    ASSERT_TRUE(shown.view->histLegend);
    // The histogram's own population counts as the first series, so the first drop must give 2
    // entries and the second 3.
    size_t series = 1;
    for (const Kind& row : {Kind::file(sample), Kind::gate(sample, gateIds[1])}) {
        SCOPED_TRACE(row.gateId.empty() ? "the sample row" : row.gateId);
        // The histogram was placed with 100, 100, 300, 300, so 250, 250 is its middle.
        ASSERT_TRUE(dropRow(*shown.view, model, row, QPointF(250, 250)));
        ++series;
        const std::vector<kestrilo::PlotItem> items = itemsOf(*shown.view);
        ASSERT_EQ(items.size(), 1u) << "no plot laid on top of the histogram";
        ASSERT_TRUE(items[0].series);
        ASSERT_EQ(items[0].series->size(), series);
        EXPECT_EQ(std::optional<std::string>(items[0].series->back().popId), row.isGate() ? std::optional<std::string>(row.gateId) : std::nullopt);
        EXPECT_EQ(std::optional<std::string>(items[0].graphType), std::optional<std::string>("hist"));
        EXPECT_TRUE(shown.view->histLegend->isVisible());
        EXPECT_EQ(shown.view->histLegend->itemId, std::optional<std::string>(hist));
    }
    closeWindows();
}

// The 48-sample workspace (RPTECs, DAPI- beneath it, GFP+ beneath that in every sample): one sample's
// rows come in on the axes that show their sub-gates, and the same again after a plot window of
// another sample's RPTECs was opened.
class RowDropLinkedGates : public ::testing::Test {
protected:
    void SetUp() override {
        const auto wsp = kestrilo::testing::sharedDataFile("fcexpr_07-Oct-2021/07-Oct-2021.wsp");
        const auto fcs = kestrilo::testing::sharedDataDir("fcexpr_07-Oct-2021/Exp_part_3");
        // Skipping returns from SetUp before a session exists. TearDown still runs then, so it
        // must not rely on one.
        if (!wsp || !fcs) GTEST_SKIP() << "../shared/data/fcexpr_07-Oct-2021 is not present";
        sorvane::setPrompter(std::make_shared<sorvane::ScriptedPrompter>());
        // The plot data store is shared by the whole process; clearing it here and in TearDown
        // keeps one test's data out of the next.
        kestrilo::PlotDataStore::shared().clearAll();
        session = kestrilo::SorvaneApp::create();
        ASSERT_TRUE(kestrilo::testing::openFlowJoWorkspace(*session, *wsp, *fcs));
        ASSERT_EQ(session->order().size(), 48u);
    }
    void TearDown() override {
        closeWindows();
        // The test body points this shared variable at its session. Resetting it here also covers
        // a body that an ASSERT ended early.
        sorvane::sessionUnderConstruction() = nullptr;
        kestrilo::PlotDataStore::shared().clearAll();
    }
    std::string sampleNamed(const std::string& prefix) {
        for (const std::string& id : session->order())
            if (session->file(id)->name.starts_with(prefix)) return id;
        // ASSERT cannot be used in a function that returns a value, so a miss records a failure
        // and returns an empty id; the caller checks HasFailure before using it.
        ADD_FAILURE() << "no sample " << prefix;
        return {};
    }
    std::string gateNamed(const std::string& fileId, const std::string& name) {
        for (const auto& [id, gate] : session->file(fileId)->gates)
            if (gate.name == name) return id;
        ADD_FAILURE() << "no gate " << name << " in " << fileId;
        return {};
    }
    std::shared_ptr<kestrilo::SorvaneApp> session;
};

TEST_F(RowDropLinkedGates, APopulationComesInOnTheSameAxesWhateverWasOpenedBefore) {
    const std::string first = sampleNamed("0001"), fifth = sampleNamed("0005");
    ASSERT_FALSE(HasFailure());
    const std::vector<std::string> names{"RPTECs", "DAPI-", "GFP+"};
    std::vector<std::string> gates;
    for (const std::string& name : names) gates.push_back(gateNamed(fifth, name));
    ASSERT_FALSE(HasFailure());
    const auto gate = [&](size_t i) { return session->file(fifth)->gates.at(gates[i]); };
    // The expected axes below come from each gate's child, so the chain RPTECs, DAPI-, GFP+ is
    // confirmed first.
    ASSERT_EQ(gate(1).parentId, std::optional<std::string>(gates[0]));
    ASSERT_EQ(gate(2).parentId, std::optional<std::string>(gates[1]));

    const LayoutWindow shown = showLayoutFromWorkspaceWindow(session, QSize(1400, 1000));
    ASSERT_TRUE(shown.view);
    const sorvane::WSOutlineModel& model = outlineOf(session);
    // Drops the three populations side by side at height y, at x = 130, 370 and 610, and collects
    // their axes. If a drop adds no plot the list comes back short, which the size check or the
    // final comparison then catches.
    const auto dropAll = [&](double y) {
        std::vector<Axes> out;
        for (size_t i = 0; i < gates.size(); ++i) {
            SCOPED_TRACE(names[i]);
            const size_t before = itemsOf(*shown.view).size();
            EXPECT_TRUE(dropRow(*shown.view, model, Kind::gate(fifth, gates[i]), QPointF(130 + 240.0 * double(i), y)));
            const std::vector<kestrilo::PlotItem> items = itemsOf(*shown.view);
            if (items.size() != before + 1) {
                ADD_FAILURE() << "the drop made no plot of its own";
                return out;
            }
            out.push_back(axesOf(items.back()));
        }
        return out;
    };
    const auto gateAxes = [&](size_t i) {
        const kestrilo::GateObj g = gate(i);
        // A gate with no y channel is expected to show as a histogram.
        return Axes{g.xChan, g.yChan, g.yChan ? "pseudo" : "hist"};
    };
    const std::vector<Axes> before = dropAll(130);
    ASSERT_EQ(before.size(), 3u);
    EXPECT_EQ(before[0], gateAxes(1)) << "RPTECs on the axes of DAPI-, its sub-gate";
    EXPECT_EQ(before[1], gateAxes(2)) << "DAPI- on the axes of GFP+";
    EXPECT_EQ(before[2], gateAxes(2)) << "GFP+, a leaf, on its own gate's axes";

    // The first sample's RPTECs opened in a plot window, as a double click on its row opens it.
    sorvane::installPlotWindowHooks(session);
    // openPlotWindow is given ids but no session, so the hooks and this shared variable are set
    // before the call.
    sorvane::sessionUnderConstruction() = session;
    const std::string firstRptecs = gateNamed(first, "RPTECs");
    sorvane::PlotView* window = sorvane::PlotView::openPlotWindow(first, firstRptecs, std::nullopt, std::nullopt,
                                                                              std::nullopt);
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window->window()));
    // The second round of drops has to wait for the remembered axes; run earlier, it could pass
    // without testing their influence.
    ASSERT_TRUE(waitFor([&] { return session->file(first)->gates.at(firstRptecs).lastAxes.has_value(); }))
        << "the window remembers how RPTECs was viewed";

    // 270 below the first round, so these drops land on empty paper and not on the plots already
    // made.
    const std::vector<Axes> after = dropAll(400);
    EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace row_drop_test
