// Double-precision page bounds of annotations, and text annotations moved between their stored
// fields and styled runs.
#include "annotations/AnnotBBoxGeneral.h"
#include "annotations/AnnotTextEdit.h"
#include "render_records/LayoutRender.h"
#include "workspace_model/Annotation.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrilo;

namespace {

// Position, size, colour, width and rotation stay unset, so a test built on this sees the
// fallbacks of the code under test until it sets a field itself.
Annotation textAnnot(const std::string& text) {
    Annotation a;
    a.id = "t";
    a.type = "text";
    a.text = text;
    return a;
}

// Initialised by position, so the values must follow the field order of FlatRun. Both flags are
// off and both optional fields unset; runs made here differ only in text, colour and size.
TextLayout::FlatRun run(const std::string& text, const std::string& color, double size) {
    return {text, color, false, false, std::nullopt, size, std::nullopt};
}

}  // namespace

TEST(AnnotBBoxGeneral, ShapesLinesImagesAndOthers) {
    Annotation r;
    // A stroke size of 3 widens the box by 2 on each side, more than half the stroke: 0 becomes
    // -2, 100 becomes 102 and 50 becomes 52.
    r.type = "rect", r.x = 0, r.y = 0, r.w = 100, r.h = 50, r.size = 3;
    EXPECT_EQ(*AnnotBBoxGeneral::compute(r), (AnnotBBoxGeneral::Bounds{-2, -2, 102, 52}));

    Annotation poly;
    poly.type = "polygon";
    // The entry with one coordinate must neither break the call nor stretch the box, whose
    // extremes come from (0, 0) and (20, 5).
    poly.points = std::vector<std::vector<double>>{{0, 0}, {10}, {20, 5}};
    EXPECT_EQ(*AnnotBBoxGeneral::compute(poly), (AnnotBBoxGeneral::Bounds{0, 0, 20, 5}));
    Annotation empty;
    // With no points to measure, the box shrinks to the annotation's own position, with zero width
    // and height.
    empty.type = "bezier", empty.x = 3, empty.y = 4;
    EXPECT_EQ(*AnnotBBoxGeneral::compute(empty), (AnnotBBoxGeneral::Bounds{3, 4, 3, 4}));

    Annotation line;
    // The line runs from (0, 0) to (10, 0). A quarter turn about its midpoint (5, 0) puts the ends
    // at (5, -5) and (5, 5), so left and right coincide.
    line.type = "line", line.x2 = 10, line.rotation = 90;
    const auto lb = *AnnotBBoxGeneral::compute(line);
    EXPECT_NEAR(lb.l, 5, 1e-12);
    EXPECT_NEAR(lb.t, -5, 1e-12);
    EXPECT_NEAR(lb.r, 5, 1e-12);
    EXPECT_NEAR(lb.b, 5, 1e-12);

    Annotation im;
    // The centre is (20, 10). A quarter turn swaps the half extents 20 and 10, giving 20 ± 10
    // across and 10 ± 20 down.
    im.type = "image", im.w = 40, im.h = 20, im.rotation = 90, im.size = 10;
    const auto ib = *AnnotBBoxGeneral::compute(im);  // no stroke allowance
    EXPECT_NEAR(ib.l, 10, 1e-12);
    EXPECT_NEAR(ib.t, -10, 1e-12);
    EXPECT_NEAR(ib.r, 30, 1e-12);
    EXPECT_NEAR(ib.b, 30, 1e-12);

    Annotation group;
    group.type = "group";
    // Groups and annotations without a type give an empty optional, so a caller has to test the
    // result before dereferencing it.
    EXPECT_FALSE(AnnotBBoxGeneral::compute(group));
    EXPECT_FALSE(AnnotBBoxGeneral::compute(Annotation()));
}

TEST(AnnotBBoxGeneral, TextStartsBelowTheTopInset) {
    Annotation t = textAnnot("Hello");
    t.x = 20, t.y = 10;
    // The expected edges are read from the layout because they depend on font metrics. Note that
    // the bottom is measured from y itself, not from the inset top.
    const auto laid = TextLayout::layout(LayoutRender::textModel(t));
    ASSERT_TRUE(laid);
    const auto b = *AnnotBBoxGeneral::compute(t);
    EXPECT_DOUBLE_EQ(b.t, 10 + laid->topInset);
    EXPECT_DOUBLE_EQ(b.r, 20 + laid->w);
    EXPECT_DOUBLE_EQ(b.b, 10 + laid->bh);
    // A quarter turn sends an offset (dx, dy) to (-dy, dx): the bottom edge at dy = bh becomes the
    // left edge at 20 - bh, and the left edge at dx = 0 becomes the top at 10.
    t.rotation = 90;  // about the text's origin
    const auto turned = *AnnotBBoxGeneral::compute(t);
    EXPECT_NEAR(turned.l, 20 - laid->bh, 1e-9);
    EXPECT_NEAR(turned.t, 10, 1e-9);
}

