// The live drag step and the drag's selection box, and what the annotation surface tells of its
// frames and draws off screen over its tile.
#include "LayoutViewFixture.h"

#include "gpu/AnnotRenderer.h"

using namespace layout_view_fixture;

namespace layout_drag_live_test {

QRectF boxOf(const std::optional<kestrilo::LayoutDoc::Rect>& r) { return r ? QRectF(r->x, r->y, r->w, r->h) : QRectF(); }

TEST_F(LayoutViewTest, LiveDragStepsMoveFromTheSnapshotAndKeepTheSelectionBox) {
    addAnnots({rect("a", 10, 20, 40, 30), rect("b", 100, 50, 40, 30), rect("c", 300, 300)});
    doc().setSelMulti({"a", "b"}, false);
    doc().snapshotSelForDrag();
    view->beginDragLight();
    view->dragSelectionLive(5, 5);
    ASSERT_TRUE(view->dragGeomBoxBase);
    EXPECT_EQ(*view->dragGeomBoxBase, QRectF(10, 20, 130, 60));  // the box at the start of the drag
    view->dragSelectionLive(12, -3);  // from the snapshot, not from the last step
    EXPECT_EQ(*doc().annotationForId("a")->x, 22.0);
    EXPECT_EQ(*doc().annotationForId("a")->y, 17.0);
    EXPECT_EQ(*doc().annotationForId("b")->x, 112.0);
    EXPECT_EQ(*doc().annotationForId("c")->x, 300.0);
    EXPECT_EQ(view->dragGeomBoxDelta, QPointF(12, -3));
    EXPECT_EQ(view->dragGeomBoxBase->translated(view->dragGeomBoxDelta), boxOf(doc().selectionGeomBox()));
    view->endDragLight();
    EXPECT_FALSE(view->dragGeomBoxBase);
    EXPECT_EQ(view->dragGeomBoxDelta, QPointF());
    EXPECT_EQ(*doc().annotationForId("b")->y, 47.0);  // the objects stay where the last step put them

    // A second drag takes its box afresh.
    doc().snapshotSelForDrag();
    view->beginDragLight();
    view->dragSelectionLive(1, 1);
    EXPECT_EQ(*view->dragGeomBoxBase, QRectF(22, 17, 130, 60));
    view->endDragLight();
}

TEST_F(LayoutViewTest, FramesOfTheAnnotationSurfaceGetSerialsAndTimingsOnceFinished) {
    const int64_t empty = view->annotSurface.nextFrameSerial;
    ASSERT_TRUE(view->canvas()->drawFrameNow());
    EXPECT_EQ(view->annotSurface.nextFrameSerial, empty);  // nothing to draw, no frame
    EXPECT_FALSE(view->annotSurface.takeCompletedFrameTiming());

    addAnnots({rect("a", 40, 40, 200, 100)});
    view->rebuildDisplayList(true);
    settle();
    (void)view->annotSurface.takeCompletedFrameTiming();
    const int64_t before = view->annotSurface.nextFrameSerial;
    ASSERT_TRUE(view->canvas()->drawFrameNow());
    ASSERT_EQ(view->annotSurface.nextFrameSerial, before + 1);
    std::optional<sorvane::AnnotSurface::FrameTiming> timing;
    ASSERT_TRUE(waitFor([&] { return (timing = view->annotSurface.takeCompletedFrameTiming()).has_value(); }, 3000));
    EXPECT_EQ(timing->frameSerial, before);
    EXPECT_GT(timing->encodeMs, 0);
    EXPECT_GE(timing->gpuMs, 0);
    EXPECT_GE(timing->totalSubmitToCompleteMs, 0);
    EXPECT_EQ(timing->usedIndirectCommands, view->annotSurface.renderer().lastFrameUsedIndirect);
    EXPECT_FALSE(view->annotSurface.takeCompletedFrameTiming());  // taken once
}

// The blue, green, red of the pixel at (x, y) of BGRA rows.
std::array<int, 3> bgrAt(const std::vector<uint8_t>& px, int width, int x, int y) {
    const size_t at = (size_t(y) * size_t(width) + size_t(x)) * 4;
    return {px[at], px[at + 1], px[at + 2]};
}

TEST_F(LayoutViewTest, OffscreenPictureOfTheLiveSurfaceCoversItsTileNotTheListsViewport) {
    addAnnots({rect("r", 500, 400, 60, 40)});  // red fill
    view->rebuildDisplayList(true);
    sorvane::AnnotSurface& surface = view->annotSurface;
    surface.tileOrigin[0] = 500, surface.tileOrigin[1] = 400;
    surface.tileSize[0] = 60, surface.tileSize[1] = 40;
    const std::optional<std::vector<uint8_t>> inside = surface.renderOffscreenPixels(60, 40, true, true);
    ASSERT_TRUE(inside);
    ASSERT_EQ(inside->size(), 60u * 40u * 4u);
    EXPECT_EQ(bgrAt(*inside, 60, 30, 20), (std::array<int, 3>{0, 0, 255}));
    surface.tileOrigin[0] = 0, surface.tileOrigin[1] = 0;
    const std::optional<std::vector<uint8_t>> outside = surface.renderOffscreenPixels(60, 40, true, true);
    ASSERT_TRUE(outside);
    EXPECT_EQ(bgrAt(*outside, 60, 30, 20), (std::array<int, 3>{255, 255, 255}));  // white background, nothing there
    const std::optional<std::vector<uint8_t>> clear = surface.renderOffscreenPixels(60, 40, false, false);
    ASSERT_TRUE(clear);
    EXPECT_EQ((*clear)[(20 * 60 + 30) * 4 + 3], 0);  // no background: transparent
}

}  // namespace layout_drag_live_test
