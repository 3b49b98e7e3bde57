// The plot settings window and the option operations behind it: one window per set of plot ids,
// the rows offered for each graph type, choices matched by name in every edited plot's own sample,
// one undo step per run of edits, and options that then show on the page.
#include "LayoutViewFixture.h"

#include "foundation/NumberText.h"
#include "layout_document/PlotItemOptions.h"
#include "layout_editor/LayoutEditOverlay.h"
#include "panels/PlotSettings.h"
#include "sample_data/Localization.h"
#include "support/ComposedScreen.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QWheelEvent>

#include <functional>
#include <map>
#include <optional>
#include <sstream>

using namespace layout_view_fixture;
using sorvane::PlotSettings;
namespace options = kestrilo::PlotItemOptions;

namespace plot_settings_panel_test {

// Tests build samples and gates in the session, put plots on the page with addItems, open a window
// through PlotSettings::present and find it again with panelFor. Results are read from the
// document through item, or from the window through rowTexts and check.
class PlotSettingsTest : public LayoutViewTest {
protected:
    void TearDown() override {
        // The list of open panels is static and outlives a test, so a window left open here would
        // be counted by the next test that checks its size.
        for (const PlotSettings::OpenPanel& entry : PlotSettings::openPanels())
            if (entry.panel) entry.panel->close();
        // Lets the work that closing leaves to the event loop run while the view and document
        // still exist; the base class takes those down next.
        QApplication::processEvents();
        LayoutViewTest::TearDown();
    }
    // A sample of the given channels with a grid of events over the first two.
    std::string sample(const std::string& name, const std::vector<std::string>& channels) {
        std::vector<std::vector<float>> rows;
        for (int i = 0; i < 400; ++i) {
            // Each row starts with two values, so a sample needs at least two channels. Column and
            // row come from i: for i = 45 the event lies at 1000 + 5 * 10000 = 51000 and 1000 + 2
            // * 10000 = 21000. Both axes run from 1000 to 191000, and further channels hold i
            // itself.
            std::vector<float> row{float(1000 + (i % 20) * 10000), float(1000 + (i / 20) * 10000)};
            while (row.size() < channels.size()) row.push_back(float(i));
            rows.push_back(row);
        }
        const std::filesystem::path path = dir.path() / (name + ".fcs");
        kestrilo::testing::floatFcs(channels, rows).write(path);
        const std::optional<std::string> id = session->loadFCS(path);
        // ASSERT needs a function that returns void, so a failed load is recorded with EXPECT and
        // the caller goes on with an empty id.
        EXPECT_TRUE(id);
        return id.value_or("");
    }
    std::string gate(const std::string& fileId, const std::string& name, double x1 = 100000) {
        // The rectangle runs from 0 to x1 and from 0 to 300000, which takes in the whole height of
        // the grid. With the default x1 of 100000 it holds the columns at 1000 to 91000, half of
        // the events; 50000 leaves five of the twenty columns.
        const std::optional<std::string> id = session->addRectGate(fileId, 0, 1, 0, x1, 0, 300000, std::nullopt, name, true,
                                                                   false, {}, {}, false);
        EXPECT_TRUE(id);
        return id.value_or("");
    }
    // Returns a copy, so a test calls it again after each edit to see the new state. An unknown id
    // throws from value().
    kestrilo::PlotItem item(const std::string& id) { return doc().itemForId(id).value(); }
    // The ids are compared in order, so a window is found by the order in which it was opened,
    // although present treats the ids as a set. Null means no such window is open.
    PlotSettings* panelFor(const std::vector<std::string>& ids) {
        for (const PlotSettings::OpenPanel& entry : PlotSettings::openPanels())
            if (entry.panel && entry.ids == ids) return entry.panel;
        return nullptr;
    }
    // The title is compared with the text as displayed, so callers pass it through Loc. Boxes that
    // are not visible are skipped, and null comes back when none matches.
    static QCheckBox* check(PlotSettings& panel, const std::string& title) {
        for (QCheckBox* box : panel.findChildren<QCheckBox*>())
            if (box->isVisible() && box->text().toStdString() == title) return box;
        return nullptr;
    }
    // The popup shown under the label text, and the labels of the rows in order.
    static std::vector<std::string> rowTexts(PlotSettings& panel) {
        std::vector<std::string> rows;
        std::istringstream dump(panel.debugDump());
        std::string line;
        // The first line of the dump describes the whole panel and is no row.
        std::getline(dump, line);
        while (std::getline(dump, line)) {
            // The row's text stands between the first opening and the last closing bracket, so
            // brackets inside the text survive. What follows the last one, such as \" on\", is
            // left out.
            const size_t open = line.find('['), close = line.rfind(']');
            rows.push_back(line.substr(open + 1, close - open - 1));
        }
        return rows;
    }
    static bool has(const std::vector<std::string>& rows, const std::string& text) {
        return std::find(rows.begin(), rows.end(), text) != rows.end();
    }
};

// --- The option operations ---------------------------------------------------------------------------------

TEST_F(PlotSettingsTest, APopulationIsMatchedByGateNameInEachSample) {
    const std::string a = sample("a", {"FSC-A", "SSC-A"}), b = sample("b", {"FSC-A", "SSC-A"}),
                      c = sample("c", {"FSC-A", "SSC-A"});
    const std::string gateA = gate(a, "Lymph");
    gate(b, "Other");
    const std::string firstB = gate(b, "Lymph"), secondB = gate(b, "Lymph", 50000);  // two of the name: the first wins
    kestrilo::PlotItem pa = samplePlot("L1", a, 10, 10), pb = samplePlot("L2", b, 300, 10), pc = samplePlot("L3", c, 10, 300);
    // One series entry belongs to the plot's own sample and one to another, so the test can tell
    // that a population choice changes the first and passes over the second.
    pa.series = std::vector<kestrilo::SeriesEntry>{{.fileId = a, .popId = "x"}, {.fileId = c, .popId = "keep"}};
    kestrilo::PlotItem unnamed = samplePlot("L9", a, 300, 300);
    unnamed.id.reset();
    addItems({pa, pb, pc, unnamed});

    std::vector<std::string> ids{"L1", "L2", "L3"};
    const auto apply = [&](const std::optional<std::string>& name) {
        // Each plot looks the name up among the gates of its own sample, since gate ids differ
        // between samples. The empty last argument is the callback that the undo test below
        // counts.
        options::updateItems(doc(), ids, [&](kestrilo::PlotItem& it) { options::applyPopulation(it, *session, name); }, {});
    };
    apply("Lymph");
    EXPECT_EQ(item("L1").popId, gateA);
    EXPECT_EQ(item("L2").popId, firstB);
    EXPECT_NE(item("L2").popId, secondB);
    // Sample c has no gates at all, so L3 must end up with no population rather than with an id
    // from another sample.
    EXPECT_FALSE(item("L3").popId);  // no gate of that name: all events
    EXPECT_EQ((*item("L1").series)[0].popId, gateA);
    EXPECT_EQ((*item("L1").series)[1].popId, "keep");  // another sample's series keeps its own
    // Read by its place in the list, since the item has no id to ask for.
    EXPECT_FALSE(doc().activeRef().itemsv()[3].popId);  // an item without an id is never changed

    // No name clears the population of the plot and of the series from its own sample; the entry
    // of the other sample again stays.
    apply(std::nullopt);  // "ungated"
    EXPECT_FALSE(item("L1").popId);
    EXPECT_FALSE(item("L2").popId);
    EXPECT_FALSE((*item("L1").series)[0].popId);
    EXPECT_EQ((*item("L1").series)[1].popId, "keep");
}

TEST_F(PlotSettingsTest, AChannelIsMatchedByNameAndAnIndexASampleLacksIsNotTaken) {
    const std::string a = sample("a", {"FSC-A", "SSC-A", "CD3", "CD4", "CD8", "CD19"});
    const std::string b = sample("b", {"FSC-A", "CD19", "SSC-A"});
    const std::string c = sample("c", {"FSC-A", "SSC-A", "CD3", "CD4", "CD8", "B220", "X"});
    const std::string d = sample("d", {"FSC-A", "SSC-A", "CD3"});
    addItems({samplePlot("L1", a, 10, 10), samplePlot("L2", b, 300, 10), samplePlot("L3", c, 10, 300),
              samplePlot("L4", d, 300, 300)});
    // A choice arrives as a channel name and an index key, both as they stand in sample a. The
    // name is looked up first in each plot's sample, and the index serves when the name is absent.
    // In sample c index 5 is B220, which is taken although it is another channel; in sample d,
    // with three channels, 5 does not exist.
    options::updateItems(doc(), {"L1", "L2", "L3", "L4"}, [&](kestrilo::PlotItem& it) {
        options::applyChannel(it, options::Axis::x, *session, std::string("CD19"), "5");
    }, {});
    EXPECT_EQ(item("L1").xChan, 5);
    EXPECT_EQ(item("L2").xChan, 1);  // the same name at another place
    EXPECT_EQ(item("L3").xChan, 5);  // no such name: the index
    EXPECT_EQ(item("L4").xChan, 0);  // the index is beyond its three channels: its own stays
}

TEST_F(PlotSettingsTest, GraphTypesKeepSeriesWithinTheirOverlayCategory) {
    // The overlaid series survive a switch between pseudo and dot or between density and contour,
    // but not one into or out of hist. A plot with no graph type behaves like one of the
    // non-histogram types.
    struct Case {
        std::optional<std::string> from;
        std::string to;
        bool keeps;
    };
    for (const Case& c : std::vector<Case>{{"pseudo", "dot", true}, {"pseudo", "hist", false}, {"density", "contour", true},
                                            {"hist", "density", false}, {std::nullopt, "dot", true}}) {
        SCOPED_TRACE(c.from.value_or("(none)") + " to " + c.to);
        kestrilo::PlotItem it;
        it.graphType = c.from;
        it.series = std::vector<kestrilo::SeriesEntry>{{}, {}};
        options::applyGraphType(it, c.to);
        EXPECT_EQ(it.graphType, c.to);
        // Dropping the series unsets the field instead of leaving an empty list, so has_value
        // tells the two results apart.
        EXPECT_EQ(it.series.has_value(), c.keeps);
    }
}

TEST(PlotItemOptionKeys, ResolutionsChannelsAndContourStyles) {
    EXPECT_EQ(options::resolutionFromKey("256"), 256);
    // The whole text has to be one finite number, otherwise the result is 128. A leading space or
    // a trailing unit is refused, and 1e400 is too large for a double.
    for (const char* bad : {"", " 256", "256px", "abc", "inf", "nan", "1e400"}) EXPECT_EQ(options::resolutionFromKey(bad), 128) << bad;
    EXPECT_EQ(options::channelKeyIndex("+3"), 3);
    // The sign is parsed and kept, so a negative number comes through as it is, while unreadable
    // text gives 0, the same as the first channel. The result alone does not show that the key
    // named a channel.
    EXPECT_EQ(options::channelKeyIndex("-2"), -2);
    EXPECT_EQ(options::channelKeyIndex(""), 0);
    EXPECT_EQ(options::channelKeyIndex("x1"), 0);
    using Style = std::pair<std::string, bool>;
    // The part before the underscore is the colour mode, with mono in place of an empty one. Dots
    // are on unless the part after it says nodots, so plain \"color\" and \"_\" both show them.
    EXPECT_EQ(options::contourStyleFromKey("color_nodots"), Style("color", false));
    EXPECT_EQ(options::contourStyleFromKey("mono_dots"), Style("mono", true));
    EXPECT_EQ(options::contourStyleFromKey("color"), Style("color", true));
    EXPECT_EQ(options::contourStyleFromKey("_"), Style("mono", true));
    kestrilo::PlotItem it;
    // A plot with neither field set has the key mono_dots, the same defaults that
    // contourStyleFromKey falls back to.
    EXPECT_EQ(options::contourStyleKey(it), "mono_dots");
    it.colorMode = "color";
    it.contourShowDots = false;
    EXPECT_EQ(options::contourStyleKey(it), "color_nodots");
}

TEST_F(PlotSettingsTest, AChangeThatChangesNothingLeavesNoUndoStep) {
    const std::string a = sample("a", {"FSC-A", "SSC-A"});
    kestrilo::PlotItem p = samplePlot("L1", a, 10, 10);
    p.showPct = true;
    addItems({p});
    int before = 0;
    // The first edit writes the value already there and the second names a plot that does not
    // exist. Both return false without running the callback, so the change has to be detected
    // before the callback is called.
    EXPECT_FALSE(options::updateItems(doc(), {"L1"}, [](kestrilo::PlotItem& it) { it.showPct = true; }, [&] { ++before; }));
    EXPECT_FALSE(options::updateItems(doc(), {"L7"}, [](kestrilo::PlotItem& it) { it.showPct = false; }, [&] { ++before; }));
    EXPECT_EQ(before, 0);
    EXPECT_TRUE(options::updateItems(doc(), {"L1"}, [](kestrilo::PlotItem& it) { it.showPct = false; }, [&] { ++before; }));
    EXPECT_EQ(before, 1);
}

// --- The window -------------------------------------------------------------------------------------------------

TEST_F(PlotSettingsTest, OneWindowPerSetOfIdsWithItsCountInTheTitle) {
    const std::string a = sample("a", {"FSC-A", "SSC-A"});
    addItems({samplePlot("L1", a, 10, 10), samplePlot("L2", a, 300, 10), samplePlot("L3", a, 10, 300)});
    PlotSettings::present({"L1", "L2"}, view.get());
    // Order and repeats do not count: L2, L1, L2 is the same set as L1, L2, so the open window is
    // used again and the list stays at one.
    PlotSettings::present({"L2", "L1", "L2"}, view.get());
    EXPECT_EQ(PlotSettings::openPanels().size(), 1u);
    PlotSettings::present({"L1"}, view.get());
    ASSERT_EQ(PlotSettings::openPanels().size(), 2u);
    EXPECT_EQ(panelFor({"L1"})->windowTitle().toStdString(), kestrilo::Loc("プロット設定"));
    PlotSettings::present({"L3", "L1", "L2"}, view.get());
    // A new window keeps the ids in the order given, and the first of them, here L3, is the
    // primary item.
    PlotSettings* three = panelFor({"L3", "L1", "L2"});
    ASSERT_TRUE(three);
    EXPECT_EQ(three->windowTitle().toStdString(), kestrilo::LocF("プロット設定（%@件）", {3}));
    EXPECT_EQ(three->primaryItem()->id, "L3");
    three->close();
    // Closing takes effect in the list once pending events have run, so they are processed before
    // the count.
    QApplication::processEvents();
    EXPECT_EQ(PlotSettings::openPanels().size(), 2u);
    EXPECT_FALSE(panelFor({"L3", "L1", "L2"}));
}

// The window opens where it hides none of the plots it edits, and shows its first rows with the
// scroll bar at the top.
TEST_F(PlotSettingsTest, TheWindowOpensBesideThePlotWithItsTopShown) {
    const std::string a = sample("a", {"FSC-A", "SSC-A"});
    view->window()->move(0, 0);
    settle();
    // A plot under the middle of the screen, where a centred window would stand.
    QScreen* screen = view->screen();
    ASSERT_TRUE(screen);
    // The screen's centre is turned into a viewport point, then a document point, and then a page
    // point by taking off kCm, the offset of the page within the document. The rectangle below
    // goes the opposite way and adds kCm again.
    QWidget* viewport = view->scroll->viewport();
    const QPointF middle =
        view->scroll->viewportToDocument(viewport->mapFromGlobal(screen->availableGeometry().center())) -
        QPointF(view->kCm, view->kCm);
    // Placed 60 up and left of the centre, so that the plot extends over it.
    addItems({samplePlot("L1", a, middle.x() - 60, middle.y() - 60)});
    view->refreshFromModel();
    settle();
    const kestrilo::PlotItem item = *doc().itemForId("L1");
    const QPointF topLeft = view->scroll->documentToViewport(QPointF(*item.x + view->kCm, *item.y + view->kCm));
    const QPointF bottomRight =
        view->scroll->documentToViewport(QPointF(*item.x + *item.w + view->kCm, *item.y + *item.h + view->kCm));
    const QRect plotOnScreen(viewport->mapToGlobal(topLeft.toPoint()), viewport->mapToGlobal(bottomRight.toPoint()));
    // Checks the premise: unless the plot covers the screen's centre, a centred window could miss
    // it and the overlap check would prove nothing.
    ASSERT_TRUE(plotOnScreen.contains(screen->availableGeometry().center()));

    PlotSettings::present({"L1"}, view.get());
    PlotSettings* panel = panelFor({"L1"});
    ASSERT_TRUE(panel);
    // The frame's position and size are settled once the window is exposed, so they are not read
    // before that.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    EXPECT_FALSE(panel->frameGeometry().intersects(plotOnScreen))
        << "the window covers the plot it edits: " << panel->frameGeometry().x() << "," << panel->frameGeometry().y();
    EXPECT_TRUE(screen->availableGeometry().contains(panel->frameGeometry()));

    auto* scroll = panel->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    QScrollBar* bar = scroll->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->minimum()) << "the top shows, so the thumb stands at the top";
    EXPECT_FALSE(bar->invertedAppearance());
    // As the screen shows it: the thumb is the part of the bar that stands out from its track, so the
    // darker end is the end of the rows that show.
    ASSERT_TRUE(bar->isVisible()) << "the rows are taller than the window";
    // Compares the two ends of the bar along its middle column of pixels and says whether the
    // upper one is darker. The outermost twentieth at each end is left out: at a height of 400 it
    // averages 20 to 80 against 320 to 380. An empty result means undecided.
    const auto darkerAtTop = [&]() -> std::optional<bool> {
        const QImage shown = sorvane::testing::composedWidget(*bar);
        // Besides refusing an image too small to judge, this keeps the spans in mean from being
        // empty: at 40 pixels the first one runs from 2 to 8, so the division has a divisor of 6.
        if (shown.height() < 40) return std::nullopt;
        const auto mean = [&](int from, int to) {
            double sum = 0;
            for (int y = from; y < to; ++y) sum += qGray(shown.pixel(shown.width() / 2, y));
            return sum / (to - from);
        };
        const int h = shown.height();
        const double top = mean(h / 20, h / 5), bottom = mean(h - h / 5, h - h / 20);
        if (std::abs(top - bottom) < 24) return std::nullopt;  // no thumb told from the track
        return top < bottom;
    };
    // Polled because the bar may be painted later than its value changes. An undecided result
    // equals neither true nor false, so the wait goes on.
    EXPECT_TRUE(waitFor([&] { return darkerAtTop() == std::optional<bool>(true); }, 5000)) << "the top shows";
    // The last point is the angle delta, in which 120 is one notch of a usual wheel, so -2400 is
    // twenty notches towards the end.
    QWheelEvent wheel(QPointF(40, 200), scroll->viewport()->mapToGlobal(QPointF(40, 200)), {}, QPoint(0, -2400),
                      Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(scroll->viewport(), &wheel);
    QApplication::processEvents();
    ASSERT_EQ(bar->value(), bar->maximum()) << "the wheel took the rows to their end";
    EXPECT_TRUE(waitFor([&] { return darkerAtTop() == std::optional<bool>(false); }, 5000)) << "the end shows";
    bar->setValue(bar->minimum());
    QApplication::processEvents();
    // Rows built again for another graph type still open at the top.
    QComboBox* graphType = nullptr;
    // Found by its Histogram entry instead of by position, so added popups do not disturb the
    // search.
    for (QComboBox* popup : panel->findChildren<QComboBox*>())
        if (popup->findText("Histogram") >= 0) graphType = popup;
    ASSERT_TRUE(graphType);
    graphType->setCurrentIndex(graphType->findText("Histogram"));
    // Qt emits activated when a user picks an entry but not for setCurrentIndex, so the signal
    // that a real choice would send is emitted here.
    emit graphType->activated(graphType->currentIndex());
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), bar->minimum());
    QLabel* first = nullptr;
    // Children come in the order they were added, not by place on the screen, so the topmost label
    // is found by comparing heights. Hidden labels are skipped, as they do not stand among the
    // rows shown.
    for (QLabel* label : panel->findChildren<QLabel*>())
        if (label->isVisible() && (!first || label->mapTo(panel, QPoint(0, 0)).y() < first->mapTo(panel, QPoint(0, 0)).y()))
            first = label;
    ASSERT_TRUE(first);
    EXPECT_GE(first->mapTo(scroll->viewport(), QPoint(0, 0)).y(), 0);
    EXPECT_LT(first->mapTo(scroll->viewport(), QPoint(0, 0)).y(), 40) << "the first row stands at the top";
}

