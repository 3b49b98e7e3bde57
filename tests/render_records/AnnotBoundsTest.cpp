// The renderer's view of one annotation besides its draw record: the text model of a text box, the
// page bounds with rotation and stroke, and the handle geometry (local box and rotation centre).
#include "render_records/LayoutRender.h"
#include "text/TextLayout.h"
#include "workspace_model/Annotation.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrilo;
using namespace kestrilo::LayoutRender;

namespace {

// Sets just the type and the box. Rotation, size and the rest keep Annotation's own defaults, so a
// case shows the effect of what it adds itself.
Annotation boxed(const char* type, double x, double y, double w, double h) {
    Annotation a;
    a.type = type;
    a.x = x, a.y = y, a.w = w, a.h = h;
    return a;
}

// Points go in unchecked, so a caller can pass an inner list with fewer than two numbers to stand
// for an incomplete point.
Annotation polygon(std::vector<std::vector<double>> points) {
    Annotation a;
    a.type = "polygon";
    a.points = std::move(points);
    return a;
}

// Fills in the end point alone. For a cubic command the caller must set x1, y1, x2 and y2
// afterwards.
BezierCmd2 command(const char* op, double x, double y) {
    BezierCmd2 c;
    c.cmd = op, c.x = x, c.y = y;
    return c;
}

// Leaves size and width unset, so the measured box comes from the defaults that textModel
// supplies.
Annotation textBox(const char* text, double x, double y) {
    Annotation a;
    a.type = "text";
    a.text = text;
    a.x = x, a.y = y;
    return a;
}

// ASSERT_TRUE in a helper returns from the helper and not from the calling test: missing bounds
// are never dereferenced here, and a loop over cases goes on to the next one. The tolerance
// absorbs the float rounding of a rotation.
void expectNear(const std::optional<LocalBounds>& got, const LocalBounds& want) {
    ASSERT_TRUE(got);
    EXPECT_NEAR(got->l, want.l, 1e-4);
    EXPECT_NEAR(got->t, want.t, 1e-4);
    EXPECT_NEAR(got->r, want.r, 1e-4);
    EXPECT_NEAR(got->b, want.b, 1e-4);
}

// Both parts are optional, so that entries lacking a mode or a value can be built.
ParaSpacing spacing(std::optional<std::string> mode, std::optional<double> value) {
    ParaSpacing p;
    p.mode = std::move(mode);
    p.value = value;
    return p;
}

}  // namespace

TEST(TextModel, AbsentFieldsTakeTheTextBoxDefaults) {
    // The annotation has no type either: textModel fills in a model without asking for "text".
    const TextLayout::Model m = textModel(Annotation());
    EXPECT_EQ(m.text, "");
    EXPECT_FALSE(m.html);
    EXPECT_EQ(m.sizePt, 12);
    EXPECT_EQ(m.color, "#000000");
    EXPECT_EQ(m.align, "left");
    EXPECT_TRUE(m.autoWidth);
    EXPECT_EQ(m.w, 0);
    EXPECT_EQ(m.opacity, 1);
    EXPECT_FALSE(m.bold || m.italic || m.mono || m.noWrap || m.fitWidth || m.fitWidthExact);
    EXPECT_FALSE(m.underline || m.script || m.fillColor || m.gloss || m.embeddedFontId);
    EXPECT_FALSE(m.paraLineSpacing || m.paraSpaceBefore || m.paraSpaceAfter);
}

