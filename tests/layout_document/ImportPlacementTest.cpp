// Placement of imported annotations, the ink box of renderings, and the recent gradients.
#include "CommandFixtures.h"

#include "layout_document/GradientRecents.h"
#include "layout_document/ImportPlacement.h"
#include "layout_document/InkBoundsCrop.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kestrilo;
using namespace kestrilo::layout_test;

TEST(ImportPlacement, LandsOnTheDropPointAndShrinksToFit) {
    Annotation r = rect("r", 100, 50, 200, 100);
    r.size = 2;
    // The lambda captures r by reference, so the later changes to r.size reach the calls that
    // follow them.
    const auto placed = [&](std::optional<ImportPlacement::FitWithin> fit, double unit = 1) {
        return ImportPlacement::place({r}, 10, 20, fit, unit).front();
    };
    Annotation same = placed(std::nullopt);
    EXPECT_EQ((std::vector<double>{*same.x, *same.y, *same.w, *same.h}), (std::vector<double>{10, 20, 200, 100}));
    // The factor is the smaller of 100/200 and 100/100, so 0.5: the frame becomes 100 by 50 and
    // the stroke size goes from 2 to 1.
    Annotation half = placed(ImportPlacement::FitWithin{100.0, 100.0});
    EXPECT_EQ((std::vector<double>{*half.x, *half.y, *half.w, *half.h}), (std::vector<double>{10, 20, 100, 50}));
    EXPECT_EQ(half.size, 1) << "stroke widths follow the fit";
    r.size = 0.6;
    // Half of 0.6 would be 0.3; the fitted size stops at 0.5 so that a thin stroke does not
    // vanish.
    EXPECT_EQ(placed(ImportPlacement::FitWithin{100.0, 100.0}).size, 0.5);
    EXPECT_EQ(placed(ImportPlacement::FitWithin{1000.0, 1000.0}).w, 200) << "never enlarged";
    EXPECT_EQ(placed(ImportPlacement::FitWithin{100.0, std::nullopt}).w, 100) << "only the width limits";
    r.size = 1;
    // 96/72 turns a width of 200 into about 266.67. Unlike the fit factor, this one is not applied
    // to size.
    const Annotation points = placed(std::nullopt, 96.0 / 72.0);
    EXPECT_NEAR(*points.w, 200 * 96.0 / 72.0, 1e-9);
    EXPECT_EQ(points.size, 1) << "the unit scale leaves point sizes alone";
    // A unit of 0.0001 is raised to 0.01, and 200 * 0.01 gives 2.
    EXPECT_NEAR(*placed(std::nullopt, 0.0001).w, 2, 1e-12) << "unit scale at least 0.01";
}

TEST(ImportPlacement, BoundsByKind) {
    EXPECT_TRUE(ImportPlacement::place({}, 0, 0, std::nullopt, 1).empty());
    // A kind without known geometry has no bounds to place by, so the annotation comes back
    // unmoved, even with a drop point of 50, 50.
    const std::vector<Annotation> unknown = {shape("u", "blob")};
    EXPECT_EQ(ImportPlacement::place(unknown, 50, 50, std::nullopt, 1), unknown);

    Annotation curve = shape("b", "bezier");
    BezierCmd2 c;
    // The end lies at 10 and the first control at -20, so the left bound tells whether the
    // controls were counted. They are taken as page coordinates, not as offsets, despite the
    // lower-case letter.
    c.cmd = "c", c.x = 10, c.y = 10, c.x1 = -20, c.y1 = 0, c.x2 = 0, c.y2 = 0;
    curve.commands = std::vector<BezierCmd2>{c};
    EXPECT_EQ(ImportPlacement::annotBounds({curve})->l, -20) << "a lower-case c counts its controls";
    curve.commands->front().cmd = "L";
    EXPECT_EQ(ImportPlacement::annotBounds({curve})->l, 10) << "an L only its end";
    Annotation bad = rect("r", std::numeric_limits<double>::infinity(), 0);
    EXPECT_FALSE(ImportPlacement::annotBounds({bad})) << "a bound that is not finite";

    Annotation rounded = shape("rr", "bezier");
    rounded.commands = std::vector<BezierCmd2>{c};
    // As an M the command counts by its end alone, which puts the left bound at 10. The remembered
    // rectangle starts there too: x becomes 100 + (10 - 10) * 2 = 100 and the width 40 * 2 = 80.
    rounded.commands->front().cmd = "M";
    RoundRectMeta meta;
    meta.x = 10, meta.y = 10, meta.w = 40, meta.h = 20;
    rounded._roundRect = meta;
    const Annotation moved = ImportPlacement::place({rounded}, 100, 200, std::nullopt, 2).front();
    EXPECT_EQ(moved._roundRect->x, 100) << "the remembered rectangle moves with the outline";
    EXPECT_EQ(moved._roundRect->w, 80);
}

