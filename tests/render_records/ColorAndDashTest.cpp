// Colour texts and the picker palette, and dash styles: arrays by width, dashes along segments and
// polylines with the phase carried over, classification of PDF dash arrays, DrawingML names.
#include "render_records/ColorMath.h"
#include "render_records/LineDashStyle.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrilo;

TEST(ColorMath, NormAndReadBack) {
    // Trimmed, lower-cased, and each of the three digits doubled.
    EXPECT_EQ(ColorMath::norm("  #ABC\t"), "#aabbcc");
    for (const char* none : {"None", "", "  TRANSPARENT "}) EXPECT_EQ(ColorMath::norm(none), "transparent");
    EXPECT_EQ(ColorMath::norm("#AbCdEf"), "#abcdef");
    EXPECT_EQ(ColorMath::norm("red"), "red");
    // A wrong number of digits is no error: the text comes back as it was, so a result of norm
    // need not be a usable colour.
    EXPECT_EQ(ColorMath::norm("#12"), "#12");
    EXPECT_EQ(ColorMath::norm("#12345"), "#12345");
    EXPECT_EQ(ColorMath::hexToRGB("#abc"), (std::array<int, 3>{170, 187, 204}));
    // An unreadable pair costs only its own channel, which becomes 0. Text that is not a full hex
    // colour gives black as a whole.
    EXPECT_EQ(ColorMath::hexToRGB("#ff00zz"), (std::array<int, 3>{255, 0, 0}));
    for (const char* bad : {"red", "transparent", "#12345"}) EXPECT_EQ(ColorMath::hexToRGB(bad), (std::array<int, 3>{0, 0, 0}));
    // Out-of-range channels are clamped to 0 and 255. The digits are upper case here but lower
    // case from hexFromUnitRGB, which matters when colours are compared as text.
    EXPECT_EQ(ColorMath::rgbToHex(300, -5, 16), "#FF0010");
    // 0.5 × 255 = 127.5 rounds up to 128, which is 80 in hex.
    EXPECT_EQ(ColorMath::hexFromUnitRGB(1, 0.5f, 0), "#ff8000");
    const std::array<float, 3> fallback{0.1f, 0.2f, 0.3f};
    // The caller's fallback comes back where there is no colour to read, in place of the black
    // that hexToRGB would give.
    EXPECT_EQ(ColorMath::hexToRGB01("none", fallback), fallback);
    EXPECT_EQ(ColorMath::hexToRGB01("#ff0000", fallback), (std::array<float, 3>{1, 0, 0}));
    EXPECT_EQ(ColorMath::rgbStr("none"), "");
    EXPECT_EQ(ColorMath::rgbStr("#FF8000"), "255r 128g 0b");
}

TEST(ColorMath, HsbRoundTripsAndTracks) {
    EXPECT_EQ(ColorMath::rgbToHSB({255, 0, 0}), (ColorMath::HSB{0, 100, 100}));
    EXPECT_EQ(ColorMath::rgbToHSB({0, 0, 0}), (ColorMath::HSB{0, 0, 0}));
    EXPECT_EQ(ColorMath::rgbToHSB({0, 0, 255}), (ColorMath::HSB{240, 100, 100}));
    EXPECT_EQ(ColorMath::hsbToHex(120, 100, 100), "#00FF00");
    // Hue 360 is the same red as hue 0.
    EXPECT_EQ(ColorMath::hsbToHex(360, 100, 100), "#FF0000");
    EXPECT_EQ(ColorMath::hsbToHex(0, 0, 50), "#808080");
    const auto hue = ColorMath::trackGradientHex(true, 0, {10, 20, 30});
    ASSERT_EQ(hue.size(), 7u);
    // The hue track starts and ends on red, closing the colour circle.
    EXPECT_EQ(hue.front(), "#FF0000");
    EXPECT_EQ(hue.back(), "#FF0000");
    // Channel 1 runs from 00 to FF, so its own value of 20 plays no part. The others stay fixed:
    // 10.9 is cut to 10, hex 0A, and 30 is 1E.
    EXPECT_EQ(ColorMath::trackGradientHex(false, 1, {10.9, 20, 30}), (std::vector<std::string>{"#0A001E", "#0AFF1E"}));
}

