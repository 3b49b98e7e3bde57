// The selection as one box (numeric resize, move and flip) and the status lines that describe it.
#include "CommandFixtures.h"

#include "sample_data/Localization.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrilo;
using namespace kestrilo::layout_test;

// The page fixture takes items, annotations and then the selected ids, so the box covers r1 alone
// and not the blob beside it. r1 has a size of 4, yet its box is exactly its x, y, w and h. The
// later steps reselect on the same document.
TEST(SelectionGeometry, TheBoxLeavesTheStrokeOut) {
    Annotation stroked = rect("r1", 10, 20, 100, 50);
    stroked.size = 4;
    LayoutDoc doc = docOf(page({item("L1", 300, 0)}, {stroked, shape("u1", "blob")}, {"r1"}));
    EXPECT_EQ(doc.selectionGeomBox(), (LayoutDoc::Rect{10, 20, 100, 50}));
    doc.setSelMulti({"L1"}, false);
    // A missing width counts as 0.01 and not 0, so the box of a lone item still has a width to
    // divide by when it is scaled.
    EXPECT_NEAR(doc.selectionGeomBox()->w, 0.01, 1e-12) << "an item without a width";
    doc.setSelMulti({"u1"}, false);
    EXPECT_EQ(doc.selectionGeomBox(), std::nullopt);
    // With no box there is nothing to scale, move or mirror about, so the commands return false.
    // The last check of the test confirms that they left nothing to undo either.
    EXPECT_FALSE(doc.resizeSelectionTo(10, 10));
    EXPECT_FALSE(doc.moveSelectionTo(10, 10));
    EXPECT_FALSE(doc.flipSelected(true));
    EXPECT_TRUE(doc.selectionSnapshot()) << "the snapshot still holds the unknown kind";
    doc.clearSel();
    EXPECT_FALSE(doc.selectionSnapshot());
    EXPECT_FALSE(doc.canUndo());
}

// The box runs from 10,20 to 110,70 and doubles both ways about its top left corner: a coordinate
// becomes 10 + (x - 10) * 2, or 20 + (y - 20) * 2. The line's end at 60,70 therefore lands on
// 110,120, and the item's x of 60 on 110.
TEST(SelectionGeometry, SeveralObjectsResizeAboutTheBoxCornerInOneStep) {
    Annotation line;
    line.id = "n1", line.type = "line", line.x = 10, line.y = 20, line.x2 = 60, line.y2 = 70;
    LayoutDoc doc = docOf(page({item("L1", 60, 20)}, {rect("r1", 10, 20, 50, 50), line}, {"r1", "n1", "L1"}));
    // The item starts without a size, so it gets one here. This edit adds no undo step, which is
    // why the stack holds just the resize afterwards.
    doc.modifyLayouts([](std::vector<Layout>& pages) {
        pages[0].items.mut(0).w = 50;
        pages[0].items.mut(0).h = 50;
    });
    ASSERT_EQ(doc.selectionGeomBox(), (LayoutDoc::Rect{10, 20, 100, 50}));
    ASSERT_TRUE(doc.resizeSelectionTo(200, 100));
    EXPECT_EQ(doc.undoStack().size(), 1u);
    const Layout& p = doc.activeRef();
    EXPECT_EQ(p.annots[0].x, 10);
    EXPECT_EQ(p.annots[0].w, 100);
    EXPECT_EQ(p.annots[0].h, 100);
    EXPECT_EQ(p.annots[1].x2, 110);
    EXPECT_EQ(p.annots[1].y2, 120);
    EXPECT_EQ(p.items[0].x, 110) << "an item moves with the scale and keeps its place in the box";
    EXPECT_EQ(p.items[0].w, 100);
    EXPECT_EQ(doc.selectionGeomBox(), (LayoutDoc::Rect{10, 20, 200, 100}));
}

