// Editable nodes from path commands, including paths no builder of ours wrote (imported or edited by
// hand): letters in lower case, coordinates missing, a path that starts with a line.
#include "foundation/NumberText.h"
#include "vector_geometry/BezierPaths.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kestrilo;

namespace {

using Opt = std::optional<double>;
using Handle = std::optional<std::vector<double>>;
// Stands for a coordinate that the command lacks, which the builder must keep apart from 0.
const Opt none;
const Handle noHandle;

// Takes the end point first and the control points after it, so command("C", 10, 0, 1, 2, 8, 9)
// ends at (10,0) with controls (1,2) and (8,9). A null letter leaves cmd as BezierCmd2 sets it up.
BezierCmd2 command(const char* letter, Opt x, Opt y, Opt x1 = none, Opt y1 = none, Opt x2 = none, Opt y2 = none) {
    BezierCmd2 c;
    if (letter) c.cmd = letter;
    c.x = x, c.y = y, c.x1 = x1, c.y1 = y1, c.x2 = x2, c.y2 = y2;
    return c;
}

// The mode defaults to "corner", which is what the builder gives a node when the case lists no
// mode for it.
BezierNode node(Opt x, Opt y, Handle in, Handle out, const char* mode = "corner") {
    BezierNode n;
    n.x = x, n.y = y, n.mode = mode, n.inCtrl = std::move(in), n.outCtrl = std::move(out);
    return n;
}

Handle at(double x, double y) { return std::vector<double>{x, y}; }

// Turns nodes into text for comparison and for readable failures. An absent coordinate prints as
// "-" and an absent handle as "none", so neither can pass for a zero.
std::string describe(const std::vector<BezierNode>& nodes) {
    const auto num = [](const Opt& v) { return v ? NumberText::shortest(*v) : std::string("-"); };
    const auto handle = [](const Handle& h) {
        return h ? "(" + NumberText::shortest((*h)[0]) + "," + NumberText::shortest((*h)[1]) + ")" : std::string("none");
    };
    std::string text;
    for (const BezierNode& n : nodes)
        text += "[" + num(n.x) + "," + num(n.y) + " " + n.mode.value_or("?") + " in " + handle(n.inCtrl) + " out " +
                handle(n.outCtrl) + "] ";
    return text;
}

// A command's end point becomes a node. Its second control is that node's in-handle, and its first
// control is the out-handle of the node before. A line counts as a curve whose handles lie on its
// end points.
TEST(BezierNodeBuilder, NodesOfEveryKindOfPath) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A path is closed when its last point meets the first within a small tolerance: 0.0000000005
    // off closes it, 0.001 does not. The last point then gives no node of its own; its in-handle
    // moves to node 0. So M 0,0, L 10,0, C 0,0 with controls (9,5) and (2,3) gives two nodes: node
    // 0 arrives by (2,3) and node 1 leaves by (9,5). Two commands at one point stay open.
    const struct Case {
        const char* name;
        // A first command that lacks a coordinate yields no nodes at all. Later on, a line's
        // missing coordinate stays absent on the node but counts as 0 in the handles, so L with x
        // 5 and no y gives handles at (5,0). A curve with an incomplete control point loses just
        // the handle made from it.
        std::vector<BezierCmd2> commands;
        // Matched to nodes by position: nodes past the end of the list are corners, and surplus
        // modes are ignored.
        std::vector<std::string> modes;
        // Letters other than the capitals M, L and C still place a node but give no handles on
        // either side of their segment.
        std::vector<BezierNode> expected;
    } cases[] = {
        {"no commands", {}, {}, {}},
        {"first command without y", {command("M", 1, none), command("L", 2, 2)}, {}, {}},
        {"M and L at one point: open", {command("M", 3, 4), command("L", 3, 4)}, {},
         {node(3, 4, noHandle, at(3, 4)), node(3, 4, at(3, 4), noHandle)}},
        {"closed by a line",
         {command("M", 0, 0), command("L", 10, 0), command("L", 10, 10), command("L", 0, 0)}, {},
         {node(0, 0, at(0, 0), at(0, 0)), node(10, 0, at(10, 0), at(10, 0)), node(10, 10, at(10, 10), at(10, 10))}},
        {"closed within 1e-9",
         {command("M", 0, 0), command("L", 10, 0), command("L", 10, 10), command("L", 0, 0.0000000005)}, {},
         {node(0, 0, at(0, 0), at(0, 0)), node(10, 0, at(10, 0), at(10, 0)), node(10, 10, at(10, 10), at(10, 10))}},
        {"ending beside the start: open",
         {command("M", 0, 0), command("L", 10, 0), command("L", 10, 10), command("L", 0, 0.001)}, {},
         {node(0, 0, noHandle, at(0, 0)), node(10, 0, at(10, 0), at(10, 0)), node(10, 10, at(10, 10), at(10, 10)),
          node(0, 0.001, at(0, 0.001), noHandle)}},
        {"curves",
         {command("M", 0, 0), command("C", 10, 0, 1, 2, 8, 9), command("C", 20, 0, 11, 12, 18, 19)}, {"smooth"},
         {node(0, 0, noHandle, at(1, 2), "smooth"), node(10, 0, at(8, 9), at(11, 12)), node(20, 0, at(18, 19), noHandle)}},
        {"closed by a curve: node 0 arrives by it",
         {command("M", 0, 0), command("L", 10, 0), command("C", 0, 0, 9, 5, 2, 3)}, {},
         {node(0, 0, at(2, 3), at(0, 0)), node(10, 0, at(10, 0), at(9, 5))}},
        {"lower-case letters give no handles",
         {command("M", 0, 0), command("l", 10, 0), command("c", 20, 0, 11, 1, 19, 1), command("L", 30, 0)}, {},
         {node(0, 0, noHandle, noHandle), node(10, 0, noHandle, noHandle), node(20, 0, noHandle, at(20, 0)),
          node(30, 0, at(30, 0), noHandle)}},
        {"a line's missing coordinate stays missing on its node",
         {command("M", 0, 0), command("L", 5, none), command("L", 10, 10)}, {},
         {node(0, 0, noHandle, at(0, 0)), node(5, none, at(5, 0), at(5, 0)), node(10, 10, at(10, 10), noHandle)}},
        {"a curve without its second control: no in-handle",
         {command("M", 0, 0), command("C", 10, 0, 1, 2, 8, none)}, {},
         {node(0, 0, noHandle, at(1, 2)), node(10, 0, noHandle, noHandle)}},
        {"a curve without its first control: no out-handle before it",
         {command("M", 0, 0), command("C", 10, 0, none, 2, 8, 9)}, {},
         {node(0, 0, noHandle, noHandle), node(10, 0, at(8, 9), noHandle)}},
        {"a last command without coordinates does not close the path",
         {command("M", 0, 0), command("L", 10, 0), command("L", none, none)}, {},
         {node(0, 0, noHandle, at(0, 0)), node(10, 0, at(10, 0), at(10, 0)), node(none, none, at(0, 0), noHandle)}},
        {"an open path starting with a line: node 0 has no in-handle",
         {command("L", 0, 0), command("L", 10, 0), command("L", 10, 10)}, {},
         {node(0, 0, noHandle, at(0, 0)), node(10, 0, at(10, 0), at(10, 0)), node(10, 10, at(10, 10), noHandle)}},
        {"a closed path starting with a line: node 0 takes the closing line's",
         {command("L", 0, 0), command("L", 10, 0), command("L", 10, 10), command("L", 0, 0)}, {},
         {node(0, 0, at(0, 0), at(0, 0)), node(10, 0, at(10, 0), at(10, 0)), node(10, 10, at(10, 10), at(10, 10))}},
        {"no letter and an unknown letter give no handles",
         {command("M", 0, 0), command(nullptr, 10, 0), command("Q", 20, 0, 1, 1, 2, 2)}, {},
         {node(0, 0, noHandle, noHandle), node(10, 0, noHandle, noHandle), node(20, 0, noHandle, noHandle)}},
        {"a last point that is not a number: open",
         {command("M", 0, 0), command("L", 10, 0), command("L", nan, 0)}, {},
         {node(0, 0, noHandle, at(0, 0)), node(10, 0, at(10, 0), at(10, 0)), node(nan, 0, at(nan, 0), noHandle)}},
        {"more modes than nodes",
         {command("M", 0, 0), command("L", 1, 0)}, {"smooth", "free", "smooth"},
         {node(0, 0, noHandle, at(0, 0), "smooth"), node(1, 0, at(1, 0), noHandle, "free")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<BezierNode> got = BezierNodeBuilder::nodes(c.commands, c.modes);
        // Printed, so a NaN compares as its text.
        EXPECT_EQ(describe(got), describe(c.expected));
        // Stops this test before the loop below could index past the shorter list.
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            // Checks presence apart from value and names the node, which the joined text does not
            // number.
            EXPECT_EQ(got[i].x.has_value(), c.expected[i].x.has_value()) << "node " << i;
            EXPECT_EQ(got[i].y.has_value(), c.expected[i].y.has_value()) << "node " << i;
        }
    }
}

}  // namespace
