// A selection of many plots made with a marquee and dragged by one of them: what stays selected and
// which panels open when the drag ends.
#include "EditOverlayFixture.h"

#include "layout_editor/LayoutEditOverlay.h"
#include "panels/HistLegend.h"

namespace selection_drag_test {
namespace {

using namespace edit_overlay_test;

// A 6 x 6 grid of dot plots with a seventh column beside it, one plot width away.
class SelectionDragTest : public EditOverlayTest {
protected:
    void SetUp() override {
        EditOverlayTest::SetUp();
        if (HasFatalFailure()) return;
        std::vector<kestrilo::PlotItem> items;
        for (int row = 0; row < 6; ++row)
            for (int col = 0; col < 7; ++col) {
                const std::string id = col < 6 ? "g" + std::to_string(row) + std::to_string(col) : "n" + std::to_string(row);
                items.push_back(plot(id, 40 + 70.0 * col, 40 + 70.0 * row, 60, 60, 1));
                (col < 6 ? grid : beside).push_back(id);
            }
        std::sort(grid.begin(), grid.end());
        page({}, items);
    }
    std::vector<std::string> grid, beside;
};

// The marquee takes the 36 plots; dragged one column to the right, the last column passes over the
// plots beside it. They move, all 42 plots stay, the 36 stay selected and no legend opens.
TEST_F(SelectionDragTest, TheDraggedSelectionStaysSelectedAndNoLegendOpens) {
    ASSERT_TRUE(view->histLegend);
    drag({20, 20}, {455, 455});
    ASSERT_EQ(selection(), grid);

    const double startX = *item("g00").x;
    drag({70, 70}, {140, 72});
    EXPECT_EQ(selection(), grid);
    EXPECT_EQ(doc().activeRef().itemsv().size(), 42u);
    EXPECT_GT(*item("g00").x, startX + 30) << "the selection moved";
    for (const std::string& id : beside) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(item(id).series) << "nothing merged into a plot passed over";
    }
    EXPECT_FALSE(view->histLegend->isVisible());

    // The legend still opens on a click of a plot that has series, and only then.
    doc().setSelMulti({}, false);
    kestrilo::Layout layout = doc().active();
    std::vector<kestrilo::PlotItem> items(layout.itemsv().begin(), layout.itemsv().end());
    for (kestrilo::PlotItem& p : items)
        if (std::optional<std::string>(p.id) == "n0") p.series = std::vector<kestrilo::SeriesEntry>{{}, {}};
    layout.setItemsv(kestrilo::CowList<kestrilo::PlotItem>(items));
    doc().setActive(std::move(layout));
    view->refreshFromModel();
    settle();
    const QPointF n0(*item("n0").x + 30, *item("n0").y + 30);
    press(n0);
    release(n0);
    EXPECT_TRUE(view->histLegend->isVisible());
    EXPECT_EQ(view->histLegend->itemId, std::optional<std::string>("n0"));
}

}  // namespace
}  // namespace selection_drag_test
