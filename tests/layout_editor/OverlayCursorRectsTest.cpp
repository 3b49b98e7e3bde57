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
    // A text box of the given page corners (turned by deg about its centre) is being edited.
    void editBox(QRectF box, double deg) {
        view->editingAnnotId = "t1";
        overlay().editingTextFrame = [box, deg](double inset) {
            const QRectF in = box.adjusted(inset, inset, -inset, -inset);
            std::array<QPointF, 4> q = {in.topLeft(), in.topRight(), in.bottomRight(), in.bottomLeft()};
            for (QPointF& p : q) p = sorvane::LayoutEditOverlay::rotatedAbout(p, box.center(), deg);
            return std::optional<std::array<QPointF, 4>>(q);
        };
        overlay().resetCursorRects();
    }
    C at(QPointF page) { return overlay().cursorFromRects(page).value_or(C{C::Kind::resizeUpDown}); }
    void TearDown() override {
        view->editingAnnotId.reset();
        EditOverlayTest::TearDown();
    }
};

TEST_F(OverlayCursorRectsTest, AnUprightBoxHasAMoveBandAndAnIBeamInside) {
    page({});
    overlay().lastSetCursor = C{C::Kind::openHand};
    editBox({100, 100, 200, 60}, 0);
    EXPECT_EQ(at({200, 130}), C{C::Kind::iBeam});
    EXPECT_EQ(at({103, 130}), C{C::Kind::move}) << "within 8 points of the left edge";
    EXPECT_EQ(at({200, 157}), C{C::Kind::move}) << "within 8 points of the bottom";
    EXPECT_EQ(at({400, 130}), C{C::Kind::openHand}) << "outside, the last hover cursor";
    EXPECT_EQ(at({200, 20}), C{C::Kind::openHand});
    EXPECT_EQ(overlay().cursorAt({103, 130}), C{C::Kind::move}) << "the hover test says the same for the band";

    editBox({100, 100, 12, 60}, 0);  // 12 wide: the band takes a quarter a side
    EXPECT_EQ(at({106, 130}), C{C::Kind::iBeam});
    EXPECT_EQ(at({101, 130}), C{C::Kind::move});

    view->nativeToolMode = "rect";
    overlay().resetCursorRects();
    EXPECT_EQ(overlay().cursorRects.size(), 1u);
    EXPECT_EQ(at({200, 130}), C{C::Kind::crosshair}) << "a drawing tool: one crosshair over everything";
    view->nativeToolMode = "select";
}

TEST_F(OverlayCursorRectsTest, ATurnedBoxIsCoveredStripByStrip) {
    page({});
    overlay().lastSetCursor = C{};
    editBox({200, 200, 200, 80}, 30);
    const QPointF centre(300, 240);
    EXPECT_EQ(at(centre), C{C::Kind::iBeam});
    // Just inside the turned right edge's middle, and just outside it.
    const QPointF edge = sorvane::LayoutEditOverlay::rotatedAbout({398, 240}, centre, 30);
    const QPointF beyond = sorvane::LayoutEditOverlay::rotatedAbout({420, 240}, centre, 30);
    EXPECT_EQ(at(edge), C{C::Kind::move});
    EXPECT_EQ(at(beyond), C{});
    EXPECT_EQ(at({300, 100}), C{}) << "above the box";
}

}  // namespace edit_overlay_test