TEST(AnnotTextEdit, BaseStyleAndSeeding) {
    // The "\r\n" pair counts as one break, each break becomes a run of its own, and the last break
    // is not followed by an empty run: five runs in all.
    Annotation a = textAnnot("a\r\n\nb\n");
    a.color = "";
    const AnnotTextEdit::BaseStyle base = AnnotTextEdit::baseStyle(a);
    EXPECT_EQ(base.color, "#000000");
    // The size was never set, so 12 is the fallback.
    EXPECT_EQ(base.sizePt, 12);
    const auto runs = AnnotTextEdit::seedRuns(a);
    ASSERT_EQ(runs.size(), 5u);
    EXPECT_EQ(runs[0].text, "a");
    EXPECT_EQ(runs[1].text, "\n");
    EXPECT_EQ(runs[2].text, "\n");
    EXPECT_EQ(runs[3].text, "b");
    EXPECT_EQ(runs[4].text, "\n");
    a.script = "sup";
    const auto scripted = AnnotTextEdit::seedRuns(a);
    EXPECT_EQ(scripted[0].script, "sup");
    EXPECT_FALSE(scripted[1].script);  // line breaks carry no script
    EXPECT_TRUE(AnnotTextEdit::seedRuns(textAnnot("")).empty());
    // Only whitespace counts as empty; spaces around a real character do not.
    EXPECT_TRUE(AnnotTextEdit::isEmpty({run(" \n\t", "#000", 12)}));
    EXPECT_FALSE(AnnotTextEdit::isEmpty({run(" x ", "#000", 12)}));
}

TEST(AnnotTextEdit, ApplyStoresMinimalForm) {
    Annotation a = textAnnot("old");
    // Runs of equal style need no markup: their texts are joined, html stays unset, and the shared
    // colour and size go to the annotation's own fields.
    AnnotTextEdit::apply(a, {run("one", "#ff0000", 14), run("two", "#ff0000", 14)});
    EXPECT_EQ(a.text, "onetwo");
    EXPECT_FALSE(a.html);
    EXPECT_EQ(a.color, "#ff0000");
    EXPECT_EQ(a.size, 14);

    Annotation mixed = textAnnot("old");
    mixed.color = "#123456";
    // The two words differ in colour, which forces html and leaves the stored colour alone. Their
    // sizes, 12 and 12.005, count as equal, and the 30 on the line break is ignored, so a common
    // size of 12 is still stored.
    AnnotTextEdit::apply(mixed, {run("one", "#ff0000", 12), run("\n", "#ff0000", 30), run("two", "#00ff00", 12.005)});
    EXPECT_TRUE(mixed.html);
    EXPECT_EQ(mixed.color, "#123456");
    EXPECT_EQ(mixed.size, 12);
    Annotation sizes = textAnnot("old");
    sizes.size = 9;
    // Here 12 and 14 really differ, so there is no common size and the stored 9 stays.
    AnnotTextEdit::apply(sizes, {run("one", "#ff0000", 12), run("two", "#00ff00", 14)});
    EXPECT_EQ(sizes.size, 9);
}

TEST(AnnotTextEdit, ApplyRefitsAndKeepsTheBaseline) {
    Annotation a = textAnnot("Hello");
    a.x = 100, a.y = 100;
    AnnotTextEdit::apply(a, {run("Hello", "#000000", 12)});
    // These reads must follow the first apply, which fills in the width; they are the reference
    // for the second apply at double the size.
    const double w12 = *a.w;
    const double y12 = *a.y;
    EXPECT_GT(w12, 0);
    AnnotTextEdit::apply(a, {run("Hello", "#000000", 24)});
    EXPECT_GT(*a.w, w12);
    EXPECT_LT(*a.y, y12);  // the box moves up as the first line grows
    EXPECT_EQ(a.x, 100);

    Annotation turned = textAnnot("Hello");
    // The upward shift follows the rotation: (0, -d) turned by 90 degrees is (d, 0), so x grows
    // and y holds.
    turned.x = 100, turned.y = 100, turned.rotation = 90;
    AnnotTextEdit::apply(turned, {run("Hello", "#000000", 24)});
    EXPECT_GT(*turned.x, 100);
    EXPECT_NEAR(*turned.y, 100, 1e-9);

    Annotation fixed = textAnnot("Hello");
    // With automatic width off, a larger font must not change the stored width.
    fixed.autoWidth = false, fixed.w = 300;
    AnnotTextEdit::apply(fixed, {run("Hello", "#000000", 24)});
    EXPECT_EQ(fixed.w, 300);

    // The size equals the fallback of 12, so the first line does not grow and no position is
    // written; x and y stay unset instead of becoming 0.
    Annotation same = textAnnot("Hello");
    AnnotTextEdit::apply(same, {run("Hello", "#000000", 12)});
    EXPECT_FALSE(same.x);
    EXPECT_FALSE(same.y);
}

TEST(AnnotTextEdit, EditingModelScales) {
    Annotation fixed = textAnnot("Hello");
    fixed.autoWidth = false, fixed.w = 100, fixed.size = 10;
    // At scale 1 the editing model must equal the drawn one, or text would change its look when
    // editing starts.
    EXPECT_EQ(AnnotTextEdit::editingModel(fixed, false, 1), LayoutRender::textModel(fixed));
    // The scale applies to the font size and the fixed width alike, 10 to 20 and 100 to 200, which
    // keeps their proportion.
    const TextLayout::Model doubled = AnnotTextEdit::editingModel(fixed, false, 2);
    EXPECT_EQ(doubled.sizePt, 20);
    EXPECT_EQ(doubled.w, 200);
    Annotation shape;
    shape.type = "rect", shape.w = 100, shape.h = 40, shape.text = "x";
    // Two spaces count as empty text, so the snapshot has neither text nor html and does not fall
    // back to the shape's stored "x".
    const Annotation blank = AnnotTextEdit::editingSnapshot(shape, {run("  ", "#000", 12)}, true);
    EXPECT_FALSE(blank.text);
    EXPECT_FALSE(blank.html);
}
