// The layout view's self-check hooks: events injected by key code and page point arrive as a user's
// would, the overlay's blue is found where a selection is drawn and nowhere else, and the state texts
// keep their fixed formats.
#include "EditOverlayFixture.h"

namespace edit_overlay_test {

using OverlaySelfCheckTest = EditOverlayTest;

TEST_F(OverlaySelfCheckTest, MouseAndKeyEventsByPagePointAndKeyCode) {
    page({rect("a1", 100, 100, 60, 40)});
    const int64_t depth = doc().undoEpoch();  // counting by undoing would clear the selection
    view->sendMouseEventForSelfCheck(1, {120, 120});
    // The point (120,120) lies inside a1, which spans 100 to 160 by 100 to 140, so the first event
    // alone already fixes the target and the start point.
    EXPECT_EQ(overlay().gestureDescription(), "target=annot(\"a1\") marquee=nil startPt=(120,120)");
    view->sendMouseEventForSelfCheck(6, {150, 140});
    view->sendMouseEventForSelfCheck(6, {170, 150});
    view->sendMouseEventForSelfCheck(2, {170, 150});
    // The pointer travels from (120,120) to (170,150), which is (50,30), so the corner goes from
    // (100,100) to (150,130). The steps between add up to one undo epoch.
    EXPECT_EQ(annot("a1").x.value_or(0), 150);
    EXPECT_EQ(annot("a1").y.value_or(0), 130);
    EXPECT_EQ(doc().undoEpoch(), depth + 1);

    // Injected keys are meant to reach the widget that has the window's focus, so the overlay has
    // to hold it before they are sent.
    overlay().setFocus();
    ASSERT_EQ(view->window()->focusWidget(), &overlay()) << "the window's keys go to the overlay";
    view->sendKeyEventForSelfCheck(124, "", Qt::NoModifier);              // right arrow
    view->sendKeyEventForSelfCheck(125, "", Qt::ShiftModifier);           // Shift + down arrow
    // A plain arrow moves by 1, from 150 to 151, and one with Shift by 10, from 130 to 140. The
    // undo below takes the 10 back.
    EXPECT_EQ(annot("a1").x.value_or(0), 151);
    EXPECT_EQ(annot("a1").y.value_or(0), 140);
    view->sendKeyEventForSelfCheck(6, "z", Qt::ControlModifier);          // Ctrl+Z
    EXPECT_EQ(annot("a1").y.value_or(0), 130);
}

TEST_F(OverlaySelfCheckTest, TheGestureTextNamesTheTargetTheMarqueeAndThePress) {
    page({rect("a1", 100, 100, 60, 40)});
    EXPECT_EQ(overlay().gestureDescription(), "target=none marquee=nil startPt=(0,0)");
    press({80.7, 300.2});
    move({180.9, 350.5});
    // Page points print truncated, not rounded: 80.7 gives 80. The size is 180.9 - 80.7 = 100.2,
    // shown as 100, by 350.5 - 300.2 = 50.3, shown as 50.
    EXPECT_EQ(overlay().gestureDescription(), "target=marquee marquee=(80,300 100x50) startPt=(80,300)");
    release({180.9, 350.5});
    // The release clears the target and the marquee, but the start point keeps its last value
    // until another press.
    EXPECT_EQ(overlay().gestureDescription(), "target=none marquee=nil startPt=(80,300)");

    using T = sorvane::LayoutEditOverlay::Target;
    // The targets are filled by hand because targetDescription is static and needs no gesture.
    // Each text shows the fields that belong to its kind, and coordinates and fractions get one
    // decimal, so 1 prints as 1.0.
    T resize;
    resize.kind = T::Kind::resize, resize.id = "a1", resize.isAnnot = true, resize.name = "se", resize.box = {100, 100, 60, 40};
    EXPECT_EQ(sorvane::LayoutEditOverlay::targetDescription(resize), "resize(\"a1\", true, \"se\", (100.0, 100.0, 60.0, 40.0))");
    T group;
    group.kind = T::Kind::groupResize, group.id = "g1", group.fx = 1, group.fy = 0.5;
    EXPECT_EQ(sorvane::LayoutEditOverlay::targetDescription(group), "groupResize(\"g1\", 1.0, 0.5)");
    T node;
    node.kind = T::Kind::bezierNodeControl, node.id = "b1", node.index = 2, node.name = "next";
    EXPECT_EQ(sorvane::LayoutEditOverlay::targetDescription(node), "bezierNodeControl(\"b1\", 2, \"next\")");
}

TEST_F(OverlaySelfCheckTest, TheOverlayBitmapHoldsBlueOnlyWhereTheSelectionIsDrawn) {
    page({rect("a1", 100, 100, 60, 40)});
    EXPECT_FALSE(view->renderOverlayBitmapForSelfCheck({0, 0, 700, 700})) << "nothing selected";
    // A drag that ends where it began is a click: it selects a1 and leaves it in place, so the
    // handle positions below can be worked out from the original rectangle.
    drag({120, 120}, {120, 120});
    ASSERT_EQ(selection(), std::vector<std::string>{"a1"});
    // The corner of a1 is at (100+60, 100+40) = (160,140), the middle of this 10 by 10 probe.
    EXPECT_TRUE(view->renderOverlayBitmapForSelfCheck({155, 135, 10, 10})) << "the se handle";
    EXPECT_FALSE(view->renderOverlayBitmapForSelfCheck({400, 400, 100, 100})) << "empty paper";
    EXPECT_FALSE(view->renderOverlayBitmapForSelfCheck({-50, -50, 10, 10})) << "outside the page";

    const std::vector<uint8_t> pdf = view->overlayPDFForSelfCheck(4);
    // The size is asserted first because the next line reads five bytes from the start of the
    // vector.
    ASSERT_GT(pdf.size(), 100u);
    EXPECT_EQ(std::string(pdf.begin(), pdf.begin() + 5), "%PDF-");
}

TEST_F(OverlaySelfCheckTest, CaretAndFrameTextsKeepTheirFormats) {
    page({});
    EXPECT_EQ(view->caretAnnotDescription(), "caretAnnot=nil");
    // A stub in the hook gives the text known numbers: 10.04 prints as 10.0 and 14.26 as 14.3,
    // while the width keeps two decimals so that 0.75 stays readable. The rotation is left unset
    // and prints as 0.
    view->caretAnnotation = [] {
        kestrilo::Annotation caret;
        caret.x = 10.04, caret.y = 20, caret.w = 0.75, caret.h = 14.26, caret.fillColor = "#000000";
        return std::optional<kestrilo::Annotation>(caret);
    };
    EXPECT_EQ(view->caretAnnotDescription(), "caretAnnot rect=(10.0,20.0 0.75x14.3) fill=#000000 rot=0");
    view->caretAnnotation = nullptr;
    // The overlay's size depends on the window, so the expected text is built from its real
    // geometry. QRect holds whole numbers, hence the fixed \".0\" after each.
    const QRect g = overlay().geometry();
    const std::string expected = "overlay.frame=(" + std::to_string(g.x()) + ".0," + std::to_string(g.y()) + ".0 " +
                                 std::to_string(g.width()) + ".0x" + std::to_string(g.height()) + ".0) bounds=(0.0,0.0 " +
                                 std::to_string(g.width()) + ".0x" + std::to_string(g.height()) +
                                 ".0) editFrame=(0.0,0.0) flipped=Y";
    EXPECT_EQ(view->overlayFrameDescription(), expected);
}

TEST_F(OverlaySelfCheckTest, TextAndCaretProbesFollowTheInPlaceEditor) {
    page({textAnnot("t1", 100, 100, 200, "Title")});
    EXPECT_EQ(view->caretStateDescription(), "caretOn=true timer=nil valid=false editingId=nil");
    // Without an open editor the text has nowhere to go and must be dropped rather than reach an
    // annotation.
    view->insertTextForSelfCheck("lost");
    EXPECT_EQ(annot("t1").text.value_or(""), "Title") << "no editor open: nothing typed";

    view->beginTextEditingAt("t1", std::nullopt, false);
    ASSERT_EQ(view->editingAnnotId(), "t1");
    view->insertTextForSelfCheck(" page");
    EXPECT_NE(view->caretStateDescription().find("editingId=t1"), std::string::npos);
    const std::string caret = view->caretAnnotDescription();
    // rfind with position 0 can match at the very start alone, which makes it a prefix test.
    EXPECT_EQ(caret.rfind("caretAnnot rect=(", 0), 0u) << caret;
    EXPECT_NE(caret.find("fill=#000000"), std::string::npos) << caret;
    EXPECT_NE(view->caretStateDescription().find("timer=alive valid=true"), std::string::npos) << "the blink runs on";
    // With no editor open the edit frame reads (0.0,0.0), as the format test above shows; finding
    // that text here would mean the editor's frame was not reported.
    EXPECT_EQ(view->overlayFrameDescription().find("editFrame=(0.0,0.0)"), std::string::npos) << "the editor's frame";
    const std::vector<uint8_t> pdf = view->overlayPDFForSelfCheck(4);
    ASSERT_GT(pdf.size(), 100u);
    view->finishInPlaceEditors();
    // Read after finishInPlaceEditors, which has to carry the typed text into the document. The
    // check searches for the word instead of comparing the whole text, so it does not depend on
    // where the caret stood.
    EXPECT_NE(annot("t1").text.value_or("").find("page"), std::string::npos) << "what the probe typed was kept";
}

}  // namespace edit_overlay_test
