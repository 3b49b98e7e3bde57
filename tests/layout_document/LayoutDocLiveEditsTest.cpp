// Live edit sessions: a cancel leaves the page as it was, a commit is one undo step.
#include "CommandFixtures.h"

#include "layout_document/RoundCornersInfo.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrilo;
using namespace kestrilo::layout_test;

namespace {

// Places n points evenly on a circle, starting at its rightmost point. The first point is not
// repeated at the end: with n = 40 the points are 9 degrees apart and the last lies at 351.
Annotation circlePolygon(std::string id, double cx, double cy, double r, int n) {
    std::vector<std::vector<double>> points;
    for (int i = 0; i < n; ++i) {
        const double t = 2 * M_PI * i / n;
        points.push_back({cx + r * std::cos(t), cy + r * std::sin(t)});
    }
    return polygon(std::move(id), std::move(points));
}

}  // namespace

TEST(LayoutDocRoundCorners, BeginFindsTheBaseRectangle) {
    Annotation thin = rect("r1", 10, 20, 0, 0);
    thin.h.reset();
    LayoutDoc doc = docOf(page({}, {thin, rect("r2"), shape("e1", "ellipse"), shape("b1", "bezier")}, {"r1", "r2"}));
    EXPECT_FALSE(doc.beginRoundCorners("r1")) << "two objects selected";
    doc.setSelMulti({"r1"}, false);
    const auto start = doc.beginRoundCorners("r1");
    ASSERT_TRUE(start);
    // A width of 0 and a missing height both come back as 1, while the position is kept. A
    // rectangle that was never rounded starts at 25 %.
    EXPECT_EQ(start->baseRect, (LayoutDoc::Rect{10, 20, 1, 1}));
    EXPECT_EQ(start->initPct, 25);
    EXPECT_FALSE(doc.beginRoundCorners("e1"));
    EXPECT_FALSE(doc.beginRoundCorners("b1")) << "a bezier without a remembered rectangle";
}

TEST(LayoutDocRoundCorners, CancelLeavesThePageAsItWasAndCommitIsOneStep) {
    LayoutDoc doc = docOf(page({}, {rect("r1", 10, 10, 200, 100), rect("r2")}, {"r1"}));
    const std::string before = pageJson(doc);
    const int64_t revision = doc.revision();
    const auto start = doc.beginRoundCorners("r1");
    ASSERT_TRUE(start);
    // Every preview is given the same base rectangle, so the percentages do not build on each
    // other. Only the last one shows, and values outside 0 to 100 are clamped.
    for (double pct : {10.0, 150.0, -10.0}) doc.applyRoundCorners("r1", start->baseRect, pct);
    // Even at 0 % the record is already a bezier. The cancel therefore has to bring back the type
    // and the box, not just the percentage.
    EXPECT_EQ(doc.activeRef().annots[0].type, "bezier");
    EXPECT_EQ(doc.activeRef().annots[0]._roundRect->pct, 0) << "-10 % stores 0";
    doc.cancelRoundCorners();
    EXPECT_EQ(pageJson(doc), before);
    EXPECT_FALSE(doc.canUndo());
    EXPECT_GT(doc.revision(), revision) << "every preview and the restore count as writes";

    const auto again = doc.beginRoundCorners("r1");
    doc.applyRoundCorners("r1", again->baseRect, 30);
    // The commit uses its own percentage, not that of the last preview: 150 is capped to 100
    // although 30 was on show. Preview and commit together make one step, so the undo goes
    // straight back to the plain rectangle.
    doc.commitRoundCorners("r1", again->baseRect, 150);
    EXPECT_EQ(doc.undoStack().size(), 1u);
    const Annotation& rounded = doc.activeRef().annots[0];
    EXPECT_EQ(rounded._roundRect->pct, 100);
    EXPECT_FALSE(rounded.w) << "a rounded rectangle is its path";
    EXPECT_EQ(doc.activeRef().selSetv(), std::vector<std::string>{"r1"});
    doc.undo();
    EXPECT_EQ(doc.activeRef().annots[0], rect("r1", 10, 10, 200, 100));

    // The base rectangle is still a valid argument, but the session ended with the earlier commit.
    // The undo had emptied the stack, and it has to stay empty.
    doc.commitRoundCorners("r1", again->baseRect, 50);
    EXPECT_EQ(doc.undoStack().size(), 0u) << "no session, no step";
}

