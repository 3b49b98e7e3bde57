// Existing gates edited with the mouse in select mode: moving, resizing and vertex drags change the
// population as the moved geometry says, each drag is one undo step that puts the count back, and
// clicks, deletion and double clicks do what the user expects.
#include "plot_window/GateHaloLabel.h"
#include "plot_window/GatePlotFixture.h"

using namespace plot_window_test;

namespace {

// The fixture for tests that draw a gate first and then edit it with the mouse. Positions are
// overlay pixels with y growing downwards, and expected populations come from filtering the raw
// events in the test, so a wrong count in the gate code cannot confirm itself.
class EditingTest : public GatePlot {
protected:
    // A rectangle drawn with the tool between two pointer positions; its id.
    std::string drawRect(QPointF a, QPointF b, const std::string& name = "Box") {
        // The name is queued before the drag, because the prompt is answered while the tool
        // finishes the gate.
        prompts->enterText(name);
        gates->selectGateTool("rect");
        drag(*overlay, a, b);
        EXPECT_TRUE(gates->selectedGate());
        // A failed draw gives an empty id after the non-fatal check above; dereferencing the empty
        // optional would be undefined behaviour.
        return gates->selectedGate().value_or("");
    }
};

TEST_F(EditingTest, MovingARectangleCountsTheMovedBoxAndOneUndoPutsItBack) {
    const QPointF a(100.5, 100.5), b(220.5, 200.5);
    const std::string id = drawRect(a, b);
    const int64_t before = count(id);
    // The drawn box has to match the direct event count before the move, or the comparisons after
    // it would prove nothing.
    ASSERT_EQ(before, countWhere(events, inBox(a, b)));
    const kestrilo::GateGeom geomBefore = gate(id).geom;
    const size_t steps = gateUndoSteps();

    const QPointF shift(70, 45);
    // The grab point is the middle of the box, (100.5 + 220.5) / 2 = 160.5 and (100.5 + 200.5) / 2
    // = 150.5, away from the corner and edge handles. The shift takes the box to 170.5–290.5
    // across and 145.5–245.5 down.
    drag(*overlay, {160.5, 150.5}, QPointF(160.5, 150.5) + shift, 12);  // the body, in twelve moves
    const int64_t expected = countWhere(events, inBox(a + shift, b + shift));
    // Without this check, a drag that did nothing would pass whenever both boxes held the same
    // number of events.
    EXPECT_NE(expected, before) << "the move must change the population";
    EXPECT_EQ(count(id), expected);
    EXPECT_EQ(gateUndoSteps(), steps + 1) << "one drag, one undo step";
    EXPECT_GT(frameRefreshes, 0) << "the plot followed the drag";

    ASSERT_TRUE(app->undoGates());
    // The geometry is compared as well as the count, since two different boxes can hold equally
    // many events.
    EXPECT_EQ(gate(id).geom, geomBefore);
    EXPECT_EQ(count(id), before);
}

TEST_F(EditingTest, ResizingByEachCornerAndEdgeCountsTheNewBox) {
    const QPointF a(100.5, 100.5), b(220.5, 200.5);
    struct Case {
        const char* handle;
        QPointF at;     // the handle's place on the box
        QPointF to;     // where it is dragged
        QPointF newA, newB;
    };
    // Corner handles take both coordinates of the pointer, edge handles only the one across the
    // edge. Dragging "e" to (330.5, 170.5) moves the right side to 330.5 and leaves the bottom at
    // 200.5; dragging "n" to (150.5, 40.5) uses only the 40.5.
    const Case cases[] = {
        {"se", b, {300.5, 280.5}, a, {300.5, 280.5}},
        {"nw", a, {60.5, 30.5}, {60.5, 30.5}, b},
        {"e", {220.5, 150.5}, {330.5, 170.5}, a, {330.5, 200.5}},
        {"n", {160.5, 100.5}, {150.5, 40.5}, {100.5, 40.5}, b},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handle);
        // The undo that ends each case leaves its rectangle at the starting place, right under the
        // next one, so old gates are removed first. Their ids are collected into a separate vector
        // so that deleting cannot disturb the iteration.
        for (const std::string& old : [&] {
                 std::vector<std::string> ids;
                 for (const kestrilo::GateObj& g : app->gates(fileId)) ids.push_back(g.id);
                 return ids;
             }()) {
            gates->selectedGate() = old;
            // Button 0 confirms the deletion, and the answer must be waiting before the question
            // is asked.
            prompts->pressButton(0);
            gates->handleDeleteSelected();
        }
        const std::string id = drawRect(a, b);
        // This makes sure the press will land on the handle; on the body, the same drag would move
        // the box instead of resizing it.
        ASSERT_EQ(gates->pickGate(c.at), std::make_pair(id, std::string(c.handle)));
        const size_t steps = gateUndoSteps();
        const int64_t before = count(id);
        drag(*overlay, c.at, c.to, 5);
        EXPECT_EQ(count(id), countWhere(events, inBox(c.newA, c.newB)));
        EXPECT_EQ(gateUndoSteps(), steps + 1);
        ASSERT_TRUE(app->undoGates());
        EXPECT_EQ(count(id), before);
    }
}

