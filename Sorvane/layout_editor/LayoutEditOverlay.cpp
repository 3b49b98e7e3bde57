// The overlay's state, its lengths in page units and its hit tests: handles of the selected objects,
// line ends, plot frames, group frames and the node lists of node editing.
#include "layout_editor/LayoutEditOverlay.h"

#include "annotations/AnnotTessellate.h"
#include "annotations/ParametricShape.h"
#include "annotations/SelectionExportBounds.h"
#include "layout_editor/LayoutView.h"
#include "controls/ZoomableLayoutScrollView.h"
#include "render_records/LayoutRender.h"

#include <QApplication>
#include <QLabel>

#include <cmath>

namespace sorvane {

namespace {

// Both tolerances go through screenToPage before they are compared with page points, so the reach
// of a handle is stated in screen lengths. kKnobDistance is converted the same way before it
// places the rotate knob.
constexpr double kResizeTol = 5.5;
constexpr double kKnobTol = 5;
constexpr double kKnobDistance = 32;

// The test is a square, not a circle: with a tolerance of 5, a point 5 off on both axes still
// hits, though it is about 7.07 away. The limit itself counts as inside.
bool within(QPointF a, QPointF b, double tol) {
    return std::abs(a.x() - b.x()) <= tol && std::abs(a.y() - b.y()) <= tol;
}

}  // namespace

// Turns p about centre by deg degrees: (10, 0) about the origin by 90 gives (0, 10). Passing the
// negated angle undoes the turn, which is how hitSelectionHandles brings a pointer back into an
// unrotated box.
QPointF LayoutEditOverlay::rotatedAbout(QPointF p, QPointF centre, double deg) {
    const double r = deg * M_PI / 180, c = std::cos(r), s = std::sin(r);
    const double dx = p.x() - centre.x(), dy = p.y() - centre.y();
    return {centre.x() + c * dx - s * dy, centre.y() + s * dx + c * dy};
}

LayoutEditOverlay::LayoutEditOverlay(QWidget* parent) : QWidget(parent) {
    // The two background attributes keep Qt from painting a backdrop, so what lies beneath the
    // overlay stays visible.
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::ClickFocus);
    // Without tracking, Qt sends move events only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
}

LayoutEditOverlay::~LayoutEditOverlay() {
    // The override cursor is an application-wide stack, so a push that outlived this widget would
    // leave its cursor showing everywhere. The flag ensures that only a push of the overlay's own
    // is popped.
    if (panCursorPushed) QGuiApplication::restoreOverrideCursor();
}

// Null exactly when there is no host. Methods below that have checked doc() therefore use host
// without a second test.
kestrilo::LayoutDoc* LayoutEditOverlay::doc() const { return host ? &host->doc() : nullptr; }

double LayoutEditOverlay::magnification() const {
    if (!host || !host->scroll) return 1;
    // The floor of 0.01 keeps the result above zero for callers that divide by it. With no host or
    // scroll view the scale is 1.
    return std::max(host->scroll->magnification(), 0.01);
}

// Inverse of widgetPoint. The page origin lies kCm in from the document origin on both axes, so
// the margin is taken off after the viewport mapping here and added before it there; change both
// together. With no scroll view both return the point untouched.
QPointF LayoutEditOverlay::pagePoint(QPointF w) const {
    if (!host || !host->scroll) return w;
    return host->scroll->viewportToDocument(w) - QPointF(LayoutView::kCm, LayoutView::kCm);
}

QPointF LayoutEditOverlay::widgetPoint(QPointF page) const {
    if (!host || !host->scroll) return page;
    return host->scroll->documentToViewport(page + QPointF(LayoutView::kCm, LayoutView::kCm));
}

// Handles sit at fractions of the rect: with x 100, width 200 and fx 0.5, the handle is at x 200.
// The first match in table order wins, which matters on a rect so small that tolerances overlap.
// Point and rect must share one coordinate space, so callers undo any rotation first.
std::optional<std::string> LayoutEditOverlay::handleAt(QPointF point, QRectF rect) const {
    const double tol = screenToPage(kResizeTol);
    for (const auto& h : kestrilo::HandleFracs::all)
        if (within(point, {rect.x() + h.fx * rect.width(), rect.y() + h.fy * rect.height()}, tol))
            return std::string(h.name);
    return std::nullopt;
}