TEST_F(PlotSettingsTest, TheRowsFollowTheGraphType) {
    const std::string a = sample("a", {"FSC-A", "SSC-A"});
    kestrilo::PlotItem unset = samplePlot("L1", a, 10, 10);
    unset.graphType.reset();
    // The id matches no gate, so the window has to fall back to the ungated entry instead of
    // showing an empty choice.
    unset.popId = "no-such-gate";
    kestrilo::PlotItem hist = samplePlot("L2", a, 300, 10);
    hist.graphType = "hist";
    hist.series = std::vector<kestrilo::SeriesEntry>{{.fileId = a}};
    hist.histHeightScale = 0.85;
    kestrilo::PlotItem pseudo = samplePlot("L3", a, 10, 300);
    pseudo.graphType = "pseudo";
    pseudo.colorGamma = 0.05;
    addItems({unset, hist, pseudo});
    const std::string contrast = kestrilo::Loc("濃淡（コントラスト）"), height = kestrilo::Loc("高さ調整 (%)"),
                      norm = kestrilo::Loc("高さを揃える方法");

    PlotSettings::present({"L1"}, view.get());
    std::vector<std::string> rows = rowTexts(*panelFor({"L1"}));
    // With no graph type set the popup shows Pseudocolor as the default, yet the contrast row is
    // absent: that row depends on the type stored in the plot, not on the one displayed.
    EXPECT_TRUE(has(rows, "Pseudocolor"));
    EXPECT_TRUE(has(rows, kestrilo::Loc("ungated（全細胞）")));  // a population id of no gate
    EXPECT_FALSE(has(rows, contrast));
    EXPECT_TRUE(has(rows, "FSC"));  // the MFI axis row names the x channel without its "-A"

    PlotSettings::present({"L2"}, view.get());
    PlotSettings& histPanel = *panelFor({"L2"});
    rows = rowTexts(histPanel);
    EXPECT_TRUE(has(rows, height));
    EXPECT_FALSE(has(rows, norm));  // one series only
    QLineEdit* percent = nullptr;
    for (QLineEdit* field : histPanel.findChildren<QLineEdit*>())
        if (field->text() == "85") percent = field;
    EXPECT_TRUE(percent) << "the height shows as 85 %";
    const QList<QComboBox*> popups = histPanel.findChildren<QComboBox*>();
    // The size is asserted first because the next line picks the third popup by index, in the
    // order the panel created them.
    ASSERT_GE(popups.size(), 3);
    EXPECT_FALSE(popups[2]->isEnabled());  // the y axis of a histogram

    PlotSettings::present({"L3"}, view.get());
    PlotSettings& pseudoPanel = *panelFor({"L3"});
    EXPECT_TRUE(has(rowTexts(pseudoPanel), contrast));
    bool shown = false;
    // The stored 0.05 lies below what the row can show, so the field displays 0.15. The document
    // must still hold 0.05 afterwards, as display limits are not written back.
    for (QLineEdit* field : pseudoPanel.findChildren<QLineEdit*>()) shown = shown || field->text() == "0.15";
    EXPECT_TRUE(shown);
    EXPECT_EQ(item("L3").colorGamma, 0.05);  // building the rows writes nothing

    // A new graph type rebuilds the rows: "hist" drops the contrast and offers the height.
    QComboBox* type = pseudoPanel.findChildren<QComboBox*>()[3];
    // The signal is sent before the current index changes, so the handler has to take the choice
    // from its argument. The popup is used again on the next line, so rebuilding the rows must not
    // destroy it at once.
    type->activated(4);
    type->setCurrentIndex(4);
    QApplication::processEvents();
    EXPECT_EQ(item("L3").graphType, "hist");
    rows = rowTexts(pseudoPanel);
    EXPECT_FALSE(has(rows, contrast));
    EXPECT_TRUE(has(rows, height));
}

