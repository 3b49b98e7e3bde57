// Gates drawn with the mouse on a plot of a sample written here: each tool's gesture, the name
// prompt, and the population the session then counts, held against a count made from the events and
// the pointer positions.
#include "plot_window/GatePlotFixture.h"
#include "sample_data/Localization.h"

using namespace plot_window_test;

namespace {

using DrawingTest = GatePlot;

// Follows one gate through the whole chain: the tool is chosen on gates, the overlay receives the
// mouse events, the prompter supplies the name, and app holds the finished gate. The other drawing
// tests use the same steps.
TEST_F(DrawingTest, RectangleCountsTheEventsInsideTheDraggedBox) {
    gates->selectGateTool("rect");
    EXPECT_TRUE(overlay->gateMode());
    // Read before the drag, because the prompt is filled with the suggestion that holds before the
    // new gate exists.
    const std::string suggested = app->suggestGateName(fileId, "rect");
    // The answer has to be queued before the drag, since the prompt opens and is answered while
    // the drag is still being handled.
    prompts->enterText("Lymphocytes");
    // From lower right to upper left: the overlay normalises the box.
    const QPointF a(300.5, 260.5), b(120.5, 90.5);
    drag(*overlay, a, b);

    // An assertion rather than an expectation, because the next lines index into the list and
    // would read past its end if no prompt had come.
    ASSERT_EQ(prompts->asked.size(), 1u);
    ASSERT_TRUE(prompts->asked[0].textPrompt);
    EXPECT_EQ(prompts->asked[0].textPrompt->message, kestrilo::Loc("ゲート名を入力"));
    EXPECT_EQ(prompts->asked[0].textPrompt->text, suggested)
        << "the field holds the session's next default name";
    const std::vector<kestrilo::GateObj> rects = gatesOfType("rect");
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].name, "Lymphocytes");
    EXPECT_EQ(rects[0].xChan, 0);
    EXPECT_EQ(rects[0].yChan, 1);
    EXPECT_FALSE(rects[0].parentId);
    // The expected number is computed from the raw events and the two pointer positions, without
    // using the geometry stored in the gate.
    const int64_t expected = countWhere(events, inBox(a, b));
    // Without this check, a box and a gate that both held nothing would agree at 0 and prove
    // little.
    EXPECT_GT(expected, 50) << "the box must hold a real share of the events";
    EXPECT_EQ(count(rects[0].id), expected);
    EXPECT_EQ(gates->selectedGate(), rects[0].id);
    EXPECT_EQ(gates->gateTool(), "none") << "a made gate returns the plot to select mode";
    EXPECT_FALSE(overlay->gateMode());
    EXPECT_EQ(gateUndoSteps(), 1u);
}

TEST_F(DrawingTest, CancelledNamePromptCreatesNothingAndKeepsTheTool) {
    gates->selectGateTool("rect");
    // Answers the prompt with button 1, which must leave no gate and no undo step behind.
    prompts->pressButton(1);
    drag(*overlay, {100, 100}, {200, 200});
    EXPECT_TRUE(app->gates(fileId).empty());
    EXPECT_EQ(gates->gateTool(), "rect");
    EXPECT_TRUE(overlay->gateMode());
    EXPECT_EQ(gateUndoSteps(), 0u);

    // The next gesture starts afresh; an emptied name gets the session's numbered default.
    prompts->enterText("");
    // The tool is not chosen again: the cancelled prompt left rect active, so a second drag is
    // enough.
    drag(*overlay, {100, 100}, {200, 200});
    const std::vector<kestrilo::GateObj> rects = gatesOfType("rect");
    ASSERT_EQ(rects.size(), 1u);
    ASSERT_TRUE(rects[0].name);
    // Searching backwards from position 0 can match only at the very start, so this tests for the
    // prefix.
    EXPECT_EQ(rects[0].name->rfind("Gate ", 0), 0u) << *rects[0].name;
    EXPECT_EQ(count(rects[0].id), countWhere(events, inBox({100, 100}, {200, 200})));
}