TEST_F(EditingTest, DraggingAPolygonVertexMovesThatVertexOnly) {
    const std::vector<QPointF> clicks = {{100.5, 300.5}, {300.5, 300.5}, {200.5, 120.5}};
    prompts->enterText("Tri");
    gates->selectGateTool("poly");
    // All corners but the last are single clicks; the double click places the last one and closes
    // the polygon. The three handles checked below show that it adds one vertex, not two.
    for (size_t i = 0; i + 1 < clicks.size(); ++i) click(*overlay, clicks[i]);
    doubleClick(*overlay, clicks.back());
    ASSERT_TRUE(gates->selectedGate());
    const std::string id = *gates->selectedGate();
    const auto handles = overlay->handleSpecs;
    ASSERT_EQ(handles.size(), 3u) << "the new gate shows its vertex handles";
    EXPECT_EQ(handles[2].name, "v2");

    const QPointF to(210.5, 30.5);
    drag(*overlay, clicks[2], to, 6);
    std::vector<std::pair<double, double>> moved;
    // The pixel corners are converted to data values, the space in which the events are tested
    // against the polygon.
    for (const QPointF& p : {clicks[0], clicks[1], to}) moved.push_back({dataX(p.x()), dataY(p.y())});
    EXPECT_EQ(count(id), countWhere(events, [&](const Event& e) { return insidePolygon(moved, e.x, e.y); }));
    // Only one coordinate of the first vertex is compared directly; the count above depends on all
    // three vertices.
    EXPECT_NEAR(gate(id).geom.poly->at(0)[0], dataX(clicks[0].x()), 1e-9) << "the other vertices stay";
}

TEST_F(EditingTest, MovingAnEllipseByItsCentreHandle) {
    prompts->enterText("E");
    gates->selectGateTool("ellipse");
    const QPointF a(110.5, 70.5), b(250.5, 190.5);
    drag(*overlay, a, b);
    ASSERT_TRUE(gates->selectedGate());
    const std::string id = *gates->selectedGate();
    const QPointF centre = (a + b) / 2, shift(60, 80);
    // The centre is at (180.5, 130.5), the midpoint of the drawn box, and has a handle of its own.
    ASSERT_EQ(gates->pickGate(centre), std::make_pair(id, std::string("center")));
    drag(*overlay, centre, centre + shift, 4);
    // The ellipse is tested in fractions of the plot square. Pixels grow downwards and fractions
    // upwards, hence the 1 minus for y. The moved centre is at pixel (240.5, 210.5).
    const double cx = (centre.x() + shift.x() - kAreaX) / kAreaSide, cy = 1 - (centre.y() + shift.y() - kAreaY) / kAreaSide;
    // The radii are lengths, 70 and 60 pixels before scaling, so they need no flip and the move
    // does not change them.
    const double rx = (b.x() - a.x()) / 2 / kAreaSide, ry = (b.y() - a.y()) / 2 / kAreaSide;
    EXPECT_EQ(count(id), countWhere(events, [&](const Event& e) {
                  const double u = (fracX(e.x) - cx) / rx, v = (fracY(e.y) - cy) / ry;
                  return u * u + v * v <= 1;
              }));
}

TEST_F(EditingTest, AClickOnAGateSelectsItWithoutAnUndoStep) {
    const std::string id = drawRect({100.5, 100.5}, {220.5, 200.5});
    // Drawing leaves the new gate selected, so the selection is cleared to let the click do the
    // selecting. The overlay has to be updated explicitly before its handles go.
    gates->selectedGate().reset();
    gates->updateGateOverlay();
    EXPECT_TRUE(overlay->handleSpecs.empty());
    const kestrilo::GateGeom geom = gate(id).geom;
    const size_t steps = gateUndoSteps();
    click(*overlay, {150.5, 150.5});
    EXPECT_EQ(gates->selectedGate(), id);
    EXPECT_EQ(overlay->handleSpecs.size(), 8u) << "a rectangle shows its eight resize handles";
    EXPECT_EQ(gateUndoSteps(), steps);
    EXPECT_EQ(gate(id).geom, geom);
    EXPECT_FALSE(gates->gateEdit()) << "the release ends the edit";

    click(*overlay, {340.5, 330.5});  // beside every gate
    EXPECT_FALSE(gates->selectedGate());
    EXPECT_TRUE(overlay->handleSpecs.empty());
}

