// Node editing of polygons and bezier paths: vertex, node and handle drags (no undo step), the
// point-type and structure commands (one undo step each, taken once their checks pass), and the
// conversion of rectangles and ellipses into editable paths.
#include "layout_document/LayoutDoc.h"

#include "layout_editing/VectorPoints.h"
#include "vector_geometry/BezierPaths.h"
#include "vector_geometry/ShapeConversion.h"

#include <cmath>
#include <limits>

namespace kestrilo {
namespace {

// A handle is used only when it holds both an x and a y. An absent or shorter vector fails here,
// which keeps the [0] and [1] accesses in moveBezierNode in range.
bool twoNumbers(const std::optional<std::vector<double>>& h) { return h && h->size() >= 2; }
// Both coordinates must be present before x and y are dereferenced. The geometry code below tests
// this first or falls back through value_or.
bool hasEnd(const BezierCmd2& c) { return c.x && c.y; }
bool isCubic(const BezierCmd2& c) { return commandLetter(c) == "C"; }

// Turns a caller's signed index into a checked one. With size 3, indexes 0 to 2 pass, while -1 and
// 3 give nullopt, and an empty list rejects every index.
std::optional<size_t> indexIn(int64_t index, size_t size) {
    if (index < 0 || static_cast<uint64_t>(index) >= size) return std::nullopt;
    return static_cast<size_t>(index);
}

// Replaces the whole command list with one derived from the nodes. Anything changed directly in
// the commands is lost here, so a handle that must survive has to be in its node before this call.
// Missing nodes count as an empty list and a missing closed flag as open.
void rebuildCommands(Annotation& a) {
    a.commands = bezierCommandsFromNodes(a.nodes.value_or(std::vector<BezierNode>{}), a.closed.value_or(false));
}

BezierCmd2 moveTo(double x, double y) { return pointCommand("M", x, y); }
BezierCmd2 lineTo(double x, double y) { return pointCommand("L", x, y); }

// The annotation of that id and type in the active page, as a slot and a copy to edit.
struct NodeEditTarget {
    // Position in the active page's annots. It holds only while the order of the page stays as it
    // was at lookup.
    size_t slot;
    Annotation annotation;
};

// Gives nullopt when the id is not on the active page or names another type. Since the caller
// edits a copy, it can return early at any point and leave the document as it was.
std::optional<NodeEditTarget> targetOf(LayoutDoc& doc, const std::string& id, const char* type) {
    const std::optional<size_t> slot = doc.annotIndex(id);
    if (!slot) return std::nullopt;
    const Annotation& a = doc.activeRef().annots[*slot];
    if (a.type != type) return std::nullopt;
    return NodeEditTarget{*slot, a};
}

// Moves the annotation out of the target, so the target's annotation must not be read after this
// call.
void writeBack(LayoutDoc& doc, const std::string& id, NodeEditTarget& target) {
    doc.writeAnnotGeometry(std::vector<std::string>{id}, target.slot, id, std::move(target.annotation));
}

}  // namespace

// Stores the index as given, without a range check. The commands in this document call it after
// they have checked the index against their nodes or commands.
void LayoutDoc::selectBezierPoint(const std::string& id, int64_t index) {
    bezierEditId = id;
    bezierPointEditId = id;
    bezierPointEditIndex = index;
}

// --- Drags -------------------------------------------------------------------------------------------------

void LayoutDoc::setPolyVertex(const std::string& id, int64_t index, double x, double y) {
    std::optional<NodeEditTarget> t = targetOf(*this, id, "polygon");
    if (!t || !t->annotation.points) return;
    const std::optional<size_t> i = indexIn(index, t->annotation.points->size());
    if (!i) return;
    (*t->annotation.points)[*i] = {x, y};
    writeBack(*this, id, *t);
}

// Handles are stored as absolute positions, so they must travel with the node to keep the curve's
// shape. Moving a node from (10,10) to (15,12) takes its out handle from (20,10) to (25,12).
void LayoutDoc::moveBezierNode(const std::string& id, int64_t index, double x, double y) {
    std::optional<NodeEditTarget> t = targetOf(*this, id, "bezier");
    if (!t || !t->annotation.nodes) return;
    const std::optional<size_t> i = indexIn(index, t->annotation.nodes->size());
    if (!i) return;
    BezierNode& node = (*t->annotation.nodes)[*i];
    // The offsets have to be taken before node.x and node.y are overwritten. A missing coordinate
    // gives an offset of 0, so the handles stay put on that axis.
    const double dx = node.x ? x - *node.x : 0, dy = node.y ? y - *node.y : 0;
    for (std::optional<std::vector<double>>* h : {&node.inCtrl, &node.outCtrl})
        if (twoNumbers(*h)) (**h)[0] += dx, (**h)[1] += dy;
    node.x = x, node.y = y;
    rebuildCommands(t->annotation);
    writeBack(*this, id, *t);
}

// Changes the node and its commands side by side instead of rebuilding. A node's incoming handle
// is x2,y2 of the command ending at it, and its outgoing handle is x1,y1 of the command after
// that. Both copies must change together, or a later rebuild from the nodes would bring the old
// handle back.
void LayoutDoc::moveBezierControlPoint(const std::string& id, int64_t nodeIndex, const std::string& which, double x,
                                       double y) {
    std::optional<NodeEditTarget> t = targetOf(*this, id, "bezier");
    if (!t || !t->annotation.nodes || !t->annotation.commands) return;
    std::vector<BezierNode>& nodes = *t->annotation.nodes;
    std::vector<BezierCmd2>& cmds = *t->annotation.commands;
    const std::optional<size_t> i = indexIn(nodeIndex, nodes.size());
    if (!i || !nodes[*i].x || !nodes[*i].y) return;
    BezierNode& node = nodes[*i];
    const size_t n = cmds.size();
    std::optional<size_t> incoming, outgoing;
    // Command 0 only starts the path, so on a closed path the segment arriving at node 0 is the
    // last command. With four commands and three nodes, node 0 has incoming 3 and outgoing 1,
    // while node 2 has incoming 2 and outgoing 3.
    if (t->annotation.closed.value_or(false) && *i == 0 && n > 2)
        incoming = n - 1;
    else if (*i < n)
        incoming = *i;
    if (*i + 1 < n) outgoing = *i + 1;
    // A node without a mode counts as smooth, so its opposite handle follows the drag.
    const bool smooth = node.mode.value_or("smooth") == "smooth";
    // The dragged position mirrored through the node. For a node at (10,10) and a handle dragged
    // to (14,7), the opposite handle goes to (6,13), at the same distance on the other side.
    const double mx = 2 * *node.x - x, my = 2 * *node.y - y;
    if (which == "prev") {
        // A straight or missing segment has no handle on this side, so the drag ends before
        // anything is written back.
        if (!incoming || !isCubic(cmds[*incoming])) return;
        cmds[*incoming].x2 = x, cmds[*incoming].y2 = y;
        node.inCtrl = std::vector<double>{x, y};
        // The mirrored handle is set only where the neighbouring segment is a curve. A line on
        // that side stays a line.
        if (smooth && outgoing && isCubic(cmds[*outgoing])) {
            cmds[*outgoing].x1 = mx, cmds[*outgoing].y1 = my;
            node.outCtrl = std::vector<double>{mx, my};
        }
    } else if (which == "next") {
        if (!outgoing || !isCubic(cmds[*outgoing])) return;
        cmds[*outgoing].x1 = x, cmds[*outgoing].y1 = y;
        node.outCtrl = std::vector<double>{x, y};
        if (smooth && incoming && isCubic(cmds[*incoming])) {
            cmds[*incoming].x2 = mx, cmds[*incoming].y2 = my;
            node.inCtrl = std::vector<double>{mx, my};
        }
    } else {
        return;
    }
    writeBack(*this, id, *t);
}

// Serves paths that have commands but no nodes. Where nodes exist the commands are derived from
// them, so an edit made here would be lost at the next rebuild.
void LayoutDoc::setBezierCommandPoint(const std::string& id, int64_t cmdIndex, double x, double y) {
    std::optional<NodeEditTarget> t = targetOf(*this, id, "bezier");
    if (!t || !t->annotation.commands || (t->annotation.nodes && !t->annotation.nodes->empty())) return;
    std::vector<BezierCmd2>& cmds = *t->annotation.commands;
    const std::optional<size_t> i = indexIn(cmdIndex, cmds.size());
    if (!i) return;
    BezierCmd2& c = cmds[*i];
    // The old position is kept for the offsets and for the closing test below. A missing
    // coordinate takes the new value, which makes its offset 0.
    const double ox = c.x.value_or(x), oy = c.y.value_or(y), dx = x - ox, dy = y - oy;
    const auto shiftOpt = [](auto& v, double d) {
        if (v) *v += d;
    };
    c.x = x, c.y = y;
    if (c.cmd == "C") shiftOpt(c.x2, dx), shiftOpt(c.y2, dy);  // the letter as it stands here
    // The next curve's first control point belongs to this point as its outgoing handle, so it
    // shifts by the same amount.
    if (*i + 1 < cmds.size() && cmds[*i + 1].cmd == "C") shiftOpt(cmds[*i + 1].x1, dx), shiftOpt(cmds[*i + 1].y1, dy);
    // When the start point moves and the last command ended on its old position, that end moves
    // too, along with its incoming handle. Without this the path would come apart at the joint.
    // The comparison needs ox and oy because the start has already been overwritten.
    if (*i == 0 && cmds.size() >= 3) {
        BezierCmd2& last = cmds.back();
        if (last.x && last.y && std::fabs(*last.x - ox) <= 1e-9 && std::fabs(*last.y - oy) <= 1e-9) {
            last.x = x, last.y = y;
            if (last.cmd == "C") shiftOpt(last.x2, dx), shiftOpt(last.y2, dy);
        }
    }
    writeBack(*this, id, *t);
}

// Moves one control point and leaves the one across the point alone, since a path without nodes
// stores no smooth mode. A value of which other than "x1y1" addresses the second control point.
void LayoutDoc::setBezierCommandControlPoint(const std::string& id, int64_t cmdIndex, const std::string& which,
                                             double x, double y) {
    std::optional<NodeEditTarget> t = targetOf(*this, id, "bezier");
    if (!t || !t->annotation.commands || (t->annotation.nodes && !t->annotation.nodes->empty())) return;
    const std::optional<size_t> i = indexIn(cmdIndex, t->annotation.commands->size());
    if (!i) return;
    BezierCmd2& c = (*t->annotation.commands)[*i];
    if (which == "x1y1")
        c.x1 = x, c.y1 = y;
    else
        c.x2 = x, c.y2 = y;
    writeBack(*this, id, *t);
}

// --- Point type ----------------------------------------------------------------------------------------------

void LayoutDoc::toggleBezierNodeCorner(const std::string& id, int64_t index, bool selectPoint) {
    std::optional<NodeEditTarget> t = targetOf(*this, id, "bezier");
    if (!t || !t->annotation.nodes) return;
    const std::optional<size_t> i = indexIn(index, t->annotation.nodes->size());
    if (!i) return;
    pushUndo();
    BezierNode& node = (*t->annotation.nodes)[*i];
    // Smooth, free and unset nodes all become corner, and a corner becomes free. Repeated toggling
    // therefore alternates between corner and free and does not lead back to smooth;
    // smoothBezierNode does that.
    node.mode = node.mode == "corner" ? "free" : "corner";
    rebuildCommands(t->annotation);
    writeBack(*this, id, *t);
    if (selectPoint) selectBezierPoint(id, index);
}

// Sets the mode and leaves the handles stored in the node as they are. From then on,
// moveBezierControlPoint mirrors the opposite handle on a drag.
void LayoutDoc::smoothBezierNode(const std::string& id, int64_t index) {
    std::optional<NodeEditTarget> t = targetOf(*this, id, "bezier");
    if (!t || !t->annotation.nodes) return;
    const std::optional<size_t> i = indexIn(index, t->annotation.nodes->size());
    if (!i) return;
    pushUndo();
    (*t->annotation.nodes)[*i].mode = "smooth";
    rebuildCommands(t->annotation);
    writeBack(*this, id, *t);
    selectBezierPoint(id, index);
}

void LayoutDoc::cornerBezierCommandPoint(const std::string& id, int64_t index) {
    std::optional<NodeEditTarget> t = targetOf(*this, id, "bezier");
    if (!t || !t->annotation.commands) return;
    std::vector<BezierCmd2>& cmds = *t->annotation.commands;
    const std::optional<size_t> i = indexIn(index, cmds.size());
    if (!i || !hasEnd(cmds[*i])) return;
    const bool next = *i + 1 < cmds.size() && isCubic(cmds[*i + 1]);
    // With nodes, the point keeps its visible handles and only loses the link between them.
    // Without nodes there is no mode to store, so the corner is made by pulling the handles onto
    // the point.
    if (t->annotation.nodes && !t->annotation.nodes->empty()) {
        if (*i >= t->annotation.nodes->size()) return;
        pushUndo();
        BezierNode& node = (*t->annotation.nodes)[*i];
        // The handles are copied from the commands into the node first, because the rebuild below
        // reads only the nodes.
        if (isCubic(cmds[*i]) && cmds[*i].x2 && cmds[*i].y2) node.inCtrl = std::vector<double>{*cmds[*i].x2, *cmds[*i].y2};
        if (next && cmds[*i + 1].x1 && cmds[*i + 1].y1)
            node.outCtrl = std::vector<double>{*cmds[*i + 1].x1, *cmds[*i + 1].y1};
        node.mode = "corner";
        rebuildCommands(t->annotation);
    } else {
        pushUndo();
        const double px = *cmds[*i].x, py = *cmds[*i].y;
        // Command 0 has no segment arriving at it, so only later commands have an incoming handle
        // to collapse.
        if (*i > 0 && isCubic(cmds[*i])) cmds[*i].x2 = px, cmds[*i].y2 = py;
        if (next) cmds[*i + 1].x1 = px, cmds[*i + 1].y1 = py;
    }
    writeBack(*this, id, *t);
    selectBezierPoint(id, index);
}

void LayoutDoc::smoothBezierCommandPoint(const std::string& id, int64_t index) {
    std::optional<NodeEditTarget> t = targetOf(*this, id, "bezier");
    if (!t || !t->annotation.commands) return;
    std::vector<BezierCmd2>& cmds = *t->annotation.commands;
    const size_t n = cmds.size();
    // Only inner points qualify, as a curve is needed on both sides. With n = 4, indexes 1 and 2
    // pass this test.
    if (index < 1 || static_cast<uint64_t>(index) + 1 >= n) return;
    const auto i = static_cast<size_t>(index);
    if (!hasEnd(cmds[i]) || !isCubic(cmds[i]) || !isCubic(cmds[i + 1])) return;
    pushUndo();
    const double px = *cmds[i].x, py = *cmds[i].y;
    // Keeps the incoming handle and mirrors it to the outgoing side. A point at (10,10) with x2,y2
    // at (7,9) gets an outgoing handle at (13,11). A missing x2 or y2 counts as the point's own
    // coordinate, which puts that outgoing coordinate on the point as well.
    cmds[i + 1].x1 = 2 * px - cmds[i].x2.value_or(px);
    cmds[i + 1].y1 = 2 * py - cmds[i].y2.value_or(py);
    writeBack(*this, id, *t);
    selectBezierPoint(id, index);
}

// Returns true only when the path was changed. Nodes are tried first; if the index or the node's
// coordinates do not fit, the command list is used instead.
bool LayoutDoc::addHandlesToBezierNode(const std::string& id, int64_t index) {
    std::optional<NodeEditTarget> t = targetOf(*this, id, "bezier");
    if (!t) return false;
    Annotation& a = t->annotation;
    if (a.nodes && !a.nodes->empty()) {
        std::vector<BezierNode>& nodes = *a.nodes;
        const std::optional<size_t> i = indexIn(index, nodes.size());
        if (i && nodes[*i].x && nodes[*i].y) {
            const size_t count = nodes.size();
            // On a closed path of three or more nodes, the first and last node are neighbours.
            // Otherwise an end node has a neighbour, and so gets a new handle, on one side only.
            const bool wraps = a.closed.value_or(false) && count >= 3;
            std::optional<size_t> prev, next;
            if (*i > 0) prev = *i - 1;
            else if (wraps) prev = count - 1;
            if (*i + 1 < count) next = *i + 1;
            else if (wraps) next = 0;
            const double px = *nodes[*i].x, py = *nodes[*i].y;
            // Each handle lies a third of the way to its neighbour. For a node at (0,0) and a next
            // node at (9,3), the out handle is (3,1).
            std::optional<std::vector<double>> in, out;
            if (prev && nodes[*prev].x && nodes[*prev].y)
                in = std::vector<double>{px + (*nodes[*prev].x - px) / 3, py + (*nodes[*prev].y - py) / 3};
            if (next && nodes[*next].x && nodes[*next].y)
                out = std::vector<double>{px + (*nodes[*next].x - px) / 3, py + (*nodes[*next].y - py) / 3};
            if (!in && !out) return false;
            pushUndo();
            // A side without a usable neighbour keeps the handle it had.
            if (in) nodes[*i].inCtrl = in;
            if (out) nodes[*i].outCtrl = out;
            // In free mode a later drag of one handle does not mirror the other.
            nodes[*i].mode = "free";
            rebuildCommands(a);
            writeBack(*this, id, *t);
            selectBezierPoint(id, index);
            return true;
        }
    }
    if (!a.commands) return false;
    std::vector<BezierCmd2>& cmds = *a.commands;
    // A segment needs the command before it for its start point, so index 0 is refused.
    if (index < 1 || static_cast<uint64_t>(index) >= cmds.size()) return false;
    const auto i = static_cast<size_t>(index);
    if (!hasEnd(cmds[i - 1]) || !hasEnd(cmds[i])) return false;
    pushUndo();
    const double x0 = *cmds[i - 1].x, y0 = *cmds[i - 1].y, x = *cmds[i].x, y = *cmds[i].y;
    // Control points at one and two thirds of the chord make a cubic that draws as the straight
    // line. From (0,0) to (9,3) they are (3,1) and (6,2). A curve that was here before is
    // straightened.
    cmds[i] = cubicCommand(x0 + (x - x0) / 3, y0 + (y - y0) / 3, x + (x0 - x) / 3, y + (y0 - y) / 3, x, y);
    writeBack(*this, id, *t);
    selectBezierPoint(id, index);
    return true;
}

// --- Structure -----------------------------------------------------------------------------------------------

void LayoutDoc::closeBezierCurve(const std::string& id) {
    std::optional<NodeEditTarget> t = targetOf(*this, id, "bezier");
    if (!t) return;
    // The result is built in a second copy, so it can be compared with the current state before an
    // undo step is taken.
    Annotation closed = t->annotation;
    closed.closed = true;
    // With nodes, the commands are derived again for the closed shape. A path without nodes just
    // gets the flag.
    if (closed.nodes) rebuildCommands(closed);
    if (closed == t->annotation) return;  // already closed: no empty undo step
    pushUndo();
    t->annotation = std::move(closed);
    writeBack(*this, id, *t);
}

// Sets the flag and leaves commands and nodes as they are, where closeBezierCurve would rebuild
// the commands.
void LayoutDoc::closeBezierCommandsOnly(const std::string& id) {
    std::optional<NodeEditTarget> t = targetOf(*this, id, "bezier");
    if (!t || t->annotation.closed == true) return;  // already closed: no empty undo step
    pushUndo();
    t->annotation.closed = true;
    writeBack(*this, id, *t);
}

void LayoutDoc::deleteBezierPoint(const std::string& id, int64_t index) {
    std::optional<NodeEditTarget> t = targetOf(*this, id, "bezier");
    if (!t) return;
    Annotation& a = t->annotation;
    if (a.nodes && !a.nodes->empty()) {
        const std::optional<size_t> i = indexIn(index, a.nodes->size());
        if (!i) return;
        pushUndo();
        a.nodes->erase(a.nodes->begin() + static_cast<std::ptrdiff_t>(*i));
        // One node cannot form a segment, so below two nodes the whole annotation is removed from
        // the page instead.
        if (a.nodes->size() >= 2) {
            rebuildCommands(a);
            writeBack(*this, id, *t);
            return;
        }
        Layout page = active();
        page.annots.erase(t->slot);
        setActive(std::move(page));
        // The selection could still name the annotation that has just been erased.
        clearSel();
        return;
    }
    // The first command holds the start of the path and cannot be deleted, and at least two
    // commands must remain. Of three commands, index 1 or 2 can go; the command after a deleted
    // one then starts from the point before it.
    if (!a.commands || index < 1 || a.commands->size() < 3 || static_cast<uint64_t>(index) >= a.commands->size()) return;
    pushUndo();
    a.commands->erase(a.commands->begin() + index);
    writeBack(*this, id, *t);
}

// Rotates the command list so that the path starts and ends at the chosen point, then clears the
// closed flag. The outline keeps its segments, including the closing one.
bool LayoutDoc::openClosedBezierAtPoint(const std::string& id, int64_t index) {
    std::optional<NodeEditTarget> t = targetOf(*this, id, "bezier");
    if (!t) return false;
    Annotation& a = t->annotation;
    if (!a.closed.value_or(false) || !a.commands || a.commands->size() < 3) return false;
    const std::vector<BezierCmd2>& cmds = *a.commands;
    const size_t n = cmds.size();
    if (index < 0 || static_cast<uint64_t>(index) >= n) return false;
    const auto i = static_cast<size_t>(index);
    // Tells whether the last command already draws back to the start, within 0.5 units. If not,
    // the closing edge exists only through the closed flag and has to be added as a real line.
    const bool returns = hasEnd(cmds.front()) && hasEnd(cmds.back()) &&
                         std::hypot(*cmds.back().x - *cmds.front().x, *cmds.back().y - *cmds.front().y) < 0.5;
    std::vector<BezierCmd2> out;
    const auto append = [&](size_t from, size_t to) {  // commands from ... to, inclusive
        for (size_t k = from; k <= to && k < n; ++k) out.push_back(cmds[k]);
    };
    // The path already starts and ends at this point, so clearing the flag is enough.
    if (returns && (i == n - 1 || i == 0)) {
        out = cmds;
    } else if (returns) {
        // For points A, B, C, D, A and index 2, the result is C, D, A, B, C. Command 0 is left out
        // because the last command already arrives at A.
        out.push_back(moveTo(cmds[i].x.value_or(0), cmds[i].y.value_or(0)));
        append(i + 1, n - 1);
        append(1, i);
    } else if (i > 0) {
        out.push_back(moveTo(cmds[i].x.value_or(0), cmds[i].y.value_or(0)));
        append(i + 1, n - 1);
        // This line stands in for the closing edge. A, B, C, D opened at index 2 becomes C, D, A,
        // B, C, where the step from D to A is this added line.
        out.push_back(lineTo(cmds.front().x.value_or(0), cmds.front().y.value_or(0)));
        append(1, i);
    } else {
        out = cmds;
        out.push_back(lineTo(cmds.front().x.value_or(0), cmds.front().y.value_or(0)));
    }
    if (out.size() < 2) return false;
    pushUndo();
    const std::vector<BezierNode> previous = a.nodes.value_or(std::vector<BezierNode>{});
    // The nodes must be derived before out is moved into the commands on the next step.
    a.nodes = bezierNodesFromCommands(out, previous, true);
    a.commands = std::move(out);
    a.closed = false;
    writeBack(*this, id, *t);
    bezierEditId = id;
    // The points have new indexes after the rotation, so the point selection is dropped while the
    // path stays in editing.
    bezierPointEditId.reset();
    bezierPointEditIndex.reset();
    return true;
}

bool LayoutDoc::splitBezierAtPoint(const std::string& id, int64_t index) {
    std::optional<NodeEditTarget> t = targetOf(*this, id, "bezier");
    if (!t) return false;
    const Annotation& a = t->annotation;
    // Cutting a closed path at one point leaves a single open path, so there is nothing to split
    // in two.
    if (a.closed.value_or(false)) return openClosedBezierAtPoint(id, index);
    const size_t nodeCount = a.nodes ? a.nodes->size() : 0, cmdCount = a.commands ? a.commands->size() : 0;
    size_t count = 0;
    if (nodeCount >= 3)
        count = nodeCount;
    else if (cmdCount >= 3)
        count = cmdCount;
    // Both ends are excluded because each half needs a segment. With a count of 3, only index 1 is
    // allowed. Testing for 0 first keeps count - 2 from wrapping around, and the last test ensures
    // that the commands exist and contain the index.
    if (count == 0 || index < 1 || static_cast<uint64_t>(index) > count - 2 || static_cast<uint64_t>(index) >= cmdCount)
        return false;
    const auto i = static_cast<size_t>(index);
    const std::vector<BezierCmd2>& cmds = *a.commands;
    if (!hasEnd(cmds[i])) return false;
    pushUndo();
    const std::vector<BezierNode> previous = a.nodes.value_or(std::vector<BezierNode>{});
    // Both halves start as full copies and so keep the other properties of the original, but each
    // gets a new id. The old id no longer names anything afterwards.
    Annotation first = a, second = a;
    first.id = nextAnnotId();
    second.id = nextAnnotId();
    first.closed = false, second.closed = false;
    // The split point ends the head and starts the tail. A, B, C split at index 1 gives A, B and
    // B, C.
    std::vector<BezierCmd2> head(cmds.begin(), cmds.begin() + static_cast<std::ptrdiff_t>(i + 1));
    std::vector<BezierCmd2> tail{moveTo(*cmds[i].x, *cmds[i].y)};
    tail.insert(tail.end(), cmds.begin() + static_cast<std::ptrdiff_t>(i + 1), cmds.end());
    first.nodes = bezierNodesFromCommands(head, previous, true);
    // The tail's earlier nodes begin at the split point, so they line up with its new first
    // command. The min keeps the range valid when there are fewer nodes than commands.
    const std::vector<BezierNode> tailPrevious(
        previous.begin() + static_cast<std::ptrdiff_t>(std::min(i, previous.size())), previous.end());
    second.nodes = bezierNodesFromCommands(tail, tailPrevious, true);
    first.commands = std::move(head);
    second.commands = std::move(tail);
    // The ids are copied now because both annotations are moved into the page below.
    const std::string firstId = *first.id, secondId = *second.id;
    Layout page = active();
    // The first half takes the old slot and the second goes directly after it, so together they
    // keep the original's place in the page order.
    page.annots.set(t->slot, std::move(first));
    page.annots.insert(t->slot + 1, std::move(second));
    setActive(std::move(page));
    storeSelection([&](Layout& p) { p.selSet = std::vector<std::string>{firstId, secondId}; });
    storeSelection([&](Layout& p) { p.sel = firstId; });
    bezierEditId = firstId;
    bezierPointEditId.reset();
    bezierPointEditIndex.reset();
    return true;
}

void LayoutDoc::insertBezierPointAt(const std::string& id, double x, double y) {
    std::optional<NodeEditTarget> t = targetOf(*this, id, "bezier");
    if (!t) return;
    Annotation& a = t->annotation;
    // A single node has no segment to search, so the new point becomes the second node, wherever
    // it lies.
    if (a.nodes && a.nodes->size() == 1) {
        pushUndo();
        BezierNode n;
        n.x = x, n.y = y, n.mode = "free";
        a.nodes->push_back(std::move(n));
        rebuildCommands(a);
        writeBack(*this, id, *t);
        return;
    }
    if (!a.commands || a.commands->size() < 2) return;
    const std::vector<BezierCmd2>& cmds = *a.commands;
    double bestDistance = std::numeric_limits<double>::infinity(), bestT = 0.5;
    int64_t best = -1;
    for (size_t i = 1; i < cmds.size(); ++i) {
        if (!hasEnd(cmds[i - 1])) continue;
        const double x0 = *cmds[i - 1].x, y0 = *cmds[i - 1].y;
        const std::string letter = commandLetter(cmds[i]);
        if (letter == "L" && hasEnd(cmds[i])) {
            const double ex = *cmds[i].x - x0, ey = *cmds[i].y - y0, len2 = ex * ex + ey * ey;
            // Projects the point onto the line as a fraction of its length, then clamps it to the
            // segment. From (0,0) to (10,0), the point (3,4) gives u = 0.3 and a distance of 5. A
            // segment of almost no length uses u = 0, which avoids dividing by a value near zero.
            double u = len2 <= 0.0001 ? 0 : ((x - x0) * ex + (y - y0) * ey) / len2;
            u = std::clamp(u, 0.0, 1.0);
            const double d = std::hypot(x - (x0 + u * ex), y - (y0 + u * ey));
            if (d < bestDistance) bestDistance = d, bestT = u, best = static_cast<int64_t>(i);
        } else if (letter == "C") {
            const BezierCmd2& c = cmds[i];
            const double x1 = c.x1.value_or(0), y1 = c.y1.value_or(0), x2 = c.x2.value_or(0), y2 = c.y2.value_or(0),
                         x3 = c.x.value_or(0), y3 = c.y.value_or(0);
            // The nearest point on a curve is found by sampling 40 steps, so the split position is
            // a multiple of 1/40. The sample at u = 0 is left out, as it is the end of the
            // previous command.
            for (int k = 1; k <= 40; ++k) {
                const double u = k / 40.0, v = 1 - u;
                const double px = v * v * v * x0 + 3 * v * v * u * x1 + 3 * v * u * u * x2 + u * u * u * x3;
                const double py = v * v * v * y0 + 3 * v * v * u * y1 + 3 * v * u * u * y2 + u * u * u * y3;
                const double d = std::hypot(x - px, y - py);
                if (d < bestDistance) bestDistance = d, bestT = u, best = static_cast<int64_t>(i);
            }
        }
    }
    // No segment could be measured, so the method ends before an undo step is taken.
    if (best < 1) return;
    pushUndo();
    const auto b = static_cast<size_t>(best);
    std::vector<BezierCmd2> out = cmds;
    const double x0 = *cmds[b - 1].x, y0 = *cmds[b - 1].y;
    if (commandLetter(cmds[b]) == "L") {
        // The new line ends at the split position and goes in front of the old one, which still
        // runs on to its own end point.
        out.insert(out.begin() + best, lineTo(x0 + bestT * (*cmds[b].x - x0), y0 + bestT * (*cmds[b].y - y0)));
    } else {
        const auto [left, right] = insertBezierCommandPoint(cmds[b], x0, y0, bestT);
        // The right half replaces the old curve before the left half is inserted. The other way
        // round, index b would already hold the left half.
        out[b] = right;
        out.insert(out.begin() + best, left);
    }
    if (a.nodes) {
        // A closed path's nodes leave out the end of its closing segment, which is its first node again.
        size_t ends = 0;
        for (size_t c = 0; c < cmds.size(); ++c) ends += c == 0 || hasEnd(cmds[c]);
        // A closed triangle with commands to A, B, C, A has 4 ends but 3 nodes, so the node made
        // for the repeated A has to be dropped again below.
        const bool closingLeftOut = a.nodes->size() + 1 == ends;
        std::vector<BezierNode> nodes = bezierNodesFromCommands(out, *a.nodes, true, b, "free");
        if (closingLeftOut && nodes.size() > 1) nodes.pop_back();
        a.nodes = std::move(nodes);
    }
    // cmds refers to this same list, so the replacement comes after the last read of it.
    a.commands = std::move(out);
    writeBack(*this, id, *t);
    // Points from the inserted one onwards have moved up by one index, so a stored point index
    // could now mean another point.
    bezierPointEditId.reset();
    bezierPointEditIndex.reset();
}

int64_t LayoutDoc::convertSelectedRectEllipseToBezier() {
    const std::vector<std::string> selection = selSet();
    const std::unordered_set<std::string> selected(selection.begin(), selection.end());
    std::vector<std::string> ids;
    std::unordered_map<std::string, Annotation> values;
    for (const Annotation& a : activeRef().annots) {
        if (!a.id || !selected.count(*a.id) || (a.type != "rect" && a.type != "ellipse")) continue;
        // Sizes below 1 are raised to 1, so even a shape of zero width or height becomes a path
        // with some extent.
        const double x = a.xv(), y = a.yv(), w = std::max(a.wv(), 1.0), h = std::max(a.hv(), 1.0);
        const ShapeConversion::BezierGeometry g = a.type == "rect"
                                                      ? ShapeConversion::roundedRectBezier(x, y, w, h, 0)
                                                      : ShapeConversion::ellipseBezierGeometry(x, y, w, h);
        // The copy keeps the id and the properties that are not reset below, so the new path
        // replaces the shape under the same id.
        Annotation b = a;
        b.type = "bezier";
        b.commands = g.commands;
        b.nodes = g.nodes;
        b.closed = true;
        // The extent is now given by the commands and nodes, so the box size is removed.
        b.w.reset();
        b.h.reset();
        ids.push_back(*a.id);
        values.emplace(*a.id, std::move(b));
    }
    // Nothing in the selection could be converted, so 0 is returned without an undo step.
    // Otherwise one step covers all converted shapes together.
    if (ids.empty()) return 0;
    pushUndo();
    updateAnnotsForBezier(ids, values);
    return static_cast<int64_t>(ids.size());
}

}  // namespace kestrilo