TEST_F(DrawingTest, PolygonClosedByDoubleClickCountsByTheEvenOddRule) {
    gates->selectGateTool("poly");
    prompts->enterText("P");
    // A concave outline: the notch leaves events out that its bounding box would hold.
    const std::vector<QPointF> clicks = {{100.5, 80.5}, {330.5, 90.5}, {200.5, 170.5}, {320.5, 300.5}};
    // Stops before the last point, because the double click that follows places that vertex itself
    // and then closes the outline.
    for (size_t i = 0; i + 1 < clicks.size(); ++i) click(*overlay, clicks[i]);
    doubleClick(*overlay, clicks.back());

    const std::vector<kestrilo::GateObj> polys = gatesOfType("poly");
    ASSERT_EQ(polys.size(), 1u);
    ASSERT_TRUE(polys[0].geom.poly);
    EXPECT_EQ(polys[0].geom.poly->size(), 4u) << "the double click's first click placed the last vertex";
    std::vector<std::pair<double, double>> data;
    // The clicked points are converted to data units, so the outline can be tested directly
    // against the event values.
    for (const QPointF& p : clicks) data.push_back({dataX(p.x()), dataY(p.y())});
    const int64_t expected = countWhere(events, [&](const Event& e) { return insidePolygon(data, e.x, e.y); });
    EXPECT_GT(expected, 30);
    EXPECT_EQ(count(polys[0].id), expected);
}

TEST_F(DrawingTest, PolygonClosedByAClickNearItsFirstVertex) {
    gates->selectGateTool("poly");
    prompts->enterText("Tri");
    const std::vector<QPointF> clicks = {{100.5, 300.5}, {300.5, 300.5}, {200.5, 60.5}};
    for (const QPointF& p : clicks) click(*overlay, p);
    // The offset from the first vertex at (100.5, 300.5) is 8 across and 7 up, a distance of about
    // 10.6.
    click(*overlay, {108.5, 293.5});  // within 12 of the first vertex: closes, adds nothing
    const std::vector<kestrilo::GateObj> polys = gatesOfType("poly");
    ASSERT_EQ(polys.size(), 1u);
    EXPECT_EQ(polys[0].geom.poly->size(), 3u);
    std::vector<std::pair<double, double>> data;
    for (const QPointF& p : clicks) data.push_back({dataX(p.x()), dataY(p.y())});
    EXPECT_EQ(count(polys[0].id), countWhere(events, [&](const Event& e) { return insidePolygon(data, e.x, e.y); }));
}

TEST_F(DrawingTest, FreehandTrailBecomesAPolygonOfEveryDragPoint) {
    gates->selectGateTool("freehand");
    prompts->enterText("F");
    // A rough circle, every drag event a vertex.
    std::vector<QPointF> trail;
    // The 24 points lie 15 degrees apart and stop one step short of the start, so the polygon's
    // closing edge joins the last point to the first.
    for (int k = 0; k < 24; ++k) {
        const double t = 2 * M_PI * k / 24;
        trail.push_back({210.5 + 90 * std::cos(t), 180.5 + 70 * std::sin(t)});
    }
    press(*overlay, trail[0]);
    for (size_t k = 1; k < trail.size(); ++k) moveHeld(*overlay, trail[k]);
    // The release repeats the position of the last move and must not add a vertex: one press and
    // 23 moves make 24.
    release(*overlay, trail.back());
    const std::vector<kestrilo::GateObj> free = gatesOfType("freehand");
    ASSERT_EQ(free.size(), 1u);
    EXPECT_EQ(free[0].geom.poly->size(), trail.size());
    std::vector<std::pair<double, double>> data;
    for (const QPointF& p : trail) data.push_back({dataX(p.x()), dataY(p.y())});
    EXPECT_EQ(count(free[0].id), countWhere(events, [&](const Event& e) { return insidePolygon(data, e.x, e.y); }));
}

TEST_F(DrawingTest, EllipseCountsInDisplayFractionsOfThePlot) {
    gates->selectGateTool("ellipse");
    prompts->enterText("E");
    const QPointF a(110.5, 70.5), b(310.5, 230.5);
    drag(*overlay, a, b);
    const std::vector<kestrilo::GateObj> ellipses = gatesOfType("ellipse");
    ASSERT_EQ(ellipses.size(), 1u);
    // Centre and radii as fractions of the plot square; y upward.
    const double cx = ((a.x() + b.x()) / 2 - kAreaX) / kAreaSide, cy = 1 - ((a.y() + b.y()) / 2 - kAreaY) / kAreaSide;
    const double rx = (b.x() - a.x()) / 2 / kAreaSide, ry = (b.y() - a.y()) / 2 / kAreaSide;
    const int64_t expected = countWhere(events, [&](const Event& e) {
        // Offsets are scaled by the radii, so the ellipse becomes a unit circle, and an event
        // exactly on the edge counts as inside.
        const double u = (fracX(e.x) - cx) / rx, v = (fracY(e.y) - cy) / ry;
        return u * u + v * v <= 1;
    });
    EXPECT_GT(expected, 50);
    EXPECT_EQ(count(ellipses[0].id), expected);
    EXPECT_EQ(gates->selectedGate(), ellipses[0].id);
}

