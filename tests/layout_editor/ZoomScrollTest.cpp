// The scroll view's wheel and pinch zoom about the pointer, the origin clamp, and the view's commands
// that place the paper: print scale, sheet drag, fit of the page width and the zoom settle.
#include "LayoutViewFixture.h"

#include "gpu/AnnotRenderer.h"
#include "layout_editor/LayoutEditOverlay.h"

#include <QScrollBar>
#include <QWheelEvent>

using namespace layout_view_fixture;

namespace zoom_scroll_test {

void wheel(sorvane::ZoomableLayoutScrollView& scroll, QPoint angle, QPoint pixel = {}, Qt::KeyboardModifiers mods = {}) {
    const QPointF at(200, 150);
    QWheelEvent event(at, scroll.viewport()->mapToGlobal(at), pixel, angle, Qt::NoButton, mods, Qt::NoScrollPhase, false);
    QApplication::sendEvent(scroll.viewport(), &event);
}


TEST_F(LayoutViewTest, WheelNotchesZoomByTheFixedFactorAboutThePointer) {
    sorvane::ZoomableLayoutScrollView& scroll = *view->scroll;
    scroll.setMagnification(2);  // the page larger than the view, so the origin is free to move
    scroll.scrollClipTo({100, 100});
    const QPointF under = scroll.viewportToDocument({200, 150});
    // 15 units of a fine wheel do nothing until a notch (120) has gathered.
    for (int i = 0; i < 7; ++i) wheel(scroll, {0, 15});
    EXPECT_DOUBLE_EQ(scroll.magnification(), 2);
    wheel(scroll, {0, 15});
    EXPECT_DOUBLE_EQ(scroll.magnification(), 2 * 1.05);  // |dy| = 40: 1.05, never 1.03043^40
    EXPECT_NEAR(scroll.viewportToDocument({200, 150}).x(), under.x(), 1e-9);
    EXPECT_NEAR(scroll.viewportToDocument({200, 150}).y(), under.y(), 1e-9);
    wheel(scroll, {0, -120});
    EXPECT_NEAR(scroll.magnification(), 2.0, 1e-12);
    // A touchpad's pixel delta is the platform's dy itself.
    wheel(scroll, {0, 0}, {0, 10});
    EXPECT_NEAR(scroll.magnification(), 2 * std::pow(1.03043, 10), 1e-9);
}

TEST_F(LayoutViewTest, AZoomGestureKeepsItsAnchorUntilTheWheelRests) {
    sorvane::ZoomableLayoutScrollView& scroll = *view->scroll;
    scroll.setMagnification(1);
    scroll.zoomWheelStep(40, {100, 100});
    ASSERT_TRUE(scroll.wheelAnchorDesignPoint);
    const QPointF anchor = *scroll.wheelAnchorDesignPoint;
    scroll.zoomWheelStep(40, {300, 300});  // the pointer moved: the first event's page point stays
    EXPECT_EQ(*scroll.wheelAnchorDesignPoint, anchor);
    ASSERT_TRUE(waitFor([&] { return !scroll.wheelAnchorDesignPoint; }));
    scroll.zoomWheelStep(40, {300, 300});
    EXPECT_NE(*scroll.wheelAnchorDesignPoint, anchor);
    // Shift scrolls and forgets the anchor; a horizontal wheel scrolls without zooming.
    const double m = scroll.magnification();
    wheel(scroll, {0, -120}, {}, Qt::ShiftModifier);
    EXPECT_FALSE(scroll.wheelAnchorDesignPoint);
    EXPECT_EQ(scroll.magnification(), m);
    wheel(scroll, {-120, 0});
    EXPECT_EQ(scroll.magnification(), m);
}

TEST_F(LayoutViewTest, ZoomStaysInItsLimitsAndTheOriginInsideThePage) {
    sorvane::ZoomableLayoutScrollView& scroll = *view->scroll;
    scroll.setMagnification(29.2);
    scroll.zoomWheelStep(40, {50, 50});
    EXPECT_DOUBLE_EQ(scroll.magnification(), 29.2);
    const QRectF clip = scroll.clipBounds();
    EXPECT_GE(clip.left(), 0);
    EXPECT_LE(clip.right(), scroll.documentSize().width() + 1e-9);
    scroll.setMagnification(0.05);
    scroll.zoomWheelStep(-40, {50, 50});
    EXPECT_DOUBLE_EQ(scroll.magnification(), 0.05);
    EXPECT_EQ(scroll.origin(), QPointF(0, 0));  // a page smaller than the view clamps to the origin
    EXPECT_EQ(scroll.clampedOrigin({-50, 1e9}), QPointF(0, 0));
}

TEST_F(LayoutViewTest, APinchTakesAFreshAnchorOnEachBegin) {
    sorvane::ZoomableLayoutScrollView& scroll = *view->scroll;
    scroll.setMagnification(1);
    scroll.pinch(0.0, 1, {100, 100});
    const QPointF anchor = *scroll.wheelAnchorDesignPoint;
    scroll.pinch(0.5, 4, {400, 400});
    EXPECT_DOUBLE_EQ(scroll.magnification(), 1.5);
    EXPECT_EQ(*scroll.wheelAnchorDesignPoint, anchor);
    scroll.pinch(0.0, 8, {400, 400});
    EXPECT_FALSE(scroll.wheelAnchorDesignPoint);
    EXPECT_DOUBLE_EQ(scroll.magnification(), 1.5);  // the ended pinch keeps its zoom
}

TEST_F(LayoutViewTest, PrintScaleTakesAnUndoStepOnlyWhenItChanges) {
    const size_t before = undoDepth(doc());
    view->setPrintScale(100);  // no stored scale counts as 100 %
    EXPECT_EQ(undoDepth(doc()), before);
    view->setPrintScale(5);
    EXPECT_EQ(doc().activeRef().printScale, 10);
    EXPECT_EQ(undoDepth(doc()), before + 1);
    view->setPrintScale(7);  // limited to 10 again: nothing changes, no step
    EXPECT_EQ(undoDepth(doc()), before + 1);
    view->setPrintScale(800);
    EXPECT_EQ(doc().activeRef().printScale, 500);
    EXPECT_EQ(view->paperW, 159);
}

TEST_F(LayoutViewTest, SheetDragsSetThePrintScaleNotThePaper) {
    view->scroll->setMagnification(1);
    view->sheetResizeStartW = view->paperW;
    view->sheetResizeStartH = view->paperH;
    view->resizeSheetDrag("e", -1000, 0);  // smaller than half the base width stops at half
    EXPECT_EQ(view->printScalePct, 200);
    view->resizeSheetDrag("e", 794 * 3, 0);  // four times wider
    EXPECT_EQ(view->printScalePct, 25);
    view->resizeSheetDrag("se", 1e6, 1e6);
    EXPECT_EQ(view->printScalePct, 10);
    view->resizeSheetDrag("s", 0, 1123);
    EXPECT_EQ(view->printScalePct, 50);
    EXPECT_EQ(view->basePaperW, 794);
    EXPECT_FALSE(doc().activeRef().printScale);  // the document is not written while dragging
}

TEST_F(LayoutViewTest, FitPageWidthNeedsRoomForThePage) {
    view->resize(1000 + 20, 900);  // the left ruler takes 20
    QTest::qWait(20);
    ASSERT_TRUE(view->fitPageWidth());
    const double avail = view->scroll->viewport()->width() - 75.59055118110236;
    EXPECT_NEAR(view->scroll->magnification(), avail / 794, 1e-12);
    EXPECT_EQ(view->scroll->origin(), QPointF(0, 0));
    view->resize(80, 900);
    QTest::qWait(20);
    const double m = view->scroll->magnification();
    EXPECT_FALSE(view->fitPageWidth());
    EXPECT_EQ(view->scroll->magnification(), m);
}

TEST_F(LayoutViewTest, ABurstOfZoomSettlesOnceAndAPureScrollNever) {
    settle(400);
    const int64_t settles = view->counters.zoomSettles;
    for (int i = 0; i < 6; ++i) {
        view->scroll->zoomWheelStep(40, {100, 100});
        QTest::qWait(20);
    }
    // Until the settled zoom's list is in, a heavy page shows its last frame scaled: the wait must end.
    EXPECT_TRUE(view->annotSurface.renderer().listAwaited) << "the zoom did not say a list is on its way";
    ASSERT_TRUE(waitFor([&] { return view->counters.zoomSettles > settles; }, 3000));
    settle(400);
    EXPECT_FALSE(view->annotSurface.renderer().listAwaited) << "the settled zoom left the page awaiting a list";
    EXPECT_EQ(view->counters.zoomSettles, settles + 1);
    EXPECT_DOUBLE_EQ(view->lastSettledMagnification, view->scroll->magnification());
    EXPECT_FLOAT_EQ(view->annotStore->tessellationZoom(), float(view->scroll->magnification()));
    view->scroll->scrollClipTo({30, 40});
    settle(400);
    EXPECT_EQ(view->counters.zoomSettles, settles + 1);
}

TEST_F(LayoutViewTest, SwitchingAddingAndDeletingLayouts) {
    view->addLayout();
    EXPECT_EQ(doc().layoutValues().size(), 2u);
    EXPECT_EQ(doc().activeLayout(), 1);
    kestrilo::Layout landscape = doc().active();
    landscape.paper = "1123x794";
    doc().setActive(landscape);
    view->switchLayout(0);
    EXPECT_EQ(view->paperW, 794);
    view->switchLayout(1);
    EXPECT_EQ(view->paperW, 1123);
    EXPECT_DOUBLE_EQ(view->lastSettledMagnification, view->scroll->magnification());
    const size_t steps = undoDepth(doc());
    view->deleteLayout(1);
    EXPECT_EQ(doc().layoutValues().size(), 1u);
    EXPECT_EQ(undoDepth(doc()), steps + 1);
    view->deleteLayout(0);  // the only layout stays, and no step is taken for nothing
    EXPECT_EQ(doc().layoutValues().size(), 1u);
    EXPECT_EQ(undoDepth(doc()), steps + 1);
}

// From a small zoom (no vertical scroll bar) a switch of pages fits the width that is left once the
// fitted page brings the bar: fitting again changes nothing, and the bar covers none of the margin.
TEST_F(LayoutViewTest, APageSwitchFitsTheWidthLeftBesideTheScrollBar) {
    view->addLayout();
    view->scroll->setMagnification(0.1);
    settle(50);
    ASSERT_FALSE(view->scroll->verticalScrollBar()->isVisible());
    view->editOverlay->setFocus();
    QTest::keyClick(view->editOverlay, Qt::Key_Left);  // nothing selected: the previous page
    ASSERT_EQ(doc().activeLayout(), 0);
    settle(50);
    ASSERT_TRUE(view->scroll->verticalScrollBar()->isVisible()) << "the fitted page is taller than the window";
    const double fitted = view->scroll->magnification();
    EXPECT_NEAR(fitted, (view->scroll->viewport()->width() - 2 * view->kCm) / view->paperW, 1e-9);
    ASSERT_TRUE(view->fitPageWidth());
    EXPECT_NEAR(view->scroll->magnification(), fitted, 1e-9) << "a second fit finds the same width";
}

TEST_F(LayoutViewTest, TheLineToolRetypesASelectedLineAndOtherwiseBecomesTheTool) {
    view->setToolMode("line");
    EXPECT_EQ(view->tools().mode(), "line");
    view->setToolMode("select");
    kestrilo::Annotation arrow;
    arrow.id = "ar1";
    arrow.type = "arrow";
    arrow.x = 10, arrow.y = 10, arrow.x2 = 100, arrow.y2 = 10;
    addAnnots({arrow});
    doc().setSel("ar1");
    view->setToolMode("line");
    EXPECT_EQ(view->tools().mode(), "select");
    EXPECT_EQ(doc().activeRef().annotsv()[0].type, "line");
    view->setToolMode("text");
    EXPECT_EQ(view->tools().mode(), "select");
    EXPECT_EQ(doc().activeRef().annotsv().size(), 2u);
}

}  // namespace zoom_scroll_test
