// Styling of the selection: typed selections, line and colour setters, rich-text run toggles, and
// the line spacing edit.
#include "CommandFixtures.h"

#include "annotations/AnnotTextEdit.h"
#include "render_records/ShapeText.h"

#include <gtest/gtest.h>

using namespace kestrilo;
using namespace kestrilo::layout_test;

namespace {

TextLayout::FlatRun run(std::string text, bool bold = false, std::optional<std::string> script = std::nullopt,
                        std::optional<std::string> underline = std::nullopt) {
    TextLayout::FlatRun r;
    r.text = std::move(text);
    r.color = "#000000";
    r.sizePt = 12;
    r.bold = bold;
    r.script = std::move(script);
    r.underline = std::move(underline);
    return r;
}

// Goes through AnnotTextEdit::apply, so the annotation is stored as an edit would store it. Runs
// that share one style may therefore end up without markup.
Annotation richText(std::string id, const std::vector<TextLayout::FlatRun>& runs) {
    Annotation a = text(std::move(id), "");
    AnnotTextEdit::apply(a, runs);
    return a;
}

// Text inside a shape and free text have separate readers, so the annotation's type decides which
// one is asked.
std::vector<TextLayout::FlatRun> runsOf(const LayoutDoc& doc, size_t slot) {
    const Annotation& a = doc.activeRef().annots[slot];
    return ShapeText::supports(a.type) ? ShapeText::seedRuns(a) : AnnotTextEdit::seedRuns(a);
}

// An empty list fails, so a text that lost its runs cannot pass a check for want of anything to
// test.
bool all(const std::vector<TextLayout::FlatRun>& runs, bool (*test)(const TextLayout::FlatRun&)) {
    for (const auto& r : runs)
        if (!test(r)) return false;
    return !runs.empty();
}

}  // namespace

// The rect is on the page but not selected. Comparing the whole page as JSON also catches a setter
// that reaches past the selection.
TEST(LayoutDocStyling, PlotItemsAloneAreNoTargetOfAnySetter) {
    LayoutDoc doc = docOf(page({item("L1", 0, 0)}, {rect("a1")}, {"L1"}));
    const std::string before = pageJson(doc);
    EXPECT_FALSE(doc.setSelectedLineWidth(3));
    EXPECT_FALSE(doc.retypeSelectedLineVariant("arrow-end", "classic", "medium"));
    doc.setSelectedStrokeColor("#FF0000");
    doc.setSelectedFillColor("#FF0000");
    doc.toggleTextBold();
    doc.setTextSize(20);
    doc.setLineDash("dot");
    doc.setSelectedVAlign("middle");
    EXPECT_FALSE(doc.canUndo());
    EXPECT_EQ(pageJson(doc), before);
}

// The choice is made per text, not for the selection as a whole. a1 is mixed and turns bold while
// a2 is bold throughout and turns plain, so the two are opposite after the first toggle and swap
// on the second.
TEST(LayoutDocStyling, BoldTogglesByWhetherEveryRunOfEachTextIsBold) {
    LayoutDoc doc = docOf(page({}, {richText("a1", {run("A", true), run("b")}), richText("a2", {run("C", true)})},
                               {"a1", "a2"}));
    doc.toggleTextBold();
    EXPECT_TRUE(all(runsOf(doc, 0), [](const auto& r) { return r.bold; })) << "partly bold becomes all bold";
    EXPECT_TRUE(all(runsOf(doc, 1), [](const auto& r) { return !r.bold; })) << "each text decides for itself";
    EXPECT_EQ(doc.undoStack().size(), 1u) << "one step for all targets";
    doc.toggleTextBold();
    EXPECT_TRUE(all(runsOf(doc, 0), [](const auto& r) { return !r.bold; }));
    EXPECT_TRUE(all(runsOf(doc, 1), [](const auto& r) { return r.bold; }));
}

