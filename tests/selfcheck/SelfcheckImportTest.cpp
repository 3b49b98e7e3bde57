/*
 * Checks the plain helpers behind the import probes: counting annotation types, judging how far
 * gradient stops reach, sizing a render box and exchanging colour channels. They work on values
 * built in memory, so no document or window is needed. Two small builders make annotations and
 * stops in which the optional field under test may be absent.
 */
#include "selfcheck/ProbesImportSteps.h"

#include <gtest/gtest.h>

#include <limits>

namespace sc = sorvane::selfcheck;

namespace {

// A nullopt leaves the type unset, which is a different case from an empty type.
kestrilo::Annotation ofType(std::optional<std::string> type) {
    kestrilo::Annotation a;
    if (type) a.type = *type;
    return a;
}

std::vector<kestrilo::GradientStop> stopsAt(const std::vector<std::optional<double>>& positions) {
    std::vector<kestrilo::GradientStop> stops;
    for (const std::optional<double>& p : positions) {
        kestrilo::GradientStop stop;
        stop.pos = p;
        stops.push_back(stop);
    }
    return stops;
}

}  // namespace

// Keys come out in alphabetical order, not in order of appearance, so the printed line is stable.
// An annotation without a type is not counted: five go in and the counts add up to four.
TEST(SelfcheckImport, TypeHistogramCountsAndSortsTypes) {
    EXPECT_EQ(sc::typeHistogram({ofType("text"), ofType("bezier"), ofType(std::nullopt), ofType("text"), ofType("image")}),
              "[(key: \"bezier\", value: 1), (key: \"image\", value: 1), (key: \"text\", value: 2)]");
    EXPECT_EQ(sc::typeHistogram({ofType(std::nullopt)}), "[]");
    EXPECT_EQ(sc::typeHistogram({}), "[]");
    const auto groups = sc::groupByValue({"b", "a", "b"});
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups.at("b").size(), 2u);
}

// A span is full when its lowest position is below 0.05 and its highest above 0.95. The limits
// themselves do not count: 0.0 to 0.95 fails, 0.01 to 0.99 passes. Positions are sorted first, so
// the order of the stops does not matter.
TEST(SelfcheckImport, StopSpanNeedsBothEndsStrictlyInside) {
    struct Case {
        std::vector<std::optional<double>> positions;
        std::vector<double> sorted;
        bool full;
    };
    const Case cases[] = {
        {{1.0, 0.0}, {0.0, 1.0}, true},
        {{0.05, 1.0}, {0.05, 1.0}, false},  // 0.05 is not below 0.05
        {{0.0, 0.95}, {0.0, 0.95}, false},
        {{std::nullopt, 0.5, 0.01, 0.99}, {0.01, 0.5, 0.99}, true},  // a stop without a position is left out
        {{std::nullopt}, {}, false},
        {{}, {}, false},
    };
    for (const Case& c : cases) {
        const sc::StopSpan span = sc::stopSpan(stopsAt(c.positions));
        EXPECT_EQ(span.positions, c.sorted);
        EXPECT_EQ(span.full, c.full);
    }
}

// The pixel size is the box scaled by 1400 / longer side, but by no more than 1: 2800 x 700 is
// halved to 1400 x 350. Fractions are cut off, so 1399.9 gives 1399, and a side is at least one
// pixel, so 0.4 gives 1. Missing or infinite bounds fall back to a 1 x 1 box at the origin.
TEST(SelfcheckImport, RenderBoxKeepsTheLongerSideWithin1400) {
    struct Case {
        std::optional<std::array<double, 4>> bounds;
        double x0, y0, w, h;
        int64_t pw, ph;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {std::array<double, 4>{10, 20, 2800, 700}, 10, 20, 2800, 700, 1400, 350},
        {std::array<double, 4>{-5, 0, 300, 200}, -5, 0, 300, 200, 300, 200},  // never enlarged
        {std::array<double, 4>{0, 0, 1399.9, 0.4}, 0, 0, 1399.9, 0.4, 1399, 1},
        {std::nullopt, 0, 0, 1, 1, 1, 1},
        {std::array<double, 4>{0, 0, inf, 10}, 0, 0, 1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        const sc::RenderBox box = sc::renderBox(c.bounds);
        EXPECT_EQ(box.x0, c.x0);
        EXPECT_EQ(box.y0, c.y0);
        EXPECT_EQ(box.w, c.w);
        EXPECT_EQ(box.h, c.h);
        EXPECT_EQ(box.pw, c.pw);
        EXPECT_EQ(box.ph, c.ph);
    }
}

// The vector is changed in place, four bytes to a pixel.
TEST(SelfcheckImport, RedAndBlueExchangedGreenAndAlphaKept) {
    std::vector<uint8_t> pixels = {1, 2, 3, 4, 5, 6, 7, 8};
    sc::swapRedAndBlue(pixels);
    EXPECT_EQ(pixels, (std::vector<uint8_t>{3, 2, 1, 4, 7, 6, 5, 8}));
}
