// The raster fallback, shape bounds, the filled-shapes image and the operation on a selection.
#include "ShapeFixtures.h"
#include "vector_geometry/VectorBoolean.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrilo;
using namespace kestrilo::testing;
namespace VB = kestrilo::VectorBoolean;

namespace {

// Works on the nodes' anchor points and ignores their handles, so a curved outline is measured by
// its chords. The sign is kept despite the name: an outline running the other way gives a negative
// value. Nodes and their coordinates must be present, as they are dereferenced unchecked.
double positiveArea(const Annotation& a) {
    std::vector<GeoPoint> pts;
    for (const auto& n : *a.nodes) pts.push_back({*n.x, *n.y});
    return signedArea(pts);
}

}  // namespace

TEST(RasterFallback, TwoRectanglesUnitedAndDecomposed) {
    // The two 40 x 40 squares share the 20 x 20 corner from (20, 20) to (40, 40), an area of 400.
    const std::vector<Annotation> rects{rectShape(0, 0, 40, 40), rectShape(20, 20, 40, 40)};
    const auto unite = VB::vectorBooleanRasterFallback("union", rects);
    ASSERT_EQ(unite.size(), 1u);
    EXPECT_EQ(unite[0].fillColor, "transparent");
    EXPECT_EQ(unite[0].closed, true);
    // Results carry no id at this stage; commitSelected gives them one.
    EXPECT_FALSE(unite[0].id);
    EXPECT_NEAR(positiveArea(unite[0]), 2800, 30);  // 1600 + 1600 - 400, to the raster's quarter pixel
    const auto parts = VB::vectorBooleanRasterFallback("decompose", rects);
    ASSERT_EQ(parts.size(), 3u);
    // Parts come in rising label order, where bit 0 stands for the first shape and bit 1 for the
    // second. Each square alone keeps 1600 - 400 = 1200.
    EXPECT_NEAR(positiveArea(parts[0]), 1200, 20);  // label 1: first alone
    EXPECT_NEAR(positiveArea(parts[1]), 1200, 20);  // label 2: second alone
    EXPECT_NEAR(positiveArea(parts[2]), 400, 10);   // label 3: both
    EXPECT_LT(positiveArea(parts[2]), positiveArea(parts[0]));
}

TEST(RasterFallback, ARingWithAHoleGivesTwoPositiveOutlines) {
    // Four bars, 20 thick, frame a 100 x 100 square and leave a 60 x 60 hole.
    const std::vector<Annotation> ring{rectShape(0, 0, 100, 20), rectShape(0, 80, 100, 20), rectShape(0, 0, 20, 100),
                                       rectShape(80, 0, 20, 100)};
    const auto unite = VB::vectorBooleanRasterFallback("union", ring);
    ASSERT_EQ(unite.size(), 2u);
    for (const Annotation& a : unite) EXPECT_GT(positiveArea(a), 0);
    // The hole is returned as an outline of its own with the same orientation, so its 3600 is
    // added to the outer 10000 and not subtracted.
    EXPECT_NEAR(positiveArea(unite[0]) + positiveArea(unite[1]), 10000 + 3600, 80);
}

TEST(RasterFallback, SliversAndEmptySelectionsGiveNothing) {
    // Overlap 0.5 x 4: 2 square layout pixels, below the 4 that count.
    const auto parts = VB::vectorBooleanRasterFallback("decompose", {rectShape(0, 0, 10, 4), rectShape(9.5, 0, 10, 4)});
    // Each rectangle keeps 9.5 x 4 = 38 for itself, so those two parts remain and the overlap is
    // dropped.
    EXPECT_EQ(parts.size(), 2u);
    EXPECT_TRUE(VB::vectorBooleanRasterFallback("union", {}).empty());
    Annotation text;
    text.type = "text";
    EXPECT_TRUE(VB::vectorBooleanRasterFallback("union", {text}).empty());
    EXPECT_TRUE(VB::vectorBooleanRasterFallback("union", {rectShape(0, 0, 0, 10)}).empty());
    Annotation nan = rectShape(0, 0, 10, 10);
    nan.x = std::nan("");
    EXPECT_TRUE(VB::vectorBooleanRasterFallback("union", {nan, rectShape(0, 0, 10, 10)}).size() <= 1);
}