TEST(LayoutDocRoundCorners, AMovedOrMirroredRoundedRectangleReopensWhereItIs) {
    LayoutDoc doc = docOf(page({}, {rect("r1", 10, 10, 200, 100)}, {"r1"}));
    const auto start = doc.beginRoundCorners("r1");
    doc.commitRoundCorners("r1", start->baseRect, 40);
    doc.setSelMulti({"r1"}, false);
    doc.moveSelectionTo(300, 400);
    const auto moved = doc.beginRoundCorners("r1");
    ASSERT_TRUE(moved);
    // The rounded record has no width of its own, so the size 200 x 100 and the 40 % must come
    // from the remembered rectangle, and the position from where the path is now.
    EXPECT_EQ(moved->baseRect, (LayoutDoc::Rect{300, 400, 200, 100}));
    EXPECT_EQ(moved->initPct, 40);
    EXPECT_EQ(doc.activeRef().annots[0]._roundRect->x, 300) << "the remembered rectangle moves with the path";
    doc.cancelRoundCorners();

    LayoutDoc flip = docOf(page({}, {rect("r1", 0, 0, 100, 50), rect("r2", 300, 0, 100, 50)}, {"r1"}));
    const auto s = flip.beginRoundCorners("r1");
    flip.commitRoundCorners("r1", s->baseRect, 20);
    flip.setSelMulti({"r1", "r2"}, false);
    // The two boxes together span 0 to 400, so the mirror axis is at 200. The rectangle at 0 to
    // 100 lands on 300 to 400, which gives x = 300.
    ASSERT_TRUE(flip.flipSelected(true));
    const RoundRectMeta& meta = *flip.activeRef().annots[0]._roundRect;
    EXPECT_EQ(meta.x, 300) << "the remembered rectangle is mirrored with the path";
    flip.setSelMulti({"r1"}, false);
    EXPECT_EQ(flip.beginRoundCorners("r1")->baseRect, (LayoutDoc::Rect{300, 0, 100, 50}));
}

TEST(LayoutDocRoundCorners, InfoLineAndArithmetic) {
    // The largest radius is half the shorter side, 80 / 2 = 40. 250 % is capped to 100 %, so the
    // radius reaches that maximum, and a negative percentage gives radius 0.
    EXPECT_EQ(RoundCornersInfo::compute(80, 120, 250), (RoundCornersInfo::Result{100, 40, 40}));
    EXPECT_EQ(RoundCornersInfo::compute(80, 120, -5).radiusPx, 0);
    // Half the shorter side of 200 x 100 is 50, and 50 % of that is 25. The text names the radius
    // before the maximum.
    const std::string info = RoundCornersInfo::infoText(200, 100, 50);
    EXPECT_NE(info.find("25.0"), std::string::npos) << info;
    EXPECT_NE(info.find("50.0"), std::string::npos) << info;
    EXPECT_LT(info.find("25.0"), info.find("50.0"));
    EXPECT_EQ(info.find("%%"), std::string::npos) << "the doubled percent prints as one";
    EXPECT_NE(info.find('%'), std::string::npos);
}

