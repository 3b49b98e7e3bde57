// Text inside shapes: the inner rectangle, vertical placement, turning with the shape, runs stored
// back into the shape and the separate text annotation; then the text-box hit tests.
#include "render_records/ShapeText.h"
#include "render_records/LayoutRender.h"
#include "foundation/Json.h"
#include "text/TextLayout.h"

#include <gtest/gtest.h>

namespace kestrilo {
namespace {

using TextLayout::FlatRun;

// The text makes the shape count as holding text; without it the model and the placement would be
// absent. Alignment, size and colours stay unset, so a test sees the defaults unless it sets them.
Annotation shape(const char* type, double x, double y, double w, double h) {
    Annotation a;
    a.type = type;
    a.x = x;
    a.y = y;
    a.w = w;
    a.h = h;
    a.text = "Gate";
    return a;
}

// Its points span x 10 to 110 and y 20 to 70. No x, y, w or h is stored, so a box can come from
// the points alone.
Annotation triangle() {
    Annotation a;
    a.type = "polygon";
    a.points = std::vector<std::vector<double>>{{10, 20}, {110, 20}, {60, 70}};
    a.text = "Gate";
    return a;
}

BezierCmd2 command(const char* op, double x, double y) {
    BezierCmd2 c;
    c.cmd = op, c.x = x, c.y = y;
    return c;
}

// Bold, italic, underline and script are off, so runs built here differ just in text, colour and
// size unless a test changes one.
FlatRun run(const char* text, const char* color, double pt = 12) { return {text, color, false, false, std::nullopt, pt, std::nullopt}; }

TEST(ShapeText, InnerRectangleIsTheBoxInsetAndNeverBelowOnePixel) {
    // The inset is 6 on each side: 100 + 6 = 106 and 200 − 2 × 6 = 188. In the next case 10 − 12
    // is negative, so the side becomes 1 and stays centred on the shape, 5 − 0.5 = 4.5.
    EXPECT_EQ(ShapeText::innerRect(shape("rect", 100, 50, 200, 80)), (ShapeText::Rect{106, 56, 188, 68}));
    EXPECT_EQ(ShapeText::innerRect(shape("rect", 0, 0, 10, 10)), (ShapeText::Rect{4.5, 4.5, 1, 1}));
    Annotation none;
    none.type = "rect";
    none.text = "x";
    // Absent coordinates and sides count as 0, which leaves the one-pixel rectangle centred on the
    // origin.
    EXPECT_EQ(ShapeText::innerRect(none), (ShapeText::Rect{-0.5, -0.5, 1, 1}));
}

TEST(ShapeText, PolygonsAndBeziersTakeTheirBoxFromTheirGeometry) {
    // Stored x, y, w, h that disagree with the points must not be used.
    Annotation tri = triangle();
    // Had these been used, the middle would be (410, 310) instead of (60, 45), and both the wrap
    // width and the turning point of the text would be wrong.
    tri.x = 400, tri.y = 300, tri.w = 20, tri.h = 20;
    const ShapeText::ShapeBox box = ShapeText::shapeBounds(tri);
    EXPECT_EQ(box.box, (ShapeText::Rect{10, 20, 100, 50}));
    EXPECT_EQ(box.centerX, 60);
    EXPECT_EQ(box.centerY, 45);
    EXPECT_EQ(ShapeText::innerRect(tri), (ShapeText::Rect{16, 26, 88, 38}));
    const std::optional<ShapeText::Placement> p = ShapeText::placementInput(tri);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->model.w, 88);
    EXPECT_EQ((ShapeText::Rect{p->innerX, p->innerY, p->innerW, p->innerH}), (ShapeText::Rect{16, 26, 88, 38}));
    EXPECT_EQ(p->centerX, 60);
    EXPECT_EQ(p->centerY, 45);

    // The curve's control points count: M (0, 0), C (10, −40) (90, −40) → (100, 0), L (100, 30).
    Annotation curve;
    curve.type = "bezier";
    curve.text = "Gate";
    BezierCmd2 c = command("C", 100, 0);
    // The curve itself rises just to 0.75 × −40 = −30, but the control points put the top of the
    // box at −40. With the inset the text area starts at −34 and is 70 − 12 = 58 high.
    c.x1 = 10, c.y1 = -40, c.x2 = 90, c.y2 = -40;
    curve.commands = std::vector<BezierCmd2>{command("M", 0, 0), c, command("L", 100, 30)};
    EXPECT_EQ(ShapeText::innerRect(curve), (ShapeText::Rect{6, -34, 88, 58}));
    EXPECT_EQ(ShapeText::editingModel(curve).w, 88);