TEST(RasterFallback, RasterSizeAndItsCap) {
    auto frame = VB::rasterFrame({0, 0, 100, 50, 100, 50});
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->scale, 4);
    // The frame adds 4 raster pixels on each side: 100 x 4 + 8 = 408. In layout units that margin
    // is 4 / 4 = 1, hence the origin at -1.
    EXPECT_EQ(frame->width, 408);
    EXPECT_DOUBLE_EQ(frame->originX, -1);
    frame = VB::rasterFrame({0, 0, 1000, 10, 1000, 10});
    // The scale fits 2200 / 1000 = 2.2. The same division gives 22 for a width of 100, held down
    // to 4, and about 0.73 for 3000, held up to 1.
    EXPECT_DOUBLE_EQ(frame->scale, 2.2);
    frame = VB::rasterFrame({0, 0, 3000, 10, 3000, 10});
    EXPECT_EQ(frame->scale, 1);
    EXPECT_EQ(frame->width, 3008);
    // A selection a million units square would need 10^12 pixels: the scale goes below 1.
    frame = VB::rasterFrame({0, 0, 1e6, 1e6, 1e6, 1e6});
    ASSERT_TRUE(frame);
    EXPECT_LT(frame->scale, 1);
    EXPECT_LE(frame->width * frame->height, VB::kMaxRasterPixels);
    // The product of these sides overflows a double.
    EXPECT_FALSE(VB::rasterFrame({0, 0, 1e308, 1e308, 1e308, 1e308}));  // no finite scale fits
    EXPECT_FALSE(VB::rasterFrame({0, 0, 10, 10, 10, std::nan("")}));
    const auto huge = VB::vectorBooleanRasterFallback("union", {rectShape(0, 0, 1e6, 1e6), rectShape(5e5, 5e5, 1e6, 1e6)});
    // Even at the reduced scale the two overlapping squares must still come out as one outline.
    ASSERT_EQ(huge.size(), 1u);
}

TEST(RasterFallback, DecomposeRefusesMoreShapesThanLabelBits) {
    std::vector<Annotation> many;
    // Neighbours are 2 apart and 10 wide, so the shapes form one connected strip and their union
    // is a single outline.
    for (int i = 0; i < 33; ++i) many.push_back(rectShape(i * 2.0, 0, 10, 10));
    EXPECT_TRUE(VB::vectorBooleanRasterFallback("decompose", many).empty());
    // A union just marks pixels as covered, so the 32 bits of a label do not limit how many shapes
    // it takes.
    EXPECT_EQ(VB::vectorBooleanRasterFallback("union", many).size(), 1u);
    // Down to 32 shapes, one for each bit of a uint32_t label, which is the largest number
    // decompose accepts.
    many.pop_back();
    EXPECT_FALSE(VB::vectorBooleanRasterFallback("decompose", many).empty());
}

TEST(RasterFallback, Bounds) {
    // Turning 10 x 4 by 90 degrees about its centre (5, 2) gives x 3 to 7 and y -3 to 7, before
    // the stroke is added.
    Annotation r = rectShape(0, 0, 10, 4, 90);
    r.size = 3;  // 4 layout pixels, half of it 2
    const auto b = VB::shapeBounds(r);
    ASSERT_TRUE(b);
    EXPECT_NEAR(b->l, 3 - 2, 1e-9);
    EXPECT_NEAR(b->t, -3 - 2, 1e-9);
    EXPECT_NEAR(b->r, 7 + 2, 1e-9);
    EXPECT_NEAR(b->b, 7 + 2, 1e-9);
    // The centre is (10, 5), so the turned ellipse spans x 5 to 15 and y -5 to 15. Its width is
    // cleared so that no stroke margin is added.
    Annotation e = ellipseShape(0, 0, 20, 10, 90);
    e.size.reset();
    const auto eb = VB::shapeBounds(e);
    EXPECT_NEAR(eb->l, 5, 1e-9);
    EXPECT_NEAR(eb->r, 15, 1e-9);
    EXPECT_NEAR(eb->t, -5, 1e-9);
    Annotation p;
    p.type = "polygon";
    p.x = 3;
    p.y = 4;
    // A polygon without points falls back to its x and y as bounds of zero size.
    EXPECT_EQ(VB::shapeBounds(p), (VB::Bounds{3, 4, 3, 4}));
    Annotation bz = bezierPolygon({{0, 0}, {10, 0}});
    bz.commands->push_back(curve(-5, 20, 15, 20, 10, 10));
    // Control points count in full. The curve runs from y 0 to y 10 and never gets to its handles'
    // y of 20, so these bounds may be larger than the drawn shape.
    EXPECT_EQ(VB::shapeBounds(bz), (VB::Bounds{-5, 0, 15, 20}));
    Annotation text;
    text.type = "text";
    EXPECT_FALSE(VB::shapeBounds(text));
    EXPECT_FALSE(VB::selectedBounds({text}));
    const auto sel = VB::selectedBounds({rectShape(0, 0, 10, 10), text, rectShape(20, 5, 5, 30)});
    ASSERT_TRUE(sel);
    // The rectangles span 25 by 35. Their width of 1.5 is 2 layout pixels, half of it on each
    // side, so 2 is added in total to either dimension.
    EXPECT_EQ(sel->w, 25 + 1.5 * 4 / 3);
    EXPECT_EQ(sel->h, 35 + 1.5 * 4 / 3);
}