TEST_F(EditingTest, LostAxesOrALostGateLeaveTheGatesAlone) {
    const std::string id = drawRect({100.5, 100.5}, {220.5, 200.5});
    const kestrilo::GateGeom geom = gate(id).geom;

    // A y channel past the sample's: no axes, so a press picks nothing and clears the selection.
    yIndex = 9;
    // The click is inside the rectangle, so it would select the gate if the axes were there.
    click(*overlay, {150.5, 150.5});
    EXPECT_FALSE(gates->selectedGate());
    EXPECT_TRUE(overlay->handleSpecs.empty());
    yIndex = 1;

    // The gate goes away in the middle of a drag: the rest of the drag changes nothing.
    press(*overlay, {150.5, 150.5});
    ASSERT_EQ(gates->selectedGate(), id);
    moveHeld(*overlay, {160.5, 160.5});
    // The steps are counted after the first held move, when the drag's own step is already
    // recorded; the moves and release after the deletion must add none.
    const size_t steps = gateUndoSteps();
    // Deleting this way records no undo step of its own, so the single undo below goes back past
    // both the deletion and the drag.
    app->performDeleteGateInScope(fileId, id, false);
    moveHeld(*overlay, {200.5, 200.5});
    release(*overlay, {200.5, 200.5});
    EXPECT_FALSE(app->file(fileId)->gates.contains(id));
    EXPECT_TRUE(app->gates(fileId).empty()) << "nothing was made in its place";
    EXPECT_EQ(gateUndoSteps(), steps);
    ASSERT_TRUE(app->undoGates()) << "the drag's one step";
    EXPECT_EQ(gate(id).geom, geom) << "undo brings the gate back as it was before the drag";
}

TEST_F(EditingTest, QuadrantCentreStopsAtThePlotEdgeAndBisectorSplitDoesNot) {
    gates->selectGateTool("quad");
    click(*overlay, {180.5, 150.5});
    const std::vector<kestrilo::GateObj> quads = gatesOfType("quad");
    ASSERT_EQ(quads.size(), 4u);
    const QPointF centre(180.5, 150.5);
    const auto hit = gates->pickGate(centre);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->second, "center");
    drag(*overlay, centre, {395, 5}, 5);  // past the top right of the plot square
    for (const kestrilo::GateObj& q : gatesOfType("quad")) {
        // A cell's open side is stored as a huge value. If x0 is below -1e11 the cell is open to
        // the left and its x1 is the shared centre; otherwise x0 is. The same goes for y.
        const double cx = *q.geom.x0 > -1e11 ? *q.geom.x0 : *q.geom.x1;
        const double cy = *q.geom.y0 > -1e11 ? *q.geom.y0 : *q.geom.y1;
        EXPECT_NEAR(cx, kLinMax, 1e-5) << "held at the axis end";
        EXPECT_NEAR(cy, kLinMax, 1e-5);
    }
    int64_t total = 0;
    for (const kestrilo::GateObj& q : gatesOfType("quad")) total += count(q.id);
    // The four cells must still split the events completely with the centre at the axis end: one
    // event lost or counted twice changes the sum.
    EXPECT_EQ(total, kGateEvents);

    typeIndex = typeIndexOf("hist");
    gates->selectGateTool("bisector");
    click(*overlay, {200.5, 200});
    const std::vector<kestrilo::GateObj> halves = gatesOfType("bisector");
    ASSERT_EQ(halves.size(), 2u);
    gates->selectedGate().reset();
    // The pick is 2.5 pixels beside the line at 200.5 and far above the click at y 200. A miss
    // becomes a pair of empty strings, which fails the comparison instead of dereferencing
    // nothing.
    ASSERT_EQ(gates->pickGate({203, 40}).value_or(std::make_pair(std::string(), std::string())).second, "c")
        << "the split line is a handle over the whole height";
    drag(*overlay, {200.5, 200}, {396, 200}, 4);
    // Both halves store the split value, so each must have followed the drag.
    for (const kestrilo::GateObj& h : gatesOfType("bisector")) {
        EXPECT_DOUBLE_EQ(*h.geom.c, dataX(396));
        EXPECT_GT(*h.geom.c, kLinMax) << "not clamped";
    }
}

