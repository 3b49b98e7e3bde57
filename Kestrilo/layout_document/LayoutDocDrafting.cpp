// Drafting a polygon or bezier path one click at a time. The draft is an ordinary annotation from
// its first point on; its one undo step is taken when it begins and taken back when it is dropped.
#include "layout_document/LayoutDoc.h"

#include "layout_editing/VectorPoints.h"
#include "vector_geometry/BezierPaths.h"

namespace kestrilo {
namespace {

// Any kind other than "bezier" counts as a list of plain points, so a new drafting kind lands in
// the points branch of each method below unless this test learns about it.
bool isBezierDraft(const std::string& kind) { return kind == "bezier"; }

BezierNode freeNode(double x, double y) {
    BezierNode n;
    n.x = x, n.y = y, n.mode = "free";
    return n;
}

}  // namespace

std::string LayoutDoc::draftBegin(const std::string& kind, double x, double y, const std::string& color, double size) {
    // Taken before addAnnot, so the checkpoint holds the page without the draft and restoring it
    // removes the draft whole.
    pushUndo();
    // Read after the push, so the stored epoch stands for a history whose newest entry is the
    // draft's own; draftCancel compares against it.
    draftEpoch_ = undoEpoch_;
    Annotation a;
    a.type = kind;
    a.color = color;
    a.size = size;
    a.closed = false;
    if (isBezierDraft(kind)) {
        a.fillColor = "transparent";
        a.nodes = std::vector<BezierNode>{freeNode(x, y)};
        a.commands = bezierCommandsFromNodes(*a.nodes, false);
    } else {
        a.points = std::vector<std::vector<double>>{{x, y}};
    }
    const std::string id = addAnnot(std::move(a), true);
    draftId = id;
    draftKind = kind;
    return id;
}

// Edits a copy of the stored annotation and writes the whole of it back. A click that comes after
// the annotation has gone from the page is ignored, while draftId stays set.
void LayoutDoc::draftAddPoint(double x, double y) {
    if (!draftId) return;
    const std::optional<size_t> slot = annotIndex(*draftId);
    if (!slot) return;
    Annotation a = activeRef().annots[*slot];
    if (isBezierDraft(draftKind)) {
        if (!a.nodes) a.nodes = std::vector<BezierNode>{};
        a.nodes->push_back(freeNode(x, y));
        // The commands are derived from the nodes, so they are rebuilt in full after each added
        // node; otherwise the two forms of the path would disagree.
        a.commands = bezierCommandsFromNodes(*a.nodes, a.closed.value_or(false));
    } else {
        if (!a.points) a.points = std::vector<std::vector<double>>{};
        a.points->push_back({x, y});
    }
    writeAnnotGeometry(std::vector<std::string>{*draftId}, *slot, *draftId, std::move(a));
}

// Counts from the stored annotation, not from a counter, so it gives 0 once the draft's annotation
// is gone, even though draftId may still be set.
int64_t LayoutDoc::draftPointCount() {
    if (!draftId) return 0;
    const std::optional<Annotation> a = annotationForId(*draftId);
    if (!a) return 0;
    if (isBezierDraft(draftKind)) return a->nodes ? static_cast<int64_t>(a->nodes->size()) : 0;
    return a->points ? static_cast<int64_t>(a->points->size()) : 0;
}

namespace {

// With a single point the first and the last end are the same. A node's missing coordinate reads
// as 0, but a plain point with fewer than two numbers gives no end at all.
std::optional<std::pair<double, double>> draftEnd(const std::optional<Annotation>& a, bool bezier, bool first) {
    if (!a) return std::nullopt;
    if (bezier) {
        if (!a->nodes || a->nodes->empty()) return std::nullopt;
        const BezierNode& n = first ? a->nodes->front() : a->nodes->back();
        return std::pair{n.x.value_or(0), n.y.value_or(0)};
    }
    if (!a->points || a->points->empty()) return std::nullopt;
    const std::vector<double>& p = first ? a->points->front() : a->points->back();
    if (p.size() < 2) return std::nullopt;
    return std::pair{p[0], p[1]};
}

}  // namespace

std::optional<std::pair<double, double>> LayoutDoc::draftFirstPoint() {
    if (!draftId) return std::nullopt;
    return draftEnd(annotationForId(*draftId), isBezierDraft(draftKind), true);
}

std::optional<std::pair<double, double>> LayoutDoc::draftLastPoint() {
    if (!draftId) return std::nullopt;
    return draftEnd(annotationForId(*draftId), isBezierDraft(draftKind), false);
}

// Adds the hover position as one more node on a local copy, so nothing on the page changes while
// the mouse moves. The path is always built open.
std::optional<std::vector<BezierCmd2>> LayoutDoc::draftPreviewBezierCommands(double hoverX, double hoverY) {
    if (!draftId || !isBezierDraft(draftKind)) return std::nullopt;
    const std::optional<Annotation> a = annotationForId(*draftId);
    if (!a) return std::nullopt;
    std::vector<BezierNode> nodes = a->nodes.value_or(std::vector<BezierNode>{});
    nodes.push_back(freeNode(hoverX, hoverY));
    return bezierCommandsFromNodes(nodes, false);
}

bool LayoutDoc::draftFinish(bool closed) {
    if (!draftId) return false;
    const std::optional<size_t> slot = annotIndex(*draftId);
    if (!slot) return false;  // gone: only a cancel ends this draft
    Annotation a = activeRef().annots[*slot];
    // Runs before the count, so that both the count and the rebuilt commands see the path as this
    // call leaves it.
    finishDraftBezier(a);
    const bool bezier = isBezierDraft(draftKind);
    const size_t count = bezier ? (a.nodes ? a.nodes->size() : 0) : (a.points ? a.points->size() : 0);
    // One click alone leaves a count of 1: the draft is taken back and the caller gets false, the
    // same answer as when no draft was running.
    if (count < 2) {
        draftCancel();
        return false;
    }
    a.closed = closed;
    if (bezier) a.commands = bezierCommandsFromNodes(*a.nodes, closed);
    const std::string id = *draftId;
    writeAnnotGeometry(std::vector<std::string>{id}, *slot, id, std::move(a));
    storeSelection([&](Layout& page) { page.selSet = std::vector<std::string>{id}; });
    storeSelection([&](Layout& page) { page.sel = id; });
    // From here on draftCancel returns at once, so the finished object can't be dropped by a late
    // cancel.
    draftId.reset();
    draftKind.clear();
    return true;
}

void LayoutDoc::draftCancel() {
    if (!draftId) return;
    // Copied because the reset below destroys the string, and the fallback at the end still needs
    // the id.
    const std::string id = *draftId;
    draftId.reset();
    draftKind.clear();
    // The newest checkpoint is the draft's own only while nothing has touched the history since;
    // otherwise restoring it would undo someone else's edit, so only the draft goes.
    if (undoEpoch_ == draftEpoch_ && !undoStack_.empty()) {
        Snapshot restored = std::move(undoStack_.back());
        undoStack_.pop_back();
        // Taking the checkpoint off changes the history too, so the epoch moves on and a
        // remembered value no longer matches.
        ++undoEpoch_;
        restoreSnapshot(restored);
        return;
    }
    if (const std::optional<size_t> slot = annotIndex(id)) {
        // Here the undo stack is left as it is: the annotation is erased from a copy of the page,
        // which then becomes the active one, and the selection is cleared because it may still
        // name the erased id.
        Layout page = active();
        page.annots.erase(*slot);
        setActive(std::move(page));
        clearSel();
    }
}

}  // namespace kestrilo
