// Handle, crop and knob geometry; paste placement and text from recognised lines; coarse content
// bounds and their cache.
#include "layout_document/LayoutDoc.h"
#include "layout_document/LayoutDocFixtures.h"
#include "layout_editing/LayoutContentBounds.h"
#include "layout_editing/LayoutHandleGeom.h"
#include "layout_editing/LayoutPasteGeom.h"

#include <gtest/gtest.h>

using namespace kestrilo;
using namespace kestrilo::layout_test;

namespace {

// Checks the geometry behind resize handles, rotate knobs, image cropping, pasting and content
// bounds by passing in small shapes and comparing the results. Resizing first works on the
// unrotated box; the rotation corrections then shift the outcome so that the opposite corner or
// end stays put on screen. Paste placement returns an offset together with a cascade count. The
// bounds cache works on a state object shared between calls and follows the document's revisions
// and the paper size, so the order of its calls matters. The helper here compares rectangles
// within a small tolerance.
void expectRect(const GeoRect& got, const GeoRect& want) {
    EXPECT_NEAR(got.x, want.x, 1e-9);
    EXPECT_NEAR(got.y, want.y, 1e-9);
    EXPECT_NEAR(got.width, want.width, 1e-9);
    EXPECT_NEAR(got.height, want.height, 1e-9);
}

}  // namespace

TEST(HandleGeom, ResizedRect) {
    using LayoutHandleGeom::resizedRect;
    const GeoRect box{0, 0, 100, 50};
    // The corner opposite the handle is the anchor: right and bottom stay at 100 and 50, so a box
    // of 120 by 60 has to start at (-20, -10).
    expectRect(resizedRect(box, "nw", -10, -10, true), {-20, -10, 120, 60});  // the height led (0.2 > 0.1)
    expectRect(resizedRect(box, "w", 200, 0, false), {96, 0, 4, 50});        // never below 4, right edge kept
    expectRect(resizedRect(box, "e", -200, 0, false), {0, 0, 4, 50});
    expectRect(resizedRect(box, "e", 30, 30, true), {0, 0, 130, 50});  // an edge handle resizes freely
    // The pointer moved sideways only, yet the width factor of 2 also drives the height, from 50
    // to 100.
    expectRect(resizedRect(box, "se", 100, 0, true), {0, 0, 200, 100});
    // Dragging the top edge past the bottom stops at a height of 4, and the bottom edge stays at
    // 50, hence y = 46.
    expectRect(resizedRect(box, "n", 0, 100, false), {0, 46, 100, 4});
}

TEST(HandleGeom, RotationCorrections) {
    using namespace LayoutHandleGeom;
    const GeoRect orig{0, 0, 100, 50};
    const GeoRect grown = resizedRect(orig, "se", 20, 10, false);
    // Growing the box moves its centre from (50, 25) to (60, 30). As the box is drawn turned about
    // its centre, the top left corner would swing away on screen unless x and y are shifted to
    // make up for it.
    const GeoRect fixed = rotationCorrectedResize("se", orig, grown, 90);
    const auto nwOnScreen = [](const GeoRect& r) {
        return rotatedPoint({r.x, r.y}, {r.x + r.width / 2, r.y + r.height / 2}, 90);
    };
    EXPECT_NEAR(nwOnScreen(fixed).x, nwOnScreen(orig).x, 1e-9);
    EXPECT_NEAR(nwOnScreen(fixed).y, nwOnScreen(orig).y, 1e-9);
    // An unknown handle name has no opposite corner to hold, so the resized box comes back
    // unchanged; a rotation of 0 needs no shift either.
    EXPECT_EQ(rotationCorrectedResize("x", orig, grown, 90), grown);
    EXPECT_EQ(rotationCorrectedResize("se", orig, grown, 0), grown);

    // The flag picks the dragged end: true moves the first, false the second. Without rotation
    // that end simply takes the pointer position.
    const auto [p1, p2] = rotationCorrectedEndpoint({0, 0}, {10, 0}, true, {3, 4}, 0);
    EXPECT_EQ(p1, (GeoPoint{3, 4}));
    EXPECT_EQ(p2, (GeoPoint{10, 0}));
    // Turned 30 degrees: drawn about the new midpoint, the fixed end stays and the dragged one lands on the pointer.
    const GeoPoint a{0, 0}, b{40, 0}, pointer{50, 30};
    const auto [q1, q2] = rotationCorrectedEndpoint(a, b, false, pointer, 30);
    const GeoPoint mid{(q1.x + q2.x) / 2, (q1.y + q2.y) / 2};
    const GeoPoint fixedOnScreen = rotatedPoint(q1, mid, 30), draggedOnScreen = rotatedPoint(q2, mid, 30);
    const GeoPoint fixedBefore = rotatedPoint(a, {20, 0}, 30);
    EXPECT_NEAR(fixedOnScreen.x, fixedBefore.x, 1e-9);
    EXPECT_NEAR(fixedOnScreen.y, fixedBefore.y, 1e-9);
    EXPECT_NEAR(draggedOnScreen.x, pointer.x, 1e-9);
    EXPECT_NEAR(draggedOnScreen.y, pointer.y, 1e-9);
    // The screen movement is turned back by the object's angle to get it along the box's own axes:
    // (10, 0) at 90 degrees becomes (0, -10).
    const auto [lx, ly] = localResizeDelta(10, 0, 90);
    EXPECT_NEAR(lx, 0, 1e-12);
    EXPECT_NEAR(ly, -10, 1e-12);
}

