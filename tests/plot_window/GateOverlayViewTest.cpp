// The overlay alone: which gestures reach which callback, with what, and which are dropped.
#include "plot_window/GateOverlayView.h"
#include "plot_window/GatePlotFixture.h"

#include <QMenu>

using namespace plot_window_test;
using sorvane::GateOverlayView;

namespace {

// Holds what the overlay's callbacks delivered, in order of arrival. Gestures whose payload
// matters keep it in a vector; the select and delete callbacks are only counted.
struct Recorded {
    std::vector<QRectF> rects;
    std::vector<std::vector<QPointF>> polys, freehands;
    std::vector<QPointF> quads;
    std::vector<std::pair<double, double>> ranges;
    std::vector<double> bisectors;
    int downs = 0, drags = 0, ups = 0, doubles = 0, deletes = 0;
};

// GoogleTest builds a new fixture for each test, so recordings and flags start fresh. Within one
// test they accumulate across gestures, and later size checks include earlier results unless the
// vector is cleared.
class OverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        view.resize(300, 300);
        view.onRect = [this](QRectF r) { got.rects.push_back(r); };
        view.onPoly = [this](std::vector<QPointF> p) { got.polys.push_back(p); };
        view.onFreehand = [this](std::vector<QPointF> p) { got.freehands.push_back(p); };
        view.onQuad = [this](QPointF p) { got.quads.push_back(p); };
        view.onRange = [this](double l, double r) { got.ranges.push_back({l, r}); };
        view.onBisector = [this](double x) { got.bisectors.push_back(x); };
        // The flag is read when the press arrives, so a test can switch between a hit and a miss
        // from one gesture to the next.
        view.onSelectDown = [this](QPointF) {
            ++got.downs;
            return pickSucceeds;
        };
        view.onSelectDrag = [this](QPointF) { ++got.drags; };
        view.onSelectUp = [this] { ++got.ups; };
        view.onSelectDouble = [this](QPointF) { ++got.doubles; };
        view.onDeleteSelected = [this] {
            ++got.deletes;
            return deleteHandled;
        };
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    // Any name but "none" turns gate mode on; "none" leaves the overlay in select mode.
    void tool(const std::string& shape) {
        view.setGateMode(shape != "none");
        view.gateShape = shape;
        view.resetDrawing();
    }

    GateOverlayView view;
    Recorded got;
    bool pickSucceeds = true;
    bool deleteHandled = false;
};

TEST_F(OverlayTest, RubberBandMustExceedFourPointsEachWay) {
    struct Case {
        double w, h;
        bool made;
    };
    // The limit is strict and applies to both sides: 4 × 50 fails on its width alone, while 4.5 ×
    // 4.5 passes.
    const Case cases[] = {{4, 50, false}, {50, 4, false}, {4.5, 4.5, true}, {80, 60, true}};
    for (const std::string shape : {"rect", "ellipse"}) {
        tool(shape);
        for (const Case& c : cases) {
            got.rects.clear();
            drag(view, {100, 100}, {100 + c.w, 100 + c.h}, 3);
            ASSERT_EQ(got.rects.size(), c.made ? 1u : 0u) << shape << " " << c.w << " × " << c.h;
            if (c.made) {
                EXPECT_EQ(got.rects[0], QRectF(100, 100, c.w, c.h));
            }
        }
    }
    // Dragged up and left: the same normalised box. The release point is not used, the last drag is.
    tool("rect");
    // The last ellipse case left its 80 × 60 box here, which would make the count below 2.
    got.rects.clear();
    press(view, {200, 180});
    moveHeld(view, {120, 90});
    release(view, {10, 10});
    ASSERT_EQ(got.rects.size(), 1u);
    // From (200, 180) to the last move at (120, 90) is 80 × 90; using the release at (10, 10)
    // would give 190 × 170.
    EXPECT_EQ(got.rects[0], QRectF(120, 90, 80, 90));
}

TEST_F(OverlayTest, RangeGivesLeftAndRightOfASpanWiderThanFour) {
    tool("range");
    // 150 to 146 is exactly 4 wide and is dropped; the 190 travelled downwards does not count.
    drag(view, {150, 10}, {146, 200}, 2);
    EXPECT_TRUE(got.ranges.empty());
    drag(view, {150, 10}, {60, 200}, 2);
    ASSERT_EQ(got.ranges.size(), 1u);
    EXPECT_EQ(got.ranges[0], std::make_pair(60.0, 150.0));
}