TEST_F(PlotSettingsTest, ARunOfEditsInOnePanelIsOneUndoStep) {
    const std::string a = sample("a", {"FSC-A", "SSC-A"});
    kestrilo::PlotItem p = samplePlot("L1", a, 10, 10);
    p.graphType = "pseudo";
    addItems({p, samplePlot("L2", a, 300, 10)});
    // Read before the window opens, so a step recorded by merely opening it would show up in the
    // count.
    const size_t depth = undoDepth(doc());
    PlotSettings::present({"L1", "L2"}, view.get());
    PlotSettings& panel = *panelFor({"L1", "L2"});
    QSlider* slider = panel.findChildren<QSlider*>().at(0);
    // Each setValue is an edit of its own, as when the slider is dragged. With the two clicks
    // below that makes six edits, which must end up as one step.
    for (int position : {10, 20, 30, 40}) slider->setValue(position);
    check(panel, kestrilo::Loc("ゲート名"))->click();
    check(panel, kestrilo::Loc("% 表示"))->click();
    EXPECT_TRUE(item("L2").showGateNames == true);
    EXPECT_TRUE(item("L2").showPct == true);
    // The last slider position, 40, stands for 0.55. It is compared with a tolerance because the
    // value may be computed in floating point.
    EXPECT_NEAR(*item("L2").colorGamma, 0.55, 1e-9);
    EXPECT_EQ(undoDepth(doc()), depth + 1);
    ASSERT_TRUE(doc().undo());
    // One undo has to take back the whole run on both plots, so all three fields are unset again,
    // as samplePlot left them.
    for (const char* id : {"L1", "L2"}) {
        EXPECT_FALSE(item(id).showGateNames);
        EXPECT_FALSE(item(id).showPct);
        EXPECT_FALSE(item(id).colorGamma);
    }
    // An undo between two edits makes the next edit a step of its own.
    doc().redo();
    // The pair leaves the document as it was, but the panel's run is broken by it. The next two
    // clicks therefore form a new step, and as the earlier one was undone the depth is again one
    // above the start.
    doc().undo();
    check(panel, kestrilo::Loc("軸名"))->click();
    check(panel, kestrilo::Loc("ファイル名短縮"))->click();
    // Axis names are on while the field is unset, so the first click turns them off and stores an
    // explicit false.
    EXPECT_EQ(item("L1").showAxisNames, false);
    EXPECT_EQ(undoDepth(doc()), depth + 1);
}