TEST(HandleGeom, RotateKnobs) {
    using namespace LayoutHandleGeom;
    Annotation image = rect("a1", 0, 0, 100, 40);
    image.type = "image";
    EXPECT_FALSE(rotateGeom(image, 20));
    const std::optional<RotateKnob> knob = rotateGeom(rect("a2", 0, 0, 100, 40), 20);
    ASSERT_TRUE(knob);
    EXPECT_EQ(knob->center, (GeoPoint{50, 20}));
    // The knob sits to the right of the centre at half the width plus the gap: 50 + 50 + 20 = 120.
    EXPECT_EQ(knob->handle, (GeoPoint{120, 20}));
    Annotation poly;
    poly.type = "polygon", poly.rotation = 90, poly.points = std::vector<std::vector<double>>{{0, 0}, {1}, {20, 10}};
    // The short point is skipped, leaving a 20 by 10 box centred on (10, 5). The reach of 10 + 5 =
    // 15 is turned by the 90 degrees, so the knob ends up below the centre.
    const std::optional<RotateKnob> p = rotateGeom(poly, 5);
    EXPECT_NEAR(p->handle.x, 10, 1e-9);
    EXPECT_NEAR(p->handle.y, 5 + 15, 1e-9);
    // A frozen rotation supplies centre, radius and angle itself, so no bounds are needed and the
    // gap of 10 plays no part: 1 + 3 = 4.
    const std::optional<RotateKnob> frozen = bulkRotateGeom(std::nullopt, 0, 10, FrozenRotation{{1, 2}, 3, 0});
    EXPECT_EQ(frozen->handle, (GeoPoint{4, 2}));
    EXPECT_FALSE(bulkRotateGeom(std::nullopt, 0, 10, std::nullopt));
    const std::optional<RotateKnob> bulk = bulkRotateGeom(std::array<double, 4>{0, 0, 30, 40}, 0, 5, std::nullopt);
    // For several objects the reach is half the diagonal plus the gap. A 30 by 40 box gives 25 + 5
    // = 30, measured from the centre (15, 20).
    EXPECT_EQ(bulk->handle, (GeoPoint{15 + 30, 20}));
}

TEST(ImageCrop, ClampDragAndBox) {
    // The draft is ordered left, top, right, bottom. Negative insets become 0, and the right one
    // gives way so that 4 stay visible: 100 - 90 - 4 = 6.
    EXPECT_EQ(ImageCropGeometry::clamped({90, -5, 20, 0}, 100, 50), (ImageCropDraft{90, 0, 6, 0}));
    // An image smaller than that minimum cannot be cropped, so the whole draft falls back to zero.
    EXPECT_EQ(ImageCropGeometry::clamped({1, 1, 1, 1}, 3, 3), (ImageCropDraft{}));
    EXPECT_EQ(ImageCropGeometry::applyHandleDrag({}, "nw", 5, 7), (ImageCropDraft{5, 7, 0, 0}));
    // Right and bottom insets grow inwards, so an outward drag makes them negative. The drag
    // itself does not limit them; that is left to clamped.
    EXPECT_EQ(ImageCropGeometry::applyHandleDrag({}, "se", 5, 7), (ImageCropDraft{0, 0, -5, -7}));
    // Insets of 15 and 15 exceed the width of 20; the width stops at 0 instead of turning
    // negative.
    const GeoRect crop = ImageCropGeometry::cropBox(10, 10, 20, 20, {15, 0, 15, 0});
    EXPECT_EQ(crop.width, 0);
    EXPECT_EQ(crop.x, 25);
}

