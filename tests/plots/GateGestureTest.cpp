/*
 * Checks the conversion of mouse gestures in view points into gate geometry, for rectangles,
 * ellipses, polygons and single coordinates. A view point first becomes a fraction of the plot
 * area, with y turned over because view coordinates grow downwards, and an axis then maps the
 * fraction to data. Ellipses stop at the fractions. What happens at or past the area's edge
 * depends on the shape and on the axis, and most of the cases probe that.
 */
#include "plots/GateGesture.h"

#include "plot_axes/PlotAxis.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrilo;
using namespace kestrilo::GateGesture;

namespace {

// A side of 160 keeps the fractions exact: x = 100 is 40/160 = 0.25.
const ViewRect kArea{60, 8, 160, 160};  // right edge 220, bottom edge 168
constexpr double kSentinel = PlotAxis::axisExtentSentinel;

// Built once on first use and shared from then on, so the returned reference stays valid for the
// whole run.
const PlotAxis& lin() {
    static const PlotAxis axis = PlotAxis::make("linear", {{"linMin", 0}, {"linMax", 1000}}, 1000);
    return axis;
}
const PlotAxis& logAxis() {
    static const PlotAxis axis = PlotAxis::make("log", {{"logMin", 1}, {"logMax", 1e5}}, 1e5);
    return axis;
}

}  // namespace

TEST(GateGesture, RectangleCorners) {
    // Top-left to bottom-right of the area: y0 from the lower view point, y1 from the upper one.
    EXPECT_EQ(rectGeom(60, 220, 8, 168, kArea, logAxis(), logAxis()),
              (RectGeom{-kSentinel, kSentinel, -kSentinel, kSentinel}));
    // The same drag on linear axes ends at the axis limits, where the log axes above gave the
    // open-ended sentinel.
    const RectGeom linear = rectGeom(60, 220, 8, 168, kArea, lin(), lin());
    EXPECT_DOUBLE_EQ(linear.x0, 0);
    EXPECT_DOUBLE_EQ(linear.x1, 1000);
    EXPECT_DOUBLE_EQ(linear.y0, 0);
    EXPECT_DOUBLE_EQ(linear.y1, 1000);
    // Dragged right to left and bottom to top: nothing is sorted.
    const RectGeom reversed = rectGeom(180, 100, 128, 48, kArea, lin(), lin());
    // x0 comes from view x 180, (180 - 60) / 160 = 0.75, and y0 from view y 48, (168 - 48) / 160 =
    // 0.75.
    EXPECT_DOUBLE_EQ(reversed.x0, 750);
    EXPECT_DOUBLE_EQ(reversed.x1, 250);
    EXPECT_DOUBLE_EQ(reversed.y0, 750);
    EXPECT_DOUBLE_EQ(reversed.y1, 250);
    // Past the area on a linear axis: extrapolated, not limited.
    EXPECT_DOUBLE_EQ(rectGeom(20, 100, 8, 168, kArea, lin(), lin()).x0, -250);
}

// The ellipse's box is converted edge by edge, and centre and radii follow from the edges. An edge
// on or past the area's becomes the sentinel: in the third case the box runs from 40 to 120, so
// its left edge is open and its right edge is 0.375.
TEST(GateGesture, EllipseInDisplayFractions) {
    struct Case {
        const char* what;
        double midX, midY, w, h;
        EllipseGeom expected;
    };
    const Case cases[] = {
        {"centred, half the area", 140, 88, 80, 80, {0.5, 0.5, 0.25, 0.25}},
        {"upper right quarter", 180, 48, 40, 40, {0.75, 0.75, 0.125, 0.125}},
        {"left edge outside", 80, 88, 80, 80, {(-kSentinel + 0.375) / 2, 0.5, (0.375 + kSentinel) / 2, 0.25}},
        {"top edge exactly on the area's", 140, 48, 40, 80, {0.5, (0.5 + kSentinel) / 2, 0.125, (kSentinel - 0.5) / 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const EllipseGeom e = ellipseGeom(c.midX, c.midY, c.w, c.h, kArea);
        EXPECT_DOUBLE_EQ(e.cx, c.expected.cx);
        EXPECT_DOUBLE_EQ(e.cy, c.expected.cy);
        EXPECT_DOUBLE_EQ(e.rx, c.expected.rx);
        EXPECT_DOUBLE_EQ(e.ry, c.expected.ry);
    }
    // With a sentinel of about 1e12, an open side moves the centre to half of it and makes the
    // radius as large, so the closed edge stays at 0.375.
    const EllipseGeom open = ellipseGeom(80, 88, 80, 80, kArea);
    EXPECT_NEAR(open.cx, -5e11, 1);
    EXPECT_NEAR(open.rx, 5e11, 1);
}

// Fractions are held between 1e-9 and 0.999999999, so vertices on or beyond the edge of a log axis
// do not turn into sentinels. A NaN coordinate ends at the upper limit, and no vertex is dropped.
TEST(GateGesture, PolygonVerticesStayFinite) {
    const std::vector<ViewPoint> points = {{60, 168}, {220, 8}, {140, 88}, {0, 500}, {std::nan(""), 88}};
    const auto poly = polyGeom(points, kArea, logAxis(), logAxis());
    ASSERT_EQ(poly.size(), points.size());
    const double lo = logAxis().toData(1e-9), hi = logAxis().toData(0.999999999);
    const std::vector<std::vector<double>> expected = {
        {lo, lo}, {hi, hi}, {logAxis().toData(0.5), logAxis().toData(0.5)}, {lo, lo}, {hi, logAxis().toData(0.5)}};
    for (size_t i = 0; i < poly.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(std::isfinite(poly[i][0]) && std::isfinite(poly[i][1]));
        EXPECT_DOUBLE_EQ(poly[i][0], expected[i][0]);
        EXPECT_DOUBLE_EQ(poly[i][1], expected[i][1]);
    }
    EXPECT_NEAR(polyGeom({{60, 88}}, kArea, lin(), lin())[0][0], 1e-6, 1e-12);  // toData(1e-9), not 0
    EXPECT_TRUE(polyGeom({}, kArea, lin(), lin()).empty());
}

// Single coordinates are not clamped: on the linear axis 260 is 200/160 = 1.25 and gives 1250,
// while the log axis gives a sentinel from its edges outwards.
TEST(GateGesture, SingleCoordinates) {
    EXPECT_DOUBLE_EQ(dataY(8, kArea, lin()), 1000);   // top edge: fraction 1
    EXPECT_DOUBLE_EQ(dataY(168, kArea, lin()), 0);    // bottom edge: fraction 0
    EXPECT_DOUBLE_EQ(dataX(100, kArea, lin()), 250);
    EXPECT_DOUBLE_EQ(dataX(260, kArea, lin()), 1250);  // no limit
    EXPECT_EQ(dataX(60, kArea, logAxis()), -kSentinel);
    EXPECT_EQ(dataY(0, kArea, logAxis()), kSentinel);
    // Halfway along an axis of five decades is 10 to the power 2.5.
    EXPECT_NEAR(dataX(140, kArea, logAxis()), std::pow(10.0, 2.5), 1e-9);
}