TEST(TextModel, CopiesTheTextBoxFields) {
    Annotation a = textBox("Gate A", 3, 4);
    a.html = "<b>Gate</b> A";
    a.size = 9;
    a.color = "#123456";
    a.textSize = 30;          // a shape's text size, not a text box's
    a.textColor = "#ff0000";  // likewise
    a.bold = true, a.mono = true, a.noWrap = true, a.fitWidthExact = true;
    // The spaces and the capital are deliberate: the model is expected to hold the trimmed,
    // lower-case "dashed".
    a.underline = " Dashed ";
    a.script = "sub";
    a.textAlign = "right";
    a.autoWidth = false;
    a.w = 140;
    a.opacity = 0.25;
    a.fillColor = "#eeeeee";
    // Mode, points and multiple are set together because the model carries all three across.
    // Choosing between 14 and 1.5 by the mode is not textModel's work.
    a.lineSpacingMode = "pt", a.editSpacing().lineSpacingPt = 14, a.lineSpacing = 1.5;
    a.embeddedFontId = "QVa";
    a.gloss = Gloss(std::nullopt, std::nullopt, 0.5);

    const TextLayout::Model m = textModel(a);
    EXPECT_EQ(m.text, "Gate A");
    EXPECT_EQ(m.html, "<b>Gate</b> A");
    EXPECT_EQ(m.sizePt, 9);
    EXPECT_EQ(m.color, "#123456");
    EXPECT_TRUE(m.bold && m.mono && m.noWrap && m.fitWidthExact);
    EXPECT_FALSE(m.italic || m.fitWidth);
    EXPECT_EQ(m.underline, "dashed");
    EXPECT_EQ(m.script, "sub");
    EXPECT_EQ(m.align, "right");
    EXPECT_FALSE(m.autoWidth);
    EXPECT_EQ(m.w, 140);
    EXPECT_EQ(m.opacity, 0.25);
    EXPECT_EQ(m.fillColor, "#eeeeee");
    EXPECT_EQ(m.lineSpacingMode, "pt");
    // Still 14: this field stays in points, unlike the paragraph distances in the next test, which
    // textModel turns into pixels.
    EXPECT_EQ(m.lineSpacingPt, 14);
    EXPECT_EQ(m.lineSpacing, 1.5);
    EXPECT_EQ(m.embeddedFontId, "QVa");
    // The glow's colour defaults to white; its size and opacity pass through unchanged, absent or not.
    EXPECT_EQ(m.gloss, (TextLayout::GlossSpec{"#fff", std::nullopt, 0.5}));

    // "none" and the empty text mean no underline, an unknown style falls back to "single", and
    // case is ignored. The first element spells out its pair type so that the braced ones after it
    // can convert to it.
    for (auto [stored, want] : {std::pair<const char*, std::optional<std::string>>{"none", std::nullopt},
                                {"", std::nullopt},
                                {"wavy", "single"},
                                {"DOUBLE", "double"}}) {
        a.underline = stored;
        EXPECT_EQ(textModel(a).underline, want) << stored;
    }
}

TEST(TextModel, ParagraphSpacingKeepsOnlyCompleteOrPositiveEntries) {
    Annotation a = textBox("a\nb\nc\nd", 0, 0);
    // An entry needs both mode and value, and its index in the list becomes the map key. Entry 1
    // has no value and entry 2 no mode, so keys 0 and 3 remain; a value of 0 is kept here.
    a.editSpacing().paraLineSpacing = std::vector<ParaSpacing>{spacing("mult", 2), spacing("pt", std::nullopt),
                                                 spacing(std::nullopt, 3), spacing("pt", 0)};
    // For distances the mode does not matter, but the value must be above 0. Entry 0 gives 3 × 4/3
    // = 4 and entry 4 gives 6 × 4/3 = 8; zero, negative and missing values leave gaps in the keys.
    a.editSpacing().paraSpaceBefore = std::vector<ParaSpacing>{spacing(std::nullopt, 3), spacing(std::nullopt, 0),
                                                 spacing(std::nullopt, -6), spacing(std::nullopt, std::nullopt),
                                                 spacing("pt", 6)};
    a.editSpacing().paraSpaceAfter = std::vector<ParaSpacing>{spacing(std::nullopt, 0), spacing(std::nullopt, -1)};

    const TextLayout::Model m = textModel(a);
    ASSERT_TRUE(m.paraLineSpacing);
    EXPECT_EQ(*m.paraLineSpacing, (std::map<int64_t, TextLayout::ParaLineSpacing>{{0, {"mult", 2}}, {3, {"pt", 0}}}));
    ASSERT_TRUE(m.paraSpaceBefore);
    EXPECT_EQ(*m.paraSpaceBefore, (std::map<int64_t, double>{{0, 4}, {4, 8}}));  // points to pixels
    EXPECT_FALSE(m.paraSpaceAfter) << "no entry above 0: none";

    // When no entry survives, the field is absent rather than an empty map, so a reader can test
    // the optional alone.
    a.editSpacing().paraLineSpacing = std::vector<ParaSpacing>{spacing("mult", std::nullopt)};
    EXPECT_FALSE(textModel(a).paraLineSpacing);
    EXPECT_FALSE(paraSpacingPx(std::nullopt));
    EXPECT_FALSE(paraSpacingPx(std::vector<ParaSpacing>{}));
}