std::vector<QPointF> LayoutEditOverlay::polygonVertices(const std::string& id) {
    std::vector<QPointF> out;
    kestrilo::LayoutDoc* d = doc();
    if (!d) return out;
    const std::optional<kestrilo::Annotation> a = d->annotationForId(id);
    if (!a || a->type.value_or("") != "polygon" || !a->points) return out;
    const kestrilo::PolygonPoints& pts = *a->points;
    // Entries with fewer than two numbers are skipped, so positions in the result match those in
    // the stored list only when none was dropped.
    for (size_t i = 0; i < pts.size(); ++i)
        if (pts[i].size() >= 2) out.emplace_back(pts[i][0], pts[i][1]);
    return out;
}

namespace {

bool isCurveCommand(const kestrilo::BezierCmd2& c) {
    const std::string letter = c.cmd.value_or("");
    return letter == "C" || letter == "c";
}

// Hands back a copy of the annotation, so the node readers below can't alter the document through
// it. A missing type counts as not a bezier.
std::optional<kestrilo::Annotation> bezierAnnot(kestrilo::LayoutDoc* d, const std::string& id) {
    if (!d) return std::nullopt;
    std::optional<kestrilo::Annotation> a = d->annotationForId(id);
    if (!a || a->type.value_or("") != "bezier") return std::nullopt;
    return a;
}

// The node last picked on this path, when it is this one.
std::optional<size_t> pickedIndex(kestrilo::LayoutDoc* d, const std::string& id) {
    // The negative check has to precede the cast, because -1 as size_t would become a huge index.
    // The upper bound is left to the callers, since one counts nodes and the other commands.
    if (!d || d->bezierPointEditId != id || !d->bezierPointEditIndex || *d->bezierPointEditIndex < 0) return std::nullopt;
    return size_t(*d->bezierPointEditIndex);
}

}  // namespace

std::vector<LayoutEditOverlay::NodePoint> LayoutEditOverlay::bezierNodes(const std::string& id) {
    std::vector<NodePoint> out;
    const std::optional<kestrilo::Annotation> a = bezierAnnot(doc(), id);
    if (!a || !a->nodes) return out;
    // Every node yields an entry, with 0 for a missing coordinate and "free" for a missing mode,
    // so result indexes equal node indexes.
    for (const kestrilo::BezierNode& n : *a->nodes) out.push_back({n.x.value_or(0), n.y.value_or(0), n.mode.value_or("free")});
    return out;
}

std::vector<QPointF> LayoutEditOverlay::bezierNodePoints(const std::string& id) {
    std::vector<QPointF> out;
    for (const NodePoint& n : bezierNodes(id)) out.emplace_back(n.x, n.y);
    return out;
}

std::vector<QPointF> LayoutEditOverlay::bezierCmdVertices(const std::string& id) {
    std::vector<QPointF> out;
    const std::optional<kestrilo::Annotation> a = bezierAnnot(doc(), id);
    // Serves only paths without a node list. When nodes exist bezierNodes covers them, so the two
    // sources never both give points for one path.
    if (!a || (a->nodes && !a->nodes->empty()) || !a->commands) return out;
    for (const kestrilo::BezierCmd2& c : *a->commands)
        if (c.x && c.y) out.emplace_back(*c.x, *c.y);
    return out;
}