    // Where the points give no box (the first point is incomplete), the stored fields stand in.
    Annotation broken = triangle();
    // Two of the three points are usable, yet one incomplete point is enough to drop the geometry
    // as a whole; a box built from the remaining points would not match the shape.
    broken.points = std::vector<std::vector<double>>{{10}, {110, 20}, {60, 70}};
    broken.x = 5, broken.y = 5, broken.w = 50, broken.h = 30;
    EXPECT_EQ(ShapeText::innerRect(broken), (ShapeText::Rect{11, 11, 38, 18}));
    const ShapeText::ShapeBox fallback = ShapeText::shapeBounds(broken);
    EXPECT_EQ(fallback.centerX, 30);
    EXPECT_EQ(fallback.centerY, 20);
    Annotation bare = triangle();
    // With neither points nor stored fields the result is the same one-pixel rectangle as for an
    // empty rect.
    bare.points = std::nullopt;
    EXPECT_EQ(ShapeText::innerRect(bare), (ShapeText::Rect{-0.5, -0.5, 1, 1}));
}

TEST(ShapeText, TextInATurnedPolygonTurnsAboutTheMiddleOfItsPoints) {
    Annotation tri = triangle();
    tri.vAlign = "top";
    tri.rotation = 90;
    tri.id = "a3";

    // The separate text annotation: unturned at the inner rectangle's left and top, then turned about (60, 45).
    const std::optional<Annotation> t = ShapeText::asTextAnnotation(tri);
    ASSERT_TRUE(t);
    // The expected values need the real layout, because the top inset depends on the font in use.
    // The test therefore lays the same model out itself instead of fixing a number.
    const TextLayout::Result laid = *TextLayout::layout(*ShapeText::model(tri));
    const double y0 = 26 - laid.topInset;
    // A quarter turn maps (x, y) to (cx − (y − cy), cy + (x − cx)). The left edge 16 therefore
    // ends up as y = 45 + (16 − 60) = 1.
    EXPECT_NEAR(*t->x, 60 - (y0 - 45), 1e-9);
    EXPECT_NEAR(*t->y, 45 + (16 - 60), 1e-9);
    EXPECT_EQ(t->w, 88);
    EXPECT_EQ(t->rotation, 90);

    // Every turned point of the same text agrees with the drawn one: placement, resolve, the editor.
    const ShapeText::TurnedPoint placed = ShapeText::placement(tri, laid.bh, laid.topInset);
    EXPECT_NEAR(placed.x, *t->x, 1e-9);
    EXPECT_NEAR(placed.y, *t->y, 1e-9);
    EXPECT_EQ(placed.rotationDeg, 90);
    // This takes the same route in two steps, first the placement input and then the turn, and
    // must land on the point that the combined call gives.
    const ShapeText::TurnedPoint resolved = ShapeText::resolve(*ShapeText::placementInput(tri), laid.bh, laid.topInset);
    EXPECT_NEAR(resolved.x, *t->x, 1e-9);
    EXPECT_NEAR(resolved.y, *t->y, 1e-9);
    const ShapeText::Point editor = ShapeText::editorOriginRotated(tri, laid);
    EXPECT_NEAR(editor.x, 60 - (26 - 45), 1e-9);  // the editor starts below the top inset
    EXPECT_NEAR(editor.y, 45 + (16 - 60), 1e-9);
}

TEST(ShapeText, WhichShapesHoldText) {
    for (const char* kind : {"rect", "ellipse", "polygon", "bezier"}) EXPECT_TRUE(ShapeText::supports(std::string(kind)));
    for (const char* kind : {"text", "line", "arrow", "image", ""}) EXPECT_FALSE(ShapeText::supports(std::string(kind)));
    EXPECT_FALSE(ShapeText::supports(std::nullopt));

    Annotation blank = shape("rect", 0, 0, 50, 50);
    blank.text = "  \n\t ";
    // Empty markup must count like absent markup. Otherwise a shape holding nothing but white
    // space would still yield a model and a text annotation.
    blank.html = "";
    EXPECT_FALSE(ShapeText::hasText(blank));
    EXPECT_FALSE(ShapeText::model(blank));
    EXPECT_FALSE(ShapeText::placementInput(blank));
    EXPECT_FALSE(ShapeText::asTextAnnotation(blank));
    Annotation markupOnly = shape("ellipse", 0, 0, 50, 50);
    markupOnly.text = std::nullopt;
    // Markup alone is enough to count as text, even with no plain text beside it.
    markupOnly.html = "<b>x</b>";
    EXPECT_TRUE(ShapeText::hasText(markupOnly));
    EXPECT_TRUE(ShapeText::model(markupOnly));
    Annotation line = shape("line", 0, 0, 50, 50);
    EXPECT_FALSE(ShapeText::hasText(line));
    EXPECT_FALSE(ShapeText::model(line));
    // The editing model exists whatever the shape holds, and is always opaque.
    blank.opacity = 0.3;
    EXPECT_EQ(ShapeText::editingModel(blank).opacity, 1);
    // Even a line, which holds no text, gets an editing model with the usual inset, 50 − 12 = 38.
    // A caller must therefore ask separately whether the shape supports text.
    EXPECT_EQ(ShapeText::editingModel(line).w, 38);
}

TEST(ShapeText, ModelTakesTheShapesTextFieldsAndDefaults) {
    Annotation a = shape("rect", 0, 0, 100, 40);
    a.opacity = 0.5;
    // The underline name is trimmed and lower-cased before it reaches the model. The unsupported
    // alignments below are replaced by centre and middle instead of being passed on.
    a.underline = " Dashed ";
    a.textAlign = "justify";
    a.vAlign = "sideways";
    a.color = "#ff0000";  // the stroke, not the text
    // Like the colour above, this field is not read for the text: the size comes from textSize,
    // which is unset here, so the model gets 12.
    a.size = 3;
    a.lineSpacingMode = "pt";
    a.editSpacing().lineSpacingPt = 18;
    const TextLayout::Model m = *ShapeText::model(a);
    EXPECT_EQ(m.text, "Gate");
    EXPECT_EQ(m.sizePt, 12);
    EXPECT_EQ(m.color, "#000000");
    EXPECT_EQ(m.underline, "dashed");
    EXPECT_EQ(m.align, "center");
    EXPECT_EQ(m.w, 88);
    EXPECT_FALSE(m.autoWidth || m.noWrap || m.bold || m.italic || m.mono);
    EXPECT_EQ(m.opacity, 0.5);
    EXPECT_FALSE(m.fillColor);
    EXPECT_EQ(m.lineSpacingPt, 18);
    EXPECT_EQ(ShapeText::vAlign(a), "middle");
    a.textAlign = "right";
    a.vAlign = "bottom";
    EXPECT_EQ(ShapeText::hAlign(a), "right");
    EXPECT_EQ(ShapeText::vAlign(a), "bottom");
    EXPECT_EQ(ShapeText::baseStyle(a), (ShapeText::BaseStyle{"#000000", false, false, 12, std::nullopt}));
}

TEST(ShapeText, VerticalPlacementAndTurning) {
    ShapeText::Placement p;
    p.innerX = 106;
    p.innerY = 56;
    p.innerH = 68;
    // The inset is taken off the laid-out height first, 30 − 4 = 26. Middle is then 56 + (68 − 26)
    // / 2 − 4 = 73 and bottom 56 + 68 − 26 − 4 = 94. An unknown name counts as middle.
    for (auto [align, y] : {std::pair{"top", 52.0}, {"bottom", 94.0}, {"middle", 73.0}, {"other", 73.0}}) {
        p.vAlign = align;
        EXPECT_EQ(ShapeText::originY(p, 30, 4), y) << align;
    }
    p.vAlign = "middle";
    // Here 2 − 4 would be negative, so the height used is 0 and the origin is 86.
    EXPECT_EQ(ShapeText::originY(p, 2, 4), 56 + 34 - 4) << "text shorter than its inset counts as empty";

    // Origin (106, 65) turned 90 degrees about (200, 90).
    p.innerY = 65;
    p.vAlign = "top";
    p.centerX = 200;
    p.centerY = 90;
    p.rotationDeg = 90;
    const ShapeText::TurnedPoint t = ShapeText::resolve(p, 30, 0);
    // By the quarter turn, x = 200 − (65 − 90) = 225 and y = 90 + (106 − 200) = −4.
    EXPECT_NEAR(t.x, 225, 1e-9);
    EXPECT_NEAR(t.y, -4, 1e-9);
    EXPECT_EQ(t.rotationDeg, 90);
    p.rotationDeg = 0;
    EXPECT_EQ(ShapeText::resolve(p, 30, 0), (ShapeText::TurnedPoint{106, 65, 0}));

    Annotation a = shape("rect", 100, 50, 200, 80);
    a.vAlign = "top";
    a.rotation = 180;
    EXPECT_EQ(ShapeText::origin(a, 30, 4), (ShapeText::Point{106, 52}));
    const ShapeText::TurnedPoint turned = ShapeText::placement(a, 30, 4);
    // A half turn mirrors the point through the centre: 2 × 200 − 106 = 294 and 2 × 90 − 52 = 128.
    EXPECT_NEAR(turned.x, 294, 1e-9);  // about (200, 90)
    EXPECT_NEAR(turned.y, 128, 1e-9);
    EXPECT_EQ(turned.rotationDeg, 180);

    TextLayout::Result laid;
    laid.bh = 30;
    laid.topInset = 4;
    // The editor leaves the top inset out: it starts at 56, not 52, and is 30 − 4 = 26 high. The
    // rectangle is the unturned one although the shape is turned by 180 degrees.
    EXPECT_EQ(ShapeText::editorRect(a, laid), (ShapeText::Rect{106, 56, 188, 26}));
    laid.bh = 5;
    EXPECT_EQ(ShapeText::editorRect(a, laid).h, 2) << "never flatter than 2";
    const ShapeText::Point e = ShapeText::editorOriginRotated(a, laid);
    EXPECT_NEAR(e.x, 294, 1e-9);
    // The editor's own top is what turns here, 180 − 56 = 124, so it differs from the drawn text's
    // 128 by the inset.
    EXPECT_NEAR(e.y, 124, 1e-9);
}

TEST(ShapeText, SeedRunsFromPlainTextOrMarkup) {
    Annotation a = shape("rect", 0, 0, 100, 40);
    a.text = "a\n\nb";
    a.textColor = "#112233";
    a.underline = "double";
    a.script = "sup";
    a.textSize = 9;
    // Each line break becomes a run of its own, so the empty line between a and b survives as two
    // neighbouring break runs. Breaks take colour, underline and size but no script.
    const std::vector<FlatRun> runs = ShapeText::seedRuns(a);
    ASSERT_EQ(runs.size(), 4u);
    const std::vector<std::string> texts = {runs[0].text, runs[1].text, runs[2].text, runs[3].text};
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "\n", "\n", "b"}));
    for (const FlatRun& r : runs) {
        EXPECT_EQ(r.color, "#112233");
        EXPECT_EQ(r.underline, "double");
        EXPECT_EQ(r.sizePt, 9);
        EXPECT_EQ(r.script, r.text == "\n" ? std::nullopt : std::optional<std::string>("sup"));
    }
    a.text = "x\r\ny";
    EXPECT_EQ(ShapeText::seedRuns(a).size(), 3u) << "line breaks normalised first";
    a.text = "";
    EXPECT_TRUE(ShapeText::seedRuns(a).empty());

    // The plain text is still empty at this point, so both runs come from the markup, and its
    // colour overrides the shape's own text colour.
    a.html = "<span style=\"color:#ff0000\">red</span> plain";
    const std::vector<FlatRun> fromMarkup = ShapeText::seedRuns(a);
    ASSERT_EQ(fromMarkup.size(), 2u);
    EXPECT_EQ(fromMarkup[0].text, "red");
    EXPECT_EQ(fromMarkup[0].color, "#ff0000");
}