TEST(PastePlacement, CascadeClickAndOtherLayout) {
    using namespace LayoutPasteGeom;
    Annotation a = rect("a1", 50, 90);
    PlotItem p = item("L1", 70, 80);
    // Within one layout and without a point, each paste steps 20 further than the last: 20 at
    // count 0, 40 at count 1.
    EXPECT_EQ(pasteClipOffset({}, {a}, "lay1", "lay1", std::nullopt, 0), (PasteOffset{20, 20, false, 1}));
    EXPECT_EQ(pasteClipOffset({}, {a}, "lay1", "lay1", std::nullopt, 1), (PasteOffset{40, 40, false, 2}));
    // With two different layout ids the objects keep their coordinates and the count stays as it
    // was, even though a point is given.
    EXPECT_EQ(pasteClipOffset({}, {a}, "lay1", "lay2", Point{5, 5}, 3), (PasteOffset{0, 0, false, 3}));
    EXPECT_EQ(pasteClipOffset({}, {a}, "lay1", std::nullopt, std::nullopt, 3), (PasteOffset{0, 0, false, 3}));
    // The clip's origin takes the smallest x and y over both kinds, (50, 80), and the offset
    // brings it to the point. The cascade count restarts at 0.
    EXPECT_EQ(pasteClipOffset({p}, {a}, std::nullopt, "lay1", Point{300, 200}, 4), (PasteOffset{250, 120, true, 0}));
    EXPECT_EQ(pasteClipOffset({}, {}, std::nullopt, std::nullopt, Point{10, 10}, 0), (PasteOffset{10, 10, true, 0}));

    Annotation poly;
    poly.points = std::vector<std::vector<double>>{{5, 9}, {3, 12}, {7}};
    // The minima are taken per axis, so the origin need not be one of the points: x comes from the
    // second, y from the first.
    EXPECT_EQ(annotOrigin(poly), Point(3, 9));
    Annotation path;
    path.commands = std::vector<BezierCmd2>(2);
    path.commands->at(0).x = 4, path.commands->at(1).x = 2, path.commands->at(1).y = 8, path.commands->at(1).x1 = -50;
    // An unset y is passed over rather than read as 0, and the control at -50 does not count.
    EXPECT_EQ(annotOrigin(path), Point(2, 8));
    EXPECT_EQ(annotOrigin(Annotation()), Point(0, 0));

    // A copy that has not been moved gives no distance to repeat, so the default step is used;
    // otherwise the step is the first point minus the second.
    EXPECT_EQ(smartDuplicateOffset(Point{5, 5}, Point{5, 5}, {20, 20}), Point(20, 20));
    EXPECT_EQ(smartDuplicateOffset(std::nullopt, Point{5, 5}, {20, 20}), Point(20, 20));
    EXPECT_EQ(smartDuplicateOffset(Point{35, 5}, Point{5, 5}, {20, 20}), Point(30, 0));
}

TEST(PastePlacement, RecognisedLinesAndNewText) {
    using namespace LayoutPasteGeom;
    // The fractions scale to the image box and are then offset: 10 + 0.5 * 200 = 110 and 20 + 0.1
    // * 400 = 60. The line is 20 high, and three quarters of that gives 15 points.
    EXPECT_EQ(ocrItemFromResult({"Hello", 0.5, 0.1, 0.2, 0.05}, 10, 20, 200, 400, true), (OcrItem{"Hello", 110, 60, 15}));
    // The same line height gives a smaller size for this script, 13 instead of 15.
    EXPECT_EQ(ocrItemFromResult({"細胞", 0, 0.1, 0.2, 0.05}, 0, 0, 200, 400, true).sizePt, 13);
    EXPECT_EQ(ocrItemFromResult({"x", 0, 0, 0, 0.001}, 0, 0, 10, 10, true).sizePt, 6);
    // The flag false means that y is measured from the bottom, so the top lies at 1 - 0.9 - 0.1 =
    // 0 of the height. The tolerance absorbs the rounding of that sum.
    EXPECT_NEAR(ocrItemFromResult({"x", 0, 0.9, 0, 0.1}, 0, 20, 10, 100, false).y, 20, 1e-9);  // the top
    const Annotation t = newTextAnnotDefaults("Hi", 3, 4, "#000000", 12, std::nullopt, true, std::nullopt, "sup");
    EXPECT_FALSE(t.id);
    EXPECT_EQ(t.type, "text");
    EXPECT_EQ(t.w, 2);
    EXPECT_EQ(t.autoWidth, true);
    EXPECT_EQ(t.rotation, 0);
    EXPECT_EQ(t.textAlign, "left");
    EXPECT_EQ(t.bold, true);
    EXPECT_FALSE(t.italic);
    EXPECT_FALSE(t.fillColor);
    EXPECT_EQ(t.script, "sup");
}