TEST(ColorMath, NotANumberIsZero) {
    // Converting NaN to an integer is undefined; it is read as 0.
    EXPECT_EQ(ColorMath::hexFromUnitRGB(NAN, NAN, NAN), "#000000");
    EXPECT_EQ(ColorMath::hexFromUnitRGB(NAN, 1, 0), "#00ff00");
    EXPECT_EQ(ColorMath::hsbToHex(NAN, NAN, NAN), "#000000");
    // An infinite hue has no remainder by 360; it is expected to act as hue 0.
    EXPECT_EQ(ColorMath::hsbToHex(INFINITY, 100, 100), "#FF0000");
    // 1e300 does not fit an integer either. The check is that two colours come back, whatever they
    // are.
    EXPECT_EQ(ColorMath::trackGradientHex(false, 0, {NAN, 1e300, 5}).size(), 2u);
}

TEST(ColorPickerPalette, SwatchesAndGrid) {
    const auto& colors = ColorPickerPalette::colors();
    ASSERT_EQ(colors.size(), 45u);
    // The first swatch stands for no colour, so code that walks the palette must allow for an
    // empty entry.
    EXPECT_FALSE(colors[0]);
    EXPECT_EQ(colors[1], "#FF3B30");
    EXPECT_EQ(colors[44], "#555555");
    // The step is 18 + 4 = 22, so index 13 sits at column 1 of row 1, which means 12 swatches to a
    // row.
    EXPECT_EQ(ColorPickerPalette::gridPosition(13, 18, 4), (ColorPickerPalette::Point{22, 22}));
    // Width 12 × 18 + 11 × 4 = 260. The 45 swatches need 4 rows, so the height is 4 × 18 + 3 × 4 =
    // 84.
    EXPECT_EQ(ColorPickerPalette::gridSize(45, 18, 4), (ColorPickerPalette::Size{260, 84}));
    // Without swatches the height must be 0, not minus one gap.
    EXPECT_EQ(ColorPickerPalette::gridSize(0, 18, 4).h, 0);
}

TEST(LineDashStyle, PatternsByWidth) {
    // Exactly half the entries for width 2, so a dot at width 0.5 is cut as if the width were 1.
    EXPECT_EQ(*LineDashStyle::pattern("dot", 0.5), (std::vector<double>{1.4, 2.2}));
    EXPECT_EQ(*LineDashStyle::pattern("dot", 2), (std::vector<double>{2.8, 4.4}));
    EXPECT_EQ(*LineDashStyle::pattern("fineDot", 0.5), (std::vector<double>{1, 1.6}));
    EXPECT_EQ(*LineDashStyle::pattern("dashDot", 1), (std::vector<double>{6, 2.2, 1.4, 2.2}));
    EXPECT_FALSE(LineDashStyle::pattern("solid", 1));
    EXPECT_FALSE(LineDashStyle::pattern(std::nullopt, 1));
    // A width that is zero or not a number gives no pattern, just as a solid line does.
    EXPECT_FALSE(LineDashStyle::pattern("dot", 0));
    EXPECT_FALSE(LineDashStyle::pattern("dot", NAN));
    EXPECT_EQ(LineDashStyle::names().size(), 5u);
    EXPECT_EQ(LineDashStyle::names()[4].key, "dashDot");
}

TEST(LineDashStyle, SegmentPieces) {
    using P = LineDashStyle::Point;
    // Keeps the x values alone, which is enough because these segments are horizontal.
    auto spans = [](const std::vector<LineDashStyle::Piece>& pieces) {
        std::vector<std::pair<double, double>> out;
        for (const auto& p : pieces) out.push_back({p.start.x, p.end.x});
        return out;
    };
    using Spans = std::vector<std::pair<double, double>>;
    EXPECT_EQ(spans(LineDashStyle::dashSegments(P{0, 0}, P{10, 0}, {3, 2})), (Spans{{0, 3}, {5, 8}}));
    // The third dash would run from 10 to 15 and is cut at the line's end.
    EXPECT_EQ(spans(LineDashStyle::dashSegments(P{0, 0}, P{12, 0}, {3, 2})), (Spans{{0, 3}, {5, 8}, {10, 12}}));
    EXPECT_TRUE(LineDashStyle::dashSegments(P{0, 0}, P{0.0001, 0}, {3, 2}).empty());
    // A gap of 0 gives one unbroken piece here, while the polyline form below returns nothing for
    // it.
    EXPECT_EQ(spans(LineDashStyle::dashSegments(P{0, 0}, P{10, 0}, {3, 0})), (Spans{{0, 10}}));
}