TEST(LayoutDocPolygonFit, PreviewsFromTheRecordAndCommitsWhatWasShown) {
    Annotation grouped = circlePolygon("p1", 100, 100, 50, 40);
    grouped.groupId = "G1";
    // The rectangle is selected too, but only polygons take part in the fit, so two are found.
    LayoutDoc doc = docOf(page({}, {grouped, circlePolygon("p2", 300, 100, 40, 32), rect("r1")}, {"p1", "p2", "r1"}));
    const std::string before = pageJson(doc);
    const auto polys = doc.beginPolygonFitBezier();
    ASSERT_TRUE(polys);
    EXPECT_EQ(polys->size(), 2u);
    // The second preview has to start from the remembered polygons and not from the curve the
    // first one left. The later session previews 120 alone and must arrive at the same record.
    doc.applyPolygonFitBezierPreview(150);
    doc.applyPolygonFitBezierPreview(120);
    const Annotation& fitted = doc.activeRef().annots[0];
    EXPECT_EQ(fitted.type, "bezier");
    EXPECT_EQ(fitted.id, "p1");
    EXPECT_EQ(fitted.groupId, "G1");
    // This is a copy because the cancel puts the polygon back into the record that the reference
    // names.
    const Annotation shown = fitted;
    doc.cancelPolygonFitBezier();
    EXPECT_EQ(pageJson(doc), before);

    doc.beginPolygonFitBezier();
    doc.applyPolygonFitBezierPreview(120);
    doc.commitPolygonFitBezier();
    EXPECT_EQ(doc.undoStack().size(), 1u);
    EXPECT_EQ(doc.activeRef().annots[0], shown);
    doc.undo();
    EXPECT_EQ(doc.activeRef().annots[0].type, "polygon");

    // The first commit has no session open. The second has one but no preview, so the page is
    // unchanged.
    doc.commitPolygonFitBezier();
    doc.setSelMulti({"p1"}, false);
    doc.beginPolygonFitBezier();
    doc.commitPolygonFitBezier();
    EXPECT_EQ(doc.undoStack().size(), 0u) << "a commit that changes nothing leaves no empty step";
}

TEST(LayoutDocOpacity, TransparencyPercentToOpacity) {
    // Opacity is 1 - percent / 100 after clamping to 0 to 100: 50 gives 0.5 and 130 gives 0. Full
    // opacity is stored as no value at all, not as 1, so 0 and -20 leave the field unset.
    const std::vector<std::pair<double, std::optional<double>>> table = {
        {0, std::nullopt}, {100, 0.0}, {130, 0.0}, {-20, std::nullopt}, {50, 0.5}};
    for (const auto& [percent, expected] : table) {
        LayoutDoc doc = docOf(page({}, {rect("a1")}, {"a1"}));
        ASSERT_TRUE(doc.beginOpacityAdjust());
        doc.applyOpacityLive(percent);
        EXPECT_EQ(doc.activeRef().annots[0].opacity, expected) << percent;
    }
    Annotation a = rect("a1"), b = rect("a2");
    // 1 - 0.333 = 0.667, reported as 67 after rounding. The selection lists a2 first, so taking
    // the first selected id would find no opacity instead.
    a.opacity = 0.333;
    LayoutDoc doc = docOf(page({}, {a, b}, {"a2", "a1"}));
    doc.beginOpacityAdjust();
    EXPECT_EQ(doc.initialOpacityTransparencyPercent(), 67) << "the first target in page order";
    const std::string before = pageJson(doc);
    // After two previews the cancel must go back to the state at the start, with 0.333 on one
    // record and nothing on the other.
    doc.applyOpacityLive(10);
    doc.applyOpacityLive(80);
    doc.cancelOpacityAdjust();
    EXPECT_EQ(pageJson(doc), before) << "an unset opacity comes back unset";
    EXPECT_FALSE(doc.canUndo());
    doc.beginOpacityAdjust();
    doc.applyOpacityLive(10);
    // The commit writes its own value over the preview of 10 and covers both targets in one step.
    doc.commitOpacityAdjust(50);
    EXPECT_EQ(doc.undoStack().size(), 1u);
    EXPECT_EQ(doc.activeRef().annots[1].opacity, 0.5);
    doc.undo();
    // Searching the page text covers both records at once, so neither can keep the committed
    // value.
    EXPECT_EQ(pageJson(doc).find("\"opacity\":0.5"), std::string::npos);
    doc.commitOpacityAdjust(20);
    EXPECT_EQ(doc.undoStack().size(), 0u) << "nothing open, nothing done";
}

