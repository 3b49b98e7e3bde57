// The shape commands run through the session: one layout undo step when the page changes, and no
// step, no dirty mark and no layout callback when the command is refused.
#include "SessionFixture.h"
#include "layout_document/LayoutDoc.h"
#include "vector_geometry/ShapeFixtures.h"

#include <gtest/gtest.h>

using namespace kestrilo;
using namespace kestrilo::session_test;
using kestrilo::testing::filledRect;
using kestrilo::testing::lonePolygon;
using kestrilo::testing::netArea;
using kestrilo::testing::rectShape;

namespace {

using BoolKind = VectorBoolean::VectorBooleanResult::Kind;
using RepairKind = PdfShapeRepair::PdfRepairOutcome::Kind;

// The note lies at (300, 300), well clear of the rectangles the tests draw, which end at x = 150
// and y = 80. Its type "text" is what makes a union refuse it when it is selected together with a
// shape.
Annotation textNote(std::string id) {
    Annotation a;
    a.type = "text";
    a.id = std::move(id);
    a.x = 300;
    a.y = 300;
    a.text = "note";
    return a;
}

// A session whose second page (the active one) holds the annotations with the given selection.
std::shared_ptr<SorvaneApp> sessionWithPage(std::vector<Annotation> annots, std::vector<std::string> selection) {
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    std::vector<Layout> pages(2);
    pages[1].setAnnotsv(std::move(annots));
    // The last selected id also becomes the page's single selection. It has to be read before the
    // next line moves the vector away, and the test for empty is needed because back() on an empty
    // vector is undefined.
    if (!selection.empty()) pages[1].sel = selection.back();
    pages[1].setSelSetv(std::move(selection));
    // The page index 1 makes the second page active. The tests count on this call adding no undo
    // step and no dirty mark, since they check both right after the command under test.
    app->layoutDoc().setLayouts(shareLayouts(std::move(pages)), 1);
    return app;
}

// Gives the tests the concrete document, whose undoStack they count. A cast to a reference throws
// std::bad_cast when the session holds another kind of document, so a wrong factory fails at once
// instead of reading a bad pointer.
const LayoutDoc& docOf(const SorvaneApp& app) { return dynamic_cast<const LayoutDoc&>(app.layoutDoc()); }

}  // namespace

TEST(SessionShapeCommands, UnionOfTwoRectanglesIsOneUndoStep) {
    const Annotation left = rectShape(0, 0, 100, 60, 0, "a1");
    const Annotation right = rectShape(50, 20, 100, 60, 0, "a2");
    const Annotation note = textNote("a3");
    // The unselected note stands between the two rectangles, so the order of the result can be
    // checked: the note moves from index 1 to 0 and the united shape follows it at 1.
    std::shared_ptr<SorvaneApp> app = sessionWithPage({left, note, right}, {"a1", "a2"});
    ASSERT_FALSE(app->wsDirty());
    const LayoutRef otherPage = app->layoutDoc().layouts()[0];
    // Attached after the session is filled, so that the log holds just what the command itself
    // calls.
    CallbackLog log(*app);

    const VectorBoolean::VectorBooleanResult result = app->vectorBooleanSelected("union");
    EXPECT_EQ(result, (VectorBoolean::VectorBooleanResult{BoolKind::committed, 1}));
    const Layout& page = *app->layoutDoc().layouts()[1];
    ASSERT_EQ(page.annotsv().size(), 2u);
    EXPECT_EQ(page.annotsv()[0], note) << "what was not selected stays, in its place";
    const Annotation& shape = page.annotsv()[1];
    EXPECT_EQ(shape.type, "bezier");
    // The new shape takes the session's first annotation number. With an id base of 1000000 it
    // would be "a1000001", which cannot clash with the "a1" to "a3" given here.
    const std::string expectedId = "a" + std::to_string(app->idBase() + 1);
    EXPECT_EQ(shape.id, expectedId);
    EXPECT_EQ(page.sel, expectedId);
    EXPECT_EQ(page.selSetv(), std::vector<std::string>{expectedId});
    // 100 x 60 twice, less their 50 x 40 overlap.
    EXPECT_NEAR(netArea({shape}), 10000, 100);
    EXPECT_EQ(app->layoutDoc().layouts()[0], otherPage) << "the other page is not copied";
    EXPECT_EQ(docOf(*app).undoStack().size(), 1u);
    EXPECT_TRUE(app->wsDirty());
    EXPECT_EQ(log.calls, std::vector<std::string>{"layout"});

    ASSERT_TRUE(app->layoutDoc().undo());
    EXPECT_EQ(app->layoutDoc().activeLayout(), 1);
    // Fetched again instead of going on with page, because undo may put a different Layout object
    // at this index.
    const Layout& restored = *app->layoutDoc().layouts()[1];
    EXPECT_EQ(restored.annotsv(), (std::vector<Annotation>{left, note, right}));
    EXPECT_TRUE(restored.selSetv().empty()) << "undo clears the selection";
    EXPECT_FALSE(restored.sel);
    EXPECT_TRUE(docOf(*app).undoStack().empty());
    EXPECT_FALSE(app->layoutDoc().undo()) << "one step only";

    ASSERT_TRUE(app->layoutDoc().redo());
    ASSERT_EQ(app->layoutDoc().layouts()[1]->annotsv().size(), 2u);
    // Redo brings back the shape under the id it was first given; it does not run the union again
    // and draw a new number.
    EXPECT_EQ(app->layoutDoc().layouts()[1]->annotsv()[1].id, expectedId);
    EXPECT_FALSE(app->layoutDoc().redo());

    // A new step after an undo drops what could have been redone.
    ASSERT_TRUE(app->layoutDoc().undo());
    // Undo left nothing selected, and a union of nothing is refused, so the two ids are selected
    // again on a copy of the page that then replaces it.
    Layout reselected = *app->layoutDoc().layouts()[1];
    reselected.setSelSetv({"a1", "a2"});
    app->layoutDoc().setLayouts(shareLayouts({Layout{}, reselected}), 1);
    EXPECT_EQ(app->vectorBooleanSelected("union").kind, BoolKind::committed);
    // The undone union used base + 1 and undo does not wind the counter back, so the second union
    // gets base + 2.
    EXPECT_EQ(app->layoutDoc().layouts()[1]->annotsv()[1].id, "a" + std::to_string(app->idBase() + 2))
        << "ids are not handed out twice";
    EXPECT_FALSE(app->layoutDoc().redo());
}