TEST(ShapeText, StoringRunsBackIntoTheShape) {
    Annotation a = shape("rect", 0, 0, 100, 40);
    a.html = "<b>old</b>";
    a.textColor = "#00ff00";
    FlatRun bold = run("one", "#0000ff", 14);
    bold.bold = true;
    bold.underline = "thick";
    // The break run is black, 12 pt and not bold, unlike its neighbours. It must not count when
    // the runs are compared for one common style, or this uniform text would be stored as markup.
    ShapeText::apply(a, {bold, run("\n", "#000000"), bold});
    EXPECT_FALSE(a.html);
    EXPECT_EQ(a.text, "one\none");
    EXPECT_EQ(a.textColor, "#0000ff");
    EXPECT_EQ(a.bold, true);
    EXPECT_EQ(a.underline, "thick");
    EXPECT_EQ(a.textSize, 14);

    Annotation b = shape("rect", 0, 0, 100, 40);
    b.textColor = "#00ff00";
    b.textSize = 11;
    // Two colours cannot be held by the shape's single field, so the runs go into markup. The
    // plain text is still replaced, and the stored colour stays as it was.
    ShapeText::apply(b, {run("red", "#ff0000", 11), run("blue", "#0000ff", 13)});
    ASSERT_TRUE(b.html);
    EXPECT_EQ(b.textColor, "#00ff00");
    EXPECT_EQ(b.textSize, 11) << "sizes differ: the stored size stays";
    EXPECT_EQ(b.text, "redblue");

    // Two colours at 20 pt: the shape's size follows, so its layout reads the markup at 20 pt.
    ShapeText::apply(b, {run("red", "#ff0000", 20), run("blue", "#0000ff", 20)});
    EXPECT_EQ(b.textSize, 20);
    const auto runs = TextLayout::flatRuns(*ShapeText::model(b));
    ASSERT_TRUE(runs);
    for (const FlatRun& r : *runs) EXPECT_EQ(r.sizePt, 20) << r.text;

    // Runs of white space and breaks count as empty, matching how blank text in a shape is judged.
    EXPECT_TRUE(ShapeText::isEmpty({run(" ", "#000"), run("\n", "#000")}));
    EXPECT_FALSE(ShapeText::isEmpty({run(" x", "#000")}));
    ShapeText::clearText(b);
    EXPECT_FALSE(b.text || b.html);
}