TEST(RasterFallback, MasksAndContours) {
    const auto mask = VB::shapeMask(rectShape(1, 1, 2, 2), 4, 4, 0, 0, 1);
    // Rows run from the top, four values each. The mask holds the shape without its stroke, which
    // would otherwise spill into the neighbouring pixels.
    EXPECT_EQ(mask, (std::vector<uint8_t>{0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0}));
    const auto labels = VB::coverageLabels(2, 1, {{1, 0}, {1, 1}}, "decompose");
    // The first pixel is in both masks, 1 + 2 = 3; the second is in the second mask alone, 2.
    EXPECT_EQ(labels, (std::vector<uint32_t>{3, 2}));
    EXPECT_EQ(VB::coverageLabels(2, 1, {{1, 0}, {1, 1}}, "union"), (std::vector<uint32_t>{1, 1}));
    // Two pixels touching at a corner: one walk through the shared vertex takes both.
    const std::vector<uint32_t> diagonal{1, 0, 0, 1};
    const auto contours = VB::traceContours(diagonal, 2, 2, 1);
    size_t points = 0;
    for (const auto& c : contours) points += c.size();
    // There is one point per pixel edge, 2 x 4 = 8, and the shared corner is visited twice.
    // Summing over the contours keeps the check independent of how they are split.
    EXPECT_EQ(points, 8u);
    VB::Contour square;
    for (int i = 0; i < 4; ++i) square.push_back({i, 0});
    for (int i = 0; i < 4; ++i) square.push_back({4, i});
    for (int i = 4; i > 0; --i) square.push_back({i, 4});
    for (int i = 4; i > 0; --i) square.push_back({0, i});
    // Raster points are divided by the scale and moved by the origin: 4 / 2 + 10 = 12. Simplifying
    // then removes the points along the sides, leaving 4 of 16.
    EXPECT_EQ(VB::contourToLayout(square, 10, 20, 2, 0.18), (std::vector<GeoPoint>{{10, 20}, {12, 20}, {12, 22}, {10, 22}}));
    // Points within 0.05 of the last kept one are dropped before simplifying.
    EXPECT_EQ(VB::contourToLayout({{0, 0}, {0, 0}, {40, 0}, {40, 40}}, 0, 0, 400, 0.18).size(), 3u);
}

TEST(RasterFallback, FilledShapesImage) {
    Annotation filled = rectShape(1, 1, 2, 2);
    filled.fillColor = "#ff0000";
    Annotation clear = rectShape(0, 0, 4, 4);
    clear.fillColor = "transparent";
    Annotation none = rectShape(0, 0, 4, 4);
    const auto img = VB::filledShapesImage({filled, clear, none}, 0, 0, 4, 4, 1);
    ASSERT_EQ(img.width, 4);
    ASSERT_EQ(img.rgba.size(), 64u);
    // Pixel (1, 1) lies inside the red rectangle, yet its red channel is 0: fills are painted in
    // black, whatever their colour.
    EXPECT_EQ(img.rgba[(1 * 4 + 1) * 4], 0);
    EXPECT_EQ(img.rgba[(1 * 4 + 1) * 4 + 3], 255);
    // The other two rectangles cover this corner, but a transparent or absent fill paints nothing,
    // so the white background shows.
    EXPECT_EQ(img.rgba[0], 255);
    EXPECT_EQ(VB::filledShapesImage({filled}, 0, 0, 1e5, 1e5, 4).width, 0);  // refused above the cap
}