// Gives the control points beside the picked node, reading commands[k] as the segment arriving at
// node k and commands[k + 1] as the one leaving it. For k = 2 that is x2, y2 of command 2 as
// "prev" and x1, y1 of command 3 as "next". Nothing is returned unless a node of this path is
// picked.
std::vector<LayoutEditOverlay::ControlPoint> LayoutEditOverlay::bezierNodeControls(const std::string& id) {
    std::vector<ControlPoint> out;
    const std::optional<size_t> k = pickedIndex(doc(), id);
    const std::optional<kestrilo::Annotation> a = bezierAnnot(doc(), id);
    if (!k || !a || !a->nodes || !a->commands || *k >= a->nodes->size()) return out;
    const kestrilo::BezierNode& node = (*a->nodes)[*k];
    if (!node.x || !node.y) return out;
    const QPointF anchor(*node.x, *node.y);
    const std::vector<kestrilo::BezierCmd2>& cmds = *a->commands;
    const auto add = [&](const char* role, const std::optional<double>& x, const std::optional<double>& y) {
        // A control point under 0.5 page units from its node is left out, as it would practically
        // coincide with the node: an offset of (0.3, 0.3) is about 0.42 and is dropped.
        if (x && y && std::hypot(*x - anchor.x(), *y - anchor.y()) >= 0.5) out.push_back({role, QPointF(*x, *y), anchor});
    };
    // Node 0 of a closed path is reached by the last command instead of the first: with 4
    // commands, incoming is 3. Other nodes, and open paths, use their own index.
    const size_t incoming = a->closed.value_or(false) && *k == 0 && cmds.size() >= 3 ? cmds.size() - 1 : *k;
    if (incoming < cmds.size() && isCurveCommand(cmds[incoming])) add("prev", cmds[incoming].x2, cmds[incoming].y2);
    if (*k + 1 < cmds.size() && isCurveCommand(cmds[*k + 1])) add("next", cmds[*k + 1].x1, cmds[*k + 1].y1);
    return out;
}

// Counterpart of bezierNodeControls for paths without nodes. Here the picked index counts
// commands, both control points come from that single command, and its end point is the anchor for
// both. No minimum distance applies.
std::vector<LayoutEditOverlay::ControlPoint> LayoutEditOverlay::bezierCmdControls(const std::string& id) {
    std::vector<ControlPoint> out;
    const std::optional<size_t> k = pickedIndex(doc(), id);
    const std::optional<kestrilo::Annotation> a = bezierAnnot(doc(), id);
    if (!k || !a || (a->nodes && !a->nodes->empty()) || !a->commands || *k >= a->commands->size()) return out;
    const kestrilo::BezierCmd2& c = (*a->commands)[*k];
    if (!isCurveCommand(c) || !c.x || !c.y) return out;
    const QPointF anchor(*c.x, *c.y);
    if (c.x1 && c.y1) out.push_back({"x1y1", QPointF(*c.x1, *c.y1), anchor});
    if (c.x2 && c.y2) out.push_back({"x2y2", QPointF(*c.x2, *c.y2), anchor});
    return out;
}

std::optional<LayoutEditOverlay::LineEnds> LayoutEditOverlay::lineEndpoints(const std::string& id) {
    kestrilo::LayoutDoc* d = doc();
    if (!d) return std::nullopt;
    const std::optional<kestrilo::Annotation> a = d->annotationForId(id);
    if (!a) return std::nullopt;
    const std::string type = a->type.value_or("");
    if (type != "line" && type != "arrow") return std::nullopt;
    QPointF p1(a->x.value_or(0), a->y.value_or(0)), p2(a->x2.value_or(0), a->y2.value_or(0));
    const double rot = a->rotation.value_or(0);
    if (rot != 0) {
        // Stored ends are unrotated and the angle turns them about their midpoint. A line from (0,
        // 0) to (10, 0) at 90 degrees has midpoint (5, 0) and ends up running from (5, -5) to (5,
        // 5).
        const QPointF mid = (p1 + p2) / 2;
        p1 = rotatedAbout(p1, mid, rot);
        p2 = rotatedAbout(p2, mid, rot);
    }
    return LineEnds{p1.x(), p1.y(), p2.x(), p2.y()};
}

std::optional<QRectF> LayoutEditOverlay::itemFrame(const std::string& id) {
    kestrilo::LayoutDoc* d = doc();
    if (!d) return std::nullopt;
    const std::optional<size_t> index = d->itemIndex(id);
    if (!index) return std::nullopt;
    const kestrilo::SelectionExportGeometry::Box b = kestrilo::SelectionExportGeometry::itemBounds(d->activeRef().itemsv()[*index]);
    // Width and height are at least 1, so an item of no extent still has a frame.
    return QRectF(b.L, b.T, std::max(b.R - b.L, 1.0), std::max(b.B - b.T, 1.0));
}

