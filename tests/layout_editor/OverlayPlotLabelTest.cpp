// Plot labels under the pointer: the axis titles a double click opens in their editor, and any label
// of a plot that a plain press focuses and a drag moves (one undo step). The frontmost plot's label
// wins where labels overlap.
#include "EditOverlayFixture.h"

#include "plots/PlotLabelGeometry.h"


namespace edit_overlay_test {

// Labels are laid out by the render queue after the page is set, so a test calls waitForLabels
// before it asks labelCentre for a point, and again after an edit that lays them out anew.
class OverlayPlotLabelTest : public EditOverlayTest {
protected:
    // The page point in the middle of a plot's label, from the labels the render queue laid out.
    std::optional<QPointF> labelCentre(const std::string& itemId, const std::string& role) {
        const auto set = view->plotLabelSets.find(itemId);
        if (set == view->plotLabelSets.end()) return std::nullopt;
        const kestrilo::PlotItem it = item(itemId);
        for (const sorvane::PlotLabelItem& label : set->second) {
            if (label.role != role) continue;
            // A label's x and y count from its plot's corner, so the plot's position is added to
            // get page points. Averaging two opposite corners gives the centre of the box whatever
            // its rotation, which the turned y title needs.
            const auto q = kestrilo::PlotLabels::rotatedQuad(it.x.value_or(0) + label.x, it.y.value_or(0) + label.y,
                                                             label.layout.w, label.layout.bh, label.rotate);
            return QPointF((q[0].first + q[2].first) / 2, (q[0].second + q[2].second) / 2);
        }
        return std::nullopt;
    }
    void waitForLabels(const std::vector<std::string>& ids) {
        // A timeout is a fatal failure, but ASSERT returns from this helper alone and the test
        // runs on. That is why callers assert the optional from labelCentre before they
        // dereference it.
        ASSERT_TRUE(waitFor([&] {
            // The generations are compared first because sets from an earlier layout can hold the
            // same ids with outdated positions.
            if (view->plotLabelSetsGeneration != view->plotLabelGeneration) return false;
            for (const std::string& id : ids)
                if (!view->plotLabelSets.count(id)) return false;
            return true;
        }));
    }
};

TEST_F(OverlayPlotLabelTest, AxisTitlesAreFoundAndTheFrontmostPlotWins) {
    const std::string fileId = loadSample();
    // Both plots stand at the same place, so one page point lies on the x title of each and the z
    // order alone decides the hit.
    kestrilo::PlotItem a = samplePlot("L1", fileId, 100, 100), b = samplePlot("L2", fileId, 100, 100);
    page({}, {a, b});
    waitForLabels({"L1", "L2"});
    const std::optional<QPointF> x = labelCentre("L1", "xlab"), y = labelCentre("L1", "ylab");
    ASSERT_TRUE(x && y);
    ASSERT_EQ(labelCentre("L2", "xlab"), x) << "the two plots' titles lie on each other";

    // In the last case 2.9 and 2.1 both truncate to 2, which makes a tie that the later item L2
    // wins; comparing the raw values would pick L1.
    const struct {
        double z1, z2;
        const char* winner;
    } cases[] = {{1, 1, "L2"}, {3, 2, "L1"}, {2, 3, "L2"}, {2.9, 2.1, "L2"}};  // equal z: the later; z truncated
    for (const auto& c : cases) {
        kestrilo::Layout layout = doc().active();
        std::vector<kestrilo::PlotItem> items(layout.itemsv().begin(), layout.itemsv().end());
        items[0].z = c.z1, items[1].z = c.z2;
        layout.setItemsv(kestrilo::CowList<kestrilo::PlotItem>(items));
        doc().setActive(std::move(layout));
        // The hit is asked for straight after setActive with no wait for labels, so it has to
        // follow the z values now in the document. A change of z moves no title, so x stays valid.
        const auto hit = overlay().axisLabelAt(*x);
        ASSERT_TRUE(hit) << c.z1 << " " << c.z2;
        EXPECT_EQ(hit->itemId, c.winner) << c.z1 << " " << c.z2;
        EXPECT_EQ(hit->role, "xlab");
    }
    const auto turned = overlay().axisLabelAt(*y);
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->role, "ylab") << "the y title is hit in its turned box";
    EXPECT_FALSE(overlay().axisLabelAt({600, 700})) << "paper";
    EXPECT_FALSE(overlay().axisLabelAt({210, 215})) << "inside the plot, away from its titles";
}

TEST_F(OverlayPlotLabelTest, APressFocusesAndDragsALabelAndADoubleClickEditsATitle) {
    const std::string fileId = loadSample();
    page({}, {samplePlot("L1", fileId, 100, 100)});
    waitForLabels({"L1"});
    const std::optional<QPointF> x = labelCentre("L1", "xlab");
    ASSERT_TRUE(x);
    const std::optional<sorvane::LayoutEditOverlay::LabelHit> hit = overlay().plotLabelAt(*x);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->fontPt, 11) << "the axis size";

    // Taken before the press, so that a step recorded by the press itself would be counted too.
    const size_t depth = undoDepth(doc());
    press(*x);
    ASSERT_TRUE(view->selectedLabel()) << "a press on a label gives it the focus";
    EXPECT_EQ(view->selectedLabel()->itemId, "L1");
    EXPECT_EQ(view->selectedLabel()->role, "xlab");
    EXPECT_EQ(overlay().target.kind, sorvane::LayoutEditOverlay::Target::Kind::plotLabel);
    // The offsets are (7.5, 5), (15, 10), (22.5, 15) and (30, 20). With several moves the undo
    // check below can tell one step per drag from one step per move.
    for (int i = 1; i <= 4; ++i) move(*x + QPointF(30, 20) * (i / 4.0));
    release(*x + QPointF(30, 20));
    const kestrilo::PlotItem moved = item("L1");
    ASSERT_TRUE(moved.lp && moved.lp->count("xlab"));
    // The hit was taken before the drag and holds the label's starting offset, so the stored
    // offset must be that plus the whole pointer travel of (30, 20).
    EXPECT_DOUBLE_EQ(moved.lp->at("xlab").x.value_or(0), hit->x + 30);
    EXPECT_DOUBLE_EQ(moved.lp->at("xlab").y.value_or(0), hit->y + 20);
    EXPECT_EQ(undoDepth(doc()), depth + 1) << "a label drag is one undo step";
    EXPECT_EQ(item("L1").x.value_or(0), 100) << "the plot stays";

    // With Shift the press is not the label's.
    view->deselectLabel();
    // Start and end are equal, so this is a click, aimed at the spot the label was dragged to. The
    // label was deselected first because a focus left from the drag would fail the check.
    drag(*x + QPointF(30, 20), *x + QPointF(30, 20), Qt::ShiftModifier);
    EXPECT_FALSE(view->selectedLabel());

    // A double click on the y title opens its editor.
    waitForLabels({"L1"});
    const std::optional<QPointF> y = labelCentre("L1", "ylab");
    ASSERT_TRUE(y);
    // Qt reports a double click as press, release, double click, release, and the overlay gets the
    // full sequence here.
    press(*y);
    release(*y);
    send(QEvent::MouseButtonDblClick, *y, Qt::LeftButton, {});
    release(*y);
    ASSERT_TRUE(view->editingAxisLabel());
    EXPECT_EQ(view->editingAxisLabel()->itemId, "L1");
    EXPECT_EQ(view->editingAxisLabel()->role, "ylab");
    EXPECT_TRUE(view->axisLabelEditor);
}

}  // namespace edit_overlay_test