TEST(LayoutDocStyling, ScriptAndUnderlineToggles) {
    struct Case {
        const char* name;
        std::vector<TextLayout::FlatRun> runs;
        std::function<void(LayoutDoc&)> act;
        std::function<bool(const TextLayout::FlatRun&)> expect;
    };
    // toggleTextScript and setTextUnderline are toggles: they remove a style that all runs already
    // have and otherwise give it to all of them. setSelectedTextUnderline sets the named style,
    // with "none" removing it. Underline names are accepted in any case, and setTextUnderline also
    // ignores blanks around them.
    const std::vector<Case> cases = {
        {"sup on all sup removes", {run("a", false, "sup"), run("b", false, "sup")},
         [](LayoutDoc& d) { d.toggleTextScript("sup"); }, [](const auto& r) { return !r.script; }},
        {"sup on a mix sets sup", {run("a", false, "sup"), run("b", false, "sub")},
         [](LayoutDoc& d) { d.toggleTextScript("sup"); }, [](const auto& r) { return r.script == "sup"; }},
        {"' DOUBLE ' on all double removes", {run("a", false, {}, "double"), run("b", false, {}, "double")},
         [](LayoutDoc& d) { d.setTextUnderline(" DOUBLE "); }, [](const auto& r) { return !r.underline; }},
        {"wavy reads single", {run("a"), run("b", false, {}, "double")},
         [](LayoutDoc& d) { d.setTextUnderline("wavy"); }, [](const auto& r) { return r.underline == "single"; }},
        {"wavy on all single removes", {run("a", false, {}, "single")},
         [](LayoutDoc& d) { d.setTextUnderline("wavy"); }, [](const auto& r) { return !r.underline; }},
        {"set none removes", {run("a", false, {}, "dotted")},
         [](LayoutDoc& d) { d.setSelectedTextUnderline("none"); }, [](const auto& r) { return !r.underline; }},
        {"set dashed sets", {run("a"), run("b", false, {}, "dotted")},
         [](LayoutDoc& d) { d.setSelectedTextUnderline("Dashed"); }, [](const auto& r) { return r.underline == "dashed"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutDoc doc = docOf(page({}, {richText("a1", c.runs)}, {"a1"}));
        c.act(doc);
        const auto runs = runsOf(doc, 0);
        // Without this, a text left with no runs would pass the loop below unchecked.
        ASSERT_FALSE(runs.empty());
        for (const auto& r : runs) EXPECT_TRUE(c.expect(r)) << r.text;
    }
}

TEST(LayoutDocStyling, TextSizeNeedsAPositiveSizeAndShapeTextOfSpacesIsRemoved) {
    LayoutDoc doc = docOf(page({}, {text("a1", "x")}, {"a1"}));
    // Zero, negative and NaN sizes are turned away before a step is taken, so the undo stack stays
    // empty.
    for (double bad : {0.0, -3.0, std::nan("")}) doc.setTextSize(bad);
    EXPECT_FALSE(doc.canUndo());
    doc.setTextSize(18);
    EXPECT_EQ(runsOf(doc, 0).front().sizePt, 18);

    Annotation box = rect("r1");
    box.text = "   ";
    LayoutDoc shapes = docOf(page({}, {box}, {"r1"}));
    // Shape text made only of spaces does not survive a style change: there is nothing to make
    // bold, so both text and html are cleared.
    shapes.toggleTextBold();
    EXPECT_FALSE(shapes.activeRef().annots[0].text);
    EXPECT_FALSE(shapes.activeRef().annots[0].html);
}

TEST(LayoutDocStyling, ColourLineAndArrowSettersKeepToTheirKinds) {
    Annotation arrow = line("ar", 0, 0, 10, 10);
    arrow.type = "arrow";
    arrow.strokeGradient = Gradient{};
    arrow.arrowStyle = "slim";
    LayoutDoc doc = docOf(page({}, {arrow, line("ln", 0, 0, 5, 5)}, {"ar", "ln"}));
    // A plain colour replaces the gradient. Were the gradient kept, the annotation would hold two
    // answers for its stroke.
    doc.setSelectedStrokeColor("#112233");
    EXPECT_EQ(doc.activeRef().annots[0].color, "#112233");
    EXPECT_FALSE(doc.activeRef().annots[0].strokeGradient);
    // Counted here so that the fill check does not depend on how many steps the stroke colour
    // took.
    const size_t steps = doc.undoStack().size();
    doc.setSelectedFillColor("#445566");
    EXPECT_EQ(doc.undoStack().size(), steps) << "lines and arrows take no fill";
    doc.setLineDash("dot");
    EXPECT_FALSE(doc.activeRef().annots[0].lineDash) << "an arrow is drawn solid and takes no dash";
    EXPECT_EQ(doc.activeRef().annots[1].lineDash, "dot");

    // Turning an arrow into a line clears arrowHead, while arrowStyle stays and is there again if
    // the line becomes an arrow later.
    EXPECT_TRUE(doc.retypeSelectedLineVariant("line", "classic", "large"));
    EXPECT_EQ(doc.activeRef().annots[0].type, "line");
    EXPECT_FALSE(doc.activeRef().annots[0].arrowHead);
    EXPECT_EQ(doc.activeRef().annots[0].arrowStyle, "slim") << "the style stays on a plain line";
    // Retyping works in both directions: ln began as a plain line and gets its type, head and size
    // from this one call.
    doc.retypeSelectedLineVariant("arrow-start", "classic", "large");
    EXPECT_EQ(doc.activeRef().annots[1].type, "arrow");
    EXPECT_EQ(doc.activeRef().annots[1].arrowHead, "start");
    EXPECT_EQ(doc.activeRef().annots[1].arrowSize, "large");

    doc.setEndpoint("ln", "p2", 40, 50);
    EXPECT_EQ(doc.activeRef().annots[1].x2, 40);
    EXPECT_EQ(doc.activeRef().annots[1].y2, 50);
    // An unknown id is ignored completely; even the revision stays, so nothing sees a change.
    const int64_t revision = doc.revision();
    doc.setEndpoint("nothing", "p1", 1, 1);
    EXPECT_EQ(doc.revision(), revision);
}

TEST(LayoutDocStyling, QueriesOfTheSelection) {
    Annotation centred = text("t1", "a");
    centred.textAlign = "center";
    Annotation lone = polygon("p1", {{0, 0}});
    Annotation open = polygon("p2", {{0, 0}, {5, 0}, {5, 5}}, false);
    Annotation tri = polygon("p3", {{0, 0}, {5, 0}, {5, 5}});
    LayoutDoc doc = docOf(page({}, {centred, text("t2", "b"), lone, open, tri, shape("e1", "ellipse"), rect("r1")},
                               {"t1", "t2"}));
    // t2 has no alignment of its own and counts as left, so the two texts disagree and the answer
    // is empty.
    EXPECT_EQ(doc.textStyleState().align, std::nullopt) << "center and left";
    doc.setSelMulti({"t1"}, false);
    EXPECT_EQ(doc.textStyleState().align, "center");

    // The open p2 is still a polygon here, though the boolean check further down does not accept
    // it. The result follows the page, so p2 comes first.
    doc.setSelMulti({"p1", "p2", "p3"}, false);
    const std::vector<Annotation> polys = doc.selectedPolygonAnnots();
    ASSERT_EQ(polys.size(), 2u) << "a single point is no polygon";
    EXPECT_EQ(polys[0].id, "p2");

    // A boolean needs two closed shapes. With p2 open, r1 is the only one left; p3 and e1 make
    // two.
    doc.setSelMulti({"p2", "r1"}, false);
    EXPECT_FALSE(doc.hasVectorBooleanSelection()) << "an open polygon is no closed shape";
    doc.setSelMulti({"p3", "e1"}, false);
    EXPECT_TRUE(doc.hasVectorBooleanSelection());

    // Within a, one run is underlined and one is not, so there is no shared style. In the second
    // selection b holds nothing but a line break and is skipped, which leaves the dotted c to
    // decide.
    LayoutDoc underlines = docOf(page({}, {richText("a", {run("x", false, {}, "single"), run("y")}),
                                           richText("b", {run("\n")}), richText("c", {run("z", false, {}, "dotted")})},
                                      {"a"}));
    EXPECT_EQ(underlines.uniformSelectedTextUnderline(), std::nullopt);
    underlines.setSelMulti({"b", "c"}, false);
    EXPECT_EQ(underlines.uniformSelectedTextUnderline(), "dotted") << "a bare line break does not count";
}

// The style the selected texts share (the toolbar's bold, italic, superscript and subscript) is what
// every run of every text has; texts without markup answer it from their own fields, so selecting
// thousands of them reads no run. Each text alone, and all of them together, as their runs say.
TEST(LayoutDocStyling, TheSharedTextStyleIsWhatEveryRunHas) {
    const auto plain = [](std::string id, std::string content, auto&& set) {
        Annotation a = text(std::move(id), std::move(content));
        set(a);
        return a;
    };
    const auto none = [](Annotation&) {};
    // The plain texts are the ones where a shortcut through the fields could go wrong. p5 to p7
    // contain three different line separators, p8 has no runs although its bold field is set, and
    // p10 has html that is not markup. The m texts come from runs, and of these only m1 and m3 mix
    // styles.
    const std::vector<Annotation> texts = {
        plain("p1", "CD4", none),
        plain("p2", "CD4", [](Annotation& a) { a.bold = true, a.italic = true; }),
        plain("p3", "x2", [](Annotation& a) { a.script = "sup"; }),
        plain("p4", "x2", [](Annotation& a) { a.script = "sub", a.bold = true; }),
        plain("p5", "two\nlines", [](Annotation& a) { a.script = "sup", a.bold = true; }),  // the break has no script
        plain("p6", "two\r\nlines", [](Annotation& a) { a.script = "sub"; }),
        plain("p7", "two\u2028lines", [](Annotation& a) { a.script = "sup"; }),
        plain("p8", "", [](Annotation& a) { a.bold = true; }),  // no runs: not bold
        plain("p9", "\n", [](Annotation& a) { a.italic = true; }),
        plain("p10", "plain", [](Annotation& a) { a.html = std::string("no markup here"), a.bold = true; }),
        richText("m1", {run("A", true), run("b")}),
        richText("m2", {run("A", true, "sup"), run("B", true, "sup")}),  // one style: kept without markup
        richText("m3", {run("A", true, "sup"), run("B", false, "sup")}),
    };
    // Works out the answer the slow way, from every run of every chosen text, to compare with what
    // the document says. It starts with all four styles true and each run can only take some away.
    // A text without runs takes away all four. The alignment stays empty and is not compared.
    const auto expected = [](const std::vector<Annotation>& chosen) {
        LayoutDoc::TextStyleState state{true, true, true, true, std::nullopt};
        for (const Annotation& a : chosen) {
            const std::vector<TextLayout::FlatRun> runs = AnnotTextEdit::seedRuns(a);
            if (runs.empty()) state.bold = state.italic = state.sup = state.sub = false;
            for (const TextLayout::FlatRun& r : runs) {
                state.bold = state.bold && r.bold, state.italic = state.italic && r.italic;
                state.sup = state.sup && r.script == "sup", state.sub = state.sub && r.script == "sub";
            }
        }
        return state;
    };
    // All texts are on the page and only the chosen ones are selected. The counter is read before
    // and after the query, because the styles alone would be the same whether or not runs had been
    // read: it must stand still for plain texts and move as soon as markup is among them.
    const auto check = [&](const std::vector<Annotation>& chosen, bool plainOnly) {
        std::vector<std::string> ids;
        for (const Annotation& a : chosen) ids.push_back(*a.id);
        LayoutDoc doc = docOf(page({}, texts, ids));
        const int64_t runsBefore = doc.textStyleRunsRead();
        const LayoutDoc::TextStyleState state = doc.textStyleState();
        const LayoutDoc::TextStyleState want = expected(chosen);
        EXPECT_EQ(state.bold, want.bold);
        EXPECT_EQ(state.italic, want.italic);
        EXPECT_EQ(state.sup, want.sup);
        EXPECT_EQ(state.sub, want.sub);
        if (plainOnly) EXPECT_EQ(doc.textStyleRunsRead(), runsBefore) << "a text without markup had its runs read";
        else EXPECT_GT(doc.textStyleRunsRead(), runsBefore) << "a text with markup was not read";
    };
    for (const Annotation& a : texts) {
        SCOPED_TRACE(*a.id);
        // Having html is not enough to count as markup, so p10 must be answered from its fields.
        // m2 is judged by what apply really stored for it.
        check({a}, !(a.html && TextLayout::looksLikeMarkup(a.html->str())));
    }
    SCOPED_TRACE("every text");
    // p1 has none of the four styles and so settles the whole answer, yet the texts with markup
    // are still expected to be read.
    check(texts, false);
    // These are p3 and p4. One is superscript and the other subscript, and only p4 is bold, so
    // none of the four styles is shared and still no run may be read.
    check(std::vector<Annotation>(texts.begin() + 2, texts.begin() + 4), true);  // superscript and subscript: neither
}

TEST(LayoutDocStyling, TypedSelectionsAgreeWhicheverWayTheyLookUp) {
    std::vector<Annotation> annots;
    // Odd numbers are rects and even ones texts, so the typed query has something to leave out in
    // either selection.
    for (int i = 0; i < 40; ++i) annots.push_back(i % 2 ? rect("a" + std::to_string(i)) : text("a" + std::to_string(i), "t"));
    LayoutDoc doc = docOf(page({}, annots));
    // One selection of 3 ids and one of 13 on a page of 40. The first is out of order on purpose:
    // from a31, a3, a8 the answer must be a3, a31, since a8 is a text and the page decides the
    // order.
    for (const std::vector<std::string>& sel :
         {std::vector<std::string>{"a31", "a3", "a8"}, std::vector<std::string>{"a1", "a2", "a3", "a5", "a7", "a9", "a11",
                                                                               "a13", "a15", "a17", "a19", "a21", "a30"}}) {
        doc.setSelMulti(sel, false);
        std::vector<std::string> ids;
        for (const Annotation& a : doc.selectedRectEllipseAnnots()) ids.push_back(*a.id);
        // Built by walking the page rather than the selection, which gives the expected list its
        // page order.
        std::vector<std::string> expected;
        for (const Annotation& a : annots)
            if (a.type == "rect" && std::find(sel.begin(), sel.end(), *a.id) != sel.end()) expected.push_back(*a.id);
        EXPECT_EQ(ids, expected) << sel.size() << " selected: page order either way";
    }
}

TEST(LayoutDocLineSpacing, OneStepPerEditAndAnUndoInBetweenStartsANewOne) {
    LayoutDoc doc = docOf(page({}, {text("t1", "a\nb\nc\nd")}, {"t1"}));
    doc.applyLineSpacing("mult", 2);
    EXPECT_FALSE(doc.canUndo()) << "no edit begun";
    // The texts to change are named in the edit itself, so applying does not depend on what is
    // selected. An annotation without line spacing reports "mult" with 1.
    doc.beginLineSpacing({false, "", 0, 0, {"t1"}});
    EXPECT_EQ(doc.lineSpacingInitial(), (LayoutDoc::LineSpacingValue{"mult", 1}));
    // The three changes share one step even though the mode switches in between. Each mode has its
    // own value: the 15 stays behind when 1.5 is set as a multiple.
    doc.applyLineSpacing("pt", 14);
    doc.applyLineSpacing("pt", 15);
    doc.applyLineSpacing("mult", 1.5);
    EXPECT_EQ(doc.undoStack().size(), 1u);
    EXPECT_EQ(doc.activeRef().annots[0].lineSpacingMode, "mult");
    EXPECT_EQ(doc.activeRef().annots[0].lineSpacing, 1.5);
    EXPECT_EQ(doc.activeRef().annots[0].spacing().lineSpacingPt, 15) << "the other mode's value stays";

    doc.undo();
    // The edit is still open after the undo and still knows its text, but its step is gone. Had
    // this change not taken a new one, the next undo would find the stack empty.
    doc.applyLineSpacing("mult", 3);
    EXPECT_EQ(doc.undoStack().size(), 1u) << "a new step after the undo";
    EXPECT_TRUE(doc.undo());
    EXPECT_FALSE(doc.activeRef().annots[0].lineSpacing) << "the change after the undo is undone by itself";

    // The range counts paragraphs from 0 and includes both ends, so 2 to 3 means the lines c and
    // d, two in all.
    doc.beginLineSpacing({true, "t1", 2, 3, {}});
    EXPECT_TRUE(doc.lineSpacingIsLineScope());
    EXPECT_EQ(doc.lineSpacingLineCount(), 2);
    doc.applyLineSpacing("pt", 20);
    // The list is addressed by paragraph number, so a and b get entries too. These stay unset and
    // only the last two carry the 20.
    const auto& list = *doc.activeRef().annots[0].spacing().paraLineSpacing;
    ASSERT_EQ(list.size(), 4u);
    EXPECT_FALSE(list[0].mode);
    EXPECT_FALSE(list[1].value);
    EXPECT_EQ(list[3].mode, "pt");
    EXPECT_EQ(list[3].value, 20);
}

TEST(LayoutDocLineSpacing, ARangeStopsAtTheLastParagraph) {
    LayoutDoc doc = docOf(page({}, {text("t1", "one\ntwo\nthree")}, {"t1"}));
    // The end is cut to the last of the three paragraphs, index 2. Taken as given, it would make
    // the list grow to a billion entries.
    doc.beginLineSpacing({true, "t1", 1, 1'000'000'000, {}});
    doc.applyLineSpacing("mult", 2);
    ASSERT_TRUE(doc.activeRef().annots[0].spacing().paraLineSpacing);
    EXPECT_EQ(doc.activeRef().annots[0].spacing().paraLineSpacing->size(), 3u);
    EXPECT_EQ((*doc.activeRef().annots[0].spacing().paraLineSpacing)[2].value, 2);

    // Only the mode is set, not a value, so beginLineSpacing has to supply one itself, here 12.
    Annotation pt = text("t2", "x", 10);
    pt.lineSpacingMode = "pt";
    LayoutDoc box = docOf(page({}, {pt}));
    box.beginLineSpacing({false, "", 0, 0, {"t2"}});
    EXPECT_EQ(box.lineSpacingInitial(), (LayoutDoc::LineSpacingValue{"pt", 12}));
    // No annotation has this id, so the change has nothing to act on and still leaves a step on
    // the stack.
    box.beginLineSpacing({true, "gone", 0, 0, {}});
    box.applyLineSpacing("mult", 2);
    EXPECT_EQ(box.undoStack().size(), 1u) << "the step is taken before the text is looked up";
}

TEST(LayoutDocStyling, MonospaceAndEmbeddedFontsOfTheSelection) {
    Annotation embedded = text("t2", "y");
    embedded.embeddedFontId = "font-1";
    // The rect has the embedded font but is left out of the first selection, so it comes into play
    // only once it is selected below.
    Annotation shaped = rect("r1");
    shaped.embeddedFontId = "font-1";
    LayoutDoc doc = docOf(page({}, {text("t1", "x"), embedded, shaped}, {"t1", "t2"}));
    EXPECT_FALSE(doc.allSelectedTextMono());
    doc.setSelectedMono(true);
    EXPECT_TRUE(doc.allSelectedTextMono());
    // Switching to monospace does not drop the embedded font of t2; that takes the separate
    // clearing call.
    EXPECT_TRUE(doc.hasSelectedEmbeddedFontText());
    doc.setSelMulti({"t1", "t2", "r1"}, false);
    // One step clears both t2 and r1, the second on the stack after the monospace change. t1 has
    // no embedded font and needs no change.
    doc.clearSelectedEmbeddedFont();
    EXPECT_FALSE(doc.hasSelectedEmbeddedFontText());
    EXPECT_FALSE(doc.activeRef().annots[2].embeddedFontId) << "shape text counts too";
    EXPECT_EQ(doc.undoStack().size(), 2u);
    doc.clearSelectedEmbeddedFont();
    EXPECT_EQ(doc.undoStack().size(), 2u) << "nothing left to clear";
}