TEST_F(OverlayTest, PolygonClosingRules) {
    tool("poly");
    // Near the first vertex with only two placed: a third vertex, not a close.
    click(view, {50, 50});
    click(view, {150, 50});
    // Only 5 from the first vertex on each axis, so the vertex count alone keeps this click from
    // closing.
    click(view, {55, 55});
    EXPECT_TRUE(got.polys.empty());
    EXPECT_EQ(view.polyPoints().size(), 3u);
    click(view, {58, 44});  // within 12 in x and y of the first: closes, adds nothing
    ASSERT_EQ(got.polys.size(), 1u);
    EXPECT_EQ(got.polys[0], (std::vector<QPointF>{{50, 50}, {150, 50}, {55, 55}}));
    EXPECT_TRUE(view.polyPoints().empty());

    // Two clicks and a double click: a triangle whose last vertex is the double click.
    click(view, {10, 10});
    click(view, {100, 10});
    // The helper sends a whole click before the double-click event, so (60, 90) arrives twice but
    // must appear once in the polygon.
    doubleClick(view, {60, 90});
    ASSERT_EQ(got.polys.size(), 2u);
    EXPECT_EQ(got.polys[1], (std::vector<QPointF>{{10, 10}, {100, 10}, {60, 90}}));

    // A double click with one vertex placed discards it.
    doubleClick(view, {30, 30});
    // Closing the triangle emptied the list, so the one vertex here came from the double click's
    // own first click.
    EXPECT_EQ(got.polys.size(), 2u);
    EXPECT_TRUE(view.polyPoints().empty());

    // Leaving gate mode drops a polygon in progress.
    click(view, {10, 10});
    view.setGateMode(false);
    EXPECT_TRUE(view.polyPoints().empty());
}

TEST_F(OverlayTest, FreehandNeedsFourPoints) {
    tool("freehand");
    // The press supplies the first point and each move one more: two moves make three points. The
    // release adds none, as the exact count of four below confirms.
    press(view, {10, 10});
    moveHeld(view, {20, 10});
    moveHeld(view, {20, 20});
    release(view, {20, 20});
    EXPECT_TRUE(got.freehands.empty()) << "three points";
    press(view, {10, 10});
    for (const QPointF p : {QPointF(20, 10), QPointF(20, 20), QPointF(10, 20)}) moveHeld(view, p);
    release(view, {10, 20});
    ASSERT_EQ(got.freehands.size(), 1u);
    EXPECT_EQ(got.freehands[0].size(), 4u);
}

TEST_F(OverlayTest, QuadAndBisectorFireOnThePress) {
    tool("quad");
    press(view, {70, 80});
    // Checked before the release, so the press alone must have fired the callback.
    ASSERT_EQ(got.quads.size(), 1u);
    EXPECT_EQ(got.quads[0], QPointF(70, 80));
    release(view, {70, 80});
    tool("bisector");
    press(view, {33, 80});
    EXPECT_EQ(got.bisectors, std::vector<double>{33});
}

TEST_F(OverlayTest, SelectModeDragsOnlyAfterAPick) {
    tool("none");
    pickSucceeds = false;
    drag(view, {10, 10}, {50, 50}, 3);
    // The press is still reported, but after a failed pick the three moves and the release are
    // not.
    EXPECT_EQ(got.downs, 1);
    EXPECT_EQ(got.drags, 0);
    EXPECT_EQ(got.ups, 0);
    pickSucceeds = true;
    drag(view, {10, 10}, {50, 50}, 3);
    EXPECT_EQ(got.drags, 3);
    EXPECT_EQ(got.ups, 1);
    doubleClick(view, {40, 40});
    EXPECT_EQ(got.doubles, 1);
    // One press from each of the two drags, plus the one inside the double click.
    EXPECT_EQ(got.downs, 3) << "the double click's first click is an ordinary press";
    EXPECT_EQ(got.ups, 2) << "the double click itself starts no drag";
}

TEST_F(OverlayTest, DeleteKeyGoesToTheParentUnlessHandled) {
    // Declaration order matters: the child is destroyed before its parent, which would otherwise
    // try to delete an object on the stack.
    QWidget parent;
    struct KeySpy : QObject {
        int seen = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::KeyPress) ++seen;
            // Returning false lets the event continue, so the spy only counts. Key releases are
            // ignored, giving one per key click.
            return false;
        }
    } spy;
    GateOverlayView child(&parent);
    child.onDeleteSelected = [this] { return deleteHandled; };
    parent.installEventFilter(&spy);
    deleteHandled = false;
    QTest::keyClick(&child, Qt::Key_Delete);
    EXPECT_EQ(spy.seen, 1) << "an unhandled Delete reaches the parent";
    deleteHandled = true;
    QTest::keyClick(&child, Qt::Key_Backspace);
    // Still the one from the first key; Backspace takes the same delete callback.
    EXPECT_EQ(spy.seen, 1) << "a handled Delete is consumed";
}

TEST_F(OverlayTest, HoverCursorFollowsTheHandleName) {
    tool("none");
    // No handle gives the arrow, while an unrecognised name such as "other" falls back to the
    // pointing hand.
    const std::pair<std::optional<std::string>, Qt::CursorShape> cases[] = {
        {std::nullopt, Qt::ArrowCursor},        {"body", Qt::SizeAllCursor},    {"center", Qt::SizeAllCursor},
        {"rot", Qt::OpenHandCursor},            {"v3", Qt::PointingHandCursor}, {"n", Qt::SizeVerCursor},
        {"x0", Qt::SizeHorCursor},              {"c", Qt::SizeHorCursor},       {"ne", Qt::SizeBDiagCursor},
        {"nw", Qt::SizeFDiagCursor},            {"other", Qt::PointingHandCursor},
    };
    for (const auto& [handle, shape] : cases) {
        // The lambda owns a copy of the name because the view keeps the callback beyond this
        // iteration.
        view.onSelectHover = [h = handle](QPointF) { return h; };
        hover(view, {20, 20});
        EXPECT_EQ(view.cursor().shape(), shape) << handle.value_or("none");
    }
}

}  // namespace
