// Paths painted into shape dictionaries: page mapping, shapes, colours, opacities, widths, dashes,
// white backgrounds, clips, compound fills, lines and arrows, ellipses and frames, blend no-ops,
// gradient fills and painted shadings.
#include "pdf_import/PDFPaint.h"
#include "pdf_import/VecState.h"

#include "ImportPainterFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

using namespace kestrilo;
using namespace kestrilo::testing;

namespace {

JSONValue only(const Painted& p) {
    if (p.annots.size() != 1) {
        ADD_FAILURE() << "expected one dictionary, got " << p.annots.size();
        return JSONValue::Object{};
    }
    return p.annots.front();
}

TEST(PathPainting, RectangleIsMappedFromTheTopLeftAndTurnsWithThePage) {
    const Painted upright = paint("10 10 100 80 re f");
    const JSONValue& r = only(upright);
    EXPECT_EQ(text(r, "type"), "rect");
    EXPECT_DOUBLE_EQ(num(r, "x"), 10);
    EXPECT_DOUBLE_EQ(num(r, "y"), 10);  // 100 - (10 + 80)
    EXPECT_DOUBLE_EQ(num(r, "w"), 100);
    EXPECT_DOUBLE_EQ(num(r, "h"), 80);
    EXPECT_EQ(text(r, "color"), "transparent");
    EXPECT_EQ(text(r, "fillColor"), "#000000");
    EXPECT_DOUBLE_EQ(num(r, "size"), 0);

    const Painted turned = paint("10 10 100 80 re f", {}, "", 200, 100, 90);
    const JSONValue& t = only(turned);
    EXPECT_DOUBLE_EQ(num(t, "x"), 10);
    EXPECT_DOUBLE_EQ(num(t, "y"), 10);
    EXPECT_DOUBLE_EQ(num(t, "w"), 80);
    EXPECT_DOUBLE_EQ(num(t, "h"), 100);
}

TEST(PathPainting, FourCornersWithinHalfAPointAreARectangle) {
    EXPECT_EQ(text(only(paint("0 100 m 100 100 l 100.6 50 l 0 50 l f")), "type"), "polygon");
    const Painted near = paint("0 100 m 100 100 l 100.4 50 l 0 50 l f");
    EXPECT_EQ(text(only(near), "type"), "rect");
    EXPECT_NEAR(num(only(near), "w"), 100.4, 1e-9);
    // An open stroke on a rectangle's corners stays an open polygon; closed, it is a rectangle.
    const JSONValue& open = only(paint("0 0 m 50 0 l 50 20 l 0 20 l S"));
    EXPECT_EQ(text(open, "type"), "polygon");
    EXPECT_FALSE(*open["closed"]->asBool());
    EXPECT_EQ(text(only(paint("0 0 m 50 0 l 50 20 l 0 20 l s")), "type"), "rect");
    EXPECT_EQ(text(only(paint("0 0 m 50 0 l 50 20 l 0 20 l B")), "type"), "rect");
    EXPECT_TRUE(paint("10 10 m S").annots.empty());
}

TEST(PathPainting, WidthsOpacitiesAndColourStrings) {
    EXPECT_DOUBLE_EQ(num(only(paint("0 w 0 0 m 50 50 l S")), "size"), 0.5);
    EXPECT_DOUBLE_EQ(num(only(paint("2 0 0 2 0 0 cm 3 w 0 0 m 20 20 l S")), "size"), 6);
    const std::string gs = "/ExtGState << /Half << /ca 0.5 >> /One << /ca 1 >> /None << /ca 0 >> /NoStroke << /CA 0 >> >>";
    EXPECT_DOUBLE_EQ(num(only(paint("/Half gs 0 0 10 10 re f", {}, gs)), "fillOpacity"), 0.5);
    EXPECT_FALSE(has(only(paint("/One gs 0 0 10 10 re f", {}, gs)), "fillOpacity"));
    const JSONValue& clear = only(paint("/None gs 0 0 10 10 re f", {}, gs));
    EXPECT_EQ(text(clear, "fillColor"), "transparent");
    EXPECT_FALSE(has(clear, "fillOpacity"));
    const JSONValue& noStroke = only(paint("/NoStroke gs 1 0 0 RG 0 0 m 10 10 l S", {}, gs));
    EXPECT_EQ(text(noStroke, "color"), "#FF0000");
    EXPECT_DOUBLE_EQ(num(noStroke, "strokeOpacity"), 0);

    struct Case { double r, g, b; const char* hex; };
    for (const Case& c : {Case{1, 0, 0, "#FF0000"}, Case{0.5, 0.5, 0.5, "#808080"}, Case{-0.2, 0, 1.7, "#0000FF"},
                          Case{NAN, 0.002, 0.998, "#FF01FE"}}) {
        EXPECT_EQ(hexRGB(c.r, c.g, c.b), c.hex);
    }
}

TEST(PathPainting, DashPatternsBecomeStyleKeys) {
    struct Case { const char* dash; const char* key; };
    for (const Case& c : {Case{"[3 3]", "shortDash"}, Case{"[1 1]", "fineDot"}, Case{"[6 2 1 2]", "dashDot"},
                          Case{"[8 3]", "longDash"}}) {
        SCOPED_TRACE(c.dash);
        EXPECT_EQ(text(only(paint(std::string(c.dash) + " 0 d 1 w 0 0 m 50 0 l S")), "lineDash"), c.key);
    }
    EXPECT_FALSE(has(only(paint("[0 0] 0 d 1 w 0 0 m 50 0 l S")), "lineDash"));
}

TEST(PathPainting, WhitePageBackgroundsAreDroppedOnlyWhenTheyCoverThePage) {
    EXPECT_TRUE(paint("1 g 0 0 200 100 re f").annots.empty());
    EXPECT_EQ(paint("1 G 0 0 200 100 re S").annots.size(), 1u);
    EXPECT_EQ(paint("0.9 g 0 0 200 100 re f").annots.size(), 1u);
    EXPECT_EQ(paint("1 g 0 0 100 100 re f").annots.size(), 1u);
    // A turned page covers its turned frame.
    EXPECT_TRUE(paint("1 g 0 0 200 100 re f", {}, "", 200, 100, 90).annots.empty());
}

TEST(PathPainting, TwoHalvesOrFourQuarterArcsAreAnEllipse) {
    const std::string twoArcs = "50 50 m 50 116.67 150 116.67 150 50 c 150 -16.67 50 -16.67 50 50 c ";
    const JSONValue& e = only(paint(twoArcs + "f"));
    EXPECT_EQ(text(e, "type"), "ellipse");
    EXPECT_NEAR(num(e, "x"), 50, 0.01);
    EXPECT_NEAR(num(e, "w"), 100, 0.01);
    EXPECT_NEAR(num(e, "h"), 100, 0.01);
    EXPECT_NEAR(num(e, "y"), 0, 0.01);  // page space 0...100 turned over
    const JSONValue& dashed = only(paint("[3 3] 0 d " + twoArcs + "s"));
    EXPECT_EQ(text(dashed, "type"), "ellipse");
    EXPECT_FALSE(has(dashed, "lineDash"));
    const std::string fourArcs =
        "100 50 m 100 77.6 77.6 100 50 100 c 22.4 100 0 77.6 0 50 c 0 22.4 22.4 0 50 0 c 77.6 0 100 22.4 100 50 c f";
    const JSONValue& quarters = only(paint(fourArcs));
    EXPECT_EQ(text(quarters, "type"), "ellipse");
    EXPECT_NEAR(num(quarters, "x"), 0, 0.01);
    EXPECT_NEAR(num(quarters, "y"), 0, 0.01);
    EXPECT_NEAR(num(quarters, "w"), 100, 0.01);
    EXPECT_NEAR(num(quarters, "h"), 100, 0.01);
    // From the top, the other way round, and wider than high.
    const JSONValue& wide = only(paint(
        "60 80 m 32.39 80 10 71.05 10 60 c 10 48.95 32.39 40 60 40 c 87.61 40 110 48.95 110 60 c 110 71.05 87.61 80 60 80 c s"));
    EXPECT_EQ(text(wide, "type"), "ellipse");
    EXPECT_NEAR(num(wide, "x"), 10, 0.01);
    EXPECT_NEAR(num(wide, "y"), 20, 0.01);
    EXPECT_NEAR(num(wide, "w"), 100, 0.01);
    EXPECT_NEAR(num(wide, "h"), 40, 0.01);
    // Quarter arcs with short handles are a rounded diamond, not an ellipse.
    EXPECT_EQ(text(only(paint("100 50 m 100 65 65 100 50 100 c 35 100 0 65 0 50 c 0 35 35 0 50 0 c 65 0 100 35 100 50 c f")),
                   "type"),
              "bezier");
    // Halves of different heights are not one ellipse.
    EXPECT_EQ(text(only(paint("50 50 m 50 116.67 150 116.67 150 50 c 150 -10 50 -10 50 50 c f")), "type"), "bezier");
}

TEST(PathPainting, AnOpenStrokedSegmentIsALine) {
    const JSONValue& line = only(paint("0 0 1 RG 2 w 10 20 m 60 70 l S"));
    EXPECT_EQ(text(line, "type"), "line");
    EXPECT_DOUBLE_EQ(num(line, "x"), 10);
    EXPECT_DOUBLE_EQ(num(line, "y"), 80);
    EXPECT_DOUBLE_EQ(num(line, "x2"), 60);
    EXPECT_DOUBLE_EQ(num(line, "y2"), 30);
    EXPECT_EQ(text(line, "color"), "#0000FF");
    EXPECT_FALSE(has(line, "points"));
    for (const char* other : {"10 20 m 60 70 l s", "10 20 m 60 70 l 80 20 l S", "10 20 m 60 70 l B"}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(text(only(paint(other)), "type"), "polygon");
    }
}

TEST(PathPainting, FilledFrameBecomesAStrokedRectangle) {
    // A frame 100 x 60, 4 thick, as one polygon in layout coordinates (page height 100).
    const std::string frame =
        "/H gs 1 0 0 rg 0 100 m 100 100 l 100 40 l 0 40 l 0 96 l 4 96 l 4 44 l 96 44 l 96 96 l 0 96 l f";
    const JSONValue& r = only(paint(frame, {}, "/ExtGState << /H << /ca 0.5 >> >>"));
    EXPECT_EQ(text(r, "type"), "rect");
    EXPECT_EQ(text(r, "color"), "#FF0000");
    EXPECT_EQ(text(r, "fillColor"), "transparent");
    EXPECT_DOUBLE_EQ(num(r, "size"), 4);
    EXPECT_DOUBLE_EQ(num(r, "x"), 2);
    EXPECT_DOUBLE_EQ(num(r, "y"), 2);
    EXPECT_DOUBLE_EQ(num(r, "w"), 96);
    EXPECT_DOUBLE_EQ(num(r, "h"), 56);
    EXPECT_DOUBLE_EQ(num(r, "strokeOpacity"), 0.5);
}

TEST(PathPainting, ThinFilledQuadrilateralsBecomeLinesAndArrows) {
    const JSONValue& line = only(paint("10 10 200 2 re f"));
    EXPECT_EQ(text(line, "type"), "line");
    EXPECT_DOUBLE_EQ(num(line, "size"), 2);
    EXPECT_DOUBLE_EQ(num(line, "y"), 89);
    EXPECT_DOUBLE_EQ(num(line, "y2"), 89);
    EXPECT_DOUBLE_EQ(std::abs(num(line, "x2") - num(line, "x")), 200);
    EXPECT_EQ(text(only(paint("0 0 9 2 re f")), "type"), "line");
    EXPECT_EQ(text(only(paint("0 0 8 2 re f")), "type"), "rect");
    EXPECT_DOUBLE_EQ(num(only(paint("0 0 100 0.2 re f")), "size"), 0.5);
    EXPECT_DOUBLE_EQ(num(only(paint("0 0 m 50 0 l 50 2.9 l 0 2 l h f")), "size"), 2.45);
    EXPECT_NE(text(only(paint("0 0 m 50 0 l 50 4.1 l 0 2 l h f")), "type"), "line");
    EXPECT_DOUBLE_EQ(num(only(paint("/A gs 0 0 100 2 re f", {}, "/ExtGState << /A << /ca 0.4 >> >>")), "strokeOpacity"), 0.4);

    struct Case { double head; const char* size; };
    for (const Case& c : {Case{10, "small"}, Case{16, "medium"}, Case{24, "large"}}) {
        // A body 2 thick from x 0 to 100 and a triangle head at its right end with a vertical side c.head long.
        const JSONValue& a = only(paint("0 49 100 2 re 100 " + pdfNumber(50 - c.head / 2) + " m 100 " +
                                        pdfNumber(50 + c.head / 2) + " l 103 50 l h f"));
        EXPECT_EQ(text(a, "type"), "arrow");
        EXPECT_EQ(text(a, "arrowSize"), c.size) << c.head;
        EXPECT_GT(num(a, "x2"), num(a, "x"));  // runs towards the head
        EXPECT_EQ(text(a, "arrowHead"), "end");
    }
    // A second subpath with four points is no head: ordinary shapes.
    EXPECT_EQ(paint("0 49 100 2 re 100 40 m 100 60 l 110 55 l 110 45 l h f").annots.size(), 2u);
}

TEST(PathPainting, ClipsCutFillsAndStraightStrokes) {
    // A clip, then a larger fill: the piece of the clip; a smaller fill inside: unchanged.
    const JSONValue& cut = only(paint("20 20 50 40 re W n 0 0 200 100 re f"));
    EXPECT_EQ(text(cut, "type"), "rect");
    EXPECT_NEAR(num(cut, "w"), 50, 1e-9);
    EXPECT_NEAR(num(cut, "h"), 40, 1e-9);
    const JSONValue& inside = only(paint("20 20 50 40 re W n 30 30 10 10 re f"));
    EXPECT_DOUBLE_EQ(num(inside, "w"), 10);
    const Painted clippedAndPainted = paint("20 20 50 40 re W f 0 0 5 5 re f");
    ASSERT_EQ(clippedAndPainted.annots.size(), 1u);  // the second fill lies outside the clip in force
    EXPECT_DOUBLE_EQ(num(clippedAndPainted.annots[0], "w"), 50);
    // Two disjoint clip rectangles and a fill over both: two pieces.
    EXPECT_EQ(paint("10 10 20 20 re 100 10 20 20 re W n 0 0 200 100 re f").annots.size(), 2u);
    // Clips that do not meet leave nothing visible until Q.
    EXPECT_EQ(paint("q 0 0 10 10 re W n 50 50 10 10 re W n 0 0 200 100 re f Q 0 0 5 5 re f").annots.size(), 1u);
    // A straight stroke across a rectangular clip keeps its inside part; under a triangle it stays whole.
    const JSONValue& run = only(paint("50 0 100 100 re W n 0 50 m 200 50 l S"));
    EXPECT_EQ(text(run, "type"), "polygon");
    EXPECT_FALSE(*run["closed"]->asBool());
    const JSONValue::Array& pts = *run["points"]->asArray();
    EXPECT_DOUBLE_EQ(*pts.front().asArray()->at(0).asDouble(), 50);
    EXPECT_DOUBLE_EQ(*pts.back().asArray()->at(0).asDouble(), 150);
    const JSONValue& whole = only(paint("0 0 m 200 0 l 100 100 l h W n 0 50 m 200 50 l S"));
    EXPECT_EQ(text(whole, "type"), "line");  // one open stroked segment, uncut
    EXPECT_DOUBLE_EQ(num(whole, "x2"), 200);
    // Filled and stroked segments (a hatch's lines): the fill has no area, so under the clip they
    // are cut as strokes, never closed along the clip's edge.
    const Painted hatch = paint("50 0 100 100 re W n 1 0 0 rg 0 0 1 RG 0 50 m 200 50 l 40 -10 m 160 110 l B");
    ASSERT_EQ(hatch.annots.size(), 2u);
    for (const JSONValue& line : hatch.annots) {
        EXPECT_EQ(text(line, "fillColor"), "transparent");
        EXPECT_EQ(text(line, "color"), "#0000FF");
        const JSONValue::Array& ends = *line["points"]->asArray();
        ASSERT_EQ(ends.size(), 2u);
        for (const JSONValue& end : ends) {
            EXPECT_GE(*end.asArray()->at(0).asDouble(), 50 - 1e-9);
            EXPECT_LE(*end.asArray()->at(0).asDouble(), 150 + 1e-9);
        }
    }
    EXPECT_TRUE(paint("50 0 100 100 re W n 1 0 0 rg 0 50 m 200 50 l f").annots.empty());  // nothing to fill
}

// Cutting is bounded for the page: under a clip of a thousand pieces, fills beside all of them are
// dropped while the clip work lasts and drawn uncut after (a thousand fills by a thousand pieces
// was quadratic work, and as many cut pieces).
TEST(PathPainting, ClipWorkIsBoundedForThePage) {
    std::string content;
    for (int k = 0; k < 1000; ++k) content += std::to_string(k % 100) + " " + std::to_string(k / 100) + " 0.5 0.5 re ";
    content += "W n ";
    for (int k = 0; k < 400; ++k) content += std::to_string(k % 100) + " 50 1 1 re f ";
    const size_t drawn = paint(content).annots.size();
    EXPECT_GT(drawn, 0u);
    EXPECT_LT(drawn, 400u);
}

// A filled and stroked curve inside a rectangular clip stays its commands, whether its control
// points lie inside the clip too or only the curve does; across two clip pieces it is cut into both.
// Either way inside, it spends the page's clip work alike: the fills after it are dropped while the
// work lasts (they lie outside every piece) and drawn after, as many in both cases, and more than
// with no curves spending it first.
TEST(PathPainting, CurvesInsideARectangularClipStayCurvesAndSpendTheClipWork) {
    for (const char* curve : {"60 40 m 60 90 140 90 140 40 c h B", "60 40 m 60 108 140 108 140 40 c h B"}) {
        SCOPED_TRACE(curve);
        const JSONValue& inside = only(paint(std::string("0 0 200 99 re W n ") + curve));
        EXPECT_EQ(text(inside, "type"), "bezier");
        EXPECT_EQ(inside["commands"]->asArray()->size(), 10u);  // M x y, C x1 y1 x2 y2 x y
        EXPECT_TRUE(*inside["closed"]->asBool());
    }
    const Painted across = paint("0 0 90 100 re 110 0 90 100 re W n 60 40 m 60 90 140 90 140 40 c h B");
    ASSERT_EQ(across.annots.size(), 2u);
    for (const JSONValue& piece : across.annots) EXPECT_EQ(text(piece, "type"), "polygon");

    std::string clip;
    for (int k = 0; k < 200; ++k) clip += std::to_string(k) + " 0 0.5 0.5 re ";
    clip += "0 50 200 50 re W n ";
    std::string fills;
    for (int k = 0; k < 1000; ++k) fills += std::to_string(k % 200) + " 20 1 1 re f ";
    const auto drawnFills = [&](const std::string& controlY, int curves) {
        std::string content = clip;
        for (int k = 0; k < curves; ++k) {
            const std::string x = std::to_string(k * 4), x2 = std::to_string(k * 4 + 3);
            content += x + " 60 m " + x + " " + controlY + " " + x2 + " " + controlY + " " + x2 + " 60 c h B ";
        }
        const Painted p = paint(content + fills);
        size_t beziers = 0;
        for (const JSONValue& d : p.annots) beziers += text(d, "type") == "bezier";
        EXPECT_EQ(beziers, size_t(curves)) << "every curve drawn whole";
        return p.annots.size() - beziers;
    };
    const size_t controlsInside = drawnFills("90", 40), controlsOutside = drawnFills("110", 40);
    EXPECT_EQ(controlsInside, controlsOutside);
    EXPECT_GT(controlsInside, drawnFills("90", 0));
    EXPECT_LT(controlsInside, 1000u);
}

TEST(PathPainting, CompoundFillsWithHolesBecomeOneRegion) {
    const Painted holed = paint("/H gs 0 0 100 100 re 25 25 50 50 re f*", {}, "/ExtGState << /H << /ca 0.5 >> >>");
    ASSERT_EQ(holed.annots.size(), 1u);
    EXPECT_DOUBLE_EQ(num(holed.annots[0], "fillOpacity"), 0.5);
    EXPECT_EQ(text(holed.annots[0], "color"), "transparent");
    EXPECT_EQ(paint("0 0 50 50 re 100 0 50 50 re f*").annots.size(), 2u);
    // Filled and stroked: the region and then the separate strokes.
    const Painted stroked = paint("1 0 0 RG 0 0 100 100 re 25 25 50 50 re B*");
    ASSERT_EQ(stroked.annots.size(), 3u);
    EXPECT_EQ(text(stroked.annots[1], "color"), "#FF0000");
    EXPECT_EQ(text(stroked.annots[1], "fillColor"), "transparent");
}

TEST(PathPainting, PaintThatABlendModeHidesIsDropped) {
    const std::string gs = "/ExtGState << /M << /BM /Multiply >> /S << /BM /Screen >> /L << /BM /multiply >> >>";
    EXPECT_TRUE(paint("/M gs 1 g 0 0 10 10 re f", {}, gs).annots.empty());
    EXPECT_TRUE(paint("/S gs 0 g 0 0 10 10 re f", {}, gs).annots.empty());
    EXPECT_EQ(paint("/S gs 1 g 0 0 10 10 re f", {}, gs).annots.size(), 1u);
    EXPECT_EQ(paint("/L gs 1 g 0 0 10 10 re f", {}, gs).annots.size(), 1u);
    const JSONValue& both = only(paint("/M gs 1 g 1 0 0 RG 0 0 10 10 re B", {}, gs));
    EXPECT_EQ(text(both, "fillColor"), "#FFFFFF");
    EXPECT_EQ(text(both, "color"), "#FF0000");
}

// The trace switch is read once a process, so each case runs in a fresh one.
TEST(PathPaintingDeathTest, BlendTraceLineForLargeWhiteFills) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto traced = [](const std::string& content, const std::string& resources, PdfFixtureWriter w = {}) {
        setenv("QV_PDF_BMTRACE", "1", 1);
        dup2(2, 1);  // the line goes to standard output; the death test reads standard error
        (void)paint(content, w, resources, 612, 792);
        std::fflush(stdout);
        std::exit(0);
    };
    EXPECT_EXIT(traced("/M gs 1 g 0 0 612 792 re f", "/ExtGState << /M << /BM /Multiply >> >>"), ::testing::ExitedWithCode(0),
                "BMTRACE white 612x792 bm=Multiply groupStack=\\[\\]");
    PdfFixtureWriter w;
    const int form = w.addStream("/Subtype /Form /Group << /S /Transparency >>", "/N gs 1 g 0 0 612 792 re f");
    EXPECT_EXIT(traced("/S gs /Fm Do", "/ExtGState << /S << /BM /Screen >> /N << /BM /Normal >> >> /XObject << /Fm " +
                                           std::to_string(form) + " 0 R >>",
                       w),
                ::testing::ExitedWithCode(0), "groupStack=\\[\"Screen\"\\]");
}