TEST(ShapeText, TextAnnotationForTheExporters) {
    Annotation a = shape("ellipse", 100, 50, 200, 80);
    a.id = "a7";
    a.underline = "double";
    a.z = 4;
    a.opacity = 0.8;
    a.textSize = 16;
    a.vAlign = "top";
    const std::optional<Annotation> t = ShapeText::asTextAnnotation(a);
    ASSERT_TRUE(t);
    // The suffix keeps the derived record's id apart from the shape's own. A shape without an id
    // yields the bare suffix, so such ids are not unique.
    EXPECT_EQ(t->id, "a7__shapetext");
    EXPECT_EQ(t->type, "text");
    EXPECT_EQ(t->underline, "double");
    EXPECT_EQ(t->size, 16);
    EXPECT_EQ(t->color, "#000000");
    EXPECT_EQ(t->rotation, 0) << "always present";
    EXPECT_EQ(t->z, 4);
    EXPECT_EQ(t->opacity, 0.8);
    EXPECT_EQ(t->x, 106);
    EXPECT_EQ(t->w, 188);
    // No height is passed on: the layout decides it from the text, while the width is fixed to the
    // inner rectangle with wrapping on.
    EXPECT_FALSE(t->h);
    EXPECT_EQ(t->textAlign, "center");
    EXPECT_EQ(t->autoWidth, false);
    EXPECT_EQ(t->noWrap, false);
    // Top aligned: the origin sits the layout's top inset above the inner rectangle.
    const TextLayout::Result laid = *TextLayout::layout(*ShapeText::model(a));
    EXPECT_EQ(t->y, 56 - laid.topInset);

    a.rotation = 90;
    const std::optional<Annotation> turned = ShapeText::asTextAnnotation(a);
    EXPECT_EQ(turned->rotation, 90);
    // The same quarter turn, now about the ellipse's middle (200, 90), applied to the unturned
    // origin at 106 and 56 minus the inset.
    EXPECT_NEAR(*turned->x, 200 - (56 - laid.topInset - 90), 1e-9);
    EXPECT_NEAR(*turned->y, 90 + (106 - 200), 1e-9);
    Annotation noId = shape("rect", 0, 0, 40, 40);
    EXPECT_EQ(ShapeText::asTextAnnotation(noId)->id, "__shapetext");
}