// Each named setter writes its own field, exactly as given, on every listed plot and on no other;
// a whole run of them is one undo step.
TEST_F(PlotSettingsTest, EachSetterWritesItsFieldOnEveryListedPlot) {
    const std::string a = sample("a", {"FSC-A", "SSC-A"});
    addItems({samplePlot("L1", a, 10, 10), samplePlot("L2", a, 300, 10), samplePlot("L3", a, 10, 300)});
    const kestrilo::PlotItem untouched = item("L3");
    const size_t depth = undoDepth(doc());
    PlotSettings::present({"L1", "L2"}, view.get());
    PlotSettings& panel = *panelFor({"L1", "L2"});
    using P = kestrilo::PlotItem;
    // Reading each field back as text lets flags, numbers and strings share one table.
    struct Case {
        const char* name;
        std::function<void()> set;
        std::function<std::string(const P&)> read;
        std::string expected;
    };
    // An unset field is kept apart from false, because a setter called with false must store it
    // and not leave the default in place.
    const auto flag = [](const std::optional<bool>& v) { return v ? (*v ? "true" : "false") : "unset"; };
    const auto number = [](const std::optional<double>& v) { return v ? kestrilo::NumberText::shortest(*v) : "unset"; };
    const auto text = [](const auto& v) { return v ? std::string(*v) : std::string("unset"); };
    // The values are to arrive unaltered: colorGamma keeps 0.05 here, although the row for it
    // would display 0.15.
    const std::vector<Case> cases{
        {"tickLabelsVisible", [&] { panel.setTickLabelsVisible(false); }, [&](const P& p) { return flag(p.tickLabelsVisible); }, "false"},
        {"minorTicksVisible", [&] { panel.setMinorTicksVisible(true); }, [&](const P& p) { return flag(p.minorTicksVisible); }, "true"},
        {"contourLevelCount", [&] { panel.setContourLevelCount(9); }, [&](const P& p) { return number(p.contourLevelCount); }, "9"},
        {"colorGamma", [&] { panel.setColorGamma(0.05); }, [&](const P& p) { return number(p.colorGamma); }, "0.05"},
        {"normalizeByCount", [&] { panel.setNormalizeByCount(true); }, [&](const P& p) { return flag(p.normalizeByCount); }, "true"},
        {"histHeightScale", [&] { panel.setHistHeightScale(2.5); }, [&](const P& p) { return number(p.histHeightScale); }, "2.5"},
        {"histSmooth", [&] { panel.setHistSmooth(false); }, [&](const P& p) { return flag(p.histSmooth); }, "false"},
        {"histSmoothAmount", [&] { panel.setHistSmoothAmount(7); }, [&](const P& p) { return number(p.histSmoothAmount); }, "7"},
        {"showPct", [&] { panel.setShowPct(true); }, [&](const P& p) { return flag(p.showPct); }, "true"},
        {"showMFI", [&] { panel.setShowMFI(true); }, [&](const P& p) { return flag(p.showMFI); }, "true"},
        {"showMedianStat", [&] { panel.setShowMedianStat(true); }, [&](const P& p) { return flag(p.showMedianStat); }, "true"},
        {"showGeoMean", [&] { panel.setShowGeoMean(true); }, [&](const P& p) { return flag(p.showGeoMean); }, "true"},
        {"showMode", [&] { panel.setShowMode(true); }, [&](const P& p) { return flag(p.showMode); }, "true"},
        {"statNumOnly", [&] { panel.setStatNumOnly(false); }, [&](const P& p) { return flag(p.statNumOnly); }, "false"},
        {"showGateNames", [&] { panel.setShowGateNames(true); }, [&](const P& p) { return flag(p.showGateNames); }, "true"},
        {"showAxisNames", [&] { panel.setShowAxisNames(false); }, [&](const P& p) { return flag(p.showAxisNames); }, "false"},
        {"showFileName", [&] { panel.setShowFileName(false); }, [&](const P& p) { return flag(p.showFileName); }, "false"},
        {"shortenFname", [&] { panel.setShortenFname(false); }, [&](const P& p) { return flag(p.shortenFname); }, "false"},
        {"colorMode", [&] { panel.setColorMode("color"); }, [&](const P& p) { return text(p.colorMode); }, "color"},
        {"colorModeAndDots", [&] { panel.setColorModeAndDots("mono", false); },
         [&](const P& p) { return text(p.colorMode) + "/" + flag(p.contourShowDots); }, "mono/false"},
        {"histNorm", [&] { panel.setHistNorm("area"); }, [&](const P& p) { return text(p.histNorm); }, "area"},
        {"mfiAxis", [&] { panel.setMfiAxis("y"); }, [&](const P& p) { return text(p.mfiAxis); }, "y"},
    };
    std::vector<std::string> before;
    for (const Case& c : cases) before.push_back(c.read(item("L1")));
    // Each case is checked right after its own call, since a later one may write the same field:
    // colorMode is first set to color and then to mono by setColorModeAndDots.
    for (const Case& c : cases) {
        c.set();
        EXPECT_EQ(c.read(item("L1")), c.expected) << c.name;
        EXPECT_EQ(c.read(item("L2")), c.expected) << c.name;
        // L3 is on the page but not in the panel's list, so it is compared with the copy taken
        // before the first call.
        EXPECT_EQ(c.read(item("L3")), c.read(untouched)) << c.name << " reached a plot the panel does not edit";
    }
    EXPECT_EQ(undoDepth(doc()), depth + 1) << "the whole run is one undo step";
    ASSERT_TRUE(doc().undo());
    // The earlier values were read from L1 and are compared with L2. That works because both plots
    // were made alike apart from their positions.
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].read(item("L2")), before[i]) << cases[i].name;
}

