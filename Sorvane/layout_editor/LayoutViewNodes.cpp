// The layout view's side of node editing: what the node menu is told about a node (the path's form,
// its ends, whether the node already has a handle), the node commands it runs, leaving the mode, and
// the node hit tests of the overlay's press and hover.
#include "layout_editor/LayoutView.h"

#include "controls/ZoomableLayoutScrollView.h"

#include <cctype>
#include <cmath>

namespace sorvane {

namespace {

// Accepts "c" as well as "C"; a missing letter is no curve. The cast to unsigned char is needed
// because toupper is undefined for negative char values.
bool isCurve(const kestrilo::BezierCmd2& c) {
    std::string letter = c.cmd.value_or("");
    for (char& ch : letter) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    return letter == "C";
}

// A control point counts as a handle when both coordinates are set and it lies 0.5 or more away.
bool isHandle(const std::optional<double>& x, const std::optional<double>& y, double px, double py) {
    return x && y && std::hypot(*x - px, *y - py) >= 0.5;
}

// Returns a copy, so the helpers below only read from it; changes go through LayoutDoc. An unknown
// id and an annotation of another type both give nullopt.
std::optional<kestrilo::Annotation> bezierOf(kestrilo::LayoutDoc& d, const std::string& id) {
    std::optional<kestrilo::Annotation> a = d.annotationForId(id);
    if (!a || a->type.value_or("") != "bezier") return std::nullopt;
    return a;
}

}  // namespace

// A path is stored as nodes or only as commands, and a non-empty node list takes precedence for
// the count. The node commands below read hasNodes to choose the matching document call.
std::optional<LayoutView::BezierNodeInfo> LayoutView::bezierNodeInfo(const std::string& id, int64_t index) {
    const std::optional<kestrilo::Annotation> a = bezierOf(doc(), id);
    if (!a) return std::nullopt;
    BezierNodeInfo info;
    info.hasNodes = a->nodes && !a->nodes->empty();
    if (info.hasNodes)
        info.count = int64_t(a->nodes->size());
    else if (a->commands)
        info.count = int64_t(a->commands->size());
    else
        return std::nullopt;
    // Also covers an empty command list: its count is 0, so no index passes.
    if (index < 0 || index >= info.count) return std::nullopt;
    if (info.hasNodes) info.mode = (*a->nodes)[size_t(index)].mode;
    // Ends go by position alone: of 4 points, 0 and 3 are ends and 1 and 2 interior, even when the
    // path is closed. Callers that care must read closed as well.
    info.isEnd = index == 0 || index == info.count - 1;
    info.isInterior = !info.isEnd;
    info.closed = a->closed.value_or(false);
    return info;
}

bool LayoutView::bezierNodeHasHandle(const std::string& id, int64_t index) {
    const std::optional<kestrilo::Annotation> a = bezierOf(doc(), id);
    if (!a || !a->commands || index < 0) return false;
    const std::vector<kestrilo::BezierCmd2>& cmds = *a->commands;
    const auto k = size_t(index);
    // With nodes, command k arrives at node k and command k + 1 leaves it. The node's handles are
    // therefore the second control point of the former and the first of the latter, both measured
    // from the node's position.
    if (a->nodes && k < a->nodes->size() && (*a->nodes)[k].x && (*a->nodes)[k].y) {
        const double nx = *(*a->nodes)[k].x, ny = *(*a->nodes)[k].y;
        // The first node of a closed path is reached by its last command.
        const size_t incoming = a->closed.value_or(false) && k == 0 && cmds.size() >= 3 ? cmds.size() - 1 : k;
        if (incoming >= cmds.size()) return false;
        if (isCurve(cmds[incoming]) && isHandle(cmds[incoming].x2, cmds[incoming].y2, nx, ny)) return true;
        // The last node of an open path has no outgoing command, so only its incoming handle could
        // count. In a closed path with 3 nodes and 4 commands, node 0 arrives by command 3 and
        // leaves by command 1.
        if (k + 1 >= cmds.size()) return false;
        const kestrilo::BezierCmd2& out = cmds[k + 1];
        return isCurve(out) && isHandle(out.x1, out.y1, nx, ny);
    }
    // Without a usable node position the command at the index stands for the point, and both its
    // control points are measured from its own end point.
    if (k >= cmds.size() || !cmds[k].x || !cmds[k].y) return false;
    const kestrilo::BezierCmd2& c = cmds[k];
    if (!isCurve(c)) return false;
    return isHandle(c.x1, c.y1, *c.x, *c.y) || isHandle(c.x2, c.y2, *c.x, *c.y);
}

// Offered only where no handle exists yet. Node lists accept every valid index, while plain
// commands start at 1, as command 0 has no command before it.
bool LayoutView::canAddBezierHandle(const std::string& id, int64_t index) {
    const std::optional<kestrilo::Annotation> a = bezierOf(doc(), id);
    if (!a || bezierNodeHasHandle(id, index)) return false;
    if (a->nodes && !a->nodes->empty()) return index >= 0 && index < int64_t(a->nodes->size());
    if (a->commands) return index >= 1 && index < int64_t(a->commands->size());
    return false;
}

// Gives an id only when exactly one annotation is selected and it is a polygon or bezier. A
// multiple selection gives nullopt even if one of its members would qualify.
std::optional<std::string> LayoutView::singleNodeEditableAnnotId() {
    kestrilo::LayoutDoc& d = doc();
    const std::vector<std::string> sel = d.selSet();
    if (sel.size() != 1) return std::nullopt;
    const std::optional<kestrilo::Annotation> a = d.annotationForId(sel[0]);
    if (!a) return std::nullopt;
    const std::string type = a->type.value_or("");
    if (type != "polygon" && type != "bezier") return std::nullopt;
    return sel[0];
}

// Picks the document call by how the path is stored. The display list is rebuilt after the change
// because it is made from the document, then the overlay is brought in line and repainted.
void LayoutView::nodeMakeCorner(const std::string& id, int64_t index) {
    const std::optional<BezierNodeInfo> info = bezierNodeInfo(id, index);
    if (info && info->hasNodes)
        doc().toggleBezierNodeCorner(id, index, true);
    else
        doc().cornerBezierCommandPoint(id, index);
    rebuildDisplayList(false);
    syncOverlaySelection();
    editOverlay->update();
}

void LayoutView::nodeMakeSmooth(const std::string& id, int64_t index) {
    const std::optional<BezierNodeInfo> info = bezierNodeInfo(id, index);
    if (info && info->hasNodes)
        doc().smoothBezierNode(id, index);
    else
        doc().smoothBezierCommandPoint(id, index);
    rebuildDisplayList(false);
    syncOverlaySelection();
    editOverlay->update();
}

// The index serves only to find out how the path is stored; the call itself closes the path as a
// whole.
void LayoutView::nodeCloseCurve(const std::string& id, int64_t index) {
    const std::optional<BezierNodeInfo> info = bezierNodeInfo(id, index);
    if (info && info->hasNodes)
        doc().closeBezierCurve(id);
    else
        doc().closeBezierCommandsOnly(id);
    rebuildDisplayList(false);
}

// Clears all four editing fields together, since the hit tests and the overlay read them
// separately and a leftover index would still name a node. The selection is not changed.
void LayoutView::exitBezierEdit() {
    kestrilo::LayoutDoc& d = doc();
    d.polyEditId.reset();
    d.bezierEditId.reset();
    d.bezierPointEditId.reset();
    d.bezierPointEditIndex.reset();
    editOverlay->update();
}

// The tolerance is 7 screen units turned into page units, so a node is as easy to hit at any zoom:
// at zoom 2 it is 3.5. The area is a square around the point, and the first match in the list
// wins.
std::optional<int64_t> LayoutView::hitNodePoint(QPointF p, const std::vector<QPointF>& points) {
    const double zoom = scroll ? scroll->magnification() : 1.0;
    // Written as a negation so that NaN is rejected along with zero and negative values before the
    // division.
    if (!(zoom > 0)) return std::nullopt;
    const double tol = 7 / zoom;
    for (size_t i = 0; i < points.size(); ++i)
        if (std::abs(points[i].x() - p.x()) <= tol && std::abs(points[i].y() - p.y()) <= tol) return int64_t(i);
    return std::nullopt;
}

// Handles belong to the node being edited, so without one there is no hit, and each hit reports
// that node's index. The tolerance is a little smaller than for nodes: 6 units, or 4 at zoom 1.5.
std::optional<LayoutView::NodeHandleHit> LayoutView::hitNodeHandle(
    QPointF p, const std::vector<LayoutEditOverlay::ControlPoint>& handles) {
    const std::optional<int64_t> node = doc().bezierPointEditIndex;
    const double zoom = scroll ? scroll->magnification() : 1.0;
    if (!node || !(zoom > 0)) return std::nullopt;
    const double tol = 6 / zoom;
    for (const LayoutEditOverlay::ControlPoint& h : handles)
        if (std::abs(h.handle.x() - p.x()) <= tol && std::abs(h.handle.y() - p.y()) <= tol)
            return NodeHandleHit{*node, h.role, h.handle};
    return std::nullopt;
}

void LayoutView::leaveNodeEditUnless(const std::string& id) {
    kestrilo::LayoutDoc& d = doc();
    // An unset optional never equals the id, so this returns only when that very annotation is in
    // polygon or bezier editing.
    if (d.polyEditId == id || d.bezierEditId == id) return;
    // With nothing being edited there is nothing to clear, and the overlay is spared a repaint.
    if (!d.polyEditId && !d.bezierEditId && !d.bezierPointEditId && !d.bezierPointEditIndex) return;
    d.polyEditId.reset();
    d.bezierEditId.reset();
    d.bezierPointEditId.reset();
    d.bezierPointEditIndex.reset();
    editOverlay->update();
}

}  // namespace sorvane
