// The cursor around a text box being edited in place: the move cursor on a band along its inside
// edge, the I-beam inside, the last hover cursor outside; also for a turned box, strip by strip.
#include "EditOverlayFixture.h"

namespace edit_overlay_test {

using C = sorvane::LayoutEditOverlay::HoverCursor;

TEST(OverlayPolygonSpan, TheXRangeOfAClosedPolygonOnALine) {
    const std::vector<QPointF> square = {{10, 10}, {50, 10}, {50, 30}, {10, 30}};
    const std::vector<QPointF> diamond = {{30, 0}, {60, 30}, {30, 60}, {0, 30}};
    using Span = std::optional<std::pair<double, double>>;
    EXPECT_EQ(sorvane::LayoutEditOverlay::polygonSpan(square, 20), (Span{{10, 50}}));
    EXPECT_EQ(sorvane::LayoutEditOverlay::polygonSpan(square, 10), (Span{{10, 50}})) << "on a horizontal edge";
    EXPECT_EQ(sorvane::LayoutEditOverlay::polygonSpan(diamond, 15), (Span{{15, 45}}));
    EXPECT_EQ(sorvane::LayoutEditOverlay::polygonSpan(diamond, 0), (Span{{30, 30}})) << "through a corner";
    EXPECT_EQ(sorvane::LayoutEditOverlay::polygonSpan(square, 31), std::nullopt);
    EXPECT_EQ(sorvane::LayoutEditOverlay::polygonSpan({}, 0), std::nullopt);
}

class OverlayCursorRectsTest : public EditOverlayTest {
protected:
    // A text box is edited in place; its outline as the editor answers it.
    std::array<QPointF, 4> editText(double rotation) {
        page({textAnnot("t1", 200, 200, 240, "A title set in place\nover two lines", rotation)});
        view->beginTextEditingAt("t1", std::nullopt, false);
        EXPECT_EQ(view->editingAnnotId(), "t1");
        overlay().resetCursorRects();
        return view->editingTextFrame(0).value_or(std::array<QPointF, 4>{});
    }
    C at(QPointF page) { return overlay().cursorFromRects(page).value_or(C{C::Kind::resizeUpDown}); }
    static QPointF centre(const std::array<QPointF, 4>& q) { return (q[0] + q[2]) / 2; }
    // A point on the line from the middle of the left edge towards the centre, `d` page units in.
    static QPointF inFromLeft(const std::array<QPointF, 4>& q, double d) {
        const QPointF mid = (q[0] + q[3]) / 2, c = centre(q);
        const QPointF dir = (c - mid) / std::hypot(c.x() - mid.x(), c.y() - mid.y());
        return mid + dir * d;
    }
};

TEST_F(OverlayCursorRectsTest, AnUprightBoxHasAMoveBandAndAnIBeamInside) {
    overlay().lastSetCursor = C{C::Kind::openHand};
    const std::array<QPointF, 4> box = editText(0);
    ASSERT_GT(box[1].x() - box[0].x(), 40);
    EXPECT_EQ(at(centre(box)), C{C::Kind::iBeam});
    EXPECT_EQ(at(inFromLeft(box, 3)), C{C::Kind::move}) << "within 8 points of the left edge";
    EXPECT_EQ(at(inFromLeft(box, -20)), C{C::Kind::openHand}) << "outside, the last hover cursor";
    EXPECT_EQ(overlay().cursorAt(inFromLeft(box, 3)), C{C::Kind::move}) << "the hover test says the same for the band";

    view->tools().chooseMode("rect");
    overlay().resetCursorRects();
    EXPECT_EQ(overlay().cursorRects.size(), 1u);
    EXPECT_EQ(at(centre(box)), C{C::Kind::crosshair}) << "a drawing tool: one crosshair over everything";
    view->tools().chooseMode("select");
}

TEST_F(OverlayCursorRectsTest, ATurnedBoxIsCoveredStripByStrip) {
    overlay().lastSetCursor = C{};
    const std::array<QPointF, 4> box = editText(30);
    ASSERT_GT(std::abs(box[1].y() - box[0].y()), 1) << "the outline is turned";
    EXPECT_EQ(at(centre(box)), C{C::Kind::iBeam});
    EXPECT_EQ(at(inFromLeft(box, 3)), C{C::Kind::move});
    EXPECT_EQ(at(inFromLeft(box, -20)), C{});
}

}  // namespace edit_overlay_test