TEST(SelectionGeometry, ResizeMoveAndFlipOneStepEach) {
    LayoutDoc doc = docOf(page({}, {rect("r1", 10, 20, 100, 50)}, {"r1"}));
    // A resize that names no side, or asks for the size the box already has, returns false and
    // records nothing. A missing value means that side or coordinate is kept, as the move below
    // shows with x.
    EXPECT_FALSE(doc.resizeSelectionTo(std::nullopt, std::nullopt));
    EXPECT_FALSE(doc.resizeSelectionTo(100, 50));
    EXPECT_TRUE(doc.resizeSelectionTo(200, 80));
    EXPECT_EQ(doc.activeRef().annots[0].w, 200);
    EXPECT_EQ(doc.activeRef().annots[0].h, 80);
    EXPECT_EQ(doc.activeRef().annots[0].x, 10);
    EXPECT_TRUE(doc.moveSelectionTo(std::nullopt, 100));
    EXPECT_EQ(doc.activeRef().annots[0].x, 10);
    EXPECT_EQ(doc.activeRef().annots[0].y, 100);
    EXPECT_FALSE(doc.moveSelectionTo(10, 100));
    // One step for the resize and one for the move; the three refused calls added none.
    EXPECT_EQ(doc.undoStack().size(), 2u);

    Annotation turned = rect("r2", 0, 0, 100, 50);
    turned.rotation = 45;
    LayoutDoc diag = docOf(page({}, {turned}, {"r2"}));
    const LayoutDoc::Rect box = *diag.selectionGeomBox();
    // At 45 degrees the outer width and height of a turned rectangle are both (w + h) * cos 45, so
    // they can't be solved for w and h. The factors 2 and 1 go straight to the sides: 100 becomes
    // 200 and 50 stays.
    ASSERT_TRUE(diag.resizeSelectionTo(box.w * 2, box.h));
    EXPECT_NEAR(*diag.activeRef().annots[0].w, 200, 1e-3) << "at 45 degrees the sides scale, unsolved";
    EXPECT_NEAR(*diag.activeRef().annots[0].h, 50, 1e-3);

    LayoutDoc label = docOf(page({}, {text("t1", "Hello", 12)}, {"t1"}));
    const LayoutDoc::Rect textBox = *label.selectionGeomBox();
    ASSERT_TRUE(label.resizeSelectionTo(textBox.w, 0.05));
    EXPECT_EQ(label.activeRef().annots[0].size, 1) << "a font size below 1 is raised to 1";
    EXPECT_EQ(label.activeRef().annots[0].autoWidth, false);
    // This resize starts from the font size of 1 left by the last one and must still pass the
    // original 12, so the raised minimum doesn't trap the label at a tiny size.
    ASSERT_TRUE(label.resizeSelectionTo(textBox.w, textBox.h * 4));
    EXPECT_GT(*label.activeRef().annots[0].size, 12) << "a taller box sets a larger font";

    LayoutDoc plots = docOf(page({item("L1", 10, 0), item("L2", 0, 50)}, {}, {"L1", "L2"}));
    plots.modifyLayouts([](std::vector<Layout>& pages) {
        pages[0].items.mut(0).w = 100;
        pages[0].items.mut(1).w = 200;
    });
    // The box spans 0 to 200, set by L2. L1 covers 10 to 110, so its mirrored left edge is 200 -
    // 110 = 90, while L2 fills the box and stays put.
    ASSERT_TRUE(plots.flipSelected(true));
    EXPECT_EQ(plots.activeRef().items[0].x, 90) << "box 0..200: moved, not mirrored inside";
}

TEST(SelectionGeometry, FlipToggles) {
    Annotation pic = image("i1", 10, 10, 0, 0, 50, 50);
    Annotation three = polygon("p1", {{0, 0, 9}, {10, 0}, {10, 10}});
    LayoutDoc doc = docOf(page({}, {pic, rect("r1", 100, 0, 50, 50), three}, {"i1", "r1"}));
    // The image covers 0 to 50 and the rectangle 100 to 150, so in a box of 0 to 150 the image
    // moves to 150 - 50 = 100. Only the image also toggles its own flag, since its content has a
    // left and a right.
    doc.flipSelected(true);
    EXPECT_EQ(doc.activeRef().annots[0].flipH, true);
    EXPECT_EQ(doc.activeRef().annots[0].x, 100);
    EXPECT_FALSE(doc.activeRef().annots[1].flipH) << "a rectangle is only moved";
    doc.setSelMulti({"p1"}, false);
    // The polygon wasn't selected for the first flip, so this one, along the other axis, is what
    // rewrites its points as plain x, y pairs.
    doc.flipSelected(false);
    EXPECT_EQ((*doc.activeRef().annots[2].points)[0].size(), 2u) << "a third coordinate is dropped";

    Annotation label = text("t1", "Hello");
    label.x = 20;
    // The wide rectangle keeps the box at 0 to 200 through both flips. The label's width cancels
    // out: 200 - (200 - 20 - w) - w = 20, so the test needs no font measurements.
    LayoutDoc twice = docOf(page({}, {label, rect("r", 0, 0, 200, 10)}, {"t1", "r"}));
    twice.flipSelected(true);
    twice.flipSelected(true);
    EXPECT_EQ(twice.activeRef().annots[0].flipH, false);
    EXPECT_NEAR(*twice.activeRef().annots[0].x, 20, 1e-9);
}

// The ids are selected as a3, L1, a1, but the snapshot lists annotations as they stand on the
// page, so a1 comes before a3, and the unselected a2 is left out.
TEST(SelectionGeometry, SnapshotInPageOrder) {
    LayoutDoc doc = docOf(page({item("L1", 0, 0)}, {rect("a1"), rect("a2"), rect("a3")}, {"a3", "L1", "a1"}));
    const auto snap = doc.selectionSnapshot();
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->items.size(), 1u);
    ASSERT_EQ(snap->annots.size(), 2u);
    EXPECT_EQ(snap->annots[0].id, "a1");
    EXPECT_EQ(snap->annots[1].id, "a3");
}