// A text keeps the family it was set in through the workspace file: the stored record names it, and
// the text and shape models built from the record read back carry it to the font resolver. A record
// of an older file without a name keeps the generic face of its flags.
TEST(ShapeText, AStoredTextKeepsItsFamilyThroughAReload) {
    struct Case { const char* json; std::optional<std::string> fontName; bool mono; };
    const Case cases[] = {
        {R"({"type":"text","text":"Heading","fontName":"DejaVu Sans"})", "DejaVu Sans", false},
        {R"({"type":"text","text":"int main","fontName":"Liberation Mono","mono":true})", "Liberation Mono", true},
        {R"({"type":"rect","x":0,"y":0,"w":200,"h":60,"text":"In a shape","fontName":"Nimbus Roman"})", "Nimbus Roman", false},
        {R"({"type":"text","text":"Older file","mono":true})", std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const Annotation stored = Annotation::decode(Json::parse(c.json));
        // Writing to text and parsing again makes this a true round trip; a field that decode
        // reads but encode leaves out would be lost here.
        const Annotation reloaded = Annotation::decode(Json::parse(Json::write(stored.encode())));
        const bool shape = reloaded.type == "rect";
        // A shape and a plain text get their models by different functions, so each route has to
        // carry the name and the mono flag.
        const std::optional<TextLayout::Model> m =
            shape ? ShapeText::model(reloaded) : std::optional<TextLayout::Model>(LayoutRender::textModel(reloaded));
        ASSERT_TRUE(m);
        EXPECT_EQ(m->fontName, c.fontName);
        EXPECT_EQ(m->mono, c.mono);
        if (shape) {
            // The exporters' text annotation of the shape keeps the name too.
            const std::optional<Annotation> text = ShapeText::asTextAnnotation(reloaded);
            ASSERT_TRUE(text);
            EXPECT_EQ(text->fontName, reloaded.fontName);
        }
    }
}

TEST(TextBoxHit, LocalPointCoreAndEdgeBand) {
    // The offset from the origin is (0, 10). Turning it back by 90 degrees gives (10, 0) in the
    // box's own axes.
    const TextBoxHit::LocalPoint p = TextBoxHit::localPoint(10, 30, 10, 20, 90);
    EXPECT_NEAR(p.lx, 10, 1e-12);  // a point below the origin lies along the box's turned x axis
    EXPECT_NEAR(p.ly, 0, 1e-12);
    EXPECT_EQ(TextBoxHit::localPoint(15, 27, 10, 20, 0), (TextBoxHit::LocalPoint{5, 7}));

    struct Core {
        double lx, ly, w, bh;
        bool want;
    } cores[] = {
        {0, 0, 10, 100, true},    // 2 × 6 ≥ 10: all core
        {3, 20, 100, 12, true},   // 2 × 6 ≥ 12
        {3, 20, 100, 40, false},
        {50, 20, 100, 40, true},
        {6, 6, 100, 40, true},    // on the margin counts
        {94.5, 20, 100, 40, false},
    };
    // With margin 6 in a box 100 wide, the core runs from 6 to 94 along x, which is why 3 and 94.5
    // fall outside it.
    for (const Core& c : cores) EXPECT_EQ(TextBoxHit::isCore(c.lx, c.ly, c.w, c.bh, 6), c.want) << c.lx << "," << c.ly;

    struct Band {
        double lx, ly, w, h, band;
        bool want;
    } bands[] = {
        {15, 20, 40, 40, 20, false},  // band capped to 10
        {5, 20, 40, 40, 20, true},
        {20, 35, 40, 40, 20, true},
        {20, 20, 40, 40, -3, false},  // negative band: none
        {-1, 20, 40, 40, 0, true},    // outside the box
        {20, 20, 400, 40, 20, false},
        {20, 5, 400, 40, 20, true},
    };
    // With the band capped to 10 in the 40 × 40 box, a point 15 from the nearest edge is off it
    // and one 5 away is on it.
    for (const Band& b : bands) EXPECT_EQ(TextBoxHit::isOnEdgeBand(b.lx, b.ly, b.w, b.h, b.band), b.want) << b.lx << "," << b.ly;
}

}  // namespace
}  // namespace kestrilo
