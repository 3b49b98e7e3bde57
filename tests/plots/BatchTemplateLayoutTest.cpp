/*
 * Checks how overlapping plot frames are pushed apart and how the result becomes a batch cell,
 * using rectangles small enough to work out by hand. separate moves rectangles pair by pair, in
 * sweeps up to a given limit, and the first two tests pin down its direction rules and its
 * repeated sweeps. plan is then checked for the shift of each frame, the cell size and the origin.
 * Results are compared exactly, which works because the finite inputs are whole numbers.
 */
#include "plots/BatchTemplateLayout.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrilo;
using namespace kestrilo::BatchTemplateLayout;

namespace {

// Compares each unordered pair once, starting j after i so that no rectangle is tested against
// itself; lists of zero or one rectangle give false.
bool anyOverlap(const std::vector<LayoutRect>& rects) {
    for (size_t i = 0; i < rects.size(); ++i)
        for (size_t j = i + 1; j < rects.size(); ++j)
            if (rects[i].intersects(rects[j])) return true;
    return false;
}

}  // namespace

TEST(BatchTemplateLayout, SeparatePairs) {
    struct Case {
        const char* what;
        std::vector<LayoutRect> in;
        double gap;
        // An upper limit on sweeps, not a fixed number; zero and negative values leave the input
        // as it was.
        int64_t iterations;
        std::vector<LayoutRect> out;
    };
    // In the first row the overlap is 50 wide and 90 high, so the move is horizontal: the new x is
    // 0 + 100 + 8 = 108 and y stays 10.
    const Case cases[] = {
        {"narrower overlap in x: the right one moves right", {{0, 0, 100, 100}, {50, 10, 100, 100}}, 8, 10,
         {{0, 0, 100, 100}, {108, 10, 100, 100}}},
        {"identical: the later one moves right by gap + width", {{0, 0, 100, 50}, {0, 0, 100, 50}}, 8, 10,
         {{0, 0, 100, 50}, {0, 58, 100, 50}}},
        {"identical squares: tie goes horizontal", {{0, 0, 100, 100}, {0, 0, 100, 100}}, 8, 10,
         {{0, 0, 100, 100}, {108, 0, 100, 100}}},
        {"narrower overlap in y: the lower one moves down", {{0, 0, 100, 100}, {10, 80, 100, 100}}, 4, 10,
         {{0, 0, 100, 100}, {10, 104, 100, 100}}},
        {"the earlier one to the right: it moves, not b", {{50, 0, 100, 100}, {0, 10, 100, 100}}, 8, 10,
         {{108, 0, 100, 100}, {0, 10, 100, 100}}},
        {"touching edges stay", {{0, 0, 100, 100}, {100, 0, 100, 100}}, 8, 10,
         {{0, 0, 100, 100}, {100, 0, 100, 100}}},
        {"no sweeps allowed", {{0, 0, 100, 100}, {50, 10, 100, 100}}, 8, 0, {{0, 0, 100, 100}, {50, 10, 100, 100}}},
        {"negative sweeps count as none", {{0, 0, 100, 100}, {50, 10, 100, 100}}, 8, -3,
         {{0, 0, 100, 100}, {50, 10, 100, 100}}},
        {"one rectangle", {{5, 5, 10, 10}}, 8, 10, {{5, 5, 10, 10}}},
        {"negative width is measured standardised", {{100, 0, -100, 100}, {50, 10, 100, 100}}, 8, 10,
         {{100, 0, -100, 100}, {108, 10, 100, 100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(separate(c.in, c.gap, c.iterations), c.out);
    }
}

TEST(BatchTemplateLayout, LaterPairsSeeEarlierMovesAndSweepsRepeat) {
    // b moves right onto c within the first sweep; c then moves right in the same sweep.
    const std::vector<LayoutRect> in = {{0, 0, 100, 100}, {50, 0, 100, 100}, {120, 0, 100, 100}};
    // The first rectangle ends at 100, so b goes to 110 and ends at 210; that covers c at 120,
    // which goes to 220.
    const auto out = separate(in, 10, 64);
    EXPECT_FALSE(anyOverlap(out));
    EXPECT_EQ(out[0], in[0]);
    EXPECT_EQ(out[1], (LayoutRect{110, 0, 100, 100}));
    EXPECT_EQ(out[2], (LayoutRect{220, 0, 100, 100}));
    // A move late in a sweep can push a rectangle onto one already visited; the next sweep fixes it.
    const std::vector<LayoutRect> chain = {{200, 0, 100, 100}, {50, 0, 100, 100}, {0, 0, 100, 100}};
    // With one sweep, the pairs holding index 0 are visited while nothing touches it. The last
    // pair then moves index 1 from 50 to 110, so it ends at 210 and covers index 0 at 200.
    const auto oneSweep = separate(chain, 10, 1);
    EXPECT_EQ(oneSweep[1], (LayoutRect{110, 0, 100, 100}));
    EXPECT_TRUE(anyOverlap(oneSweep));
    // The second sweep moves index 0 to 110 + 100 + 10 = 220, after which nothing overlaps.
    const auto settled = separate(chain, 10, 64);
    EXPECT_EQ(settled, (std::vector<LayoutRect>{{220, 0, 100, 100}, {110, 0, 100, 100}, {0, 0, 100, 100}}));
    const std::vector<LayoutRect> pile(6, LayoutRect{0, 0, 50, 50});
    EXPECT_FALSE(anyOverlap(separate(pile, 2, 64)));
}

TEST(BatchTemplateLayout, PlanCellOriginAndShifts) {
    // The second frame goes from x 50 to 108, a shift of 58. The separated frames span 0 to 208
    // across and 0 to 110 down, which gives the cell.
    const Plan two = plan({{0, 0, 100, 100}, {50, 10, 100, 100}}, {}, 8);
    EXPECT_EQ(two.shifts, (std::vector<LayoutVector>{{0, 0}, {58, 0}}));
    EXPECT_EQ(two.cell, (LayoutSize{208, 110}));
    EXPECT_EQ(two.origin, (LayoutPoint{0, 0}));

    const Plan one = plan({{30, 40, 120, 90}}, {{30, 40, 120, 90}}, 8);
    EXPECT_EQ(one.shifts, (std::vector<LayoutVector>{{0, 0}}));
    EXPECT_EQ(one.cell, (LayoutSize{120, 90}));
    EXPECT_EQ(one.origin, (LayoutPoint{30, 40}));

    // A tile reaching 20 above its frame moves the origin up, not the cell.
    const Plan tall = plan({{30, 40, 120, 90}}, {{30, 20, 120, 110}}, 8);
    EXPECT_EQ(tall.origin, (LayoutPoint{30, 20}));
    EXPECT_EQ(tall.cell, (LayoutSize{120, 90}));

    // A tile follows its frame's shift; tiles without a frame are ignored.
    const Plan moved = plan({{0, 0, 100, 100}, {50, 10, 100, 100}},
                            {{0, 0, 100, 100}, {40, -30, 100, 100}, {-500, -500, 1, 1}}, 8);
    // The second tile's top of -30 sets y. Its left edge moves from 40 to 98 with its frame, so x
    // stays 0; counting the third tile would have given -500.
    EXPECT_EQ(moved.origin, (LayoutPoint{0, -30}));
    EXPECT_EQ(moved.cell, (LayoutSize{208, 110}));

    EXPECT_EQ(plan({}, {{-10, -10, 5, 5}}, 8), Plan{});
}

// Frames from a damaged document must not hang the planner or make it read past its lists.
TEST(BatchTemplateLayout, NonFiniteFramesEndWithinTheSweepLimit) {
    const double nan = std::nan("");
    // NaN is unequal even to itself, so the positions can't be compared and the test checks the
    // number of shifts. One tile for three frames also covers a tile list shorter than the frame
    // list.
    const Plan p = plan({{0, 0, 100, 100}, {nan, 0, 100, 100}, {10, 10, 100, 100}}, {{0, 0, 1, 1}}, nan);
    EXPECT_EQ(p.shifts.size(), 3u);
}
