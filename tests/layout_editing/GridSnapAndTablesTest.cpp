// The millimetre grid, the handle table, the adjust-panel table and the toolbar's choice lists.
#include "layout_editing/AdjustPanelTable.h"
#include "layout_editing/GridSnap.h"
#include "layout_editing/HandleFracs.h"
#include "layout_editing/LayoutToolbarPresets.h"
#include "sample_data/Localization.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kestrilo;

// A millimetre is 96 / 25.4 pixels, so 10 mm are 37.795 px. Zero and negative steps mean no grid:
// they give 0 px, and a step of 0 has an empty label.
TEST(GridSnap, StepsAndPixels) {
    EXPECT_EQ(GridSnap::stepPx(0), 0);
    EXPECT_EQ(GridSnap::stepPx(-3), 0);
    EXPECT_DOUBLE_EQ(GridSnap::stepPx(10), 37.795275590551185);
    EXPECT_EQ(GridSnap::label(0), "");
    EXPECT_EQ(GridSnap::label(2), "2 mm");
    EXPECT_EQ(GridSnap::label(10), "10 mm");
}

TEST(GridSnap, PointsRoundToTheNearestLineHalvesAwayFromZero) {
    // The width of a 2 mm step in pixels, about 7.559. Inputs built as multiples of it sit exactly
    // on the half-way points. The negative case tells the rule apart from rounding halves upwards,
    // which would give -1 step instead of -2.
    const double s2 = 2 * GridSnap::pxPerMM;
    struct Case {
        double x;
        int step;
        double want;
    } cases[] = {
        {10, 1, 11.338582677165356},  // 2.65 steps -> 3
        {1.5 * s2, 2, 2 * s2},        // half-way goes away from 0
        {-1.5 * s2, 2, -2 * s2},
        {0.49 * s2, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        const auto [x, y] = GridSnap::snapPoint(c.x, 0, c.step, false);
        EXPECT_NEAR(x, c.want, 1e-9);
        EXPECT_EQ(y, 0);
    }
}

TEST(GridSnap, DeltaLandsTheDraggedOriginOnTheGrid) {
    // The origin comes first and the movement second. The sum is what gets snapped: 105 / 18.8976
    // = 5.56 goes to 6 steps, or 113.3858. The origin is then taken off again, so the caller
    // receives a corrected movement and not a position.
    const auto [dx, dy] = GridSnap::snapDelta(100, 0, 5, 0, 5, false);
    EXPECT_NEAR(dx, 6 * 5 * GridSnap::pxPerMM - 100, 1e-9);  // 100 + 5 -> 6 steps of 18.8976
    EXPECT_NEAR(dx, 13.3858, 1e-4);
    EXPECT_EQ(dy, 0);
}

// Snapping is all or nothing. With the bypass flag, a step of 0 or less, or a value that is not
// finite, both coordinates come back untouched.
TEST(GridSnap, BypassZeroStepAndNonFiniteReturnTheInput) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(GridSnap::snapDelta(3, 4, 1.3, 2.7, 5, true), std::pair(1.3, 2.7));
    EXPECT_EQ(GridSnap::snapDelta(3, 4, 1.3, 2.7, 0, false), std::pair(1.3, 2.7));
    // The movement itself is finite here; the infinite origin alone is enough to skip the snap.
    EXPECT_EQ(GridSnap::snapDelta(inf, 4, 1.3, 2.7, 5, false), std::pair(1.3, 2.7));
    EXPECT_EQ(GridSnap::snapPoint(1.3, 2.7, 5, true), std::pair(1.3, 2.7));
    EXPECT_EQ(GridSnap::snapPoint(1.3, 2.7, -1, false), std::pair(1.3, 2.7));
    const auto [x, y] = GridSnap::snapPoint(nan, 2.7, 5, false);
    // NaN never equals itself, so it needs its own test. The finite y also stays at 2.7, although
    // a 5 mm grid alone would have moved it to 0.
    EXPECT_TRUE(std::isnan(x));
    EXPECT_EQ(y, 2.7);
}

// Each handle is given as fractions of the box: "e" is (1, 0.5), the middle of the right edge. The
// order is part of the contract, since the table is compared by index.
TEST(HandleFracs, EightHandlesClockwiseFromTopLeft) {
    const char* names[] = {"nw", "n", "ne", "e", "se", "s", "sw", "w"};
    const double fx[] = {0, 0.5, 1, 1, 1, 0.5, 0, 0}, fy[] = {0, 0, 0, 0.5, 1, 1, 1, 0.5};
    // Stops the test on a wrong size, because the loop below indexes eight entries.
    ASSERT_EQ(HandleFracs::all.size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(HandleFracs::all[i].name, names[i]);
        EXPECT_EQ(HandleFracs::all[i].fx, fx[i]);
        EXPECT_EQ(HandleFracs::all[i].fy, fy[i]);
    }
    EXPECT_EQ(HandleFracs::find("e")->fy, 0.5);
    // An unknown name gives a null pointer, so the result must be tested before it is used.
    EXPECT_EQ(HandleFracs::find("x"), nullptr);
}