std::optional<QRectF> LayoutEditOverlay::groupFrameRect(const std::string& groupId) {
    kestrilo::LayoutDoc* d = doc();
    if (!d) return std::nullopt;
    const kestrilo::Layout& page = d->activeRef();
    // The memo holds for one state of the page: once either list no longer shares storage with the
    // remembered one, all frames are thrown away together.
    if (!groupFrameMemo || !groupFrameMemo->annots.sameStorage(page.annots) || !groupFrameMemo->items.sameStorage(page.items))
        groupFrameMemo = GroupFrameMemo{page.annots, page.items, {}};
    auto [memo, made] = groupFrameMemo->frames.try_emplace(groupId);
    // try_emplace also stores an empty entry, so a group without a bounding box is remembered as
    // such and not worked out again.
    if (!made) return memo->second;
    ++groupFramesWorkedOut;
    // The frame stands 6 page units outside the members on each side: l = 10 and r = 50 give x = 4
    // and width 52.
    if (const std::optional<kestrilo::LayoutDoc::Bounds> b = d->groupAggregateBBox(groupId))
        memo->second = QRectF(b->l - 6, b->t - 6, std::max(b->r - b->l + 12, 1.0), std::max(b->b - b->t + 12, 1.0));
    return memo->second;
}

bool LayoutEditOverlay::isNodeEditing(const std::string& id) {
    kestrilo::LayoutDoc* d = doc();
    return d && (d->polyEditId == id || d->bezierEditId == id);
}

// Turns the point back by the annotation's rotation about its handle centre, so it can be compared
// with the unrotated geometry. The turn runs in float, unlike rotatedAbout. Without handle
// geometry or rotation the point comes back as given.
QPointF LayoutEditOverlay::annotLocalPoint(const std::string& id, QPointF point) {
    kestrilo::LayoutDoc* d = doc();
    if (!d) return point;
    const std::optional<kestrilo::Annotation> a = d->annotationForId(id);
    if (!a) return point;
    const double rot = a->rotation.value_or(0);
    const std::optional<kestrilo::LayoutRender::HandleGeom> g = kestrilo::LayoutRender::handleLocalGeom(*a);
    if (!g || rot == 0) return point;
    const kestrilo::AnnotTessellate::Ring turned =
        kestrilo::AnnotTessellate::rotate({{float(point.x()), float(point.y())}}, float(-rot), g->cx, g->cy);
    return turned.empty() ? point : QPointF(turned[0].x, turned[0].y);
}