TEST(GradientFill, LinearAndRadialShadingsFitTheBox) {
    VecState s(PDFRect{0, 0, 200, 200}, 0);
    ImportedGradient g;
    g.stops = {{0, {1, 0.5, 0, 1}}, {1, {0, 0, 1, 0.5}}};
    g.p0 = {0, 0};
    g.p1 = {100, 0};
    s.gstate.fillShading = g;
    std::optional<JSONValue::Object> d = s.fillGradientDict(0, 100, 100, 200);
    ASSERT_TRUE(d);
    EXPECT_EQ(*(*d)["type"].asString(), "linear");
    EXPECT_DOUBLE_EQ(*(*d)["angle"].asDouble(), 0);
    const JSONValue::Array& stops = *(*d)["stops"].asArray();
    EXPECT_DOUBLE_EQ(*stops[0]["pos"]->asDouble(), 0);
    EXPECT_EQ(*stops[0]["color"]->asString(), "#FF8000");
    EXPECT_DOUBLE_EQ(*stops[1]["opacity"]->asDouble(), 0.5);
    EXPECT_DOUBLE_EQ(*stops[1]["mid"]->asDouble(), 0.5);

    std::swap(s.gstate.fillShading->p0, s.gstate.fillShading->p1);
    EXPECT_DOUBLE_EQ(*(*s.fillGradientDict(0, 100, 100, 200))["angle"].asDouble(), 180);
    s.gstate.fillShading->p0 = {0, 0};
    s.gstate.fillShading->p1 = {0, 100};
    EXPECT_DOUBLE_EQ(*(*s.fillGradientDict(0, 100, 100, 200))["angle"].asDouble(), -90);
    // An axis over the middle half of the box moves the stops to 0.25 and 0.75.
    s.gstate.fillShading->p0 = {25, 0};
    s.gstate.fillShading->p1 = {75, 0};
    const JSONValue::Array mid = *(*s.fillGradientDict(0, 0, 100, 10))["stops"].asArray();
    EXPECT_DOUBLE_EQ(*mid[0]["pos"]->asDouble(), 0.25);
    EXPECT_DOUBLE_EQ(*mid[1]["pos"]->asDouble(), 0.75);

    s.gstate.fillShading->kind = ImportedGradient::Kind::radial;
    s.gstate.fillShading->r0 = 50;
    s.gstate.fillShading->r1 = 100;
    const JSONValue::Object radial = *s.fillGradientDict(0, 0, 100, 100);
    EXPECT_DOUBLE_EQ(*radial.at("stops").asArray()->at(0)["pos"]->asDouble(), 0.5);
    EXPECT_DOUBLE_EQ(*radial.at("aspect").asDouble(), 1);
    s.gstate.fillShading->r1 = 0;
    EXPECT_DOUBLE_EQ(*s.fillGradientDict(0, 0, 100, 100)->at("radius").asDouble(), 0.05);
    s.gstate.fillShading->stops.resize(1);
    EXPECT_FALSE(s.fillGradientDict(0, 0, 100, 100));
}