TEST(ContentBounds, CoarseBoxes) {
    using namespace LayoutContentBounds;
    EXPECT_FALSE(coarse({}, {}));
    PlotItem p = item("L1", 100, 100);
    p.w = 200, p.h = 150;
    const std::optional<GeoRect> withPlot = coarse(CowList<PlotItem>{p}, {});
    // A plot gets a margin of 96 on each side: 100 - 96 = 4 and 200 + 192 = 392.
    EXPECT_EQ(*withPlot, (GeoRect{4, 4, 392, 342}));
    Annotation text;
    text.type = "text", text.text = "ab\ncde", text.size = 12, text.x = 10, text.y = 50;
    // Box holds four edges, not a size. At 12 points, or 16 pixels, the box starts 16 above y and
    // reaches 64 to the right and 80 down.
    EXPECT_EQ(*coarseAnnot(text), (Box{10, 34, 74, 130}));
    Annotation line;
    line.type = "line", line.x = 0, line.y = 0, line.x2 = 10, line.y2 = 0, line.rotation = 90;
    // The level line is turned about its midpoint (5, 0) before it is measured, which leaves no
    // width and a height of 10.
    const Box l = *coarseAnnot(line);
    EXPECT_NEAR(l.l, 5, 1e-9);
    EXPECT_NEAR(l.t, -5, 1e-9);
    EXPECT_NEAR(l.r, 5, 1e-9);
    EXPECT_NEAR(l.b, 5, 1e-9);
    Annotation preset;
    preset.type = "blockarrow";
    EXPECT_FALSE(coarseAnnot(preset));
    // margins: half the stroke (at least 2), plus the gloss
    Annotation glossy = rect("a1", 0, 0, 10, 10);
    glossy.type = "image", glossy.size = 8, glossy.gloss = Gloss();
    glossy.gloss->sizePt = 3;
    // Half of 8 is 4, and 3 points of gloss are 4 pixels, so the margin is 8 on each side.
    EXPECT_EQ(*coarse({}, CowList<Annotation>{glossy}), (GeoRect{-8, -8, 26, 26}));
}

TEST(ContentBounds, CacheFollowsTheRevisions) {
    LayoutDoc doc = docOf(page({}, {rect("a1", 900, 10, 10, 10)}));
    LayoutContentBoundsCache::State state;
    const GeoRect first = LayoutContentBoundsCache::rect(state, doc, 794, 1123);
    // The result joins the paper with the content; the right edge is 900 + 10 plus the smallest
    // margin of 2.
    EXPECT_EQ(first, (GeoRect{0, 0, 912, 1123}));
    state.cached = GeoRect{1, 2, 3, 4};  // a trusted cache answers without looking
    EXPECT_EQ(LayoutContentBoundsCache::rect(state, doc, 794, 1123), (GeoRect{1, 2, 3, 4}));
    doc.updateAnnots({"a1"}, [](Annotation& a) { a.x = 1000; });
    EXPECT_EQ(LayoutContentBoundsCache::rect(state, doc, 794, 1123), (GeoRect{0, 0, 1012, 1123}));
    // A rectangle already inside changes nothing and returns false. One that sticks out widens the
    // cached value, which stays valid because the document has not changed: from -50 to 1012 is
    // 1062.
    EXPECT_FALSE(LayoutContentBoundsCache::extend(state, {10, 10, 5, 5}, doc, 794, 1123));
    EXPECT_TRUE(LayoutContentBoundsCache::extend(state, {-50, 10, 5, 5}, doc, 794, 1123));
    EXPECT_EQ(LayoutContentBoundsCache::rect(state, doc, 794, 1123), (GeoRect{-50, 0, 1062, 1123}));
    EXPECT_EQ(LayoutContentBoundsCache::rect(state, doc, 794, 2000).height, 2000);  // another paper
    LayoutDoc empty = docOf(page({}, {}));
    LayoutContentBoundsCache::State fresh;
    EXPECT_EQ(LayoutContentBoundsCache::rect(fresh, empty, 794, 1123), (GeoRect{0, 0, 794, 1123}));
}