TEST(NormalizedOrigin, UsesTheTextBoxModelOfTheAnnotation) {
    // No size written: the text box's 12 pt, not the layout's 16 pt for a model without one.
    Annotation a = textBox("Anchored", 0, 0);
    a.editSpacing().baselineX = 30;
    a.editSpacing().baselineY = 90;
    const std::optional<TextLayout::Result> laid = TextLayout::layout(textModel(a));
    ASSERT_TRUE(laid);
    const auto origin = normalizedOrigin(a);
    ASSERT_TRUE(origin);
    EXPECT_DOUBLE_EQ(origin->first, 30);
    // The stored baseline is where the first line's letters stand, so the box top lies above it by
    // inset plus ascent. With an inset of 2 and an ascent of 10, for example, y would be 90 - 12 =
    // 78.
    EXPECT_DOUBLE_EQ(origin->second, 90 - laid->topInset - laid->ascent);
    TextLayout::Model sixteen = textModel(a);
    sixteen.sizePt = 16;
    EXPECT_NE(origin->second, 90 - TextLayout::layout(sixteen)->ascent);

    // The baseline fields are still set; the type alone takes the origin away.
    a.type = "rect";
    EXPECT_FALSE(normalizedOrigin(a));
}

TEST(AnnotBBox, ShapesAndPicturesWithRotationAndStroke) {
    Annotation rect = boxed("rect", 0, 0, 100, 50);
    rect.size = 3;  // 4 pixels of stroke: 2 more on every side
    // The stroke is added before or along with the turn: about the centre (50, 25) the half sizes
    // 52 and 27 change places, giving x 50 ± 27 and y 25 ± 52.
    Annotation rectTurned = rect;
    rectTurned.rotation = 90;
    Annotation thin = boxed("rect", 0, 0, 100, 50);
    Annotation negative = thin;
    // A negative size must add nothing; it may not shrink the box.
    negative.size = -2;
    Annotation ellipseTurned = boxed("ellipse", 0, 0, 100, 50);
    ellipseTurned.rotation = 90;
    Annotation ellipseThick = boxed("ellipse", 0, 0, 100, 50);
    ellipseThick.size = 3;
    // The expected box hugs the ellipse itself. Turning the corners of its 100 by 50 box instead
    // would give half sizes of 75 / √2 ≈ 53.03.
    Annotation ellipse45 = boxed("ellipse", 0, 0, 100, 50);
    ellipse45.rotation = 45;  // half the squares of both radii: √(2500 / 2 + 625 / 2) ≈ 39.528
    Annotation line;
    line.type = "line";
    line.x = 0, line.y = 0, line.x2 = 10, line.y2 = 0;
    // About the middle (5, 0) the ends go to (5, -5) and (5, 5). The result has no width, and that
    // still counts as bounds.
    line.rotation = 90;
    line.size = 8;  // strokes and heads are not in a line's bounds
    Annotation arrow = line;
    arrow.type = "arrow";
    arrow.rotation = std::nullopt;
    // The start lies to the right of the end, so the bounds must order the two x values. The size
    // of 8 copied from the line adds nothing here either.
    arrow.x = 10, arrow.x2 = 0, arrow.y2 = 5;
    Annotation image = boxed("image", 10, 10, 40, 20);
    // The centre is (30, 20), and the half sizes 20 and 10 change places: x 20 to 40, y 0 to 40.
    image.rotation = 90;
    image.size = 5;  // no stroke allowance outside rectangles and ellipses
    Annotation pdf = boxed("pdf", 10, 10, 40, 20);
    Annotation tri = polygon({{10, 20}, {110, 20}, {60, 70}});
    Annotation triTurned = tri;
    // A half turn about the box middle maps the box onto itself, so the expected bounds equal the
    // unturned ones. Turning about the mean of the points, at y ≈ 36.67, would shift them.
    triTurned.rotation = 180;  // about the middle of its own box, (60, 45)
    triTurned.size = 10;
    Annotation curve;
    curve.type = "bezier";
    BezierCmd2 c = command("C", 30, 0);
    c.x1 = 10, c.y1 = 10, c.x2 = 20, c.y2 = -10;
    curve.commands = std::vector<BezierCmd2>{command("M", 0, 0), c};
    // End and control points span x 0 to 30 and y -10 to 10. A quarter turn about the middle (15,
    // 0) gives x 15 ± 10 and y 0 ± 15.
    curve.rotation = 90;

    const struct {
        const char* name;
        // A reference member may bind to the temporary of the "ellipse unturned" row because brace
        // initialisation of the array extends that temporary's life to the array's own.
        const Annotation& annotation;
        LocalBounds want;
    } cases[] = {
        {"rect with stroke", rect, {-2, -2, 102, 52}},
        {"rect turned a quarter", rectTurned, {23, -27, 77, 77}},
        {"rect without size", thin, {0, 0, 100, 50}},
        {"negative size", negative, {0, 0, 100, 50}},
        {"ellipse turned a quarter", ellipseTurned, {25, -25, 75, 75}},
        {"ellipse unturned", boxed("ellipse", 0, 0, 100, 50), {0, 0, 100, 50}},
        {"ellipse with stroke", ellipseThick, {-2, -2, 102, 52}},
        {"ellipse at 45 degrees", ellipse45, {50 - 39.528471f, 25 - 39.528471f, 50 + 39.528471f, 25 + 39.528471f}},
        {"line turned about its middle", line, {5, -5, 5, 5}},
        {"arrow", arrow, {0, 0, 10, 5}},
        {"image turned about its centre", image, {20, 0, 40, 40}},
        {"pdf", pdf, {10, 10, 50, 30}},
        {"polygon", tri, {10, 20, 110, 70}},
        {"polygon turned about its own box", triTurned, {10, 20, 110, 70}},
        {"bezier with its control points", curve, {5, -15, 25, 15}},
    };
    for (const auto& c : cases) {
        // Failures are reported at lines inside expectNear, so the trace is what names the case.
        SCOPED_TRACE(c.name);
        expectNear(annotBBox(c.annotation), c.want);
    }
}