TEST(LayoutDocGloss, CountsTargetsRestoresAndCommitsOnce) {
    Annotation red = rect("a1");
    red.gloss = Gloss("red", 4, 60);
    LayoutDoc doc = docOf(page({item("L1", 0, 0), item("L2", 0, 0)}, {red}, {"a1", "L1", "L2"}));
    // Annotations and plot items count alike: one rectangle and two plots.
    EXPECT_EQ(doc.beginGlossAdjust(), 3);
    // The values come from the one target that has a gloss. Only the unusable colour falls back to
    // white, while 4 and 60 are kept.
    EXPECT_EQ(doc.glossRepValues(), (LayoutDoc::GlossValues{"#ffffff", 4, 60})) << "a colour name is no colour";
    const std::string before = pageJson(doc);
    doc.applyGlossLive("#ff0000", 2, 80);
    EXPECT_EQ(doc.activeRef().items[1].gloss->color, "#ff0000");
    doc.cancelGlossAdjust();
    EXPECT_EQ(pageJson(doc), before) << "plot items without gloss lose it again";
    doc.beginGlossAdjust();
    doc.commitGlossAdjust("#00ff00", 1, 20);
    EXPECT_EQ(doc.undoStack().size(), 1u);
    EXPECT_EQ(doc.activeRef().annots[0].gloss->color, "#00ff00");
    LayoutDoc none = docOf(page({}, {rect("a1")}, {"a1"}));
    none.beginGlossAdjust();
    // With no gloss on any target all three values are defaults.
    EXPECT_EQ(none.glossRepValues(), (LayoutDoc::GlossValues{"#ffffff", 3, 100}));
}

TEST(LayoutDocColor, SessionsByTargetWithGradients) {
    Annotation box = rect("r1");
    box.fillColor = "#111111";
    box.fillGradient = Gradient{};
    LayoutDoc doc = docOf(page({}, {box, line("l1", 0, 0, 1, 1), shape("ar", "arrow")}, {"l1", "ar"}));
    // A line and an arrow have a stroke but no fill to adjust, so the same selection is refused or
    // accepted depending on the target.
    EXPECT_FALSE(doc.beginColorAdjust("fill"));
    EXPECT_TRUE(doc.beginColorAdjust("stroke"));
    doc.cancelColorAdjust();

    doc.setSelMulti({"r1"}, false);
    const std::string before = pageJson(doc);
    // The record has both a colour and a gradient, and the live colour overwrites one and clears
    // the other. The cancel has to restore both.
    ASSERT_TRUE(doc.beginColorAdjust("fill"));
    doc.applyColorLive("#222222");
    EXPECT_FALSE(doc.activeRef().annots[0].fillGradient) << "a plain colour replaces the gradient";
    doc.cancelColorAdjust();
    EXPECT_EQ(pageJson(doc), before);
    doc.beginColorAdjust("fill");
    Gradient g;
    g.angle = 30;
    doc.applyGradientLive(g);
    EXPECT_EQ(doc.activeRef().annots[0].fillColor, "#111111") << "a gradient keeps the colour";
    // Colour and gradient edits share one session: it is opened by beginColorAdjust and closed
    // here, as a single step.
    doc.commitGradientAdjust(g);
    EXPECT_EQ(doc.undoStack().size(), 1u);
    EXPECT_EQ(doc.activeRef().annots[0].fillGradient->angle, 30);
}

