// The editor's rules that need no widget.
#include "comp_editor/BoundedSnapshotStack.h"
#include "comp_editor/CompEditorLogic.h"
#include "comp_editor/CompFooterView.h"
#include "gating/GateModel.h"

#include <gtest/gtest.h>

#include <numeric>

namespace sorvane::test {
namespace {

using namespace CompEditorLogic;

// Returns n consecutive values from start. The tests use a start other than 0 so that a sampler
// returning positions instead of event numbers would fail.
std::vector<int32_t> range(int32_t n, int32_t start = 0) {
    std::vector<int32_t> v(static_cast<size_t>(n));
    std::iota(v.begin(), v.end(), start);
    return v;
}

TEST(CompEditorLogic, PlottedEventsAreAtMost2500SpreadEvenly) {
    // 2500 events is the last count returned whole; one more starts the thinning.
    const std::vector<int32_t> whole = range(2500, 7);
    EXPECT_EQ(samplePopulation(&whole, 10000), whole);
    const std::vector<int32_t> over = range(2501, 11);
    const std::vector<int32_t> kept = samplePopulation(&over, 10000);
    ASSERT_EQ(kept.size(), 2500u);
    EXPECT_EQ(kept.front(), 11);
    // k-th kept is at floor(2501 / 2500 * k): position 2499 + floor(2499 / 2500) = 2500 for the last.
    EXPECT_EQ(kept.back(), over[static_cast<size_t>(2501.0 / 2500.0 * 2499)]);
    // The step here is 10000 / 2500 = 4, so the k-th kept event is 4k: 4 for k = 1 and 9996 for k
    // = 2499.
    const std::vector<int32_t> many = range(10000);
    const std::vector<int32_t> quarter = samplePopulation(&many, 10000);
    ASSERT_EQ(quarter.size(), 2500u);
    EXPECT_EQ(quarter[1], 4);
    EXPECT_EQ(quarter[2499], 9996);
    // No population (a column could not be read): every event of the file.
    EXPECT_EQ(samplePopulation(nullptr, 5), range(5));
}

// Each ancestor level adds one full-width space. g3 sits under g2 and g1, so it gets two; Orphan
// gets one although no gate has its parent's id.
TEST(CompEditorLogic, PopulationTitlesIndentByAncestors) {
    std::vector<kestrilo::GateObj> gates(4);
    gates[0].id = "g1";
    gates[0].name = "Lymph";
    gates[1].id = "g2";
    gates[1].parentId = "g1";
    gates[1].name = "CD3";
    gates[2].id = "g3";
    gates[2].parentId = "g2";  // unnamed: its id
    gates[3].id = "g4";
    gates[3].parentId = "gone";
    gates[3].name = "Orphan";
    const std::string s = "\u3000";
    EXPECT_EQ(popMenuTitles(gates), (std::vector<std::string>{"Lymph", s + "CD3", s + s + "g3", s + "Orphan"}));
    // A parent cycle ends.
    std::vector<kestrilo::GateObj> cycle(2);
    cycle[0].id = "a";
    cycle[0].parentId = "b";
    cycle[1].id = "b";
    cycle[1].parentId = "a";
    EXPECT_EQ(popMenuTitles(cycle).size(), 2u);
}

// Items are 20 high with 8 between them, and lines start 24 apart. In the first case two items end
// at 208; a third would end at 316, past 250, so it wraps, and the height is 24 + 20 = 44. An item
// wider than the line keeps its place at the line's start, and 99.2 is rounded up to 100.
TEST(CompEditorLogic, FilterItemsFlowOntoLines) {
    struct Case {
        std::vector<double> widths;
        double available;
        std::vector<FlowLayout::Place> places;
        double height;
    };
    const std::vector<Case> cases = {
        {{100, 100, 100}, 250, {{0, 0, 100}, {108, 0, 100}, {0, 24, 100}}, 44},
        {{300}, 250, {{0, 0, 300}}, 20},
        {{}, 250, {}, 0},
        {{99.2, 10}, 0, {{0, 0, 100}, {0, 24, 10}}, 44},
    };
    for (const Case& c : cases) {
        const FlowLayout layout = flowLayout(c.widths, c.available);
        EXPECT_EQ(layout.places, c.places);
        EXPECT_EQ(layout.height, c.height);
    }
}

// The larger absolute movement picks the direction, so the sign never matters; nullopt means the
// drag has not started yet.
TEST(CompEditorLogic, DragDirectionLeavesTheDeadZoneOnce) {
    EXPECT_EQ(dragDirection(2, -2), std::nullopt);
    EXPECT_EQ(dragDirection(3, 0), 'h');
    EXPECT_EQ(dragDirection(-4, 3.9), 'h');
    EXPECT_EQ(dragDirection(5, 5), 'v');  // a tie is a row correction
    EXPECT_EQ(dragDirection(0, -3), 'v');
}

TEST(CompEditorLogic, GridAndWindowSizes) {
    // (300 - 48) / 10 is about 25, raised to the minimum of 70; (900 - 48) / 3 = 284 is cut to the
    // maximum of 160.
    EXPECT_EQ(cellSide(300, 10), 70);
    EXPECT_EQ(cellSide(900, 3), 160);
    EXPECT_EQ(cellSide(600, 5), 110);  // floor(552 / 5)
    EXPECT_EQ(preferredContentWidth(0), 400);
    EXPECT_EQ(preferredContentWidth(5), 848);
    // A 1000 × 600 screen and an editor that wants 1600 × 900.
    EXPECT_EQ(windowContentSide(700, 0.9 * 1000, 1600), 900);
    // The arguments are the minimum, the screen's limit and the wanted size: 900 is cut to 480
    // here, and 400 is raised to 700 below.
    EXPECT_EQ(windowContentSide(420, 0.8 * 600, 900), 480);
    EXPECT_EQ(windowContentSide(700, 1260, 400), 700);
}

TEST(CompEditorLogic, SnapshotStackKeepsThirtyEachWay) {
    BoundedSnapshotStack<int> stack(30);
    // The 31st push drops snapshot 0, so undo returns 30 down to 1. Each undo is handed the
    // current value, which redo later gives back.
    for (int i = 0; i < 31; ++i) stack.push(i);
    int current = 31;
    int undone = 0;
    while (std::optional<int> back = stack.undo(current)) {
        current = *back;
        ++undone;
    }
    EXPECT_EQ(undone, 30);
    EXPECT_EQ(current, 1);  // the oldest change is gone
    EXPECT_EQ(stack.redo(current), 2);
    // A new push empties the redo side. Cancelling it removes only 99, uncovering the 1 that the
    // redo stored.
    stack.push(99);
    EXPECT_EQ(stack.redo(5), std::nullopt);
    stack.cancelPush();
    EXPECT_EQ(stack.undo(0), 1);  // the snapshot the redo left
}

// Zero is at 0.5 and a coefficient of 1 fills half the bar: -0.25 spans 0.125 leftwards from the
// middle, 2 is capped at the right end, and a value as small as 0.0001 draws nothing.
TEST(CompEditorLogic, FooterBarShowsTheSignedCoefficient) {
    const auto span = CompFooterBar::blueSpan(-0.25);
    ASSERT_TRUE(span);
    EXPECT_DOUBLE_EQ(span->start, 0.375);
    EXPECT_DOUBLE_EQ(span->width, 0.125);
    const auto full = CompFooterBar::blueSpan(2);
    ASSERT_TRUE(full);
    EXPECT_DOUBLE_EQ(full->start, 0.5);
    EXPECT_DOUBLE_EQ(full->width, 0.5);
    EXPECT_FALSE(CompFooterBar::blueSpan(0.0001));
    EXPECT_FALSE(CompFooterBar::blueSpan(0));
}

}  // namespace
}  // namespace sorvane::test