TEST(SelectionStatusLines, MainStrokeAndFillLines) {
    // The annotation must carry the id x, because that is the id the fixture selects.
    const auto lines = [](Annotation a) {
        LayoutDoc doc = docOf(page({}, {std::move(a)}, {"x"}));
        return doc.selectionInfoLines();
    };
    Annotation red = rect("x");
    red.color = "#FF0000";
    red.fillColor = "transparent";
    const auto redLines = lines(red);
    EXPECT_EQ(redLines.main, LocF("%@ | 線 %@ pt", {Loc("長方形"), "1.0"}));
    EXPECT_EQ(redLines.stroke, Loc("線") + ": 255r 0g 0b");
    EXPECT_EQ(redLines.fill, Loc("背景: なし"));

    // 10.25 is exact in binary, so formatting it straight to one decimal would usually round half
    // to even and print 10.2. Rounding first gives 10.3.
    Annotation t = text("x", "a", 10.25);
    t.color = "#000000";
    const auto textLines = lines(t);
    EXPECT_EQ(textLines.main, LocF("%@ | %@ pt", {Loc("テキスト"), "10.3"})) << "rounded before formatting";
    EXPECT_EQ(textLines.stroke, Loc("文字") + ": 0r 0g 0b");
    EXPECT_FALSE(textLines.fill);
    Annotation unsized = text("x", "a");
    unsized.size.reset();
    EXPECT_EQ(lines(unsized).main, LocF("%@ | %@ pt", {Loc("テキスト"), "14.0"}));

    // The short hex form and a colour name yield no line at all instead of a wrong one, while the
    // main line is still built.
    Annotation shortHex = rect("x");
    shortHex.color = "#f00";
    shortHex.fillColor = "red";
    shortHex.size = 2.5;
    const auto shortLines = lines(shortHex);
    EXPECT_FALSE(shortLines.stroke);
    EXPECT_FALSE(shortLines.fill);
    EXPECT_EQ(shortLines.main, LocF("%@ | 線 %@ pt", {Loc("長方形"), "2.5"}));

    Annotation pdf = shape("x", "pdf");
    // A stroke size of 0 reads as 1.0, not 0.0.
    pdf.size = 0;
    EXPECT_EQ(lines(pdf).main, LocF("%@ | 線 %@ pt", {"PDF", "1.0"}));

    // Resolution is pixels * 96 / page size: 1200 * 96 / 384 and 800 * 96 / 256 are both 300, so
    // one number is shown. With a height of 300 the second becomes 256 and both appear.
    EXPECT_EQ(lines(image("x", 1200, 800, 0, 0, 384, 256)).main, LocF("%@ | %@", {Loc("画像"), "1200 x 800 px | 300 dpi"}));
    EXPECT_EQ(lines(image("x", 1200, 800, 0, 0, 384, 300)).main,
              LocF("%@ | %@", {Loc("画像"), "1200 x 800 px | 300 x 256 dpi"}));
    Annotation loading = image("x", 1200, 800, 0, 0, 384, 300);
    loading.editImage().imgPxW.reset();
    EXPECT_EQ(lines(loading).main, LocF("%@ | 解像度を読込中", {Loc("画像")}));
    // Converting 1e300 to an integer type is undefined in C++, so such a width has to be caught
    // first; it gets the same line as a missing pixel width.
    Annotation huge = image("x", 1e300, 800, 0, 0, 384, 300);
    EXPECT_EQ(lines(huge).main, LocF("%@ | 解像度を読込中", {Loc("画像")})) << "a size beyond any integer";
}

TEST(SelectionStatusLines, CountsAndPlots) {
    PlotItem p = item("L1", 0, 0);
    p.w = 320, p.h = 240.5;
    LayoutDoc doc = docOf(page({p}, {rect("a1"), rect("a2")}, {"a1", "a2", "ghost"}));
    // The count comes from the selected ids, so ghost, which matches nothing on the page, still
    // makes it 3. Selected alone, ghost gives empty lines, just as no selection does.
    EXPECT_EQ(doc.selectionInfoLines().main, LocF("%@ オブジェクト選択中", {3}));
    doc.setSelMulti({"L1"}, false);
    EXPECT_EQ(doc.selectionInfoLines(), (LayoutDoc::SelectionInfoLines{LocF("プロット | %@ x %@", {"320.0", "240.5"}), {}, {}}));
    doc.setSelMulti({"ghost"}, false);
    EXPECT_EQ(doc.selectionInfoLines(), LayoutDoc::SelectionInfoLines{});
    doc.clearSel();
    EXPECT_EQ(doc.selectionInfoLines(), LayoutDoc::SelectionInfoLines{});
}