TEST(LayoutDocVectorToPng, PreviewReplacesTheTargetsAndCancelPutsThemBack) {
    LayoutDoc doc = docOf(page({item("L1", 0, 0)}, {rect("r1", 10, 10, 50, 40), rect("keep", 200, 200), text("t1", "x")},
                               {"L1"}));
    EXPECT_FALSE(doc.beginVectorToPng()) << "plot items alone";
    doc.setSelMulti({"t1", "r1"}, false);
    const std::string before = pageJson(doc);
    const auto start = doc.beginVectorToPng();
    ASSERT_TRUE(start);
    EXPECT_EQ(start->targets.size(), 2u);
    // The preview takes both targets off the page and appends one image, so "keep" moves to the
    // front. 100 x 80 is the pixel size only; on the page the image fills the bounding box found
    // at the start.
    doc.applyVectorToPngPreview(SharedText("data:image/png;base64,AA"), 100, 80);
    const CowList<Annotation>& annots = doc.activeRef().annots;
    ASSERT_EQ(annots.size(), 2u);
    EXPECT_EQ(annots[0].id, "keep");
    // The record is copied because the next preview writes to the page again.
    const Annotation preview = annots[1];
    EXPECT_EQ(preview.type, "image");
    EXPECT_EQ((LayoutDoc::Rect{*preview.x, *preview.y, *preview.w, *preview.h}), start->bbox);
    EXPECT_EQ(doc.activeRef().selSetv(), std::vector<std::string>{*preview.id});
    EXPECT_EQ(doc.activeRef().sel, preview.id);
    // A further preview updates the same image: the id stays, while pixels, pixel size and
    // original are replaced.
    doc.applyVectorToPngPreview(SharedText("data:image/png;base64,BB"), 200, 160);
    EXPECT_EQ(doc.activeRef().annots[1].id, preview.id);
    EXPECT_EQ(doc.activeRef().annots[1].image().imgPxW, 200);
    EXPECT_EQ(*doc.activeRef().annots[1].image().originalDataUrl, SharedText("data:image/png;base64,BB"));
    // The counter is read after the previews have drawn an id. The cancel does not wind it back,
    // so that id is not handed out a second time.
    const int64_t counter = doc.aid();
    doc.cancelVectorToPng();
    EXPECT_EQ(pageJson(doc), before) << "the page byte for byte";
    EXPECT_FALSE(doc.canUndo());
    EXPECT_EQ(doc.aid(), counter) << "the id counter stays advanced";
}

TEST(LayoutDocVectorToPng, CommitIsOneStepAndOutsideASessionNothingHappens) {
    LayoutDoc doc = docOf(page({}, {rect("r1", 10, 10, 50, 40), line("l1", 0, 0, 30, 30)}, {"r1", "l1"}));
    doc.beginVectorToPng();
    doc.applyVectorToPngPreview(SharedText("data:image/png;base64,AA"), 10, 10);
    // The id is copied out as a string because the commit replaces the preview image.
    const std::string previewId = *doc.activeRef().sel;
    doc.commitVectorToPng(SharedText("data:image/png;base64,CC"), 20, 20);
    ASSERT_EQ(doc.activeRef().annots.size(), 1u);
    EXPECT_NE(doc.activeRef().annots[0].id, previewId) << "the committed image has an id of its own";
    EXPECT_EQ(doc.undoStack().size(), 1u);
    // The undo returns to the rectangle and the line, not to the preview, and leaves nothing
    // selected.
    doc.undo();
    EXPECT_EQ(idsOf(doc.activeRef().annots), (std::vector<std::string>{"r1", "l1"}));
    EXPECT_TRUE(doc.activeRef().selSetv().empty());

    // An earlier session's record must not come back over later work.
    doc.addAnnot(rect("later", 5, 5), false);
    const std::string now = pageJson(doc);
    doc.cancelVectorToPng();
    doc.commitVectorToPng(SharedText("data:image/png;base64,DD"), 1, 1);
    EXPECT_EQ(pageJson(doc), now);
    EXPECT_EQ(doc.undoStack().size(), 0u);

    LayoutDoc fresh = docOf(page({}, {rect("r1")}, {"r1"}));
    fresh.beginVectorToPng();
    fresh.commitVectorToPng(SharedText("data:image/png;base64,EE"), 5, 5);
    EXPECT_EQ(fresh.activeRef().annots.size(), 1u) << "commit without a preview replaces the targets too";
    EXPECT_EQ(fresh.activeRef().annots[0].type, "image");
}

TEST(LayoutDocVectorToPng, EditsElsewhereDuringASessionSurviveItsCancel) {
    LayoutDoc doc = docOf(page({}, {rect("r1"), rect("other", 100, 100)}, {"r1"}));
    doc.beginVectorToPng();
    doc.applyVectorToPngPreview(SharedText("data:image/png;base64,AA"), 10, 10);
    doc.setRect("other", 1, 2, 3, 4);
    // The cancel takes out the preview image and puts r1 back in its old place instead of
    // restoring the whole page. That keeps the new position of the other rectangle.
    doc.cancelVectorToPng();
    EXPECT_EQ(idsOf(doc.activeRef().annots), (std::vector<std::string>{"r1", "other"}));
    EXPECT_EQ(doc.activeRef().annots[1].x, 1);
}