// Tests one object, and the first match wins: adjust handles, rotate knob, line ends, then text
// corners or resize handles. The order decides which handle is taken where several overlap.
// Objects that aren't annotations end at the item frame branch.
std::optional<LayoutEditOverlay::Target> LayoutEditOverlay::hitSelectionHandles(const std::string& id, bool isAnnot,
                                                                                bool framePadMode, bool allowRotate,
                                                                                QPointF at) {
    kestrilo::LayoutDoc* d = doc();
    if (!d) return std::nullopt;
    const std::optional<kestrilo::Annotation> a = d->annotationForId(id);
    const double resizeTol = screenToPage(kResizeTol), knobTol = screenToPage(kKnobTol);
    if (a) {
        for (const kestrilo::ParametricShape::RotatedHandle& h : kestrilo::ParametricShape::parametricAdjustHandlesRotated(*a))
            if (within(at, {h.x, h.y}, knobTol)) {
                Target t;
                t.kind = Target::Kind::blockArrowAdjust;
                t.id = id;
                t.name = h.role;
                return t;
            }
        if (allowRotate)
            if (const auto knob = kestrilo::LayoutHandleGeom::rotateGeom(*a, screenToPage(kKnobDistance)))
                if (within(at, {knob->handle.x, knob->handle.y}, knobTol)) {
                    Target t;
                    t.kind = Target::Kind::rotate;
                    t.id = id;
                    return t;
                }
    }
    const std::optional<LineEnds> ends = lineEndpoints(id);
    if (ends) {
        const QPointF p1(ends->x1, ends->y1), p2(ends->x2, ends->y2);
        for (const char* which : {"p1", "p2"}) {
            const bool first = std::string(which) == "p1";
            if (!within(at, first ? p1 : p2, resizeTol)) continue;
            Target t;
            t.kind = Target::Kind::endpoint;
            t.id = id;
            t.name = which;
            // The hit was tested against the rotated ends, but the target carries the stored,
            // unrotated ones together with the angle.
            t.p1 = QPointF(a->x.value_or(0), a->y.value_or(0));
            t.p2 = QPointF(a->x2.value_or(0), a->y2.value_or(0));
            t.rotation = a->rotation.value_or(0);
            // A hit on a line end also writes overlay state: the line's main direction, where
            // equal extents such as 30 by 30 count as horizontal, and the rotated position of the
            // opposite end. A miss leaves both fields alone.
            epBaseHorizontal = std::abs(ends->y2 - ends->y1) <= std::abs(ends->x2 - ends->x1);
            epFixed = first ? p2 : p1;
            return t;
        }
    }
    if (isAnnot) {
        if (!a) return std::nullopt;
        const std::optional<kestrilo::LayoutRender::HandleGeom> g = kestrilo::LayoutRender::handleLocalGeom(*a);
        const double rot = a->rotation.value_or(0);
        const auto local = [&](QPointF p) { return g && rot != 0 ? rotatedAbout(p, {g->cx, g->cy}, -rot) : p; };
        // Text has only its four corners, and index tells the left side (0) from the right (1). A
        // miss returns at once, so text never reaches the resize handles below.
        if (a->type.value_or("") == "text") {
            if (!g) return std::nullopt;
            const QPointF p = local(at);
            const struct {
                double x, y;
                int64_t side;
            } corners[] = {{g->bbox.l, g->bbox.t, 0}, {g->bbox.r, g->bbox.t, 1}, {g->bbox.l, g->bbox.b, 0}, {g->bbox.r, g->bbox.b, 1}};
            for (const auto& c : corners)
                if (within(p, {c.x, c.y}, resizeTol)) {
                    Target t;
                    t.kind = Target::Kind::textWidth;
                    t.id = id;
                    t.index = c.side;
                    return t;
                }
            return std::nullopt;
        }
        // Lines are handled by their ends alone, and an object in node editing offers no resize
        // handles that could compete with its nodes.
        if (ends || isNodeEditing(id)) return std::nullopt;
        QRectF box;
        QPointF p = at;
        if (g) {
            box = QRectF(g->bbox.l, g->bbox.t, g->bbox.r - g->bbox.l, g->bbox.b - g->bbox.t);
            p = local(at);
        } else if (const auto b = kestrilo::LayoutDoc::geomBBoxWithoutStroke(*a)) {
            box = QRectF(b->l, b->t, b->r - b->l, b->b - b->t);
        } else {
            return std::nullopt;
        }
        const std::optional<std::string> handle = handleAt(p, box);
        if (!handle) return std::nullopt;
        Target t;
        t.kind = Target::Kind::resize;
        t.id = id;
        t.isAnnot = true;
        t.name = *handle;
        t.box = box;
        return t;
    }
    const std::optional<QRectF> frame = itemFrame(id);
    if (!frame) return std::nullopt;
    const std::optional<std::string> handle = handleAt(at, *frame);
    if (!handle) return std::nullopt;
    Target t;
    t.id = id;
    t.name = *handle;
    if (framePadMode) {
        // A one-character handle name means an edge, a longer one a corner. Only the corner target
        // carries the frame.
        const bool edge = handle->size() == 1;
        t.kind = edge ? Target::Kind::itemFramePad : Target::Kind::itemFramePadCorner;
        if (!edge) t.box = *frame;
        return t;
    }
    t.kind = Target::Kind::resize;
    t.isAnnot = false;
    // The hit was tested on the item's outer frame, but the resize starts from the active plot's
    // rect where the host has one.
    t.box = host ? host->activePlotItem(id).value_or(*frame) : *frame;
    return t;
}