TEST(SessionShapeCommands, RefusedCommandsRecordNoStep) {
    const Annotation a = rectShape(0, 0, 50, 50, 0, "a1");
    // The squares share the 20 x 20 area from 30 to 50 on both axes, so a refused union cannot be
    // put down to shapes that lie apart.
    const Annotation b = rectShape(30, 30, 50, 50, 0, "a2");
    const Annotation note = textNote("t");
    // A case sets exactly one of the two optionals. The loop reads the repair kind without testing
    // it whenever the boolean kind is absent, so a case with neither would be undefined behaviour.
    struct Case {
        const char* name;
        std::vector<Annotation> annots;
        std::vector<std::string> selection;
        std::optional<BoolKind> boolean;      // the boolean command when set, the repair otherwise
        std::optional<RepairKind> repair;
    };
    // The pair "k" and "f" is the same one that the repair test below merges into one shape; here
    // it is refused because no polygon is selected with it. The last case does select a polygon,
    // but one the repair leaves as it is.
    const Case cases[] = {
        {"union of nothing selected", {a, b}, {}, BoolKind::ineligible, std::nullopt},
        {"union of one shape", {a, b}, {"a1"}, BoolKind::ineligible, std::nullopt},
        {"union of a shape and a text", {a, note}, {"a1", "t"}, BoolKind::ineligible, std::nullopt},
        {"union of ids not on the page", {a, b}, {"x1", "x2"}, BoolKind::ineligible, std::nullopt},
        {"repair of nothing selected", {a, b}, {}, std::nullopt, RepairKind::noSelection},
        {"repair without a polygon",
         {filledRect(0, 0, 50, 50, "k", "#000000"), filledRect(0, 0, 50, 50, "f", "#ff0000")},
         {"k", "f"},
         std::nullopt,
         RepairKind::noRepairablePolygons},
        {"repair that changes nothing", {a, lonePolygon()}, {"lone"}, std::nullopt, RepairKind::nothingChanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<SorvaneApp> app = sessionWithPage(c.annots, c.selection);
        // A copy of the list of pages as it stood before the command, so the comparison afterwards
        // does not look at the session's own list twice.
        const LayoutList before = app->layoutDoc().layouts();
        CallbackLog log(*app);
        if (c.boolean) {
            EXPECT_EQ(app->vectorBooleanSelected("union"), (VectorBoolean::VectorBooleanResult{*c.boolean, 0}));
        } else {
            EXPECT_EQ(app->repairSelectedPdfShapes(), (PdfShapeRepair::PdfRepairOutcome{*c.repair, 0}));
        }
        EXPECT_EQ(app->layoutDoc().layouts(), before) << "the very same pages";
        EXPECT_TRUE(docOf(*app).undoStack().empty());
        EXPECT_FALSE(app->wsDirty());
        EXPECT_TRUE(log.calls.empty());
        // Asked last, because an undo that did find a step would change the pages and the stack
        // that the lines above check.
        EXPECT_FALSE(app->layoutDoc().undo());
    }
}

TEST(SessionShapeCommands, PdfRepairIsOneUndoStep) {
    // A black stroke ring over a red fill of the same rectangle: the two become one shape.
    const std::vector<Annotation> annots = {filledRect(0, 0, 50, 50, "k", "#000000"),
                                            filledRect(0, 0, 50, 50, "f", "#ff0000"), lonePolygon()};
    std::shared_ptr<SorvaneApp> app = sessionWithPage(annots, {"k", "f", "lone"});
    CallbackLog log(*app);

    EXPECT_EQ(app->repairSelectedPdfShapes(), (PdfShapeRepair::PdfRepairOutcome{RepairKind::repaired, 1}));
    const Layout& page = *app->layoutDoc().layouts()[1];
    EXPECT_EQ(page.annotsv().size(), 2u);
    // The merged shape keeps the id of the black ring "k" and the fill's id "f" leaves the
    // selection. "lone" was selected last and survives, so it stays the single selection.
    EXPECT_EQ(page.selSetv(), (std::vector<std::string>{"k", "lone"}));
    EXPECT_EQ(page.sel, "lone");
    EXPECT_EQ(docOf(*app).undoStack().size(), 1u);
    EXPECT_TRUE(app->wsDirty());
    EXPECT_EQ(log.calls, std::vector<std::string>{"layout"});

    ASSERT_TRUE(app->layoutDoc().undo());
    // Compared by value with the three annotations put in, so both the removed fill and the ring's
    // earlier form have to come back.
    EXPECT_EQ(app->layoutDoc().layouts()[1]->annotsv(), annots);
}
