// The geometry the vector writers share: rotated corners, points and commands about the centre of
// their box, arrow-head scale, and point lists for dashing.
#include "annotations/SVGExportGeometry.h"
#include "workspace_model/Annotation.h"

#include <gtest/gtest.h>

using namespace kestrilo;
using SVGExport::PointPair;

namespace {

void expectNear(const PointPair& p, double x, double y) {
    EXPECT_NEAR(p.x, x, 1e-9);
    EXPECT_NEAR(p.y, y, 1e-9);
}

// Leaves the control points unset, and takes optional coordinates so that a test can build a
// command with no x.
BezierCmd2 cmd(const char* letter, std::optional<double> x, std::optional<double> y) {
    BezierCmd2 c;
    c.cmd = letter;
    c.x = x, c.y = y;
    return c;
}

}  // namespace

TEST(SVGExportGeometry, RectCorners) {
    Annotation a;
    a.x = 10, a.y = 20, a.w = 100, a.h = 50;
    const auto plain = SVGExport::rotatedRectCorners(a);
    expectNear(plain[2], 110, 70);
    // The centre is (60, 45). The first corner, (10, 20), is offset by (-50, -25); a quarter turn
    // makes that (25, -50), which lands at (85, -5). The corners keep their unrotated order, so
    // c[0] is no longer the top left.
    a.rotation = 90;
    const auto c = SVGExport::rotatedRectCorners(a);
    expectNear(c[0], 85, -5);
    expectNear(c[1], 85, 95);
    expectNear(c[2], 35, 95);
    expectNear(c[3], 35, -5);
}

TEST(SVGExportGeometry, PolygonTurnsAboutItsBox) {
    Annotation a;
    EXPECT_TRUE(SVGExport::rotatedPolygonPoints(a).empty());
    a.points = std::vector<std::vector<double>>{{0, 0}, {10, 0, 99}, {10, 10}};
    a.rotation = 180;
    const auto p = SVGExport::rotatedPolygonPoints(a);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[1].size(), 2u);
    EXPECT_NEAR(p[0][0], 10, 1e-9);
    EXPECT_NEAR(p[0][1], 10, 1e-9);
    EXPECT_NEAR(p[2][0], 0, 1e-9);
    // A point with fewer than two values is dropped, and values past the second are cut off.
    EXPECT_EQ(SVGExport::polygonPointPairs({{1}, {2, 3, 4}}), (std::vector<PointPair>{{2, 3}}));
}

TEST(SVGExportGeometry, BezierCentreIgnoresControls) {
    Annotation a;
    a.rotation = 180;
    BezierCmd2 curve = cmd("C", 10, 10);
    // The far control would pull the centre away if it counted. Only the end points make the box,
    // so the centre is (5, 5) and x1 becomes 2 * 5 - 500 = -490.
    curve.x1 = 500, curve.y1 = -300, curve.x2 = 7, curve.y2 = std::nullopt;
    a.commands = std::vector<BezierCmd2>{cmd("M", 0, 0), curve};
    const auto out = SVGExport::rotatedBezierCommands(a);
    EXPECT_NEAR(*out[0].x, 10, 1e-9);
    EXPECT_NEAR(*out[1].x1, -490, 1e-9);  // about (5, 5)
    EXPECT_EQ(out[1].x2, 7);              // a half-present pair stays
    Annotation noX;
    noX.rotation = 45;
    noX.commands = std::vector<BezierCmd2>{cmd("M", std::nullopt, 3)};
    // Without an x there is no box to turn about, so the command comes back as it was.
    EXPECT_EQ(SVGExport::rotatedBezierCommands(noX)[0].y, 3);
}

TEST(SVGExportGeometry, ArrowScaleAndFlattening) {
    EXPECT_FLOAT_EQ(SVGExport::arrowSizeScale(std::nullopt), 1);
    EXPECT_FLOAT_EQ(SVGExport::arrowSizeScale("small"), 0.7f);
    EXPECT_FLOAT_EQ(SVGExport::arrowSizeScale("large"), 1.4f);
    // The names are case-sensitive, and an unknown one gets the default scale of 1.
    EXPECT_FLOAT_EQ(SVGExport::arrowSizeScale("Large"), 1);
    BezierCmd2 c = cmd("c", 30, 0);
    c.x1 = 10, c.y1 = 0, c.x2 = 20, c.y2 = 0;
    const auto tess = SVGExport::tessellationCommands({cmd("M", 0, 0), c});
    EXPECT_TRUE(tess[1].hasC);
    const auto pairs = SVGExport::flattenedPointPairs(AnnotHitModel::flattenCommands(tess));
    // One point for the move and 16 for the curve, the last of them on the curve's end.
    ASSERT_EQ(pairs.size(), 17u);
    expectNear(pairs.back(), 30, 0);
    const auto ring = SVGExport::ellipsePoints({0, 0}, 10, 5, 90, 48);
    ASSERT_EQ(ring.size(), 48u);
    // The ring starts at (10, 0) on the first radius, which the 90 degree turn carries to (0, 10).
    expectNear(ring[0], 0, 10);
}