TEST_F(DrawingTest, QuadrantIsMadeOnThePressWithoutAPromptAndKeepsTheSelection) {
    // A marker that belongs to no gate: if making the quadrants changed the selection, the text
    // would be gone.
    gates->selectedGate() = std::string("earlier");
    gates->selectGateTool("quad");
    const QPointF p(180.5, 150.5);
    press(*overlay, p);
    release(*overlay, p);
    EXPECT_TRUE(prompts->asked.empty());
    const std::vector<kestrilo::GateObj> quads = gatesOfType("quad");
    ASSERT_EQ(quads.size(), 4u);
    EXPECT_EQ(gates->selectedGate(), "earlier");
    EXPECT_EQ(gates->gateTool(), "none");
    // The pressed point in data units is the corner shared by the four cells.
    const double cx = dataX(p.x()), cy = dataY(p.y());
    int64_t total = 0;
    for (const kestrilo::GateObj& q : quads) {
        // Each cell by its own bounds, counted from the events.
        const double x0 = *q.geom.x0, x1 = *q.geom.x1, y0 = *q.geom.y0, y1 = *q.geom.y1;
        EXPECT_TRUE(x0 == cx || x1 == cx) << *q.name;
        EXPECT_TRUE(y0 == cy || y1 == cy) << *q.name;
        const int64_t expected = countWhere(events, [&](const Event& e) {
            // An event exactly on a dividing line belongs to the right or upper cell, so it is
            // counted once and the four counts can add up to the total.
            const bool right = e.x >= cx, up = e.y >= cy;
            // A cell that starts at cx is a right one, and a cell that starts at cy an upper one.
            // For the lower left cell both comparisons are false, so it takes events that are
            // neither right nor up.
            return right == (x0 == cx) && up == (y0 == cy);
        });
        EXPECT_EQ(count(q.id), expected) << *q.name;
        total += count(q.id);
    }
    EXPECT_EQ(total, kGateEvents) << "the four cells share every event";
}

TEST_F(DrawingTest, BisectorOnAHistogramSplitsAtThePressedX) {
    // The plot type is switched before the tool is chosen, so the gesture meets a histogram.
    typeIndex = typeIndexOf("hist");
    gates->selectGateTool("bisector");
    const double px = 200.5;
    press(*overlay, {px, 200});
    release(*overlay, {px, 200});
    EXPECT_TRUE(prompts->asked.empty());
    const std::vector<kestrilo::GateObj> halves = gatesOfType("bisector");
    ASSERT_EQ(halves.size(), 2u);
    const double c = dataX(px);
    for (const kestrilo::GateObj& h : halves) {
        // Both halves store the same dividing value and differ only in their side.
        EXPECT_DOUBLE_EQ(*h.geom.c, c);
        const bool hi = h.geom.side == "hi";
        // An event equal to c belongs to the hi half alone, so the halves do not overlap.
        EXPECT_EQ(count(h.id), countWhere(events, [&](const Event& e) { return hi ? e.x >= c : e.x < c; })) << *h.name;
    }
}

TEST_F(DrawingTest, RangeOnAHistogramCountsTheSpan) {
    typeIndex = typeIndexOf("hist");
    gates->selectGateTool("range");
    prompts->enterText("R");
    drag(*overlay, {280.5, 120}, {130.5, 250});  // right to left, any height
    const std::vector<kestrilo::GateObj> ranges = gatesOfType("range");
    ASSERT_EQ(ranges.size(), 1u);
    // A range limits x only, so no y channel is recorded even though the drag also moved
    // vertically.
    EXPECT_FALSE(ranges[0].yChan);
    const double x0 = dataX(130.5), x1 = dataX(280.5);
    // Both ends belong to the range, and the lower bound comes from the end of the drag, since the
    // pointer moved to the left.
    EXPECT_EQ(count(ranges[0].id), countWhere(events, [&](const Event& e) { return e.x >= x0 && e.x <= x1; }));
}