TEST(GradientFill, StopSortIsStableAndReadsMissingPositionsAsZero) {
    JSONValue::Array stops{JSONValue::Object{{"pos", 0.5}, {"color", "a"}}, JSONValue::Object{{"color", "b"}},
                           JSONValue::Object{{"pos", 0.2}, {"color", "c"}}, JSONValue::Object{{"pos", 0.0}, {"color", "d"}}};
    sortGradientStopsByPos(stops);
    std::string order;
    for (const JSONValue& s : stops) order += *s["color"]->asString();
    EXPECT_EQ(order, "bdca");
}

TEST(ShadingFill, ShadingsFillTheClipAndMergeIntoTheSameClip) {
    PdfFixtureWriter w;
    const int f1 = w.add("<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>");
    const std::string shading = "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function " +
                                std::to_string(f1) + " 0 R >>";
    const std::string res = "/Shading << /Sh " + shading + " >>";
    EXPECT_TRUE(paint("/Sh sh", w, res).annots.empty());  // no clip: nothing
    const Painted one = paint("0 0 100 50 re W n /Sh sh", w, res);
    ASSERT_EQ(one.annots.size(), 1u);
    const JSONValue& a = one.annots[0];
    EXPECT_EQ(text(a, "type"), "polygon");
    EXPECT_EQ(text(a, "color"), "transparent");
    EXPECT_EQ(text(a, "fillColor"), "#FF0000");
    EXPECT_TRUE(*a["closed"]->asBool());
    EXPECT_EQ(a["fillGradient"]->asObject()->at("stops").asArray()->size(), 2u);
    // The same shading painted again into the same clip merges its stops into the first shape.
    const Painted twice = paint("0 0 100 50 re W n /Sh sh /Sh sh", w, res);
    ASSERT_EQ(twice.annots.size(), 1u);
    EXPECT_EQ(twice.annots[0]["fillGradient"]->asObject()->at("stops").asArray()->size(), 2u);
    // A circle clip gives a bezier.
    const Painted round = paint("50 50 m 50 116.67 150 116.67 150 50 c 150 -16.67 50 -16.67 50 50 c W n /Sh sh", w, res);
    ASSERT_EQ(round.annots.size(), 1u);
    EXPECT_EQ(text(round.annots[0], "type"), "bezier");
}

}  // namespace
