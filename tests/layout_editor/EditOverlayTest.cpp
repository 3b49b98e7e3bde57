// The edit overlay driven as a user drives it: mouse and key events injected into the overlay, the
// document read back. Thresholds, Shift lock, Alt pressed in the middle of a drag, marquee, resize
// handles, rotation snapping, nudges and one undo step per gesture; the decorations on the composed
// screen.
#include "EditOverlayFixture.h"

#include "image/ImageDataURL.h"
#include "panels/AnnotInspector.h"
#include "controls/AnnotToolbar.h"
#include "support/ComposedScreen.h"

#include <QApplication>
#include <QBuffer>
#include <QMenu>
#include <QPainter>

#include <cmath>

using namespace layout_view_fixture;

namespace edit_overlay_test {

// Sends mouse and key events to the overlay and reads the result back from the document, its
// selection and its undo depth. A test builds its page with page(), and drag() then sends a press,
// four moves and a release at page points; a drag from a point to itself is a click. Most tests
// start at zoom 1, where page and screen distances agree, so thresholds can be read straight from
// the coordinates. Gestures build on the state left by the ones before them, so their order
// matters.
TEST_F(EditOverlayTest, ToleranceOfHandlesFollowsTheZoom) {
    page({});
    const QRectF box(100, 100, 50, 40);
    for (double m : {2.0, 0.5, 1.0}) {
        zoom(m);
        // The reach of a handle is 5.5 points on the screen: 2.75 on the page at zoom 2, 11 at
        // zoom 0.5.
        const double tol = 5.5 / m;
        EXPECT_DOUBLE_EQ(overlay().screenToPage(5.5), tol);
        // This point is off by the full tolerance on both axes and still hits, so the limit is
        // inclusive and applies to x and y separately.
        EXPECT_EQ(overlay().handleAt({100 + tol, 100 - tol}, box), "nw") << m;
        // Just past the corner's reach and still short of the next handle: at zoom 0.5 x is 111.2,
        // while the n handle at 125 reaches only to 114.
        EXPECT_EQ(overlay().handleAt({100 + 0.1 / m + tol, 100}, box), std::nullopt) << m;
        // At zoom 0.5 this is (150, 131), which the se corner at (150, 140) reaches as well, being
        // only 9 away. The answer must still be e, so the order in which handles are tried matters
        // here.
        EXPECT_EQ(overlay().handleAt({150, 120 + tol}, box), "e") << m;
    }
    view->scroll->setMagnification(0.005);  // limited by the scroll view, never below 0.01 here
    EXPECT_GE(overlay().magnification(), 0.01);
}

TEST_F(EditOverlayTest, AClickSelectsAndADragMovesWithOneUndoStep) {
    page({rect("a1", 100, 100, 60, 40)});
    const size_t depth = undoDepth(doc());

    drag({120, 120}, {121, 121});  // 2 screen points: below the threshold of 3
    EXPECT_EQ(selection(), std::vector<std::string>{"a1"});
    EXPECT_EQ(annot("a1").x.value_or(0), 100);
    EXPECT_EQ(undoDepth(doc()), depth) << "a click without a move takes no undo step";

    // The object moves by the pointer's whole way, 200 and 50, from (100, 100) to (300, 150); the
    // four moves in between add no undo steps.
    drag({120, 120}, {320, 170});
    EXPECT_EQ(annot("a1").x.value_or(0), 300);
    EXPECT_EQ(annot("a1").y.value_or(0), 150);
    EXPECT_EQ(undoDepth(doc()), depth + 1) << "a long drag is one undo step";
    // The release must clear the gesture's target, or the next mouse move would go on dragging.
    EXPECT_EQ(overlay().target.kind, sorvane::LayoutEditOverlay::Target::Kind::none);

    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(annot("a1").x.value_or(0), 100);
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(annot("a1").x.value_or(0), 300);
}

TEST_F(EditOverlayTest, ADragRecomposesOnlyTheMovingObjectsOverAStaticList) {
    std::vector<kestrilo::Annotation> many;
    // Eight columns in five rows from y 300 down, clear of the rectangle at (100, 100) that is
    // dragged.
    for (int i = 0; i < 40; ++i) many.push_back(rect("s" + std::to_string(i), 20 + (i % 8) * 60, 300 + (i / 8) * 50));
    many.push_back(rect("a1", 100, 100));
    page(many);
    // A copy, since the counters go on counting; the test looks at the difference.
    const auto before = view->counters;
    press({110, 110});
    move({130, 130});
    ASSERT_TRUE(view->dragActiveAnnotIds);
    // During a drag the moving ids and the caret's entry form the active set; the other objects
    // are composed into staticDrawItems.
    EXPECT_EQ(*view->dragActiveAnnotIds, (std::unordered_set<std::string>{"a1", "__caret__"}));
    ASSERT_TRUE(view->staticDrawItems);
    EXPECT_FALSE(view->staticDrawItems->residentKeys.empty()) << "the still rectangles are composed once";
    move({150, 140});
    move({170, 150});
    // Three moves were sent, to 130, 150 and 170, and each counts as one light frame.
    EXPECT_EQ(view->counters.dragLightFrames, before.dragLightFrames + 3) << "each step takes the light path";
    EXPECT_EQ(view->annotSurface.displayList().composed.size(), 1u) << "only the moving rectangle is recomposed";
    release({170, 150});
    EXPECT_FALSE(view->dragActiveAnnotIds) << "the release leaves drag light";
    EXPECT_FALSE(view->staticDrawItems);
    // The pointer went from 110 to 170, so x grows by 60 from 100.
    EXPECT_EQ(annot("a1").x.value_or(0), 160);
    EXPECT_TRUE(view->annotSurface.displayList().composed.empty());
}

TEST_F(EditOverlayTest, AGroupsFrameFollowsEveryChangeOfThePage) {
    page({rect("a1", 100, 100, 60, 40), rect("a2", 200, 100, 60, 40), rect("a3", 100, 300, 60, 40)});
    doc().setSelMulti({"a1", "a2"}, false);
    doc().groupSelected();
    const std::string group = doc().annotationForId("a1")->groupId.value_or("");
    ASSERT_FALSE(group.empty());
    // A group without a frame gives an empty rectangle, which the comparisons below would report.
    const auto frame = [&] { return overlay().groupFrameRect(group).value_or(QRectF()); };
    const QRectF first = frame();
    // Each change the page sees shows in the frame asked for next, the same frame asked for again.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"nudge", [&] { key(Qt::Key_Right); }},
        {"undo", [&] { key(Qt::Key_Z, Qt::ControlModifier); }},
        {"a member grows", [&] { doc().setSelMulti({"a2"}, false), view->setSelectionSize(120, std::nullopt); }},
        {"another page and back", [&] { doc().newLayout(), doc().switchLayout(0); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        // Selects both members again before each change, because the growing step leaves only a2
        // selected and the nudge has to move the whole group.
        doc().setSelMulti({"a1", "a2"}, false);
        change();
        const kestrilo::LayoutDoc::Bounds b = *doc().groupAggregateBBox(group);
        // The frame stands 6 outside the members' box on each side, so it is 12 wider and 12
        // higher. The box is worked out afresh from the document, so a frame kept from before the
        // change would differ.
        EXPECT_EQ(frame(), QRectF(b.l - 6, b.t - 6, b.r - b.l + 12, b.b - b.t + 12));
        EXPECT_EQ(frame(), frame());
    }
    // a2 is the rightmost member; growing from 60 to 120 moves its right edge, and with it the
    // frame's, by 60.
    EXPECT_DOUBLE_EQ(frame().width(), first.width() + 60) << "the grown member widens the frame";
}

TEST_F(EditOverlayTest, TwoSelectedGroupsFramesAreMeasuredOncePerChangeOfThePage) {
    page({rect("a1", 100, 100, 60, 40), rect("a2", 200, 100, 60, 40), rect("b1", 100, 300, 60, 40),
          rect("b2", 300, 300, 60, 40)});
    doc().setSelMulti({"a1", "a2"}, false);
    doc().groupSelected();
    doc().setSelMulti({"b1", "b2"}, false);
    doc().groupSelected();
    const std::string a = doc().annotationForId("a1")->groupId.value_or("");
    const std::string b = doc().annotationForId("b1")->groupId.value_or("");
    ASSERT_FALSE(a.empty());
    ASSERT_NE(a, b);
    doc().setSelMulti({"a1", "a2", "b1", "b2"}, false);
    // The selection was set on the document directly, so the overlay has to be told before it
    // paints.
    view->syncOverlaySelection();
    const auto expected = [&](const std::string& group) {
        const kestrilo::LayoutDoc::Bounds box = *doc().groupAggregateBBox(group);
        return QRectF(box.l - 6, box.t - 6, box.r - box.l + 12, box.b - box.t + 12);
    };
    // repaint() paints at once instead of queuing, so the frames asked for by both paints and by
    // the hovers between them are counted when this returns.
    const auto paintAndHover = [&] {
        overlay().repaint();
        for (int i = 0; i < 3; ++i) send(QEvent::MouseMove, QPointF(150 + 10 * i, 200), Qt::NoButton, {});
        overlay().repaint();
    };
    // Counts real measurements and not requests; that difference is what the test is about.
    const int64_t before = overlay().groupFramesWorkedOut;
    paintAndHover();
    const int64_t measured = overlay().groupFramesWorkedOut;
    EXPECT_EQ(measured - before, 2) << "each selected group's frame, once";
    // Paints and hovers over a page that stands ask for both frames again and again: none is measured anew.
    paintAndHover();
    EXPECT_EQ(overlay().groupFramesWorkedOut, measured);
    key(Qt::Key_Right);
    paintAndHover();
    // The nudge moves both selected groups, so two frames are measured anew, however many paints
    // and hovers follow.
    EXPECT_EQ(overlay().groupFramesWorkedOut, measured + 2) << "a nudge measures each group once";
    for (const std::string& group : {a, b}) EXPECT_EQ(overlay().groupFrameRect(group), expected(group)) << group;
}

TEST_F(EditOverlayTest, PlotItemsMoveAfterFourPointsAndTheirTilesFollow) {
    page({}, {plot("L1", 300, 300, 200, 200, 1)});
    const size_t depth = undoDepth(doc());
    drag({350, 350}, {352, 351});  // 3 points: an annotation would move, a plot does not
    // The press selects the plot even though the movement stays below its threshold.
    EXPECT_EQ(selection(), std::vector<std::string>{"L1"});
    EXPECT_EQ(item("L1").x.value_or(0), 300);
    EXPECT_EQ(undoDepth(doc()), depth);
    // Moves by -40 and +40, well past the threshold, from (300, 300) to (260, 340).
    drag({350, 350}, {310, 390});
    EXPECT_EQ(item("L1").x.value_or(0), 260);
    EXPECT_EQ(item("L1").y.value_or(0), 340);
    EXPECT_EQ(undoDepth(doc()), depth + 1);
    ASSERT_TRUE(view->plotTiles().live().count("L1"));
    // The tile's frame is checked apart from the document, since a plot could move in the model
    // while its picture stays behind.
    EXPECT_EQ(view->plotTiles().live().at("L1")->frame, QRectF(260, 340, 200, 200));
}

TEST_F(EditOverlayTest, ShiftLocksTheMoveToOneAxis) {
    page({rect("a1", 100, 100), rect("a2", 400, 100)});
    // Shift comes with the moves, not with the press. 30 across beats 10 down, so only x changes.
    drag({110, 110}, {140, 120}, {}, Qt::ShiftModifier);
    EXPECT_EQ(annot("a1").x.value_or(0), 130);
    EXPECT_EQ(annot("a1").y.value_or(0), 100);
    // Now 40 down beats 10 across: y goes to 140 and x keeps the 130 of the first drag.
    drag({150, 120}, {160, 160}, {}, Qt::ShiftModifier);
    EXPECT_EQ(annot("a1").x.value_or(0), 130);
    EXPECT_EQ(annot("a1").y.value_or(0), 140);
    drag({410, 110}, {430, 130}, {}, Qt::ShiftModifier);  // a tie keeps the horizontal move
    EXPECT_EQ(annot("a2").x.value_or(0), 420);
    EXPECT_EQ(annot("a2").y.value_or(0), 100);
}

TEST_F(EditOverlayTest, GridSnapsUnlessAltIsHeldEvenWhenPressedMidDrag) {
    // Set for this test alone; the fixture's TearDown removes the key again.
    kestrilo::Preferences::standard().set(gridKey(), 5.0);
    ASSERT_EQ(sorvane::currentGridSnapMM(), 5);
    // 5 mm in page units at 96 to the inch, about 18.9. A move of 23 is 1.2 steps and rounds to
    // one.
    const double step = 5 * 3.7795275590551185;
    page({rect("a1", 0, 0), rect("a2", 0, 200)});
    drag({10, 10}, {10 + 23, 10});
    EXPECT_NEAR(annot("a1").x.value_or(0), std::round(23 / step) * step, 1e-9) << "snapped to the 5 mm grid";

    // Alt comes only after the button went down, as where a window manager takes Alt+press.
    press({10, 210});
    move({20, 210});
    move({33, 210}, Qt::AltModifier);
    release({33, 210}, Qt::AltModifier);
    // The full 23 and not a multiple of 18.9: the modifier is read from the move and release
    // events, not remembered from the press.
    EXPECT_DOUBLE_EQ(annot("a2").x.value_or(0), 23);
}

// A drag the grid (or the axis lock) keeps in place changed nothing, so it leaves no undo step: the
// next Ctrl+Z undoes the move before it.
TEST_F(EditOverlayTest, ADragSnappedToNoMovementLeavesNoUndoStep) {
    kestrilo::Preferences::standard().set(gridKey(), 5.0);
    const double step = 5 * 3.7795275590551185;
    page({rect("a1", 0, 0), rect("a2", 0, 10 * step)});  // both on the grid
    // The one real move of this test: 23 rounds to a single grid step.
    drag({10, 10}, {10 + 23, 10});
    const double moved = annot("a1").x.value_or(0);
    ASSERT_NEAR(moved, step, 1e-4);
    // The third drag selects another object, so the depth is taken with the helper that keeps the
    // selection.
    const size_t depth = depthKeepingSelection(doc());

    // 6 across and 2 down pass the threshold of 3, yet both are under half a step, about 9.4, and
    // round to no movement.
    drag({10 + step, 10}, {10 + step + 6, 12});  // past the threshold, short of half a grid step
    EXPECT_NEAR(annot("a1").x.value_or(0), moved, 1e-4);
    EXPECT_EQ(depthKeepingSelection(doc()), depth) << "no step for a move of nothing";
    EXPECT_EQ(selection(), std::vector<std::string>{"a1"});

    drag({10, 10 * step + 10}, {12, 10 * step + 16});
    EXPECT_EQ(depthKeepingSelection(doc()), depth) << "the same for an object that was not selected before";
    EXPECT_EQ(selection(), std::vector<std::string>{"a2"}) << "the press still selects";

    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(annot("a1").x.value_or(0), 0) << "the undo takes back the real move";
}

// Resizing an image whose resolution is locked resamples its pixels to keep that resolution, in the
// resize's one undo step.
TEST_F(EditOverlayTest, ResizingADpiLockedImageKeepsItsResolution) {
    // A real PNG, because the resize has to decode and resample its pixels.
    QImage pixels(40, 30, QImage::Format_RGBA8888);
    pixels.fill(QColor(40, 120, 200));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    pixels.save(&buffer, "PNG");
    kestrilo::Annotation image;
    // 120 page units are 1.25 inches at 96 to the inch, so 40 pixels make 32 dpi; 90 units and 30
    // pixels give the same.
    image.id = "im", image.type = "image", image.x = 50, image.y = 60, image.w = 120, image.h = 90;  // 32 dpi
    image.dataUrl = kestrilo::SharedText("data:image/png;base64," + png.toBase64().toStdString());
    image.editImage().imgPxW = 40, image.editImage().imgPxH = 30;
    image.dpiLocked = true, image.editImage().lockedDpiX = 32, image.editImage().lockedDpiY = 32;
    page({image});
    // A click to select the image, which makes its handles available to the next drag.
    drag({100, 100}, {100, 100});
    ASSERT_EQ(selection(), std::vector<std::string>{"im"});
    const size_t depth = undoDepth(doc());
    drag({170, 150}, {230, 195});  // the se corner: 180 x 135
    const kestrilo::Annotation after = annot("im");
    ASSERT_NEAR(after.w.value_or(0), 180, 1e-6);
    // 180 / 96 × 32 = 60 pixels across and 135 / 96 × 32 = 45 down.
    EXPECT_EQ(after.image().imgPxW, std::optional<double>(60)) << "180 px at 32 dpi";
    EXPECT_EQ(after.image().imgPxH, std::optional<double>(45));
    // Decodes the stored data, since the recorded pixel counts could change while the picture
    // itself stays 40 × 30.
    const std::optional<kestrilo::RGBAPixels> decoded = kestrilo::decodeImageDataURL(after.dataUrl->str());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 60);
    EXPECT_EQ(decoded->height, 45);
    EXPECT_EQ(undoDepth(doc()), depth + 1);
}

TEST_F(EditOverlayTest, ResizeByHandlesKeepsAPlotsAspectOnCorners) {
    page({rect("a1", 100, 100, 60, 40)}, {plot("L1", 400, 400, 200, 100, 1)});
    drag({120, 120}, {120, 120});  // select
    const size_t depth = undoDepth(doc());
    // The corner follows the pointer by 20 and 10. A rectangle's sides change freely: 60 × 40
    // becomes 80 × 50, which is a different aspect.
    drag({160, 140}, {180, 150});  // the se handle
    EXPECT_EQ(annot("a1").w.value_or(0), 80);
    EXPECT_EQ(annot("a1").h.value_or(0), 50);
    EXPECT_EQ(annot("a1").x.value_or(0), 100);
    EXPECT_EQ(undoDepth(doc()), depth + 1);

    drag({500, 450}, {500, 450});
    ASSERT_EQ(selection(), std::vector<std::string>{"L1"});
    // The handles sit on the frame the overlay works with, so the corner is taken from there and
    // not from the item's own numbers.
    const QRectF frame = overlay().itemFrame("L1").value();
    // Pulled sideways only; the height has to follow for the ratio of 2 to hold.
    drag(frame.bottomRight(), frame.bottomRight() + QPointF(100, 0));
    const kestrilo::PlotItem corner = item("L1");
    EXPECT_NEAR(corner.w.value_or(0) / corner.h.value_or(1), 2.0, 0.02) << "a corner keeps the aspect";
    // The first resize moved the edges, so the frame is asked for again before the east handle is
    // grabbed.
    const QRectF frame2 = overlay().itemFrame("L1").value();
    const QPointF east(frame2.right(), frame2.center().y());
    drag(east, east + QPointF(60, 0));
    const kestrilo::PlotItem edge = item("L1");
    EXPECT_NEAR(edge.w.value_or(0), corner.w.value_or(0) + 60, 1);
    EXPECT_NEAR(edge.h.value_or(0), corner.h.value_or(0), 1e-9) << "an edge does not";
}

TEST_F(EditOverlayTest, MarqueeSelectsWhatItSpans) {
    page({rect("a1", 100, 100), rect("a2", 200, 100), rect("a3", 500, 500)});
    drag({80, 80}, {260, 150});
    EXPECT_EQ(selection(), (std::vector<std::string>{"a1", "a2"}));
    drag({600, 600}, {602, 602});  // 2 × 2: a click on the paper
    EXPECT_TRUE(selection().empty()) << "a plain press on the paper clears the selection";
    // Selects a1 by a click, to give the Shift marquee something to add to.
    drag({110, 110}, {110, 110});
    drag({480, 480}, {560, 560}, Qt::ShiftModifier, Qt::ShiftModifier);
    EXPECT_EQ(selection(), (std::vector<std::string>{"a1", "a3"})) << "Shift adds";
    drag({700, 700}, {702, 702}, Qt::ShiftModifier, Qt::ShiftModifier);
    EXPECT_EQ(selection(), (std::vector<std::string>{"a1", "a3"})) << "a small Shift marquee keeps the selection";
    // Plots the marquee spans whole are taken as annotations are.
    page({}, {plot("p1", 100, 300, 150, 150), plot("p2", 300, 300, 150, 150), plot("p3", 600, 300, 150, 150)});
    // Drawn from the lower left to the upper right, so the marquee must cope with a negative
    // height. It spans x 90 to 470 and leaves out p3, which starts at 600.
    drag({90, 620}, {470, 290});
    EXPECT_EQ(selection(), (std::vector<std::string>{"p1", "p2"}));
}

TEST_F(EditOverlayTest, RotationKnobSnapsToFiveDegrees) {
    page({rect("a1", 200, 200, 100, 100)});
    drag({250, 250}, {250, 250});
    const kestrilo::Annotation a = annot("a1");
    // The knob's distance is given on the screen, 32 points, and turned into page units, so its
    // place depends on the zoom.
    const auto knob = kestrilo::LayoutHandleGeom::rotateGeom(a, overlay().screenToPage(32)).value();
    const QPointF centre(knob.center.x, knob.center.y);
    // A point 120 from the centre in the given direction; y grows downwards, so positive degrees
    // run clockwise.
    const auto toward = [&](double deg) {
        const double r = deg * M_PI / 180;
        return centre + QPointF(std::cos(r), std::sin(r)) * 120;
    };
    const size_t depth = undoDepth(doc());
    press({knob.handle.x, knob.handle.y});
    move(toward(30));
    move(toward(47));
    release(toward(47));
    // 47 / 5 = 9.4 rounds to 9 steps, which is 45 degrees.
    EXPECT_EQ(annot("a1").rotation.value_or(0), 45);
    EXPECT_EQ(undoDepth(doc()), depth + 1);
    EXPECT_EQ(view->toolbar->angleField->text().toStdString(), "45") << "the toolbar's angle follows the knob";
    EXPECT_EQ(view->inspector->rotField->text().toStdString(), "45") << "and so does the inspector's rotation";
    // 48 / 5 = 9.6 rounds up to 10 steps, and -92.4 goes to the nearer -90, so negative angles
    // round to the nearest step too.
    EXPECT_EQ(sorvane::LayoutEditOverlay::snappedAngle(centre, toward(48)), 50);
    EXPECT_EQ(sorvane::LayoutEditOverlay::snappedAngle(centre, toward(-92.4)), -90);
}

// The knob's arrow runs clockwise on the page from 45 degrees over 270 and its head sits at the arc's
// end (upper right of the centre), pointing along the arc, with the size of the drawing's table.
TEST(RotateKnob, TheHeadStandsAtTheArcsEndPointingAlongIt) {
    QImage image(100, 100, QImage::Format_ARGB32);
    image.fill(Qt::gray);
    {
        // The painter lives in a block of its own, so it has finished before the image's pixels
        // are read.
        QPainter p(&image);
        sorvane::LayoutEditOverlay::drawRotateKnob(p, QColor(153, 153, 153), Qt::black, 50, 50, 40);
    }
    // The gray ground and the knob's 153 both lie above 100, so only the black arrow counts as
    // dark.
    const auto dark = [&](double x, double y) { return qGray(image.pixel(int(x), int(y))) < 100; };
    // r 40: the arc's radius is 18, its stroke 3 wide; the head reaches 9 × 1.3 past the end.
    const double e = 18 / std::sqrt(2.0);
    EXPECT_TRUE(dark(50 - 18, 50)) << "the arc passes the left";
    EXPECT_FALSE(dark(50 + 18, 50)) << "the gap faces the right";
    // The arc's end is at about (62.7, 37.3); this looks at (67.2, 41.8), down and to the right of
    // it, the way a clockwise arc goes on there.
    EXPECT_TRUE(dark(50 + e + 4.5, 50 - e + 4.5)) << "the head, beyond the arc, towards the gap";
    EXPECT_TRUE(dark(50 + e + 5.7, 50 - e + 5.7)) << "the head is as long as drawn";
    // At the arc's start, lower right, there is no head; one drawn at the wrong end would be dark
    // here.
    EXPECT_FALSE(dark(50 + e + 6.4, 50 + e - 6.4)) << "nothing at the mirrored place";
}

TEST_F(EditOverlayTest, ArrowKeysNudgeWithOneUndoStepAPress) {
    page({rect("a1", 100, 100)});
    drag({110, 110}, {110, 110});
    const size_t depth = undoDepth(doc());
    // With Shift an arrow key moves by 10, without it by 1.
    key(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(annot("a1").x.value_or(0), 110);
    for (int i = 0; i < 4; ++i) key(Qt::Key_Down);
    EXPECT_EQ(annot("a1").y.value_or(0), 104);
    key(Qt::Key_Left);
    key(Qt::Key_Up);
    EXPECT_EQ(annot("a1").x.value_or(0), 109);
    EXPECT_EQ(annot("a1").y.value_or(0), 103);
    // Seven presses in all: one right with Shift, four down, one left and one up. Repeated presses
    // of one key are not merged into a single step.
    EXPECT_EQ(undoDepth(doc()), depth + 7);
}

TEST_F(EditOverlayTest, ArrowKeysWithoutASelectionStepBetweenLayouts) {
    page({});
    // The new layout becomes the active one, number 1, and is the last.
    view->addLayout();
    settle();
    ASSERT_EQ(doc().activeLayout(), 1);
    key(Qt::Key_Right);
    EXPECT_EQ(doc().activeLayout(), 1) << "the last layout has no next";
    key(Qt::Key_Left);
    EXPECT_EQ(doc().activeLayout(), 0);
    key(Qt::Key_Up);
    EXPECT_EQ(doc().activeLayout(), 0);
}

TEST_F(EditOverlayTest, DeleteGroupAndSelectAllKeys) {
    page({rect("a1", 100, 100), rect("a2", 200, 100)}, {plot("L1", 400, 400, 200, 200, 1)});
    const size_t depth = undoDepth(doc());
    key(Qt::Key_Delete);
    EXPECT_EQ(undoDepth(doc()), depth) << "Delete with nothing selected does nothing";

    key(Qt::Key_A, Qt::ControlModifier);
    // The ids are sorted by character code, so the capital L comes first.
    EXPECT_EQ(selection(), (std::vector<std::string>{"L1", "a1", "a2"}));
    // Marks only the two rectangles; with the plot still selected the group would be made from a
    // different set.
    drag({80, 80}, {260, 150});
    key(Qt::Key_G, Qt::ControlModifier);
    ASSERT_TRUE(annot("a1").groupId.has_value());
    EXPECT_EQ(annot("a1").groupId, annot("a2").groupId);

    // A click at the plot's middle, away from the rectangles, replaces the selection, so Backspace
    // deletes the plot alone.
    drag({500, 500}, {500, 500});
    ASSERT_TRUE(view->plotTiles().live().count("L1"));
    key(Qt::Key_Backspace);
    EXPECT_FALSE(doc().itemForId("L1"));
    // The tiles are brought in line with the document a little later, so the check waits for that.
    settle();
    EXPECT_FALSE(view->plotTiles().live().count("L1")) << "a deleted plot loses its tile";
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(doc().itemForId("L1"));
}

// Ctrl+U ungroups with or without Shift, as the ungroup button's tooltip says; Shift+Ctrl+G is not
// a group key. Cut and duplicate take Shift alike.
TEST_F(EditOverlayTest, UngroupCutAndDuplicateKeys) {
    page({rect("a1", 100, 100), rect("a2", 200, 100), rect("b1", 100, 300)});
    drag({80, 80}, {260, 150});
    key(Qt::Key_G, Qt::ControlModifier);
    ASSERT_TRUE(annot("a1").groupId.has_value());

    key(Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(annot("a1").groupId.has_value()) << "Shift+Ctrl+G does not ungroup";
    key(Qt::Key_U, Qt::ControlModifier);
    EXPECT_FALSE(annot("a1").groupId.has_value());
    EXPECT_FALSE(annot("a2").groupId.has_value());

    // Groups again without a new marquee: ungrouping has to leave both members selected.
    key(Qt::Key_G, Qt::ControlModifier);
    ASSERT_TRUE(annot("a1").groupId.has_value());
    key(Qt::Key_U, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(annot("a1").groupId.has_value());
    EXPECT_TRUE(view->toolbar->ungroupBtn->toolTip().contains("Shift+Ctrl+U")) << view->toolbar->ungroupBtn->toolTip().toStdString();

    drag({110, 310}, {110, 310});
    ASSERT_EQ(selection(), std::vector<std::string>{"b1"});
    const size_t before = doc().activeRef().annotsv().size();
    key(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(doc().activeRef().annotsv().size(), before + 1) << "Shift+Ctrl+D duplicates";
    // Cutting takes one object away again, so the count returns to what it was before the
    // duplicate.
    key(Qt::Key_X, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(doc().activeRef().annotsv().size(), before) << "Shift+Ctrl+X cuts";
}

TEST_F(EditOverlayTest, SpaceHeldPansInsteadOfSelecting) {
    page({rect("a1", 100, 100)});
    zoom(3);
    // Scrolls away from the corner, so the view has room to pan without meeting an edge.
    view->scroll->scrollClipTo({200, 200});
    const QPointF before = view->scroll->origin();
    QTest::keyPress(&overlay(), Qt::Key_Space);
    ASSERT_TRUE(overlay().spaceDown);
    // Taken from widget points, because the pan is measured on the screen: 60 left and 30 up.
    const QPointF a = overlay().pagePoint(QPointF(300, 300));
    const QPointF b = overlay().pagePoint(QPointF(240, 270));
    press(a);
    EXPECT_EQ(overlay().target.kind, sorvane::LayoutEditOverlay::Target::Kind::pan);
    EXPECT_EQ(QGuiApplication::overrideCursor() ? QGuiApplication::overrideCursor()->shape() : Qt::ArrowCursor,
              Qt::ClosedHandCursor);
    send(QEvent::MouseMove, b, Qt::LeftButton, {});
    // Space goes up before the mouse button does, so the pan has to end here and the later release
    // must find no gesture and select nothing.
    QTest::keyRelease(&overlay(), Qt::Key_Space);
    EXPECT_EQ(overlay().target.kind, sorvane::LayoutEditOverlay::Target::Kind::none) << "releasing space ends the pan";
    // The override cursor belongs to the whole application; one left behind would show over other
    // windows too.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    release(b);
    // 60 screen points are 20 page units at zoom 3. The content follows the pointer to the left,
    // so the origin grows.
    EXPECT_NEAR(view->scroll->origin().x() - before.x(), 60 / 3.0, 1e-6);
    EXPECT_NEAR(view->scroll->origin().y() - before.y(), 30 / 3.0, 1e-6);
    EXPECT_TRUE(selection().empty());
}

TEST_F(EditOverlayTest, ALineIsResizedByItsEndsWithShiftKeepingItLevel) {
    kestrilo::Annotation line;
    line.id = "a1";
    line.type = "line";
    line.x = 100, line.y = 100, line.x2 = 200, line.y2 = 120;
    line.color = "#000000";
    line.size = 2;
    page({line});
    // The middle of the line, far from both ends, so this selects it and grabs no handle.
    drag({150, 110}, {150, 110});
    ASSERT_EQ(selection(), std::vector<std::string>{"a1"});
    // Measured from the fixed start at (100, 100) the end is 160 across and 90 down, so the line
    // is wider than high and y2 snaps to the start's 100.
    drag({200, 120}, {260, 190}, {}, Qt::ShiftModifier);
    EXPECT_EQ(annot("a1").x2.value_or(0), 260);
    EXPECT_EQ(annot("a1").y2.value_or(0), 100) << "Shift keeps a wide line horizontal";
    EXPECT_EQ(annot("a1").x.value_or(0), 100);
}

TEST_F(EditOverlayTest, TheSelectionIsDrawnOnTheComposedScreen) {
    page({rect("a1", 100, 100, 120, 80)});
    drag({150, 150}, {150, 150});
    ASSERT_EQ(selection(), std::vector<std::string>{"a1"});
    QImage screen;
    // The rectangle's lower right corner, 100 + 120 and 100 + 80.
    const QPointF handle = at(220, 180);  // the se handle
    const auto blueNear = [&](const QImage& image, QPointF p) {
        return pixelNear(image, p, [](QRgb c) { return qBlue(c) > 200 && qRed(c) < 80 && qGreen(c) > 80 && qGreen(c) < 170; });
    };
    // The screen lags behind the document, so the picture is taken again until the handle shows or
    // 5 seconds have passed.
    ASSERT_TRUE(waitFor([&] {
        screen = sorvane::testing::composedWidget(*view->canvas());
        return !screen.isNull() && blueNear(screen, handle);
    }, 5000)) << "no blue handle on the screen";
    saveScreenshot(screen, "overlay_selected_rect.png");
    EXPECT_FALSE(blueNear(screen, at(400, 400))) << "blue where nothing is selected";

    drag({600, 600}, {600, 600});
    ASSERT_TRUE(selection().empty());
    ASSERT_TRUE(waitFor([&] {
        screen = sorvane::testing::composedWidget(*view->canvas());
        // A null image has no blue pixel either, so without the first check a failed capture would
        // count as a handle gone.
        return !screen.isNull() && !blueNear(screen, handle);
    }, 5000)) << "the handle stays after the selection was cleared";
}

TEST_F(EditOverlayTest, TheHoverCursorIsWhatAPressThereWouldDo) {
    using C = sorvane::LayoutEditOverlay::HoverCursor;
    kestrilo::Annotation turned = rect("a2", 400, 100, 100, 60);
    turned.rotation = 30;
    page({rect("a1", 100, 100, 100, 60), turned}, {plot("L1", 100, 400, 200, 200, 1)});
    EXPECT_EQ(overlay().cursorAt({50, 50}), C{}) << "paper";
    EXPECT_EQ(overlay().cursorAt({150, 130}), C{C::Kind::move}) << "an unselected shape";
    EXPECT_EQ(overlay().cursorAt({150, 450}), C{C::Kind::move}) << "a plot";
    // Two units inside the right edge of the sheet, where a press resizes the paper.
    EXPECT_EQ(overlay().cursorAt({overlay().paperSize.width() - 2, 300}), C{C::Kind::resizeLeftRight}) << "the sheet edge";

    drag({150, 130}, {150, 130});
    EXPECT_EQ(overlay().cursorAt({200, 130}), C{C::Kind::resizeLeftRight}) << "e of an unrotated box";
    // The se handle points down and to the right, 45 degrees clockwise on the page; the cursor's
    // angle counts the other way, hence -45.
    EXPECT_EQ(overlay().cursorAt({200, 160}), (C{C::Kind::doubleArrow, -45})) << "se";
    EXPECT_EQ(overlay().cursorAt({150, 100}), C{C::Kind::resizeUpDown}) << "n";
    const auto knob = kestrilo::LayoutHandleGeom::rotateGeom(annot("a1"), overlay().screenToPage(32)).value();
    EXPECT_EQ(overlay().cursorAt({knob.handle.x, knob.handle.y}), C{C::Kind::openHand}) << "the rotation knob";

    drag({450, 130}, {450, 130});
    ASSERT_EQ(selection(), std::vector<std::string>{"a2"});
    // Turns the unrotated east handle (500, 130) about the box's centre to where it is drawn. Its
    // cursor turns along, to -30, and is no longer the plain left-right one.
    const QPointF east = sorvane::LayoutEditOverlay::rotatedAbout({500, 130}, {450, 130}, 30);
    EXPECT_EQ(overlay().cursorAt(east), (C{C::Kind::doubleArrow, -30})) << "e of a box turned by 30°";

    QTest::keyPress(&overlay(), Qt::Key_Space);
    // The same point as just before: holding space goes before the handle beneath the pointer.
    EXPECT_EQ(overlay().cursorAt(east), C{C::Kind::openHand}) << "space held";
    QTest::keyRelease(&overlay(), Qt::Key_Space);
    view->tools().chooseMode("rect");
    EXPECT_EQ(overlay().cursorAt({50, 50}), C{C::Kind::crosshair}) << "a drawing tool";
    // Back to the select tool, or the hover checks below would find the crosshair.
    view->tools().chooseMode("select");

    // The pointer moving over the overlay sets the cursor it shows.
    send(QEvent::MouseMove, {150, 450}, Qt::NoButton, {});
    EXPECT_EQ(overlay().lastSetCursor, C{C::Kind::move});
    EXPECT_FALSE(overlay().cursor().pixmap().isNull()) << "the move cursor is drawn by the overlay";
    send(QEvent::MouseMove, {50, 50}, Qt::NoButton, {});
    EXPECT_EQ(overlay().cursor().shape(), Qt::ArrowCursor);
}

TEST_F(EditOverlayTest, TheContextMenuSelectsWhatWasClickedAndOffersItsRows) {
    page({rect("a1", 100, 100), rect("a2", 200, 100), rect("a3", 120, 420, 40, 30, 5)},
         {plot("L1", 100, 400, 200, 200, 1)});
    // The menu is built and returned without being shown, so nothing blocks, and the caller owns
    // it.
    std::unique_ptr<QMenu> menu = overlay().prepareContextMenu({600, 600});
    // Undo and redo are off on a fresh page, and so are the rows that need a selection. A
    // separator counts as enabled.
    const std::vector<std::pair<std::string, bool>> empty = {
        {L("↩ 取消"), false}, {L("↪ やり直し"), false}, {"-", true},  {L("コピー"), false},
        {L("カット"), false}, {L("ペースト"), true},     {L("複製"), false}, {L("すべてを選択"), true}};
    EXPECT_EQ(rows(*menu), empty) << "paper with nothing selected: only paste and select all";
    EXPECT_TRUE(selection().empty());

    menu = overlay().prepareContextMenu({250, 500});  // the plot, away from the annotation in front
    EXPECT_EQ(selection(), std::vector<std::string>{"L1"});
    EXPECT_EQ(overlay().ctxItemId, "L1");
    std::vector<std::string> titles;
    for (const auto& [title, enabled] : rows(*menu)) titles.push_back(title);
    for (const char* row : {"プロット設定", "ゲートスタイル", "書式のコピー", "書式のペースト", "透明度…"})
        EXPECT_NE(std::find(titles.begin(), titles.end(), L(row)), titles.end()) << row;
    // A missing row is reported as a failure; returning false alone would look like a disabled row
    // and satisfy the EXPECT_FALSE below.
    const auto enabled = [&](QMenu& m, const char* key) {
        for (QAction* a : m.actions())
            if (a->text().toStdString() == L(key)) return a->isEnabled();
        ADD_FAILURE() << "no row " << key;
        return false;
    };
    EXPECT_FALSE(enabled(*menu, "書式のペースト")) << "nothing copied yet";
    for (QAction* a : menu->actions())
        if (a->text().toStdString() == L("書式のコピー")) a->trigger();
    // Built again after the copy, as the menu at hand keeps the state it was made with.
    menu = overlay().prepareContextMenu({250, 500});
    EXPECT_TRUE(enabled(*menu, "書式のペースト"));

    menu = overlay().prepareContextMenu({130, 430});  // the text in front of the plot
    EXPECT_EQ(selection(), std::vector<std::string>{"a3"});
    // The plot's id from the click before must be gone, or a row could act on a plot that was not
    // clicked.
    EXPECT_EQ(overlay().ctxItemId, std::nullopt);
    titles.clear();
    for (const auto& [title, on] : rows(*menu)) titles.push_back(title);
    EXPECT_EQ(std::find(titles.begin(), titles.end(), L("プロット設定")), titles.end());
    EXPECT_NE(std::find(titles.begin(), titles.end(), L("四角/円をベジェ化…")), titles.end());

    drag({80, 80}, {260, 150});
    ASSERT_EQ(selection(), (std::vector<std::string>{"a1", "a2"}));
    menu = overlay().prepareContextMenu({110, 110});
    EXPECT_EQ(selection(), (std::vector<std::string>{"a1", "a2"})) << "a click on a member keeps the selection";
}

TEST_F(EditOverlayTest, DrawingToolsMakeShapesAndAnUnmovedPressLeavesNothing) {
    page({});
    const size_t depth = undoDepth(doc());
    view->tools().chooseMode("rect");
    drag({100, 100}, {102, 101});  // 3 points: not a drawing
    EXPECT_TRUE(doc().activeRef().annotsv().empty());
    EXPECT_EQ(undoDepth(doc()), depth);
    // The tool falls back to select even when nothing was drawn, so the rectangle tool is chosen
    // again for the real drag.
    EXPECT_EQ(view->tools().mode(), "select");

    view->tools().chooseMode("rect");
    view->tools().setColor("fill", "transparent");
    // The pointer goes 100 left and 60 down. Shift takes the longer side for both, and the corner
    // at the press stays, so the square covers x 200 to 300 and y 200 to 300.
    drag({300, 200}, {200, 260}, {}, Qt::ShiftModifier);  // up-left, Shift: a square
    ASSERT_EQ(doc().activeRef().annotsv().size(), 1u);
    const kestrilo::Annotation square = doc().activeRef().annotsv()[0];
    EXPECT_EQ(square.type.value_or(""), "rect");
    EXPECT_EQ(square.x.value_or(0), 200);
    EXPECT_EQ(square.y.value_or(0), 200);
    EXPECT_EQ(square.w.value_or(0), 100);
    EXPECT_EQ(square.h.value_or(0), 100);
    // A fill set to "transparent" is stored as no fill at all.
    EXPECT_FALSE(square.fillColor.has_value());
    EXPECT_EQ(selection(), std::vector<std::string>{*square.id});
    EXPECT_EQ(undoDepth(doc()), depth + 1);

    view->tools().chooseMode("line");
    // 200 across against 30 down, so y2 keeps the start's 500.
    drag({100, 500}, {300, 530}, {}, Qt::ShiftModifier);
    const kestrilo::Annotation line = doc().activeRef().annotsv().back();
    EXPECT_EQ(line.type.value_or(""), "line");
    EXPECT_EQ(line.x2.value_or(0), 300);
    EXPECT_NEAR(line.y2.value_or(0), 500, 1e-9) << "Shift keeps the line level";

    // An undo between the press and the release takes the new shape's own checkpoint; the release
    // then must not roll back the checkpoint before it, which holds the line.
    view->tools().chooseMode("ellipse");
    // Two shapes at this point, the square and the line; after the undone press there must be two
    // again.
    const size_t before = doc().activeRef().annotsv().size();
    press({600, 600});
    key(Qt::Key_Z, Qt::ControlModifier);
    release({600, 600});
    EXPECT_EQ(doc().activeRef().annotsv().size(), before);
    EXPECT_TRUE(doc().annotationForId(*line.id)) << "an earlier edit is not reverted";
}

TEST_F(EditOverlayTest, PolygonClicksDraftAndEscapeCancels) {
    page({});
    view->tools().chooseMode("poly");
    // Drafting outlasts the release, so a polygon is made of several clicks and not of one
    // gesture.
    drag({100, 100}, {100, 100});
    EXPECT_TRUE(doc().isDrafting());
    drag({200, 100}, {200, 100});
    // Two clicks give two points: the moves and releases that drag() also sends add none.
    EXPECT_EQ(doc().draftPointCount(), 2);
    // Escape drops the draft and leaves the tool as well.
    key(Qt::Key_Escape);
    EXPECT_FALSE(doc().isDrafting());
    EXPECT_EQ(view->tools().mode(), "select");
}

TEST(EditOverlayReadout, MoveDistanceInCentimetresOfThePrintedPage) {
    // 37.795 page units are one centimetre at 96 to the inch. A zero is written as "0", without
    // decimals.
    EXPECT_EQ(sorvane::LayoutEditOverlay::moveDistanceText(37.795275590551185, 0, 100), "l: 1.00 cm\nx: 1.00 cm\ny: 0 cm");
    // At a scale of 50 the 75.59 units, 2 cm, print as 1 cm. The length has no sign, while y keeps
    // the direction of the move.
    EXPECT_EQ(sorvane::LayoutEditOverlay::moveDistanceText(0, -75.59055118110237, 50), "l: 1.00 cm\nx: 0 cm\ny: -1.00 cm");
}

}  // namespace edit_overlay_test