TEST(VectorBooleanSelection, PathsAndOutcomes) {
    using Kind = VB::VectorBooleanResult::Kind;
    const auto run = [](const char* mode, std::vector<Annotation> annots, std::set<std::string> ids) {
        return VB::computeSelected(mode, annots, ids);
    };
    Annotation openBezier = bezierPolygon({{0, 0}, {10, 0}, {10, 10}}, "a2");
    openBezier.closed = false;
    EXPECT_EQ(run("union", {rectShape(0, 0, 10, 10, 0, "a1"), openBezier}, {"a1", "a2"}).kind, Kind::ineligible);
    EXPECT_EQ(run("union", {rectShape(0, 0, 10, 10, 0, "a1")}, {"a1"}).kind, Kind::ineligible);
    Annotation twoPoints = polygonShape({{0, 0}, {5, 5}}, "a3");
    EXPECT_FALSE(VB::isClosed(twoPoints));
    EXPECT_FALSE(VB::vectorBooleanEligible({rectShape(0, 0, 10, 10, 0, "a1"), twoPoints}, {"a1", "a3"}));
    // Two rectangles: raster; a rectangle and an ellipse: analytic.
    auto r = run("union", {rectShape(0, 0, 10, 10, 0, "a1"), rectShape(5, 5, 10, 10, 0, "a2")}, {"a1", "a2"});
    EXPECT_EQ(r.kind, Kind::committed);
    EXPECT_EQ(r.results.size(), 1u);
    EXPECT_EQ((*r.results[0].nodes)[0].mode.has_value(), true);
    r = run("union", {rectShape(0, 0, 10, 10, 0, "a1"), ellipseShape(5, 5, 10, 10, 0, "a2")}, {"a1", "a2"});
    ASSERT_EQ(r.kind, Kind::committed);
    EXPECT_NE(r.results[0].nodes->front().mode, std::nullopt);
    // A bezier pair without a loop fails and never falls back.
    // (Two strokes without area that cross: every piece has the same region on both sides.)
    Annotation flat = bezierPolygon({{0, 0}, {10, 10}}, "a4");
    Annotation flat2 = bezierPolygon({{0, 10}, {10, 0}}, "a5");
    EXPECT_EQ(run("union", {flat, flat2}, {"a4", "a5"}).kind, Kind::bezierPairFailed);
    // Nothing covered: no contour.
    Annotation zero = rectShape(0, 0, 0, 0, 0, "a6");
    Annotation zero2 = rectShape(1, 1, 0, 0, 0, "a7");
    // Two rectangles are eligible even with no size; the failure shows up later, when the raster
    // has no covered pixel to trace.
    EXPECT_EQ(run("union", {zero, zero2}, {"a6", "a7"}).kind, Kind::noContourFound);
    // Decompose of 33 shapes is refused as ineligible.
    std::vector<Annotation> many;
    std::set<std::string> ids;
    for (int i = 0; i < 33; ++i) {
        many.push_back(rectShape(i * 2.0, 0, 10, 10, 0, "s" + std::to_string(i)));
        ids.insert("s" + std::to_string(i));
    }
    EXPECT_EQ(run("decompose", many, ids).kind, Kind::ineligible);
}

TEST(VectorBooleanSelection, CommitReplacesTheCandidatesAndSelectsTheResults) {
    Layout layout;
    Annotation text;
    text.type = "text";
    text.id = "a9";
    layout.setAnnotsv({rectShape(0, 0, 40, 40, 0, "a1"), text, rectShape(20, 20, 40, 40, 0, "a2")});
    // The ids are a set, and the text among them is not a candidate: it neither blocks the
    // operation nor takes part in it.
    const auto computation = VB::computeSelected("decompose", layout.annotsv(), {"a2", "a1", "a9"});
    ASSERT_EQ(computation.kind, VB::VectorBooleanResult::Kind::committed);
    int next = 100;
    // The id source is called once per result, in order, giving a100 to a102.
    const auto result = VB::commitSelected(layout, computation, [&] { return "a" + std::to_string(next++); });
    EXPECT_EQ(result, (VB::VectorBooleanResult{VB::VectorBooleanResult::Kind::committed, 3}));
    ASSERT_EQ(layout.annotsv().size(), 4u);
    // The two rectangles are removed and the results go to the end of the list, so the text moves
    // to the front.
    EXPECT_EQ(layout.annotsv()[0].id, "a9");
    EXPECT_EQ(layout.annotsv()[3].id, "a102");
    EXPECT_EQ(layout.selSetv(), (std::vector<std::string>{"a100", "a101", "a102"}));
    EXPECT_EQ(layout.sel, "a102");
    // Any other outcome leaves the page alone.
    Layout untouched = layout;
    // A text alone is not enough to compute anything, and committing such an outcome must return
    // it without writing to the page.
    const auto failed = VB::computeSelected("union", layout.annotsv(), {"a9"});
    EXPECT_EQ(VB::commitSelected(untouched, failed, [] { return std::string("x"); }).kind,
              VB::VectorBooleanResult::Kind::ineligible);
    EXPECT_EQ(untouched, layout);
}