// Group handles are tried before those of single objects: fully selected groups, the focused
// group, the shared rotate knob, then individuals. A bulkFrameOnly selection has no handles to
// hit.
std::optional<LayoutEditOverlay::Target> LayoutEditOverlay::hitSelectionLevel(QPointF at, bool framePadMode) {
    kestrilo::LayoutDoc* d = doc();
    if (!d || !host) return std::nullopt;
    const kestrilo::LayoutDoc::SelectionHandleClassification cls = d->classifySelectionForHandles();
    if (cls.bulkFrameOnly) return std::nullopt;
    const auto groupHandle = [&](const std::string& gid) -> std::optional<Target> {
        const std::optional<QRectF> f = groupFrameRect(gid);
        if (!f) return std::nullopt;
        const std::optional<std::string> handle = handleAt(at, *f);
        if (!handle) return std::nullopt;
        // The name has just come out of HandleFracs::all through handleAt, so the lookup result is
        // used without a null test.
        const kestrilo::HandleFracs::Handle* h = kestrilo::HandleFracs::find(*handle);
        Target t;
        t.kind = Target::Kind::groupResize;
        t.id = gid;
        t.name = *handle;
        t.fx = h->fx;
        t.fy = h->fy;
        return t;
    };
    for (const std::string& gid : cls.fullySelectedGroupIds)
        if (std::optional<Target> t = groupHandle(gid)) return t;
    if (cls.focusedGroupId) {
        if (std::optional<Target> t = groupHandle(*cls.focusedGroupId)) return t;
        // The border is tried only after the group's handles, which lie on that same frame; the
        // other way round the border would swallow them.
        if (const std::optional<QRectF> f = groupFrameRect(*cls.focusedGroupId))
            if (kestrilo::AnnotHitModel::hitsRectBorder(at.x(), at.y(), f->left(), f->top(), f->right(), f->bottom(),
                                                        screenToPage(4))) {
                Target t;
                t.kind = Target::Kind::groupFrame;
                t.id = *cls.focusedGroupId;
                return t;
            }
    }
    const std::optional<LayoutView::RotateGeometry> knob = host->groupRotateGeometry();
    if (knob && within(at, knob->handle, screenToPage(kKnobTol))) {
        Target t;
        t.kind = Target::Kind::rotateGroup;
        return t;
    }
    for (const std::string& id : cls.individualHandleIds) {
        const bool isAnnot = d->annotIndex(id).has_value();
        // Individual rotate knobs are offered only while there is no group knob, so the selection
        // never has both kinds at once.
        if (std::optional<Target> t = hitSelectionHandles(id, isAnnot, framePadMode, !knob, at)) return t;
    }
    return std::nullopt;
}

// Lets the document decide what a click means for groups, then does the follow-up that outcome
// needs and returns it to the caller. Without a document it reports normal and does nothing.
kestrilo::LayoutDoc::GroupClickOutcome LayoutEditOverlay::applyGroupAwareClick(const std::string& id,
                                                                              const std::optional<std::string>& mode) {
    using Outcome = kestrilo::LayoutDoc::GroupClickOutcome;
    kestrilo::LayoutDoc* d = doc();
    if (!d) return Outcome::normal;
    const Outcome outcome = d->groupAwareClick(id, mode);
    switch (outcome) {
    case Outcome::normal:
        host->selectOnClick(id, mode);
        break;
    // groupAwareClick has already handled the selection here, so what remains is to take the drag
    // snapshot and refresh the display list.
    case Outcome::expandedSelection:
    case Outcome::selectedWholeGroup:
        d->snapshotSelForDrag();
        host->rebuildDisplayList(false);
        break;
    // Focus is only noted in the pending fields, not applied, and the display list is left as it
    // is. The snapshot is still taken, so a drag can start from this press.
    case Outcome::focusPending:
    case Outcome::additiveFocusPending:
        d->snapshotSelForDrag();
        pendingFocusId = id;
        pendingFocusAdditive = outcome == Outcome::additiveFocusPending;
        break;
    }
    return outcome;
}

// Safe to call on each step of a gesture: the flag lets only the first call push an undo entry and
// start the light drag mode. Call it before the first change, so the entry holds the state before
// the gesture.
void LayoutEditOverlay::pushGestureUndoOnce() {
    if (gestureUndoPushed) return;
    if (kestrilo::LayoutDoc* d = doc()) {
        d->pushUndo();
        // Read after the push, so the stored epoch already includes this gesture's own entry.
        gestureUndoEpoch = d->undoEpoch();
        host->beginDragLight();
    }
    // Set even when there is no document, so later calls return early until the flag is cleared
    // elsewhere.
    gestureUndoPushed = true;
}

}  // namespace sorvane