TEST(AdjustPanelTable, RangesMatchExactlyAndOthersHaveNone) {
    using R = AdjustPanelTable::Range;
    EXPECT_EQ(AdjustPanelTable::range("polygonBezier", "angle"), (R{90, 179, 1}));
    EXPECT_EQ(AdjustPanelTable::range("vectorToPng", "dpi"), (R{36, 600, 1}));
    EXPECT_EQ(AdjustPanelTable::range("gloss", "size"), (R{0, 10, 0.1}));
    EXPECT_EQ(AdjustPanelTable::range("imageTone", "high"), (R{0, 1000, 1}));
    // A missing range is an empty optional, not a zero range. An existing panel name is not
    // enough, as "gloss" with "t" shows: both keys have to match.
    EXPECT_FALSE(AdjustPanelTable::range("opacity", "opacity"));
    EXPECT_FALSE(AdjustPanelTable::range("gloss", "t"));
    EXPECT_FALSE(AdjustPanelTable::range("Opacity", "t"));
    EXPECT_EQ(AdjustPanelTable::panelWidth("Opacity"), 320);
    EXPECT_EQ(AdjustPanelTable::panelWidth("imageTone"), 320);
    // An empty panel name still gets a width, the same 320 as "Opacity" and "imageTone".
    EXPECT_EQ(AdjustPanelTable::panelWidth(""), 320);
    EXPECT_EQ(AdjustPanelTable::panelWidth("gloss"), 340);
    EXPECT_EQ(AdjustPanelTable::panelWidth("polygonBezier"), 360);
    EXPECT_EQ(AdjustPanelTable::panelWidth("vectorToPng"), 340);
}

TEST(LayoutToolbarPresets, ListsAndLocalisedLabels) {
    const std::vector<double>& fonts = LayoutToolbarPresets::fontSizes();
    ASSERT_EQ(fonts.size(), 24u);
    EXPECT_EQ(fonts.front(), 6);
    EXPECT_EQ(fonts.back(), 96);
    // The sizes are not a plain run of whole numbers from 6 to 96; these four are among those left
    // out.
    for (double missing : {7.0, 13.0, 15.0, 22.0}) EXPECT_EQ(std::count(fonts.begin(), fonts.end(), missing), 0);
    EXPECT_EQ(LayoutToolbarPresets::lineWidths(), (std::vector<double>{0.5, 1, 1.5, 2, 3, 4, 6, 8}));
    // Paired by position with the three paper labels checked below, so both lists must change
    // together. The sizes are A4 at 96 pixels per inch: 210 mm give 794 and 297 mm give 1123,
    // first upright and then on its side.
    EXPECT_EQ(LayoutToolbarPresets::paperValues(), (std::vector<std::string>{"auto", "794x1123", "1123x794"}));

    const std::vector<LayoutToolbarPresets::ArrowPreset> arrows = LayoutToolbarPresets::arrowPresets();
    // The presets run from the small classic arrow at index 0 to the large slim one at index 5.
    // The size is checked first because both indexes are read directly.
    ASSERT_EQ(arrows.size(), 6u);
    EXPECT_EQ(arrows[0], (LayoutToolbarPresets::ArrowPreset{"classic", "small", Loc("標準 小")}));
    EXPECT_EQ(arrows[5], (LayoutToolbarPresets::ArrowPreset{"slim", "large", Loc("細型 大")}));
    EXPECT_EQ(LayoutToolbarPresets::paperLabels(), (std::vector<std::string>{Loc("自由"), Loc("A4 縦"), Loc("A4 横")}));
    EXPECT_EQ(LayoutToolbarPresets::batchOrderLabels(), (std::vector<std::string>{Loc("横方向"), Loc("縦方向")}));
    // Every label has its English entry.
    if (!AppLocalization::shared().isJapanese)
        for (const char* key : {"標準 小", "標準 中", "標準 大", "細型 小", "細型 中", "細型 大", "自由", "A4 縦", "A4 横",
                                "横方向", "縦方向"})
            EXPECT_NE(Loc(key), key) << key;
}