TEST(InkBoundsCrop, ScansPadsAndRefusesShortBuffers) {
    std::vector<uint8_t> rgba(10 * 10 * 4, 0);
    // Sets the alpha byte of pixel 5, 5, at four bytes a pixel; 9 is the lowest alpha that counts
    // as ink.
    rgba[(5 * 10 + 5) * 4 + 3] = 9;
    // Two pixels of padding on each side of the one inked pixel give 5 - 2 = 3 for the corner and
    // 1 + 2 + 2 = 5 for the sides. At 0.2 the padding is one pixel, hence 4 and 3.
    EXPECT_EQ(InkBoundsCrop::rect(rgba, 10, 10, 40, 1), (InkBoundsCrop::CropRect{3, 3, 5, 5, true}));
    EXPECT_EQ(InkBoundsCrop::rect(rgba, 10, 10, 40, 0.2), (InkBoundsCrop::CropRect{4, 4, 3, 3, true}));
    rgba[(5 * 10 + 5) * 4 + 3] = 8;
    EXPECT_EQ(InkBoundsCrop::scanInkBBox(rgba, 10, 10, 40), std::nullopt) << "alpha 8 is no ink";
    // Without ink the result is the whole image, and the last field is false to tell it from a
    // real crop.
    EXPECT_EQ(InkBoundsCrop::rect(rgba, 10, 10, 40, 1), (InkBoundsCrop::CropRect{0, 0, 10, 10, false}));
    // Puts clear ink into pixel 0, 0, so the empty results below can only come from the size
    // checks and not from a blank image.
    rgba[3] = 255;
    EXPECT_EQ(InkBoundsCrop::scanInkBBox(rgba, 10, 11, 40), std::nullopt) << "one row short";
    EXPECT_EQ(InkBoundsCrop::scanInkBBox(rgba, 10, 10, 39), std::nullopt) << "rows narrower than the pixels";
    EXPECT_EQ(InkBoundsCrop::scanInkBBox(rgba, 0, 10, 40), std::nullopt);
    // A row this long cannot fit the 400 bytes, and the check has to find that out without
    // overflowing on the huge stride.
    EXPECT_EQ(InkBoundsCrop::scanInkBBox(rgba, 1, 1, std::numeric_limits<int64_t>::max()), std::nullopt);
}

namespace {
// Opacity and mid stay unset, which lets the normal form show the values it fills in.
GradientStop stopAt(double pos, std::optional<std::string> color) {
    GradientStop s;
    s.pos = pos;
    s.color = std::move(color);
    return s;
}
Gradient withStops(std::vector<GradientStop> stops, double angle = 90) {
    Gradient g;
    g.angle = angle;
    g.stops = std::move(stops);
    return g;
}
}  // namespace

TEST(GradientRecents, NormalFormOfAGradient) {
    Gradient odd;
    odd.type = "conic";
    odd.angle = std::numeric_limits<double>::infinity();
    odd.cx = 1.4;
    odd.radius = 0;
    // The stops are out of order on purpose. Sorted, with -0.3 raised to 0, they stand at 0, 0.5
    // and 0.8, so the one without a colour comes first and the #FFF one last.
    odd.stops = std::vector<GradientStop>{stopAt(0.8, "#FFF"), stopAt(-0.3, std::nullopt), stopAt(0.5, " None ")};
    const Gradient g = GradientRecents::normalize(odd);
    EXPECT_EQ(g.type, "linear");
    EXPECT_EQ(g.angle, 90);
    EXPECT_EQ(g.cx, 1);
    EXPECT_EQ(g.fx, 1) << "the focus follows the centre before limiting";
    // A radius of 0 is replaced by 0.75, not raised to some smallest radius.
    EXPECT_EQ(g.radius, 0.75);
    ASSERT_EQ(g.stops->size(), 3u);
    EXPECT_EQ((*g.stops)[0].pos, 0);
    EXPECT_EQ((*g.stops)[0].color, "#000000");
    EXPECT_EQ((*g.stops)[0].opacity, 1);
    EXPECT_EQ((*g.stops)[0].mid, 0.5);
    // The name is matched without regard to case or surrounding blanks.
    EXPECT_EQ((*g.stops)[1].color, "transparent");
    EXPECT_EQ((*g.stops)[2].color, "#ffffff");
    // One stop makes no gradient, so the whole list gives way to the default stops.
    EXPECT_EQ(GradientRecents::normalize(withStops({stopAt(0.3, "#123456")})).stops,
              GradientRecents::defaultGradient("linear").stops);
    GradientStop nan = stopAt(std::nan(""), "#000000");
    EXPECT_EQ(GradientRecents::normalize(withStops({nan, stopAt(1, "#ffffff")})).stops->front().pos, 0);
}

TEST(GradientRecents, MostRecentFirstAtMostEight) {
    EXPECT_EQ(GradientRecents::updated({}, withStops({})).size(), 1u);
    std::vector<Gradient> list;
    // The entries differ by angle only, 0 to 7, and are normalised up front so that they can be
    // compared directly with what updated returns.
    for (int i = 0; i < 8; ++i) list.push_back(GradientRecents::normalize(withStops({}, i)));
    // Choosing entry 2 again moves it to the front without doubling it: the order becomes 2, 0, 1,
    // 3 and so on, which is why entry 3 keeps its place.
    std::vector<Gradient> again = GradientRecents::updated(list, list[2]);
    ASSERT_EQ(again.size(), 8u);
    EXPECT_EQ(again[0], list[2]);
    EXPECT_EQ(again[1], list[0]);
    EXPECT_EQ(again[3], list[3]);
    std::vector<Gradient> full = GradientRecents::updated(list, withStops({}, 99));
    EXPECT_EQ(full.size(), 8u);
    EXPECT_EQ(full.back(), list[6]) << "the oldest dropped";
    const Gradient shortWhite = withStops({stopAt(0, "#FFF"), stopAt(1, "#000")});
    const Gradient longWhite = withStops({stopAt(0, "#ffffff"), stopAt(1, "#000000")});
    // Entries are compared in normal form, so both white ones in the old list go and one returns
    // at the front, before list[1].
    const std::vector<Gradient> merged = GradientRecents::updated({shortWhite, list[1], longWhite}, longWhite);
    ASSERT_EQ(merged.size(), 2u) << "both spellings are one gradient";
    EXPECT_EQ(merged[1], list[1]);
}