// The dump names each row with its frame and text; a button's line (check box or popup) ends in its state.
TEST_F(PlotSettingsTest, TheDumpEndsEachButtonLineInItsState) {
    const std::string a = sample("a", {"FSC-A", "SSC-A"});
    kestrilo::PlotItem p = samplePlot("L1", a, 10, 10);
    p.showGateNames = true;
    addItems({p});
    PlotSettings::present({"L1"}, view.get());
    const std::string text = panelFor({"L1"})->debugDump();
    std::istringstream dump(text);
    std::string head;
    std::getline(dump, head);
    // Compared as a prefix that ends at \"rows=\", so the number of rows may change without
    // breaking the test.
    EXPECT_EQ(head.rfind("itemIds=[\"L1\"] primary?=true fileId=" + a + " file?=true rows=", 0), 0u) << head;
    std::map<std::string, std::string> tails;
    std::string line;
    while (std::getline(dump, line)) {
        ASSERT_EQ(line.rfind("x=", 0), 0u) << line;
        ASSERT_NE(line.find(" w="), std::string::npos) << line;
        const size_t open = line.find(" ["), close = line.rfind(']');
        // Splits a line into the text between the brackets and the state after them, so \"[...]
        // on\" is stored as \" on\" with its leading space. Rows with the same text share one
        // entry, and the last of them stands.
        tails[line.substr(open + 2, close - open - 2)] = line.substr(close + 1);
    }
    EXPECT_EQ(tails[kestrilo::Loc("ゲート名")], " on");
    EXPECT_EQ(tails[kestrilo::Loc("% 表示")], " off");
    EXPECT_EQ(tails[kestrilo::Loc("軸名")], " on");  // on by default
    EXPECT_EQ(tails[kestrilo::LocF("%@チャンネル", {256})], " off") << "a popup is a button without an on state\n" << text;
    EXPECT_EQ(tails[kestrilo::Loc("X軸")], "") << "a label adds nothing";
    EXPECT_EQ(tails["QFrame"], "");
}