TEST_F(DrawingTest, AGateDrawnOnAPopulationIsItsChild) {
    // The answers are used in order: the first drag takes Outer and the second takes Inner.
    prompts->enterText("Outer").enterText("Inner");
    gates->selectGateTool("rect");
    const QPointF a(80.5, 40.5), b(330.5, 320.5);
    drag(*overlay, a, b);
    ASSERT_TRUE(gates->selectedGate());
    // The plot now shows the first gate's population, which has to be set before the second drag
    // for the new gate to become its child.
    basePop = gates->selectedGate();
    // The tool must be chosen again, because the first finished gate put the plot back into select
    // mode.
    gates->selectGateTool("rect");
    const QPointF c(200.5, 20.5), d(398.5, 200.5);  // reaches past the outer box and the plot's right edge
    drag(*overlay, c, d);
    const std::vector<kestrilo::GateObj> rects = gatesOfType("rect");
    ASSERT_EQ(rects.size(), 2u);
    // Picks the inner gate by name, so the test does not depend on the order in which the session
    // lists the gates.
    const kestrilo::GateObj& inner = rects[0].name == "Inner" ? rects[0] : rects[1];
    EXPECT_EQ(inner.parentId, basePop);
    EXPECT_GT(*inner.geom.x1, kLinMax) << "a box past the plot keeps its out-of-range value";
    const auto outer = inBox(a, b), own = inBox(c, d);
    // A child counts only events that its parent also holds, so the expected number is the overlap
    // of the two boxes.
    EXPECT_EQ(count(inner.id), countWhere(events, [&](const Event& e) { return outer(e) && own(e); }));
}

TEST_F(DrawingTest, RangeAndBisectorNeedAYAxisToo) {
    typeIndex = typeIndexOf("hist");
    yIndex = 7;  // past the channels: no y axis
    gates->selectGateTool("bisector");
    click(*overlay, {200, 200});
    gates->selectGateTool("range");
    // This name should stay unused: the gesture has to be dropped before the prompt opens.
    prompts->enterText("never");
    drag(*overlay, {100, 100}, {200, 200});
    EXPECT_TRUE(app->gates(fileId).empty());
    EXPECT_TRUE(prompts->asked.empty());
}

// A prompter whose answer comes after the plot went away, as when its window closes during the prompt.
class ClosingPrompter final : public sorvane::Prompter {
public:
    // Runs inside promptText, before the name is returned. It must be set beforehand, because
    // calling an empty std::function throws.
    std::function<void()> whilePrompting;
    int alert(const sorvane::AlertRequest&) override { return -1; }
    std::optional<std::string> promptText(const sorvane::TextPromptRequest&) override {
        whilePrompting();
        return "typed";
    }
    std::vector<std::filesystem::path> runPanel(const sorvane::PanelRequest&) override { return {}; }
    void beginPanel(const sorvane::PanelRequest&, sorvane::PanelCompletion done) override { done({}); }
};

TEST_F(DrawingTest, ClosingThePlotDuringTheNamePromptCreatesNothing) {
    auto closing = std::make_shared<ClosingPrompter>();
    // The reset happens while the gesture handler is still waiting for the name. The handler then
    // receives a valid text, typed, but has no plot left to make a gate for.
    closing->whilePrompting = [this] { gates.reset(); };
    sorvane::setPrompter(closing);
    gates->selectGateTool("rect");
    drag(*overlay, {100, 100}, {200, 200});
    // Shows that the prompt was really reached. Without it, a drag that did nothing at all would
    // also leave the gate list empty.
    EXPECT_FALSE(gates);
    EXPECT_TRUE(app->gates(fileId).empty());
    // The overlay outlives its handlers: a later gesture does nothing.
    drag(*overlay, {100, 100}, {200, 200});
    EXPECT_TRUE(app->gates(fileId).empty());
}

TEST_F(DrawingTest, GesturesOnAPlotWithoutAxesAreIgnored) {
    gates->selectGateTool("bisector");
    // The sample is removed after the tool was chosen, so the tool is still active when its
    // channels are gone.
    app->removeFile(fileId);  // no channels any more
    // A press is enough for the bisector, which otherwise makes its gates without a prompt. The
    // drag below covers a tool that would ask for a name.
    press(*overlay, {200, 200});
    gates->selectGateTool("rect");
    prompts->enterText("never");
    drag(*overlay, {100, 100}, {200, 200});
    EXPECT_TRUE(prompts->asked.empty()) << "no prompt for a gesture that cannot make a gate";
    // No gate was finished, so the tool stays selected instead of returning to none.
    EXPECT_EQ(gates->gateTool(), "rect");
}

}  // namespace