TEST_F(EditingTest, DeleteAsksFirstAndACancelStillConsumesTheKey) {
    const std::string id = drawRect({100.5, 100.5}, {220.5, 200.5}, "CD3");
    ASSERT_EQ(gates->selectedGate(), id);
    overlay->setFocus();

    // Button 1 cancels: the question is asked, but the gate stays.
    prompts->pressButton(1);
    QTest::keyClick(overlay, Qt::Key_Delete);
    ASSERT_EQ(prompts->alerts().size(), 1u);
    EXPECT_NE(prompts->alerts()[0].message.find("CD3"), std::string::npos) << prompts->alerts()[0].message;
    EXPECT_EQ(prompts->alerts()[0].buttons.size(), 2u);
    EXPECT_TRUE(app->file(fileId)->gates.contains(id));

    prompts->pressButton(0);
    QTest::keyClick(overlay, Qt::Key_Backspace);
    EXPECT_FALSE(app->file(fileId)->gates.contains(id));
    EXPECT_FALSE(gates->selectedGate());
    EXPECT_TRUE(overlay->handleSpecs.empty());

    // Nothing selected: the key is not handled and no question is asked.
    EXPECT_FALSE(gates->handleDeleteSelected());
    // The two alerts come from the two key presses above; the call without a selection added none.
    EXPECT_EQ(prompts->alerts().size(), 2u);
}

TEST_F(EditingTest, DoubleClickInsideAGateShowsItsPopulation) {
    const std::string id = drawRect({100.5, 100.5}, {220.5, 200.5});
    doubleClick(*overlay, {150.5, 150.5});
    ASSERT_EQ(drilldowns.size(), 1u);
    EXPECT_EQ(drilldowns[0].fileId, fileId);
    EXPECT_EQ(drilldowns[0].popId, id);
    EXPECT_EQ(drilldowns[0].x, 0);
    EXPECT_EQ(drilldowns[0].y, 1);

    doubleClick(*overlay, {340.5, 330.5});
    EXPECT_EQ(drilldowns.size(), 1u) << "empty plot space opens nothing";
    EXPECT_FALSE(gates->selectedGate());
}

TEST_F(EditingTest, DoubleClickOpensTheShapeGateUnderAQuadrantDrawnLater) {
    const std::string id = drawRect({100.5, 100.5}, {220.5, 200.5});
    gates->selectGateTool("quad");
    // The quadrant's centre lies beyond the rectangle's corner at (220.5, 200.5), so the whole
    // rectangle is inside the upper left cell.
    click(*overlay, {250.5, 250.5});
    ASSERT_EQ(gatesOfType("quad").size(), 4u);
    // The quadrant cells lie over the rectangle, but a double click opens the rectangle's population.
    doubleClick(*overlay, {150.5, 150.5});
    ASSERT_EQ(drilldowns.size(), 1u);
    EXPECT_EQ(drilldowns[0].popId, id);
    // Inside a quadrant cell only: nothing opens.
    doubleClick(*overlay, {320.5, 330.5});
    EXPECT_EQ(drilldowns.size(), 1u);
}

TEST_F(EditingTest, GateLabelsShowTheShareAndFollowADrag) {
    const QPointF a(100.5, 100.5), b(220.5, 200.5);
    const std::string id = drawRect(a, b, "T cells");
    ASSERT_FALSE(gates->gateLabels().empty());
    // The pointer is kept through the drag, so the test relies on the label being updated in
    // place, not replaced.
    sorvane::GateHaloLabel* label = gates->gateLabels()[0];
    EXPECT_TRUE(label->isVisible());
    const auto share = [&](int64_t n) {
        char text[64];
        // One decimal and a literal percent sign: a quarter of the events reads "T cells 25.0%".
        std::snprintf(text, sizeof text, "T cells %.1f%%", 100.0 * double(n) / kGateEvents);
        return QString::fromUtf8(text);
    };
    EXPECT_EQ(label->text, share(countWhere(events, inBox(a, b))));
    EXPECT_EQ(label->textColor, QColor(gate(id).color ? QString::fromStdString(*gate(id).color) : "#ee1111"));

    // Mid-drag, before the release: the label already counts the moved box.
    const QPointF shift(90, 60);
    press(*overlay, {160.5, 150.5});
    // Dividing by 4.0 keeps the fractions; with integer division the first three moves would stay
    // at the start. Each move adds (22.5, 15), and the fourth reaches the full shift.
    for (int k = 1; k <= 4; ++k) moveHeld(*overlay, QPointF(160.5, 150.5) + shift * (k / 4.0));
    EXPECT_EQ(label->text, share(countWhere(events, inBox(a + shift, b + shift))));
    release(*overlay, QPointF(160.5, 150.5) + shift);
}

}  // namespace
