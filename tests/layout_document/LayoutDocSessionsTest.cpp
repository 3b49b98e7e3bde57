// Selection-wide updates and the sessions that fold a run of live changes into one undo step.
#include "CommandFixtures.h"

#include <gtest/gtest.h>

using namespace kestrilo;
using namespace kestrilo::layout_test;

namespace {

// Only the angle is set, so the angle alone tells in the checks below which gradient a shape
// holds.
Gradient gradientAt(double angle) {
    Gradient g;
    g.angle = angle;
    return g;
}

// An unset opacity counts as 1, so three edits in a row give 0.5, 0.25 and 0.125, and none of them
// is a no-op.
void setOpacity(Annotation& a) { a.opacity = a.opacity.value_or(1) * 0.5; }

}  // namespace

TEST(LayoutDocSessions, CoalescedFieldEditsAreOneStepPerRun) {
    struct Case {
        const char* name;
        // "checkpoint" calls pushUndo; any other word is handed to the coalescing call as its key.
        std::vector<std::string> keys;  // "undo" undoes, "reselect" changes the selection
        size_t steps;
    };
    // The count is the size of the undo stack at the end, not the number of steps ever taken. With
    // an undo in between, the first edit's step is popped (1 to 0) and the second edit pushes its
    // own, which leaves 1. A checkpoint is a step as well and also closes the run, so edit,
    // pushUndo, edit gives 3.
    const std::vector<Case> cases = {
        {"three of one field", {"opacity", "opacity", "opacity"}, 1},
        {"another field in between", {"opacity", "fill", "opacity"}, 3},
        {"an undo between two edits", {"opacity", "undo", "opacity"}, 1},
        {"a checkpoint between two edits", {"opacity", "checkpoint", "opacity"}, 3},
        {"a new selection", {"opacity", "reselect", "opacity"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second shape is there for "reselect": the same key on a different selection must not
        // join the old run.
        LayoutDoc doc = docOf(page({}, {rect("a1"), rect("a2")}, {"a1"}));
        for (const std::string& key : c.keys) {
            if (key == "undo")
                doc.undo(), doc.setSelMulti({"a1"}, false);  // undo leaves nothing selected
            else if (key == "checkpoint")
                doc.pushUndo();
            else if (key == "reselect")
                doc.setSelMulti({"a1", "a2"}, false);
            else
                doc.updateSelectedAnnotsCoalesced(key, setOpacity);
        }
        EXPECT_EQ(doc.undoStack().size(), c.steps);
    }
}

// Both edits use the same key, so only the undo between them can end the run. Were the second
// folded into the step already undone, the stack would be empty and the last undo would return
// false.
TEST(LayoutDocSessions, AnUndoInsideARunLeavesTheLaterChangeUndoable) {
    LayoutDoc doc = docOf(page({}, {rect("a1")}, {"a1"}));
    doc.updateSelectedAnnotsCoalesced("opacity", [](Annotation& a) { a.opacity = 0.5; });
    doc.undo();
    doc.setSelMulti({"a1"}, false);
    doc.updateSelectedAnnotsCoalesced("opacity", [](Annotation& a) { a.opacity = 0.25; });
    // Undoing the 0.25 must bring back an unset opacity; the 0.5 was already undone and is no
    // state to return to.
    ASSERT_TRUE(doc.undo());
    EXPECT_FALSE(doc.activeRef().annots[0].opacity) << "the second change had a step of its own";
}

// The four kinds of session go through the same sequence. Two changes leave 1 undo and 0 redo
// steps; the undo leaves 0 undo steps; the next change gives 1 and drops what could be redone;
// ending the session and changing again gives 2.
TEST(LayoutDocSessions, EverySessionFollowsTheUndoEpoch) {
    struct Case {
        const char* name;
        std::function<void(LayoutDoc&)> change;
        // Empty for gloss, whose row stops after the undo check. For the series style, beginning a
        // new edit is what closes the old one.
        std::function<void(LayoutDoc&)> end;
    };
    const std::vector<Case> cases = {
        {"gradient", [](LayoutDoc& d) { d.applyGradientToSelection(gradientAt(10), "fill"); },
         [](LayoutDoc& d) { d.resetGradientEditSession(); }},
        {"gloss", [](LayoutDoc& d) { d.applyGlossToSelection(Gloss("#ffffff", 2, 50)); }, nullptr},
        {"image resolution", [](LayoutDoc& d) { d.ensureImageDpiUndoPushed(); },
         [](LayoutDoc& d) { d.endImageDpiEditSession(); }},
        {"series style", [](LayoutDoc& d) { d.ensureSeriesStyleUndoPushed(); },
         [](LayoutDoc& d) { d.beginSeriesStyleEdit(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutDoc doc = docOf(page({}, {rect("a1")}, {"a1"}));
        c.change(doc);
        c.change(doc);
        EXPECT_EQ(doc.undoStack().size(), 1u) << "one run, one step";
        doc.undo();
        // Nothing is selected again after the undo, so the gradient and gloss rows expect a step
        // even with an empty selection.
        c.change(doc);
        EXPECT_EQ(doc.undoStack().size(), 1u) << "after an undo the next change takes a step of its own";
        EXPECT_EQ(doc.redoStack().size(), 0u);
        if (!c.end) continue;
        c.end(doc);
        c.change(doc);
        EXPECT_EQ(doc.undoStack().size(), 2u) << "ending the session starts a new step";
    }
}

TEST(LayoutDocSessions, GradientsApplyToEligibleShapesAndRestoreWithoutAStep) {
    Annotation box = rect("r1");
    box.fillGradient = gradientAt(45);
    LayoutDoc doc = docOf(page({}, {box, line("l1", 0, 0, 5, 5)}, {"r1", "l1"}));
    doc.resetGradientEditSession();
    // Has to be taken before the first change, because it holds what gradientRestore puts back
    // later, here the angle 45.
    const auto fills = doc.gradientSnapshot("fill");
    ASSERT_EQ(fills.size(), 1u) << "a line has no fill";
    doc.applyGradientToSelection(gradientAt(90), "fill");
    // Fill and stroke changes share one session, so this second call adds no step.
    doc.applyGradientToSelection(gradientAt(120), "stroke");
    EXPECT_EQ(doc.activeRef().annots[0].fillGradient->angle, 90);
    EXPECT_FALSE(doc.activeRef().annots[1].fillGradient);
    EXPECT_EQ(doc.activeRef().annots[1].strokeGradient->angle, 120) << "a line takes a stroke gradient";
    EXPECT_EQ(doc.undoStack().size(), 1u);
    doc.gradientRestore(fills, "fill");
    // Entries are matched by id, not by position: l1 comes first here but second on the page.
    doc.gradientRestore({{"l1", std::nullopt}, {"r1", std::nullopt}}, "stroke");
    EXPECT_EQ(doc.activeRef().annots[0].fillGradient->angle, 45);
    EXPECT_FALSE(doc.activeRef().annots[1].strokeGradient) << "an absent gradient restores as absent";
    EXPECT_EQ(doc.undoStack().size(), 1u);
}

TEST(LayoutDocSessions, GlossIsOneSessionForAnnotationsAndPlotItems) {
    LayoutDoc doc = docOf(page({item("L1", 0, 0)}, {rect("a1")}, {"a1", "L1"}));
    doc.applyGlossToSelection(Gloss("#ffffff", 2, 50));
    // The annotation call opened the session and this one joins it, so a single step covers both
    // kinds of object.
    doc.applyGlossToSelectedItems(Gloss("#ffffff", 2, 50));
    EXPECT_EQ(doc.undoStack().size(), 1u) << "the first change takes a step, the item change none";
    EXPECT_EQ(doc.activeRef().items[0].gloss->sizePt, 2);
}

TEST(LayoutDocSessions, SelectionUpdatesRotationAndVerticalAlignment) {
    LayoutDoc doc = docOf(page({item("L1", 0, 0)}, {}, {}));
    doc.updateSelectedAnnots(true, setOpacity);
    EXPECT_FALSE(doc.canUndo()) << "an empty selection takes no step";
    doc.setSelMulti({"L1"}, false);
    doc.updateSelectedAnnots(true, setOpacity);
    EXPECT_EQ(doc.undoStack().size(), 1u) << "a plot-item selection takes its step and changes nothing";
    // Unlike updateSelectedAnnots, the rotation takes no step when the selection holds no
    // annotation; it reports that by returning false.
    EXPECT_FALSE(doc.setRotationForSelection(30));
    EXPECT_EQ(doc.undoStack().size(), 1u);

    Annotation a = rect("a1"), b = rect("a2");
    a.rotation = 10, b.rotation = 50;
    LayoutDoc turn = docOf(page({item("L1", 5, 5)}, {a, b, text("t1", "x")}, {"a2", "L1", "a1"}));
    // The primary here is a1, and its own difference sets the turn for the rest: 30 - 10 = 20, so
    // a2 goes from 50 to 70.
    EXPECT_TRUE(turn.setRotationForSelection(30));
    EXPECT_EQ(turn.activeRef().annots[0].rotation, 30) << "the primary ends at the angle";
    EXPECT_EQ(turn.activeRef().annots[1].rotation, 70) << "the others turn by the same amount";
    EXPECT_EQ(turn.activeRef().items[0].x, 5);
    EXPECT_TRUE(turn.setRotationForSelection(30));
    EXPECT_EQ(turn.undoStack().size(), 2u) << "the same angle still takes a step";

    // Text alone is no target, so no step is taken. In a mixed selection the rect gets the value
    // and the text is passed over.
    turn.setSelMulti({"t1"}, false);
    EXPECT_FALSE(turn.hasVAlignTarget());
    turn.setSelectedVAlign("middle");
    EXPECT_EQ(turn.undoStack().size(), 2u);
    turn.setSelMulti({"t1", "a2"}, false);
    EXPECT_TRUE(turn.hasVAlignTarget());
    turn.setSelectedVAlign("bottom");
    EXPECT_EQ(turn.activeRef().annots[1].vAlign, "bottom");
    EXPECT_FALSE(turn.activeRef().annots[2].vAlign);
}

TEST(LayoutDocSessions, ShapeTextFromTheEditorOfOnlyBlanksClearsTheText) {
    Annotation box = rect("r1");
    box.text = "old";
    LayoutDoc doc = docOf(page({}, {box}));
    TextLayout::FlatRun blank;
    blank.text = " \n  ";
    blank.color = "#000000";
    blank.sizePt = 12;
    // The run still has a colour and a size, but whitespace as its only content removes both text
    // and html instead of storing blanks.
    doc.setShapeTextFromEditor("r1", {blank});
    EXPECT_FALSE(doc.activeRef().annots[0].text);
    EXPECT_FALSE(doc.activeRef().annots[0].html);
    blank.text = "new";
    doc.setShapeTextFromEditor("r1", {blank});
    EXPECT_EQ(doc.activeRef().annots[0].text, "new");
    // Both calls changed the shape, yet neither took an undo step of its own.
    EXPECT_FALSE(doc.canUndo());
}