TEST(LineDashStyle, PolylinePhaseCarriesOver) {
    using P = LineDashStyle::Point;
    const auto pieces = LineDashStyle::dashSegments(std::vector<P>{{0, 0}, {2, 0}, {2, 2}}, false, {3, 1});
    ASSERT_EQ(pieces.size(), 2u);
    // The dash of 3 uses up the first segment of 2 and carries its last 1 round the corner. It
    // comes out as two straight pieces, and the gap of 1 then fills the rest.
    EXPECT_EQ(pieces[0].end, (P{2, 0}));
    EXPECT_EQ(pieces[1].start, (P{2, 0}));
    EXPECT_EQ(pieces[1].end, (P{2, 1}));
    const std::vector<P> triangle = {{0, 0}, {10, 0}, {0, 10}};
    const auto open = LineDashStyle::dashSegments(triangle, false, {100, 1});
    const auto closed = LineDashStyle::dashSegments(triangle, true, {100, 1});
    // The dash of 100 outlasts the whole outline of about 34.1, so there is one piece for each
    // side: two when open, three when closed.
    EXPECT_EQ(closed.size(), open.size() + 1);
    EXPECT_TRUE(LineDashStyle::dashSegments(triangle, true, {3, 0}).empty());
    EXPECT_TRUE(LineDashStyle::dashSegments(std::vector<P>{{0, 0}}, true, {3, 1}).empty());
}

TEST(LineDashStyle, TinyWidthsStayBounded) {
    // A width of 1e-9 would cut a long line into some 10^14 pieces; entries are raised to 0.05 and a
    // stroke that would still need more than 100,000 pieces is drawn solid.
    using P = LineDashStyle::Point;
    const std::vector<double> tiny = *LineDashStyle::pattern("shortDash", 1e-9);
    // With both entries raised to 0.05 a period is 0.1, so 100,000 units would need a million
    // pieces, ten times the limit.
    const auto line = LineDashStyle::dashSegments(P{0, 0}, P{1e5, 0}, tiny);
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(line[0].end, (P{1e5, 0}));
    const auto poly = LineDashStyle::dashSegments(std::vector<P>{{0, 0}, {1e5, 0}, {1e5, 1e5}}, false, tiny);
    // Solid still means one piece for each segment of the polyline.
    EXPECT_EQ(poly.size(), 2u);
    // A short line still dashes, at the raised entries.
    const auto shortLine = LineDashStyle::dashSegments(P{0, 0}, P{1, 0}, tiny);
    // 1 / 0.1 = 10 periods, with one dash in each.
    EXPECT_EQ(shortLine.size(), 10u);
    EXPECT_NEAR(shortLine[0].end.x, 0.05, 1e-12);
}

TEST(LineDashStyle, ClassifyAndPresetNames) {
    EXPECT_FALSE(LineDashStyle::classify({}, 1));
    EXPECT_FALSE(LineDashStyle::classify({0, 0}, 1));
    EXPECT_EQ(LineDashStyle::classify({1, 2}, 1), "fineDot");
    EXPECT_EQ(LineDashStyle::classify({1.8, 2}, 1), "dot");
    EXPECT_EQ(LineDashStyle::classify({3, 2.2}, 1), "shortDash");
    EXPECT_EQ(LineDashStyle::classify({7, 3}, 1), "longDash");
    EXPECT_EQ(LineDashStyle::classify({6, 2.2, 1.4, 2.2}, 1), "dashDot");
    // Two dashes of different length, 6 and 1.4, are enough, even with the gap between them at 0.
    // In the next line the second dash is 0, so one long dash is left.
    EXPECT_EQ(LineDashStyle::classify({6, 0, 1.4, 2.2}, 1), "dashDot");
    EXPECT_EQ(LineDashStyle::classify({6, 2, 0, 0}, 1), "longDash");
    // Lengths are judged relative to the width, so a width of 0 leaves nothing to judge by.
    EXPECT_FALSE(LineDashStyle::classify({3, 2}, 0));
    EXPECT_EQ(LineDashStyle::fromOoxmlPresetName("lgDashDotDot"), "dashDot");
    // Preset names are matched with their exact case.
    EXPECT_FALSE(LineDashStyle::fromOoxmlPresetName("Dash"));
    // A style added to names() needs a preset name that leads back to the same key, or this loop
    // fails.
    for (const LineDashStyle::Name& n : LineDashStyle::names())
        EXPECT_EQ(LineDashStyle::fromOoxmlPresetName(LineDashStyle::ooxmlPresetName(n.key)), n.key);
}