TEST_F(PlotSettingsTest, ADoubleClickOrTheContextMenuOpensThePanelForTheTargets) {
    const std::string a = sample("a", {"FSC-A", "SSC-A"});
    addItems({samplePlot("L1", a, 100, 100), samplePlot("L2", a, 400, 100)});
    view->refreshFromModel();
    settle();
    sorvane::LayoutEditOverlay& overlay = *view->editOverlay;
    // The page point (150,150) lies inside L1, whose corner is at (100,100); mouse events need it
    // in widget coordinates.
    const QPointF w = overlay.widgetPoint({150, 150});
    QMouseEvent press(QEvent::MouseButtonPress, w, overlay.mapToGlobal(w), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(&overlay, &press);
    QMouseEvent up(QEvent::MouseButtonRelease, w, overlay.mapToGlobal(w), Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(&overlay, &up);
    QMouseEvent twice(QEvent::MouseButtonDblClick, w, overlay.mapToGlobal(w), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(&overlay, &twice);
    // sendEvent works synchronously and does not take ownership of the event, so the same release
    // can be sent a second time.
    QApplication::sendEvent(&overlay, &up);
    ASSERT_TRUE(panelFor({"L1"})) << "a double click on a plot opens its settings";
    EXPECT_TRUE(doc().activeRef().annotsv().empty()) << "and adds no text box";

    // With everything selected, a context menu opened over L2 has to act on the whole selection
    // and not just on the plot under the pointer.
    doc().selectAll();
    // The menu is built without being shown, so its action can be triggered directly and no popup
    // loop blocks the test. The unique_ptr keeps the menu, and with it the action, alive until the
    // end.
    std::unique_ptr<QMenu> menu = overlay.prepareContextMenu({450, 150});
    QAction* row = nullptr;
    for (QAction* action : menu->actions())
        if (action->text().toStdString() == kestrilo::Loc("プロット設定")) row = action;
    ASSERT_TRUE(row);
    ASSERT_TRUE(row->isEnabled());
    row->trigger();
    // panelFor compares ids in order, so the list comes from the same resolveTargets call that
    // settles the targets, not from a fixed order written here.
    std::vector<std::string> targets = doc().resolveTargets("L2");
    EXPECT_EQ(targets.size(), 2u);
    EXPECT_TRUE(panelFor(targets)) << "with both plots selected the panel edits both";
}

// What the issue found: the options had no control, so a plot never showed its gate names and
// percentages and its caption was always shortened. Set from the panel, they reach the page.
TEST_F(PlotSettingsTest, GateNamesPercentagesAndTheWholeFileNameShowOnThePage) {
    // The name has several parts joined by underscores, so the shortened caption, A, differs from
    // the whole name and the test can tell which one is shown.
    const std::string a = sample("density_panel_A", {"FSC-A", "SSC-A"});
    gate(a, "Lymphocytes");
    kestrilo::PlotItem p = samplePlot("L1", a, 100, 100);
    p.graphType = "pseudo";
    addItems({p});
    view->refreshFromModel();
    const auto labelsDelivered = [&] { return view->plotLabelSetsGeneration == view->plotLabelGeneration; };
    ASSERT_TRUE(waitFor(labelsDelivered));
    // Reads the label texts worked out from the plot and its gates, while roleShown below looks at
    // the display list the page is drawn from. Checking both covers the text as well as its
    // arrival on the page.
    const auto texts = [&] {
        std::vector<std::string> out;
        for (const kestrilo::PlotLabels::Label& label : view->resolvedPlotLabels(item("L1"), session->renderWs()))
            out.push_back(label.role + "=" + label.text);
        return out;
    };
    const auto roleShown = [&](const std::string& prefix) {
        // Gate labels carry a suffix after gname_ or gstat_, so roles are matched by their
        // beginning.
        for (const sorvane::PlotLabelItem& label : view->annotSurface.displayList().labels)
            if (label.itemId == "L1" && label.role.rfind(prefix, 0) == 0) return true;
        return false;
    };
    EXPECT_FALSE(roleShown("gname_"));
    EXPECT_TRUE(has(texts(), "fname=A"));

    PlotSettings::present({"L1"}, view.get());
    PlotSettings& panel = *panelFor({"L1"});
    check(panel, kestrilo::Loc("ゲート名"))->click();
    check(panel, kestrilo::Loc("% 表示"))->click();
    check(panel, kestrilo::Loc("ファイル名短縮"))->click();
    // Matching generations alone could still describe the labels from before the clicks, so the
    // wait also asks for both new roles.
    ASSERT_TRUE(waitFor([&] { return labelsDelivered() && roleShown("gname_") && roleShown("gstat_"); }))
        << "the gate's name and percentage are drawn on the page";
    const std::vector<std::string> now = texts();
    EXPECT_TRUE(has(now, "fname=density_panel_A"));
    bool name = false, pct = false;
    // The name and the percentage are separate labels, so each is looked for on its own and their
    // order does not matter.
    for (const std::string& t : now) {
        name = name || (t.rfind("gname_", 0) == 0 && t.find("Lymphocytes") != std::string::npos);
        pct = pct || (t.rfind("gstat_", 0) == 0 && t.find('%') != std::string::npos);
    }
    EXPECT_TRUE(name);
    EXPECT_TRUE(pct);

    // The panel and the page as the screen shows them.
    panel.move(view->mapToGlobal(QPoint(view->width() - 320, 40)));
    settle(200);
    saveScreenshot(sorvane::testing::composedWindow(panel), "plot-settings-panel.png");
    saveScreenshot(sorvane::testing::composedWindow(*view), "plot-settings-page.png");
}

}  // namespace plot_settings_panel_test
