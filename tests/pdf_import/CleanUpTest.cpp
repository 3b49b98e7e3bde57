// The clean-up of an imported page: backgrounds, glyph outlines under text, off-page objects, text
// above shapes, chunked polylines, frame rings, twins, duplicates, and text found by recognition.
#include "pdf_import/PDFCleanUp.h"
#include "pdf_import/SorPDFDecodeAnnots.h"

#include "image/RGBADataURL.h"

#include "ImportPainterFixture.h"

#include <gtest/gtest.h>

#include <array>

using namespace kestrilo;
using namespace kestrilo::testing;

namespace {

using Obj = JSONValue::Object;

// Gives a white, unstroked box. Entries in extra are assigned over the defaults, so a caller can
// replace a default such as the fill or add a key such as an id. Because the default is white, a
// page-sized box made with no extras counts as a background.
JSONValue rect(double x, double y, double w, double h, Obj extra = {}) {
    Obj d{{"type", "rect"}, {"x", x}, {"y", y}, {"w", w}, {"h", h}, {"fillColor", "#FFFFFF"}, {"color", "transparent"}, {"size", 0.0}};
    for (auto& [k, v] : extra) d[k] = v;
    return d;
}

// Gives a closed, black, unstroked outline, which is how a glyph drawn as a path looks to the
// passes. The points are written as [x, y] pairs in the order given, and extra replaces defaults
// just as it does for a box.
JSONValue polygon(std::vector<std::pair<double, double>> pts, Obj extra = {}) {
    JSONValue::Array a;
    for (auto [x, y] : pts) a.emplace_back(JSONValue::Array{x, y});
    Obj d{{"type", "polygon"}, {"points", a}, {"closed", true}, {"fillColor", "#000000"}, {"color", "transparent"}, {"size", 0.0}};
    for (auto& [k, v] : extra) d[k] = v;
    return d;
}

// Leaves out w and h, so the passes have to work out the text's box from its characters and size
// unless a test adds them.
JSONValue textAnnot(const std::string& t, double x, double y, Obj extra = {}) {
    Obj d{{"type", "text"}, {"text", t}, {"x", x}, {"y", y}, {"size", 10.0}};
    for (auto& [k, v] : extra) d[k] = v;
    return d;
}

// The whole page is 20000 square units; the shares of the page named below are measured against
// that.
const PDFRect kPage{0, 0, 200, 100};

// Returns a copy, so the caller can keep it after the placement has gone. A placement without
// "annots" makes at() throw, which ends the test there.
std::vector<JSONValue> annotsOf(const Obj& placed) { return *placed.at("annots").asArray(); }

TEST(CleanUp, EmptyPageStillGivesThePlacement) {
    const Obj p = cleanUpImportedAnnots({}, false, nullptr, kPage, 10, 20);
    EXPECT_TRUE(p.at("annots").asArray()->empty());
    EXPECT_DOUBLE_EQ(*p.at("unitScale").asDouble(), 4.0 / 3.0);
    // The width stays in the page's own units, 200 and not 200 times 4/3; the scale is handed over
    // beside it, not applied.
    EXPECT_DOUBLE_EQ(*p.at("width").asDouble(), 200);
    // The last argument, 20, comes back as dropY even though there is nothing to place.
    EXPECT_DOUBLE_EQ(*p.at("dropY").asDouble(), 20);
}

TEST(CleanUp, PageBackgrounds) {
    struct Case { JSONValue annot; bool kept; const char* why; };
    // Twenty points on an ellipse about (50, 25) with radii 50 and 25. Its bounds are about 100 by
    // 50, so 5000 of the page's 20000, a quarter.
    std::vector<std::pair<double, double>> ring20;
    for (int i = 0; i < 20; ++i) ring20.push_back({50 + 50 * std::cos(i * 0.314), 25 + 25 * std::sin(i * 0.314)});
    // Ten points go down the left edge from y 0 to 90, and ten come up the right edge from y 99 to
    // 0. The bounds are 200 by 99, so the shape counts as covering the page though it stops one
    // unit short of the bottom.
    std::vector<std::pair<double, double>> page20;
    for (int i = 0; i < 20; ++i) page20.push_back({i < 10 ? 0.0 : 200.0, i < 10 ? i * 10.0 : (19 - i) * 11.0});
    // Colour and coverage are judged together. EE and F9 are 238 and 249, and that gap of 11
    // already makes a colour too tinted to be paper. A white box over half the page stays, while a
    // whitish polygon over a quarter of it goes, so a box has to cover more than such a polygon. A
    // size of 120 is more than the page's height of 100.
    const std::vector<Case> cases{
        {rect(0, 0, 200, 100), false, "white sheet"},
        {rect(0, 0, 200, 100, {{"fillColor", "#EEEEEE"}}), false, "light grey"},
        {rect(0, 0, 200, 100, {{"fillColor", "#EEEEF9"}}), true, "channels 11 apart"},
        {rect(0, 0, 200, 100, {{"fillGradient", Obj{}}}), true, "gradient"},
        {rect(0, 0, 200, 100, {{"fillColor", "transparent"}, {"color", "#FFFFFF"}}), false, "white stroke only"},
        {rect(0, 0, 200, 100, {{"fillColor", JSONValue()}}), true, "no fill colour"},
        {rect(0, 0, 200, 100, {{"fillColor", "#3355AA"}, {"size", 120.0}}), false, "huge stroke"},
        {rect(0, 0, 100, 100), true, "half the page"},
        {polygon(ring20, {{"fillColor", "#336699"}}), true, "a coloured map shape over a quarter stays"},
        {polygon(ring20, {{"fillColor", "#FFFFFF"}}), false, "a whitish one goes"},
        {polygon(page20, {{"fillColor", "#336699"}}), false, "one covering the page goes"},
    };
    for (const Case& c : cases) {
        Obj d = *c.annot.asObject();
        // A null fill in the table stands for a missing key. It has to be erased here because
        // rect() would otherwise have put its default white there, and the case would repeat the
        // white sheet.
        if (d.count("fillColor") && d["fillColor"].isNull()) d.erase("fillColor");
        // Each shape goes through the pass by itself, so the count left tells directly whether it
        // was kept.
        EXPECT_EQ(dropPageBackgrounds({JSONValue(d)}, kPage).size(), c.kept ? 1u : 0u) << c.why;
    }
}

TEST(CleanUp, GlyphOutlinesUnderTextGoAndTextComesLast) {
    const JSONValue glyph = polygon({{12, 12}, {16, 12}, {16, 18}, {12, 18}});
    const JSONValue grey = polygon({{12, 12}, {16, 12}, {16, 18}, {12, 18}}, {{"fillColor", "#808080"}});
    // This shape is black and lies wholly within the text's box, 10 to 50 by 10 to 24, yet it is
    // kept. At 30 by 13 it fills about 70 percent of that box, far more than one glyph would, so
    // lying inside is not enough to be dropped.
    const JSONValue big = polygon({{10, 10}, {40, 10}, {40, 23}, {10, 23}});
    const std::vector<AnnotRect> t{{10, 10, 40, 14}};
    EXPECT_TRUE(dropShapesUnderText({glyph}, t).empty());
    EXPECT_EQ(dropShapesUnderText({grey}, t).size(), 1u);
    EXPECT_EQ(dropShapesUnderText({big}, t).size(), 1u);
    // The text is given first and must come out second. Order in the list is drawing order, so a
    // shape left after the text would be painted over it.
    const Obj placed = cleanUpImportedAnnots({textAnnot("x", 0, 0), rect(50, 50, 5, 5, {{"fillColor", "#FF0000"}})},
                                             false, nullptr, kPage, 0, 0);
    const std::vector<JSONValue> a = annotsOf(placed);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(text(a[0], "type"), "rect");
    EXPECT_EQ(text(a[1], "type"), "text");
}

TEST(CleanUp, TextBoundsTurnAboutTheirCornerAndDefaultFromTheText) {
    // With no w or h, the box comes from the text: 4 characters at size 10 give 23.2, which is 5.8
    // a character, and the height is 11.5, or 1.15 times the size.
    const std::optional<AnnotRect> plain = textAnnotBounds(textAnnot("abcd", 5, 5));
    ASSERT_TRUE(plain);
    EXPECT_NEAR(plain->w, 23.2, 1e-9);
    EXPECT_NEAR(plain->h, 11.5, 1e-9);
    const std::optional<AnnotRect> turned = textAnnotBounds(textAnnot("abcd", 50, 5, {{"rotation", 90.0}}));
    // Turned 90 degrees about its corner at x 50, the box hangs to the left of it, from 38.5 to
    // 50. Turned about its centre it would start at 55.85, and unturned at 50, so this check tells
    // the three apart.
    EXPECT_LT(turned->x, 50);
}

TEST(CleanUp, OffPageObjectsGoOnlyFromCroppedPages) {
    const JSONValue far = rect(500, 500, 5, 5, {{"fillColor", "#FF0000"}});
    // The second argument says whether the page was cropped. The same distant shape stays with
    // false and goes with true, since without a crop nothing has cut it off.
    EXPECT_EQ(annotsOf(cleanUpImportedAnnots({far}, false, nullptr, kPage, 0, 0)).size(), 1u);
    EXPECT_TRUE(annotsOf(cleanUpImportedAnnots({far}, true, nullptr, kPage, 0, 0)).empty());
    // The page's right edge is at 40. A box starting 0.2 beyond it is still kept and one 0.3
    // beyond is dropped, so the allowance at the edge lies between the two.
    const PDFRect small{0, 0, 40, 40};
    EXPECT_EQ(dropOffPageAnnots({rect(40.2, 5, 5, 5)}, small).size(), 1u);
    EXPECT_TRUE(dropOffPageAnnots({rect(40.3, 5, 5, 5)}, small).empty());
}

TEST(CleanUp, ChunkedPolylinesJoinWithTheSamePen) {
    // An open, stroked, unfilled polyline. The base entries replace polygon()'s closed, black and
    // unstroked defaults, and a caller's extras are put over the base before that, so they win
    // over both.
    const auto chunk = [](std::vector<std::pair<double, double>> pts, Obj extra = {}) {
        Obj base{{"closed", false}, {"fillColor", "transparent"}, {"color", "#000000"}, {"size", 1.0}};
        for (auto& [k, v] : extra) base[k] = v;
        return polygon(std::move(pts), base);
    };
    // The third piece starts at (3.2, 1.1), about 0.22 from the end of the second at (3, 1), and
    // still joins.
    const std::vector<JSONValue> three = mergeChunkedPolylines(
        {chunk({{0, 0}, {1, 0}, {2, 0}}), chunk({{2, 0}, {3, 1}}), chunk({{3.2, 1.1}, {4, 1}})});
    ASSERT_EQ(three.size(), 1u);
    // Each joint appears once, since a following piece gives up its first point. That holds for
    // the inexact joint too: (3, 1) stays and (3.2, 1.1) is gone.
    EXPECT_EQ(three[0]["points"]->write(), "[[0,0],[1,0],[2,0],[3,1],[4,1]]");
    // A gap of 0.5 is too wide to join, where 0.22 above was not.
    EXPECT_EQ(mergeChunkedPolylines({chunk({{0, 0}, {1, 0}}), chunk({{1.5, 0}, {2, 0}})}).size(), 2u);
    // Pen widths may differ a little: 1 and 1.005 count as the same pen, while 1.02 on the next
    // line does not.
    EXPECT_EQ(mergeChunkedPolylines({chunk({{0, 0}, {1, 0}}), chunk({{1, 0}, {2, 0}}, {{"size", 1.005}})}).size(), 1u);
    EXPECT_EQ(mergeChunkedPolylines({chunk({{0, 0}, {1, 0}}), chunk({{1, 0}, {2, 0}}, {{"size", 1.02}})}).size(), 2u);
    EXPECT_EQ(mergeChunkedPolylines({chunk({{0, 0}, {1, 0}}), chunk({{1, 0}, {2, 0}}, {{"closed", true}})}).size(), 2u);
    // The two chunks meet at (1, 0) but a box lies between them in the list. Joining across it
    // would move one of them past the box in drawing order, so just neighbours in the list are
    // joined.
    EXPECT_EQ(mergeChunkedPolylines({chunk({{0, 0}, {1, 0}}), rect(0, 0, 1, 1), chunk({{1, 0}, {2, 0}})}).size(), 3u);
    // A piece of a single point can still be continued; it has an end to meet like any other.
    EXPECT_EQ(mergeChunkedPolylines({chunk({{0, 0}}), chunk({{0, 0}, {2, 0}})}).size(), 1u);
}

TEST(CleanUp, StrokedSegmentsJoinIntoAPolyline) {
    // A two-point line keeps its ends in x, y, x2 and y2 and has no points list, so joining it
    // means rewriting it as a polyline.
    const auto segment = [](double x, double y, double x2, double y2, Obj extra = {}) {
        Obj d{{"type", "line"}, {"x", x}, {"y", y}, {"x2", x2}, {"y2", y2}, {"color", "#000000"},
              {"fillColor", "transparent"}, {"size", 1.0}};
        for (auto& [k, v] : extra) d[k] = v;
        return JSONValue(d);
    };
    const std::vector<JSONValue> joined = mergeChunkedPolylines({segment(0, 0, 1, 0), segment(1, 0, 2, 1), segment(2, 1, 3, 0)});
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(text(joined[0], "type"), "polygon");
    EXPECT_EQ(joined[0]["closed"]->write(), "false");
    EXPECT_EQ(joined[0]["points"]->write(), "[[0,0],[1,0],[2,1],[3,0]]");
    // The second end now lives in the points list; a leftover x2 would be a line's key on a
    // polygon.
    EXPECT_FALSE(joined[0]["x2"]);
    // A segment continues a polyline, and a polyline a segment.
    const auto chunk = [](std::vector<std::pair<double, double>> pts) {
        return polygon(std::move(pts), {{"closed", false}, {"fillColor", "transparent"}, {"color", "#000000"}, {"size", 1.0}});
    };
    EXPECT_EQ(mergeChunkedPolylines({chunk({{0, 0}, {1, 0}}), segment(1, 0, 2, 0)})[0]["points"]->write(), "[[0,0],[1,0],[2,0]]");
    EXPECT_EQ(mergeChunkedPolylines({segment(0, 0, 1, 0), chunk({{1, 0}, {2, 0}, {3, 1}})})[0]["points"]->write(),
              "[[0,0],[1,0],[2,0],[3,1]]");
    // Apart: ends that do not meet, another pen, another dash, another opacity; a lone segment stays a line.
    struct Case { const char* why; JSONValue second; };
    // Each second segment differs in one respect from segment(1, 0, 2, 0), which would join. The
    // gap case starts at 1.6, which is 0.6 from the end of the first.
    for (const Case& c : {Case{"gap", segment(1.6, 0, 2, 0)}, Case{"colour", segment(1, 0, 2, 0, {{"color", "#FF0000"}})},
                          Case{"width", segment(1, 0, 2, 0, {{"size", 2.0}})},
                          Case{"dash", segment(1, 0, 2, 0, {{"lineDash", "fineDot"}})},
                          Case{"opacity", segment(1, 0, 2, 0, {{"strokeOpacity", 0.5}})}}) {
        SCOPED_TRACE(c.why);
        const std::vector<JSONValue> two = mergeChunkedPolylines({segment(0, 0, 1, 0), c.second});
        ASSERT_EQ(two.size(), 2u);
        // A line is turned into a polygon when something joins it, not beforehand, so the first
        // one comes through as it was.
        EXPECT_EQ(text(two[0], "type"), "line");
    }
}

TEST(CleanUp, FrameRingsAndTwinsMerge) {
    std::vector<std::pair<double, double>> ring;
    // Forty points that jump between x 0 and 104, the first twenty at y 0 and the rest at y 54.
    // The passes see a dense black outline with bounds of 104 by 54, which leaves a margin of 2 on
    // every side of the inner box.
    for (int i = 0; i < 40; ++i) ring.push_back({i % 2 ? 104.0 : 0.0, i < 20 ? 0.0 : 54.0});
    const JSONValue inner = rect(2, 2, 100, 50, {{"fillColor", "#0000FF"}});
    const std::vector<JSONValue> merged = mergeFrameRings({inner, polygon(ring)});
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(text(merged[0], "color"), "#000000");
    // A stroke is centred on the edge of its shape, so covering a margin of 2 outside the box
    // takes a width of 4.
    EXPECT_DOUBLE_EQ(num(merged[0], "size"), 4);
    std::vector<std::pair<double, double>> lower = ring;
    for (auto& p : lower) if (p.second > 0) p.second = 55;
    // With the bottom moved to 55 the margins are 2, 2, 2 and 3. Their mean is 2.25, and twice
    // that gives the 4.5.
    EXPECT_DOUBLE_EQ(num(mergeFrameRings({inner, polygon(lower)}).at(0), "size"), 4.5);
    std::vector<std::pair<double, double>> grey = ring;
    EXPECT_EQ(mergeFrameRings({inner, polygon(grey, {{"fillColor", "#777777"}})}).size(), 2u);
    // The order counts: the ring has to come after the box it frames. A ring painted first lies
    // beneath the box and is left alone.
    EXPECT_EQ(mergeFrameRings({polygon(ring), inner}).size(), 2u);

    const JSONValue fill = rect(10, 10, 20, 20, {{"fillColor", "#FF0000"}});
    // Shifted by 0.04 from the fill, which is close enough to be its twin; the 0.06 further down
    // is not.
    const JSONValue stroke = rect(10.04, 10, 20, 20, {{"fillColor", "transparent"}, {"color", "#000000"}, {"size", 2.0}});
    const std::vector<JSONValue> twins = mergeFillStrokeTwins({fill, stroke});
    ASSERT_EQ(twins.size(), 1u);
    EXPECT_EQ(text(twins[0], "fillColor"), "#FF0000");
    EXPECT_EQ(text(twins[0], "color"), "#000000");
    // The merged shape keeps the fill's place, 10, and takes just the pen from its twin, not the
    // twin's 10.04.
    EXPECT_DOUBLE_EQ(num(twins[0], "x"), 10);
    const JSONValue far = rect(10.06, 10, 20, 20, {{"fillColor", "transparent"}, {"color", "#000000"}, {"size", 2.0}});
    EXPECT_EQ(mergeFillStrokeTwins({fill, far}).size(), 2u);
}

// A shape a pass has merged is judged by the passes after it as it now is: a fill that took a ring's or
// a twin's stroke is stroked, so a later unstroked copy of its fill is no duplicate of it.
TEST(CleanUp, MergedShapesAreJudgedAfreshByLaterPasses) {
    std::vector<std::pair<double, double>> ring;
    for (int i = 0; i < 40; ++i) ring.push_back({i % 2 ? 104.0 : 0.0, i < 20 ? 0.0 : 54.0});
    const JSONValue inner = rect(2, 2, 100, 50, {{"fillColor", "#0000FF"}});
    const JSONValue fill = rect(110, 10, 20, 20, {{"fillColor", "#FF0000"}});
    const JSONValue stroke = rect(110, 10, 20, 20, {{"fillColor", "transparent"}, {"color", "#000000"}, {"size", 2.0}});
    struct Case { std::vector<JSONValue> annots; const char* color; double size; const char* why; };
    // In both rows the first two shapes merge into one stroked shape, and the third repeats the
    // first fill with the id "copy" so that it can be told apart.
    const std::vector<Case> cases{
        {{inner, polygon(ring), rect(2, 2, 100, 50, {{"fillColor", "#0000FF"}, {"id", "copy"}})}, "#000000", 4, "frame ring"},
        {{fill, stroke, rect(110, 10, 20, 20, {{"fillColor", "#FF0000"}, {"id", "copy"}})}, "#000000", 2, "twins"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::vector<JSONValue> out = annotsOf(cleanUpImportedAnnots(c.annots, false, nullptr, kPage, 0, 0));
        // Three shapes go in and two come out. Had the merged one still been taken for a plain
        // fill, the copy would have replaced it as the later duplicate and its stroke would be
        // lost.
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(text(out[0], "color"), c.color);
        EXPECT_DOUBLE_EQ(num(out[0], "size"), c.size);
        EXPECT_EQ(text(out[1], "id"), "copy");
    }
}

TEST(CleanUp, DuplicateShapesKeepTheBestRankedOrTheLast) {
    const JSONValue a = rect(10, 10, 20, 20, {{"fillColor", "#FF0000"}, {"id", "first"}});
    const JSONValue b = rect(10, 10, 20, 20, {{"fillColor", "#FF0000"}, {"id", "second"}});
    const JSONValue other = rect(100, 50, 5, 5, {{"fillColor", "#00FF00"}});
    // Of two equals the later stays, in its own place: the result is other, then b. That leaves
    // what is seen on top unchanged.
    std::vector<JSONValue> out = removeDuplicateShapes({a, other, b});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(text(out[1], "id"), "second");
    // The gradient shape also carries rect()'s white fill, yet it is matched with the red box at
    // the same place. It outranks the plain fill, so it stays at index 0 although b comes later.
    const JSONValue gradient = rect(10, 10, 20, 20, {{"fillGradient", Obj{{"stops", JSONValue::Array{Obj{{"pos", 0.0}}, Obj{{"pos", 1.0}}}}}}, {"id", "g"}});
    out = removeDuplicateShapes({gradient, other, b});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(text(out[0], "id"), "g");
    const auto ellipse = [](double x) { return JSONValue(Obj{{"type", "ellipse"}, {"x", x}, {"y", 0.0}, {"w", 5.0}, {"h", 5.0}, {"fillColor", "#000000"}}); };
    // A difference of 0.0000004 is rounding noise and counts as the same place; 0.000002 on the
    // next line is already another shape.
    EXPECT_EQ(removeDuplicateShapes({ellipse(10), ellipse(10.0000004)}).size(), 1u);
    EXPECT_EQ(removeDuplicateShapes({ellipse(10), ellipse(10.000002)}).size(), 2u);
    // A stroke of 0.5 is visible, so the stroked box and the plain one are different shapes. At
    // 0.2 the stroke is too thin to tell them apart and one of the two goes.
    const JSONValue stroked = rect(10, 10, 20, 20, {{"fillColor", "#FF0000"}, {"color", "#000000"}, {"size", 0.5}});
    EXPECT_EQ(removeDuplicateShapes({stroked, b}).size(), 2u);
    const JSONValue thin = rect(10, 10, 20, 20, {{"fillColor", "#FF0000"}, {"color", "#000000"}, {"size", 0.2}});
    EXPECT_EQ(removeDuplicateShapes({thin, b}).size(), 1u);
}

namespace {

// A closed bezier through the curves given (each as x1 y1 x2 y2 x y from the start point), with its
// commands in the importer's flat list or one dictionary a command.
JSONValue bezier(bool flat, double x0, double y0, const std::vector<std::array<double, 6>>& curves, Obj extra = {}) {
    JSONValue::Array commands;
    if (flat) {
        // The flat list has three entries for the start and seven for each curve, so two curves
        // give 17 entries, against three dictionaries in the other form.
        commands = {"M", x0, y0};
        for (const auto& c : curves) commands.insert(commands.end(), {"C", c[0], c[1], c[2], c[3], c[4], c[5]});
    } else {
        commands.emplace_back(Obj{{"cmd", "M"}, {"x", x0}, {"y", y0}});
        for (const auto& c : curves)
            commands.emplace_back(Obj{{"cmd", "C"}, {"x1", c[0]}, {"y1", c[1]}, {"x2", c[2]}, {"y2", c[3]}, {"x", c[4]}, {"y", c[5]}});
    }
    // No closing command is written in either form; the closed flag alone carries it.
    Obj d{{"type", "bezier"}, {"commands", commands}, {"closed", true}, {"fillColor", "#000000"}, {"color", "transparent"},
          {"size", 0.0}};
    for (auto& [k, v] : extra) d[k] = v;
    return d;
}

}  // namespace

// The passes read a bezier's commands alike in the flat list the importer writes and as
// dictionaries: its bounds take in the control points, and backgrounds, twins and duplicates follow.
TEST(CleanUp, BezierCommandsReadAlikeInEitherForm) {
    // A lens from (10, 20) to (50, 20) whose control points reach up to y 0 and down to y 40.
    const std::vector<std::array<double, 6>> lens = {{{20, 0, 40, 0, 50, 20}}, {{40, 40, 20, 40, 10, 20}}};
    // The path's own points all lie at y 50, so without its control points it would have no
    // height. With them the bounds run from -1 to 201 and from -1 to 101, past the page on every
    // side.
    const std::vector<std::array<double, 6>> sheet = {{{100, -1, 201, 0, 201, 50}}, {{201, 101, 100, 101, -1, 50}}};
    for (bool flat : {true, false}) {
        SCOPED_TRACE(flat ? "flat list" : "dictionaries");
        const std::optional<AnnotRect> b = annotBounds(bezier(flat, 10, 20, lens));
        ASSERT_TRUE(b);
        EXPECT_DOUBLE_EQ(b->x, 10);
        // The curve itself turns back at y 5, halfway along. The bounds are those of the control
        // points, which are wider than the drawn shape.
        EXPECT_DOUBLE_EQ(b->y, 0);
        EXPECT_DOUBLE_EQ(b->w, 40);
        EXPECT_DOUBLE_EQ(b->h, 40);

        EXPECT_EQ(dropPageBackgrounds({bezier(flat, -1, 50, sheet, {{"fillColor", "#FFFFFF"}})}, kPage).size(), 0u);
        // A coloured sheet stays here although the coloured polygon of twenty points that covered
        // the page went, so covering the page does not by itself condemn a bezier.
        EXPECT_EQ(dropPageBackgrounds({bezier(flat, -1, 50, sheet, {{"fillColor", "#3355AA"}})}, kPage).size(), 1u);

        const JSONValue fill = bezier(flat, 10, 20, lens, {{"fillColor", "#FF0000"}});
        const JSONValue stroke = bezier(flat, 10, 20, lens, {{"fillColor", "transparent"}, {"color", "#000000"}, {"size", 2.0}});
        const std::vector<JSONValue> twins = mergeFillStrokeTwins({fill, stroke});
        ASSERT_EQ(twins.size(), 1u);
        EXPECT_EQ(text(twins[0], "fillColor"), "#FF0000");
        EXPECT_EQ(text(twins[0], "color"), "#000000");
        // Moving the start by 0.1 leaves the bounds as they were, since the control points still
        // reach y 0 and y 40. The two do not merge, so twins are compared by their path and not
        // just by their bounds.
        const JSONValue moved = bezier(flat, 10, 20.1, lens, {{"fillColor", "transparent"}, {"color", "#000000"}, {"size", 2.0}});
        EXPECT_EQ(mergeFillStrokeTwins({fill, moved}).size(), 2u);

        const JSONValue again = bezier(flat, 10, 20, lens, {{"fillColor", "#FF0000"}, {"id", "second"}});
        const std::vector<JSONValue> kept = removeDuplicateShapes({fill, again});
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(text(kept[0], "id"), "second");
        // Here too the bounds are unchanged, with the start at y 22 between 0 and 40; the
        // differing start point alone makes it another shape.
        EXPECT_EQ(removeDuplicateShapes({fill, bezier(flat, 10, 22, lens, {{"fillColor", "#FF0000"}})}).size(), 2u);
    }
}

// Whether a dark shape under text goes is decided by its whole bounds, wherever its list starts: in
// the band the text's box is widened by, at a point the bounds skip, or inside the text while its
// control points reach out.
TEST(CleanUp, ShapesUnderTextGoByTheirWholeBoundsWhereverTheirPathStarts) {
    // The widened box runs from 6.8 to 53.2 across and from 8 to 26 down; the cases below sit just
    // within or beyond those limits.
    const std::vector<AnnotRect> t{{10, 10, 40, 14}};  // widened by 3.2 across and 2 up and down
    const std::vector<std::array<double, 6>> inside = {{{20, 12, 30, 12, 40, 20}}};
    const std::vector<std::array<double, 6>> reaching = {{{20, 0, 30, 0, 40, 20}}};  // control points at y 0
    // The first corner is replaced by two strings, which give no coordinates. The other three
    // still span 12 to 16 by 12 to 18, so the bounds are the same as before and the shape still
    // goes.
    JSONValue unread = polygon({{12, 12}, {16, 12}, {16, 18}, {12, 18}});
    (*(*unread.asObject())["points"].asArray())[0] = JSONValue::Array{"a", "b"};
    struct Case { JSONValue shape; bool kept; const char* why; };
    // All the points count, not the first alone. A start at x 7 is inside the limit of 6.8, and
    // 53.2 lies exactly on the edge, which belongs to the box. A start at (100, 50) stretches the
    // bounds far past it, so that shape stays.
    std::vector<Case> cases{
        {polygon({{7, 15}, {12, 12}, {16, 12}, {16, 18}}), false, "a polygon starting in the band left of the text"},
        {polygon({{52.5, 25.5}, {40, 12}, {44, 12}, {44, 18}}), false, "one starting in the band's far corner"},
        {polygon({{53.2, 15}, {44, 12}, {44, 18}}), false, "one starting on the band's far edge"},
        {polygon({{100, 50}, {12, 12}, {16, 12}, {16, 18}}), true, "one starting far off the text"},
        {unread, false, "one whose first point is not read"},
    };
    for (bool flat : {true, false}) {
        // This curve starts at y 9, in the band between 8 and the text's top at 10. The reaching
        // one starts inside at y 20, but its control points at y 0 lie above the band.
        cases.push_back({bezier(flat, 30, 9, inside), false, "a curve starting in the band above the text"});
        cases.push_back({bezier(flat, 20, 20, reaching), true, "a curve starting inside whose control points reach out"});
    }
    for (const Case& c : cases) EXPECT_EQ(dropShapesUnderText({c.shape}, t).size(), c.kept ? 1u : 0u) << c.why;
}

// A recogniser that gives the same lines on each call, whatever the picture. It holds its own copy
// of the lines but just the address of the counter, so the counter has to outlive it.
OCRCallback fixedLines(std::vector<OCRLine> lines, int* calls) {
    return [lines, calls](std::span<const uint8_t> rgba, int64_t w, int64_t h, OCRPurpose) {
        ++*calls;
        // The picture has to arrive as tightly packed rows of four bytes a pixel.
        EXPECT_EQ(rgba.size(), size_t(w * h * 4));
        return lines;
    };
}

TEST(ScannedText, LinesOverRawImagesBecomeText) {
    const std::vector<uint8_t> px(4 * 3 * 4, 255);
    JSONValue image = Obj{{"type", "image"}, {"x", 100.0}, {"y", 200.0}, {"w", 400.0}, {"h", 300.0},
                          {"dataUrl", SorPDFImport::imageDataURL(px, 4, 3)}};
    int calls = 0;
    // Boxes are fractions of the image: left, top, width, height. The last line holds nothing but
    // white space and adds no text, so four lines give three texts.
    const OCRCallback ocr = fixedLines({{"Sample", 0.1, 0.5, 0.3, 0.05}, {"\u56F3\u8868", 0.1, 0.7, 0.3, 0.05},
                                        {"tiny", 0.6, 0.1, 0.1, 0.01}, {"  \n", 0.5, 0.5, 0.1, 0.1}},
                                       &calls);
    const std::vector<JSONValue> out = recoverScannedTextAnnots({image}, &ocr);
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(out.size(), 4u);
    // 100 + 0.1 * 400 = 140 across and 200 + 0.5 * 300 = 350 down, so the fractions are measured
    // from the image's top left.
    EXPECT_DOUBLE_EQ(num(out[1], "x"), 140);
    EXPECT_DOUBLE_EQ(num(out[1], "y"), 350);
    // The line is 0.05 * 300 = 15 high. The same height gives 11 for the Latin line and 10 for the
    // ideographs.
    EXPECT_DOUBLE_EQ(num(out[1], "size"), 11);
    EXPECT_DOUBLE_EQ(num(out[2], "size"), 10);
    // This line is 0.01 * 300 = 3 high, and its size is raised to the least allowed, 6.
    EXPECT_DOUBLE_EQ(num(out[3], "size"), 6);
    EXPECT_FALSE(has(out[1], "h"));
    // A line over the page's own text is not added; one overlapping it by 0.3 exactly is.
    const JSONValue existing = textAnnot("Sample", 140, 350, {{"w", 120.0}, {"h", 15.0}});
    // The existing text has exactly the box worked out for "Sample", so that line is left out. The
    // two annotations given are joined by the two other lines.
    EXPECT_EQ(recoverScannedTextAnnots({image, existing}, &ocr).size(), 2u + 2u);
    // The scan reads images held as raw pixels. This one is a JPEG, so it passes through as it is
    // and the recogniser is not called.
    JSONValue jpeg = Obj{{"type", "image"}, {"x", 0.0}, {"y", 0.0}, {"w", 1.0}, {"h", 1.0}, {"dataUrl", "data:image/jpeg;base64,AAAA"}};
    calls = 0;
    EXPECT_EQ(recoverScannedTextAnnots({jpeg}, &ocr).size(), 1u);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(recoverScannedTextAnnots({image}, nullptr).size(), 1u);
}

TEST(OutlinedText, FilledShapesAreRenderedAndPlausibleLinesKept) {
    const JSONValue glyph = polygon({{20, 20}, {30, 20}, {30, 30}, {20, 30}});
    int calls = 0;
    int64_t width = 0;
    bool sawBlack = false;
    const OCRCallback ocr = [&](std::span<const uint8_t> rgba, int64_t w, int64_t h, OCRPurpose purpose) {
        ++calls;
        width = w;
        EXPECT_EQ(purpose, OCRPurpose::outlinedPage);
        // The page is drawn at four pixels a unit, 800 by 400. The first index is the pixel at
        // (100, 100), which is page point (25, 25) in the middle of the glyph, and index 0 is the
        // blank corner.
        sawBlack = rgba[size_t((25 * 4 * w + 25 * 4) * 4)] == 0 && rgba[0] == 255 && h == 400;
        // On the page, "abc%" covers 20 to 40 and "longer line" 18 to 58 at the same height, so
        // they compete for one place. The line with the square symbol is refused as implausible,
        // and "O" falls on a mark.
        return std::vector<OCRLine>{{"abc%", 0.1, 0.2, 0.1, 0.05}, {"\u25A0x", 0.5, 0.5, 0.1, 0.05},
                                    {"( )", 0.7, 0.7, 0.05, 0.05}, {"longer line", 0.09, 0.2, 0.2, 0.05},
                                    {"O", 0.5, 0.8, 0.02, 0.05}};
    };
    // The "O" is read at 100 to 104 by 80 to 85, wholly inside this mark. A round plot symbol is
    // easily read as a letter, so such a line is dropped.
    const std::vector<AnnotRect> marks{{98, 78, 8, 8}};
    const RecoveredText r = recoverOutlinedText({glyph}, marks, ocr, kPage);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(width, 800);
    EXPECT_TRUE(sawBlack);
    ASSERT_EQ(r.annots.size(), 2u);
    EXPECT_EQ(text(r.annots[0], "text"), "longer line");  // wins over the overlapping shorter line
    EXPECT_EQ(text(r.annots[1], "text"), "( )");
    // The line is 0.05 * 100 = 5 high; 0.85 of that is 4.25, below the least size, so 6 results.
    EXPECT_DOUBLE_EQ(num(r.annots[0], "size"), std::max(0.85 * 5, 6.0));
    // No filled shape, or a page of no width: no rendering, no call.
    calls = 0;
    EXPECT_TRUE(recoverOutlinedText({polygon({{0, 0}, {1, 0}, {1, 1}}, {{"fillColor", "transparent"}})}, marks, ocr, kPage).annots.empty());
    EXPECT_TRUE(recoverOutlinedText({glyph}, marks, ocr, PDFRect{0, 0, 0, 100}).annots.empty());
    EXPECT_EQ(calls, 0);
}

TEST(OutlinedText, MarksAreSmallRoundLightShapesWithDarkOutlines) {
    const auto mark = [](double w, double h, const char* fill) {
        return JSONValue(Obj{{"type", "ellipse"}, {"x", 0.0}, {"y", 0.0}, {"w", w}, {"h", h}, {"fillColor", fill}, {"color", "#000000"}});
    };
    // The reference mark; each of the next three changes one thing about it: too large, not round,
    // or dark inside. Rectangles like these are what recoverOutlinedText takes as its marks.
    EXPECT_EQ(outlinedMarkRects({mark(12, 12, "#FFFFFF")}).size(), 1u);
    EXPECT_TRUE(outlinedMarkRects({mark(60, 60, "#FFFFFF")}).empty());
    EXPECT_TRUE(outlinedMarkRects({mark(10, 20, "#FFFFFF")}).empty());
    EXPECT_TRUE(outlinedMarkRects({mark(12, 12, "#000000")}).empty());
}

TEST(CleanUp, WithoutRecognitionTheResultIsTheSameAsWithOneThatFindsNothing) {
    // The filled box matters: without a filled shape the page would not be drawn for recognition,
    // and the callback would not be reached.
    const std::vector<JSONValue> page{rect(10, 10, 20, 20, {{"fillColor", "#000000"}}), textAnnot("a", 50, 50)};
    int calls = 0;
    const OCRCallback nothing = fixedLines({}, &calls);
    EXPECT_EQ(JSONValue(cleanUpImportedAnnots(page, false, nullptr, kPage, 0, 0)).write(),
              JSONValue(cleanUpImportedAnnots(page, false, &nothing, kPage, 0, 0)).write());
    // Shows that the second run did ask the recogniser, so the equal results compare two different
    // paths.
    EXPECT_EQ(calls, 1);
}

// The painters hand plain shapes on as records, the rest as dictionaries, and the passes meet both,
// side by side: a page cleaned up from records, or from records and dictionaries in turn, comes out
// as the same page cleaned up from dictionaries alone.
TEST(CleanUp, RecordsGoThroughThePassesAsTheirDictionariesDo) {
    const auto chunk = [](std::vector<std::pair<double, double>> pts, Obj extra = {}) {
        Obj base{{"closed", false}, {"fillColor", "transparent"}, {"color", "#000000"}, {"size", 1.0}};
        for (auto& [k, v] : extra) base[k] = v;
        return polygon(std::move(pts), base);
    };
    const auto segment = [](double x, double y, double x2, double y2, Obj extra = {}) {
        Obj d{{"type", "line"}, {"x", x}, {"y", y}, {"x2", x2}, {"y2", y2}, {"color", "#000000"},
              {"fillColor", "transparent"}, {"size", 1.0}};
        for (auto& [k, v] : extra) d[k] = v;
        return JSONValue(d);
    };
    std::vector<std::pair<double, double>> ring, page20;
    for (int i = 0; i < 40; ++i) ring.push_back({i % 2 ? 104.0 : 0.0, i < 20 ? 0.0 : 54.0});
    for (int i = 0; i < 20; ++i) page20.push_back({i < 10 ? 0.0 : 200.0, i < 10 ? i * 10.0 : (19 - i) * 11.0});
    const std::vector<std::array<double, 6>> lens = {{{20, 0, 40, 0, 50, 20}}, {{40, 40, 20, 40, 10, 20}}};
    const JSONValue red = rect(10, 10, 20, 20, {{"fillColor", "#FF0000"}});
    const JSONValue outline = rect(10.04, 10, 20, 20, {{"fillColor", "transparent"}, {"color", "#000000"}, {"size", 2.0}});
    // Colour and size are written out because each shape is compared below, key for key, with what
    // its record writes back.
    const auto ellipse = [](double x) {
        return JSONValue(Obj{{"type", "ellipse"}, {"x", x}, {"y", 0.0}, {"w", 5.0}, {"h", 5.0}, {"fillColor", "#000000"},
                             {"color", "transparent"}, {"size", 0.0}});
    };
    struct Page { const char* why; std::vector<JSONValue> annots; bool cropped; };
    // Each page is aimed at one pass and mixes shapes it should change with shapes it should
    // leave, so a record that was skipped or misread would show in the result. The last is marked
    // as cropped, without which nothing off the page would go.
    const std::vector<Page> pages{
        {"chunks join", {chunk({{0, 0}, {1, 0}, {2, 0}}), chunk({{2, 0}, {3, 1}}), chunk({{3.2, 1.1}, {4, 1}}),
                         chunk({{5, 0}, {6, 0}}), chunk({{6, 0}, {7, 0}}, {{"size", 1.02}})}, false},
        {"segments join", {segment(0, 0, 1, 0), segment(1, 0, 2, 1), chunk({{2, 1}, {3, 0}, {4, 0}}), segment(4, 0, 5, 0),
                           segment(5, 0, 6, 0, {{"lineDash", "fineDot"}}), segment(6, 0, 7, 0, {{"strokeOpacity", 0.5}})},
         false},
        {"frame ring", {rect(2, 2, 100, 50, {{"fillColor", "#0000FF"}}), polygon(ring), polygon(ring, {{"fillColor", "#777777"}})},
         false},
        {"twins", {red, outline, bezier(true, 10, 20, lens, {{"fillColor", "#FF0000"}}),
                   bezier(true, 10, 20, lens, {{"fillColor", "transparent"}, {"color", "#000000"}, {"size", 2.0}}),
                   rect(100, 50, 5, 5, {{"fillColor", "#00FF00"}})}, false},
        {"duplicates", {red, rect(100, 50, 5, 5, {{"fillColor", "#00FF00"}}), rect(10, 10, 20, 20, {{"fillColor", "#FF0000"}}),
                        ellipse(10), ellipse(10.0000004), ellipse(30), bezier(true, 10, 20, lens, {{"fillColor", "#FF0000"}}),
                        bezier(true, 10, 20, lens, {{"fillColor", "#FF0000"}, {"size", 0.1}})}, false},
        {"backgrounds", {rect(0, 0, 200, 100), polygon(page20, {{"fillColor", "#336699"}}), rect(0, 0, 100, 100)}, false},
        {"under text", {textAnnot("word", 10, 10), polygon({{12, 12}, {16, 12}, {16, 18}, {12, 18}}),
                        polygon({{100, 50}, {12, 12}, {16, 12}, {16, 18}}), red}, false},
        {"off the page", {rect(500, 500, 5, 5, {{"fillColor", "#FF0000"}}), rect(40, 5, 5, 5), segment(300, 0, 310, 0)}, true},
    };
    for (const Page& page : pages) {
        SCOPED_TRACE(page.why);
        // The result from dictionaries serves as the reference, so the pages need no expected
        // values of their own; the passes themselves are checked by the tests above.
        const std::string expected = JSONValue(annotsOf(cleanUpImportedAnnots(page.annots, page.cropped, nullptr, kPage, 0, 0))).write();
        for (int every : {1, 2}) {
            SCOPED_TRACE(every == 1 ? "every shape a record" : "records and dictionaries in turn");
            std::vector<ImportedObject> objects;
            size_t records = 0;
            SorPDFImport::SharedTexts texts;
            for (size_t i = 0; i < page.annots.size(); ++i) {
                // With every at 1 each shape is tried as a record, with 2 those at even positions.
                // A shape that gives no record goes in as its dictionary, and so does text. For
                // "under text" in turn, that leaves the polygon at index 2 as the one record.
                std::optional<Annotation> record = i % every == 0 ? SorPDFImport::directAnnotation(page.annots[i], texts) : std::nullopt;
                if (record && text(page.annots[i], "type") != "text") {
                    // Checked before the passes run, so that a later difference comes from a pass
                    // and not from the conversion. It must also come before the record is moved
                    // from on the next line.
                    ASSERT_EQ(shapeDict(*record).write(), page.annots[i].write()) << "the record holds the whole shape";
                    objects.emplace_back(std::make_unique<Annotation>(std::move(*record)));
                    ++records;
                } else {
                    objects.emplace_back(page.annots[i]);
                }
            }
            // Without at least one record the comparison would set dictionaries against
            // dictionaries and prove nothing.
            ASSERT_GT(records, 0u);
            // The list is handed over for good, which is why it is built afresh in each round. The
            // result is turned back into dictionaries so that both sides are compared as the same
            // text.
            const std::vector<JSONValue> cleaned = dictsOf(cleanUpImportedObjects(std::move(objects), page.cropped, nullptr, kPage));
            EXPECT_EQ(JSONValue(cleaned).write(), expected);
        }
    }
}

}  // namespace