TEST(AnnotBBox, ATurnedPolygonTurnsTheCornersOfItsBox) {
    // Not its points: at −30° the box corner (0, 10), which no point reaches, reaches furthest.
    Annotation wide = polygon({{0, 0}, {40, 0}, {40, 10}});
    // The box is 40 by 10 about (20, 5), so a quarter turn gives x 20 ± 5 and y 5 ± 20.
    wide.rotation = 90;
    expectNear(annotBBox(wide), {15, -15, 25, 25});
    wide.rotation = -30;
    const float c = std::cos(-30 * 3.1415925f / 180), s = std::sin(-30 * 3.1415925f / 180);
    float minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
    for (auto [px, py] : {std::pair{0.f, 0.f}, {40.f, 0.f}, {40.f, 10.f}, {0.f, 10.f}}) {  // box corners
        // Rotation about the box middle (20, 5). The corner (0, 10) lands near (5.18, 19.33) and
        // sets the largest y; the polygon's own points get no further than about 10.67.
        const float x = 20 + (px - 20) * c - (py - 5) * s, y = 5 + (px - 20) * s + (py - 5) * c;
        minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
    expectNear(annotBBox(wide), {minX, minY, maxX, maxY});
}

TEST(AnnotBBox, TextBoxesFromTheirLayout) {
    Annotation a = textBox("Count 1,234", 30, 40);
    const TextLayout::Result laid = *TextLayout::layout(textModel(a));
    // Rules out an empty layout, with which the comparisons below would prove little.
    ASSERT_GT(laid.w, 10);
    ASSERT_GT(laid.bh, 5);
    // Converted to float before the sums, because the unturned box is compared exactly.
    const float w = float(laid.w), bh = float(laid.bh), inset = float(laid.topInset);
    EXPECT_EQ(annotBBox(a), (LocalBounds{30, 40, 30 + w, 40 + bh})) << "unturned: from y, inset not applied";

    // Turned a quarter about its origin: x runs back from the origin by the box's height, y down by its width.
    a.rotation = 90;
    // A point u along and v down from the origin goes to (30 - v, 40 + u). Here v runs from the
    // inset to the full height, so unlike the unturned box the turned one does leave the inset
    // out.
    expectNear(annotBBox(a), {30 - bh, 40, 30 - inset, 40 + w});
    a.rotation = 180;
    expectNear(annotBBox(a), {30 - w, 40 - bh, 30, 40 - inset});

    // A larger size makes a taller box: the layout, not the stored height, decides.
    a.rotation = std::nullopt;
    a.h = 1;
    a.size = 24;
    const std::optional<LocalBounds> big = annotBBox(a);
    ASSERT_TRUE(big);
    // Twice the default 12 pt should come close to doubling the height; 1.5 leaves room for parts
    // that do not grow in step.
    EXPECT_GT(big->b - big->t, bh * 1.5f);
}

TEST(AnnotBBox, NoneWithoutGeometryOfItsKind) {
    // The first point decides: the two complete points after it do not rescue the shape.
    EXPECT_FALSE(annotBBox(polygon({{3}, {1, 1}, {5, 5}}))) << "first point incomplete";
    EXPECT_FALSE(annotBBox(polygon({})));
    Annotation emptyCurve;
    emptyCurve.type = "bezier";
    EXPECT_FALSE(annotBBox(emptyCurve));
    // Having a box is not enough; the type must be one that has bounds.
    EXPECT_FALSE(annotBBox(boxed("group", 0, 0, 10, 10)));
    EXPECT_FALSE(annotBBox(boxed("Rect", 0, 0, 10, 10))) << "kinds compare exactly";
    Annotation untyped = boxed("rect", 0, 0, 10, 10);
    untyped.type = std::nullopt;
    EXPECT_FALSE(annotBBox(untyped));
}

TEST(HandleLocalGeom, BoxAndRotationCentreByKind) {
    Annotation rect = boxed("rect", 10, 20, 100, 50);
    rect.rotation = 30;  // the handle box is never turned
    rect.size = 6;       // nor grown by the stroke
    EXPECT_EQ(handleLocalGeom(rect), (HandleGeom{{10, 20, 110, 70}, 60, 45}));
    EXPECT_EQ(handleLocalGeom(boxed("ellipse", 0, 0, 5, 3)), (HandleGeom{{0, 0, 5, 3}, 2.5f, 1.5f}));
    EXPECT_EQ(handleLocalGeom(boxed("image", -4, 0, 8, 2)), (HandleGeom{{-4, 0, 4, 2}, 0, 1}));
    EXPECT_EQ(handleLocalGeom(boxed("pdf", 1, 1, 2, 2)), (HandleGeom{{1, 1, 3, 3}, 2, 2}));
    // Missing x, y, w and h read as 0, so a bare rectangle still has a handle box, of no size. A
    // polygon without a usable first point has none.
    Annotation empty;
    empty.type = "rect";
    EXPECT_EQ(handleLocalGeom(empty), (HandleGeom{{0, 0, 0, 0}, 0, 0}));

    // Polygons and beziers: their points, whatever x, y, w, h they also carry.
    Annotation tri = polygon({{10, 20}, {110, 20}, {60, 70}});
    tri.x = 500, tri.y = 500, tri.w = 5, tri.h = 5;
    tri.rotation = 45;
    EXPECT_EQ(handleLocalGeom(tri), (HandleGeom{{10, 20, 110, 70}, 60, 45}));
    Annotation curve;
    curve.type = "bezier";
    BezierCmd2 c = command("c", 40, 0);
    c.x1 = 0, c.y1 = -20, c.x2 = 40, c.y2 = -20;
    curve.commands = std::vector<BezierCmd2>{command("M", 0, 0), c, command("L", 40, 10)};
    // The top edge at -20 comes from the control points, and the centre is the middle of that box:
    // (0 + 40) / 2 and (-20 + 10) / 2.
    EXPECT_EQ(handleLocalGeom(curve), (HandleGeom{{0, -20, 40, 10}, 20, -5}));
}

TEST(HandleLocalGeom, TextTurnsAboutItsOriginAndLinesHaveNoBox) {
    Annotation t = textBox("Label", 30, 40);
    t.rotation = 90;
    const TextLayout::Result laid = *TextLayout::layout(textModel(t));
    const std::optional<HandleGeom> g = handleLocalGeom(t);
    ASSERT_TRUE(g);
    // The box starts below the inset and ignores the rotation of 90, whereas annotBBox starts an
    // unturned text box at y itself.
    EXPECT_EQ(g->bbox, (LocalBounds{30, 40 + float(laid.topInset), 30 + float(laid.w), 40 + float(laid.bh)}));
    // The centre is the stored origin and not the middle of the box, which agrees with how
    // annotBBox turns text.
    EXPECT_EQ(g->cx, 30);
    EXPECT_EQ(g->cy, 40);

    Annotation line;
    line.type = "line";
    line.x2 = 10;
    EXPECT_TRUE(annotBBox(line)) << "a line has page bounds";
    EXPECT_FALSE(handleLocalGeom(line)) << "but its handles are its end points";
    line.type = "arrow";
    EXPECT_FALSE(handleLocalGeom(line));
    EXPECT_FALSE(handleLocalGeom(boxed("group", 0, 0, 1, 1)));
    EXPECT_FALSE(handleLocalGeom(Annotation()));
    EXPECT_FALSE(handleLocalGeom(polygon({{1}, {2, 2}})));
}
