// The data <-> view mapping that the gate overlay and the labels rely on, held against the plot area
// rules and against itself on every axis kind.
#include "plot_window/PlotGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

using sorvane::PlotAxes;
using sorvane::PlotSize;

TEST(PlotGeometry, PlotSizeAndSquareArea) {
    struct Row {
        double w, h, row1, row2;
        PlotSize size;
        kestrilo::ViewRect area;
    };
    // 468 × 500 with 23-pt rows: 500 − (23 + 4 + 3 + 23 + 6) − 2 = 439 high; side min(408, 379).
    const Row rows[] = {
        {468, 500, 23, 23, {468, 439}, {60 + (398 - 379) / 2.0, 8, 379, 379}},
        {70, 60, 23, 23, {70, 10}, {60 + (0 - 10) / 2.0, 8 + (-50 - 10) / 2.0, 10, 10}},  // tiny: side 10
        {5, 5, 0, 0, {10, 10}, {60 + (-60 - 10) / 2.0, 8 + (-50 - 10) / 2.0, 10, 10}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.w);
        const PlotSize size = sorvane::plotSizeFor(row.w, row.h, row.row1, row.row2);
        EXPECT_EQ(size, row.size);
        EXPECT_EQ(sorvane::plotAreaFor(size), row.area);
    }
}

TEST(PlotGeometry, ViewAndDataRoundTripOnEveryAxisKind) {
    struct Row {
        const char* kind;
        std::vector<double> values;
    };
    const Row rows[] = {
        {"linear", {0, 1000, 131072, 262144}},
        {"log", {10, 1000, 100000}},
        {"biex", {-100, 0, 500, 100000}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        const kestrilo::PlotAxis axis = kestrilo::PlotAxis::make(row.kind, {}, 262144);
        const PlotAxes axes{{60, 8, 300, 300}, axis, axis};
        double lastX = -1e9, lastY = 1e9;
        for (double v : row.values) {
            SCOPED_TRACE(v);
            const double x = axes.viewX(v), y = axes.viewY(v);
            EXPECT_NEAR(axes.dataX(x), v, 1e-6 * std::max(1.0, std::abs(v)));
            EXPECT_NEAR(axes.dataY(y), v, 1e-6 * std::max(1.0, std::abs(v)));
            // Larger values lie to the right and higher up (a smaller y: the view's y grows downward).
            EXPECT_GT(x, lastX);
            EXPECT_LT(y, lastY);
            lastX = x, lastY = y;
        }
    }
}

TEST(PlotGeometry, EdgesOfTheAreaAreTheAxisEnds) {
    const kestrilo::PlotAxis lin = kestrilo::PlotAxis::make("linear", {}, 1000);
    const PlotAxes axes{{60, 8, 200, 100}, lin, lin};
    EXPECT_DOUBLE_EQ(axes.dataX(60), lin.toData(0));
    EXPECT_DOUBLE_EQ(axes.dataX(260), lin.toData(1));
    EXPECT_DOUBLE_EQ(axes.dataY(108), lin.toData(0));  // the bottom edge
    EXPECT_DOUBLE_EQ(axes.dataY(8), lin.toData(1));
    EXPECT_DOUBLE_EQ(axes.dataX(360), lin.toData(1.5));  // linear axes extrapolate
    EXPECT_GT(lin.toData(1.5), lin.toData(1));
    // Clamped fractions stay inside the axis; a log axis past its end gives its sentinel unclamped.
    EXPECT_LT(axes.dataXClamped(360), lin.toData(1));
    const kestrilo::PlotAxis log = kestrilo::PlotAxis::make("log", {}, 262144);
    const PlotAxes logAxes{{60, 8, 200, 100}, log, log};
    EXPECT_EQ(logAxes.dataX(400), kestrilo::PlotAxis::axisExtentSentinel);
    EXPECT_LT(logAxes.dataXClamped(400), 262144 * 1.01);
}
