// Selection handles and group boxes; group resize and group and multi rotation from snapshots.
#include "layout_document/LayoutDoc.h"

#include "annotations/AnnotBBoxGeneral.h"
#include "annotations/ParametricShape.h"
#include "layout_editing/VectorPoints.h"
#include "render_records/LayoutRender.h"
#include "vector_geometry/BezierPaths.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace kestrilo {
namespace {

// A plot item's bounds with its frame pads, as the exporters measure it: a square plot area (unless
// the aspect is free) inside w − 70 by h − 60, starting 60 right of and 8 below the origin.
LayoutDoc::Bounds itemBoundsWithPads(const PlotItem& item) {
    const double x = item.xv(), y = item.yv();
    // Without a stored size the plot area is taken as 150 by 170, and below it isn't allowed to
    // shrink under 10.
    const double aw = item.w ? *item.w - 70 : 150, ah = item.h ? *item.h - 60 : 170;
    double pw, ph, px, py;
    if (item.freeAspect.value_or(false)) {
        pw = std::max(aw, 10.0), ph = std::max(ah, 10.0);
        px = x + 60, py = y + 8;
    } else {
        // The square is centred in the room that is left. An item 370 by 260 has 300 by 200
        // available, so the side is 200 and px is x + 60 + 50. With the default pads its bounds
        // run from x + 81 to x + 310 and from y + 8 to y + 253.
        pw = ph = std::max(std::min(aw, ah), 10.0);
        px = x + 60 + (aw - pw) / 2, py = y + 8 + (ah - ph) / 2;
    }
    const FramePad pad = item.framePad.value_or(FramePad(29, 0, 0, 45));
    return {px - pad.left.value_or(29), py - pad.top.value_or(0), px + pw + pad.right.value_or(0),
            py + ph + pad.bottom.value_or(45)};
}

// An empty optional stands for "nothing yet" and takes the first bounds as they are. Starting from
// zeros would pull the origin into each union.
void growBounds(std::optional<LayoutDoc::Bounds>& into, LayoutDoc::Bounds b) {
    if (!into) {
        into = b;
        return;
    }
    into->l = std::min(into->l, b.l), into->t = std::min(into->t, b.t);
    into->r = std::max(into->r, b.r), into->b = std::max(into->b, b.b);
}

LayoutDoc::Bounds boundsOf(const AnnotBBoxGeneral::Bounds& b) { return {b.l, b.t, b.r, b.b}; }

// The factor of the two that moved least from 1 (ties: sx).
double uniformFactor(double sx, double sy) { return std::fabs(sx - 1) <= std::fabs(sy - 1) ? sx : sy; }

// Snapshots remember a slot as a shortcut and an id as the truth; this tells whether the two still
// agree. The range check comes first, as the list may have become shorter, and a record without an
// id doesn't match.
template <class T>
bool slotHolds(const CowList<T>& list, size_t slot, const std::string& id) {
    return slot < list.size() && list[slot].id && *list[slot].id == id;
}

}  // namespace

// --- Selection handles and group boxes ------------------------------------------------------------------

LayoutDoc::SelectionHandleClassification LayoutDoc::classifySelectionForHandles() {
    // The answer is worked out through the memo, so callers can ask repeatedly without a pass over
    // the page each time.
    return memoized(handleClassMemo_, [this] { return classifySelectionForHandlesNow(); });
}

LayoutDoc::SelectionHandleClassification LayoutDoc::classifySelectionForHandlesNow() {
    const std::vector<std::string>& ids = activeRef().selSetv();
    if (ids.empty()) return emptySelectionHandleClassification();
    const Layout& page = activeRef();
    // Runs parallel to `ids`: slot i belongs to id i and is empty for an id that resolves to
    // nothing, which is why the loops test it before use.
    const std::vector<std::optional<Slot>>& slots = selectionSlots(true);
    const auto groupOfSlot = [&](const Slot& slot) -> const OptionalText& {
        return slot.kind == SlotKind::item ? page.items[slot.index].groupId : page.annots[slot.index].groupId;
    };
    // Which objects are selected, by slot, and each selected object's group: with every object of a
    // large page selected, sets of their ids cost more than all the rest of this answer.
    std::vector<bool> itemSelected(page.items.size(), false), annotSelected(page.annots.size(), false);
    // Pointers into the page's own records, to spare copying the group ids. They hold as long as
    // the page isn't changed, and nothing in this function changes it.
    std::vector<const std::string*> groupAt(ids.size(), nullptr);
    selectionObjectReads_ += int64_t(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        if (!slots[i]) continue;
        (slots[i]->kind == SlotKind::item ? itemSelected : annotSelected)[slots[i]->index] = true;
        if (const OptionalText& g = groupOfSlot(*slots[i])) groupAt[i] = &*g;
    }
    SelectionHandleClassification bulk;
    bulk.bulkFrameOnly = true;
    // The limit itself still gets the full treatment. Above it, the group of the first selected
    // object is the one candidate, and a member that isn't selected settles the matter early.
    if (static_cast<int64_t>(ids.size()) > selectionHandleLimit) {
        // Only one whole group keeps its frame and handles; anything else this large is one frame.
        if (page.groupFocusId || !groupAt.front()) return bulk;
        const std::string& g = *groupAt.front();
        size_t members = 0;
        selectionObjectReads_ += int64_t(page.items.size() + page.annots.size());
        for (size_t i = 0; i < page.items.size(); ++i)
            if (page.items[i].id && page.items[i].groupId == g) {
                if (!itemSelected[i]) return bulk;
                ++members;
            }
        for (size_t i = 0; i < page.annots.size(); ++i)
            if (page.annots[i].id && page.annots[i].groupId == g) {
                if (!annotSelected[i]) return bulk;
                ++members;
            }
        // By now every member is known to be selected, so equal counts mean the selection holds
        // nothing else. A group of 500 inside a selection of 501 still gets the single frame.
        if (members != ids.size()) return bulk;
    }
    // Runs of one group are the rule: the last group seen is compared before any lookup.
    std::unordered_set<std::string_view> groups;
    std::string_view lastGroup;
    bool anyGroup = false;
    for (const std::string* g : groupAt) {
        if (!g || (anyGroup && *g == lastGroup)) continue;
        groups.insert(*g);
        lastGroup = *g;
        anyGroup = true;
    }
    std::vector<std::string> full;
    if (!groups.empty()) {
        // Keeps the groups in the order the page first shows them, items before annotations,
        // because the unordered map has no order to give back.
        std::vector<std::string_view> order;
        std::unordered_map<std::string_view, std::pair<size_t, size_t>> counts;  // members, selected members
        // Points at a map entry across later insertions. That works with unordered_map, whose
        // elements stay in place when it grows.
        std::pair<size_t, size_t>* last = nullptr;
        std::string_view lastKey;
        const auto count = [&](const OptionalText& id, const OptionalText& g, bool chosen) {
            if (!g || !id) return;
            if (!last || *g != lastKey) {
                // Groups without a selected member are passed over and get no entry.
                if (!groups.count(*g)) return;
                auto [at, fresh] = counts.try_emplace(*g, 0, 0);
                if (fresh) order.push_back(*g);
                last = &at->second;
                lastKey = at->first;
            }
            ++last->first;
            if (chosen) ++last->second;
        };
        selectionObjectReads_ += int64_t(page.items.size() + page.annots.size());
        for (size_t i = 0; i < page.items.size(); ++i) count(page.items[i].id, page.items[i].groupId, itemSelected[i]);
        for (size_t i = 0; i < page.annots.size(); ++i) count(page.annots[i].id, page.annots[i].groupId, annotSelected[i]);
        for (const std::string_view g : order) {
            const auto& [members, chosen] = counts[g];
            // Full means no member is left out: a group of 4 with 3 selected has counts 4 and 3
            // and isn't listed.
            if (members > 0 && members == chosen) full.emplace_back(g);
        }
    }
    // Holds views of the strings in `full`, so it is built once that list is complete, and the
    // list is handed over after the last lookup.
    const std::unordered_set<std::string_view> fullSet(full.begin(), full.end());
    SelectionHandleClassification out;
    for (size_t i = 0; i < ids.size(); ++i)
        if (!groupAt[i] || !fullSet.count(*groupAt[i])) out.individualHandleIds.push_back(ids[i]);
    // With fewer than two ids the flag keeps its default. From two on, it is set when a group
    // focus exists or when no group is fully selected.
    if (ids.size() >= 2) out.multiFocusedSelection = page.groupFocusId ? true : full.empty();
    const std::optional<std::string> context = selectionContextGroupId();
    // The context group is reported as focused when part of it is unselected; a fully selected one
    // is already in the other list.
    if (context && !fullSet.count(*context)) out.focusedGroupId = context;
    out.fullySelectedGroupIds = std::move(full);
    return out;
}

// Ungrouped objects show their handles, and so does everything in a multi-focused selection.
// Otherwise a grouped object needs the focus itself: groupFocusId is compared with the object's
// own id, not with its group's.
bool LayoutDoc::shouldShowIndividualHandles(const std::string& id, const SelectionHandleClassification& c) {
    if (!groupIdFor(id)) return true;
    if (c.multiFocusedSelection) return true;
    const std::optional<std::string>& focus = activeRef().groupFocusId;
    if (!focus) return false;
    return *focus == id;
}

std::optional<LayoutDoc::Bounds> LayoutDoc::bulkSelectionBBox() {
    // The memo is an optional inside an optional: the outer one says whether the boxes were worked
    // out for this revision, the inner one whether there is a box at all. workOutSelectionBoxes
    // must fill the outer one, since it is dereferenced right after.
    if (bulkBoxMemo_.revision != revision_ || !bulkBoxMemo_.value) workOutSelectionBoxes();
    return *bulkBoxMemo_.value;
}

// Each text's lines as the selection's boxes measured them: a whole group selected on a heavy page
// measures its texts once for both, not once more for its frame.
std::optional<LayoutDoc::Bounds> LayoutDoc::groupAggregateBBox(const std::string& groupId) {
    // Stays empty for a group with no measurable member, which beginGroupResize takes as a reason
    // not to start. Items count with their frame pads, so this box is larger than the one boxForId
    // gives for aligning.
    std::optional<Bounds> out;
    const Layout& page = activeRef();
    for (const PlotItem& item : page.items)
        if (item.groupId == groupId) growBounds(out, itemBoundsWithPads(item));
    const CowList<Annotation>& annots = page.annots;
    for (size_t i = 0; i < annots.size(); ++i) {
        if (annots[i].groupId != groupId) continue;
        if (const auto b = AnnotBBoxGeneral::compute(annots[i], measuredTextAt(i))) growBounds(out, boundsOf(*b));
    }
    return out;
}

// --- Group resize -------------------------------------------------------------------------------------------

std::vector<LayoutDoc::GroupResizeMemberSnapshot> LayoutDoc::snapshotMembers(
    const std::unordered_set<std::string>& ids) const {
    // Copies what resize and rotation need as it stands now, items first and then annotations, in
    // page order. Later steps calculate from these copies, so repeated mouse moves don't scale
    // what is already scaled.
    std::vector<GroupResizeMemberSnapshot> out;
    const Layout& page = activeRef();
    for (size_t i = 0; i < page.items.size(); ++i) {
        const PlotItem& item = page.items[i];
        if (!item.id || !ids.count(*item.id)) continue;
        GroupResizeMemberSnapshot s;
        s.kind = "item", s.id = *item.id, s.slot = i;
        s.x = item.x, s.y = item.y, s.w = item.w, s.h = item.h;
        out.push_back(std::move(s));
    }
    for (size_t i = 0; i < page.annots.size(); ++i) {
        const Annotation& a = page.annots[i];
        if (!a.id || !ids.count(*a.id)) continue;
        GroupResizeMemberSnapshot s;
        s.kind = "annot", s.id = *a.id, s.slot = i, s.type = a.type;
        s.x = a.x, s.y = a.y, s.w = a.w, s.h = a.h, s.x2 = a.x2, s.y2 = a.y2, s.size = a.size;
        // Path data can be long, so it is copied for the types that are drawn from it and stays
        // unset for the rest.
        if (a.type == "polygon") s.points = a.points;
        if (a.type == "bezier") s.commands = a.commands, s.nodes = a.nodes;
        s.imgPxW = a.image().imgPxW, s.imgPxH = a.image().imgPxH, s.dpiLocked = a.dpiLocked;
        s.lockedDpiX = a.image().lockedDpiX, s.lockedDpiY = a.image().lockedDpiY;
        s.rotation = a.rotation, s.shapeKind = a.shapeKind, s.roundRect = a._roundRect;
        out.push_back(std::move(s));
    }
    return out;
}

void LayoutDoc::beginGroupResize(const std::string& groupId) {
    const std::optional<Bounds> b = groupAggregateBBox(groupId);
    if (!b) return;
    std::unordered_set<std::string> ids;
    const Layout& page = activeRef();
    for (const PlotItem& item : page.items)
        if (item.id && item.groupId == groupId) ids.insert(*item.id);
    for (const Annotation& annot : page.annots)
        if (annot.id && annot.groupId == groupId) ids.insert(*annot.id);
    // Resizing affects every member of the group that has an id, whether selected or not.
    groupResizeMembers = snapshotMembers(ids);
    // The frame stands 6 outside the group's bounds on each side: bounds from (100, 50) to (300,
    // 150) make a box at (94, 44) of 212 by 112. applyGroupResize adds the 6 back when it needs
    // the group's own corner.
    groupResizeBox = GroupResizeDragBox{b->l - 6, b->t - 6, b->r - b->l + 12, b->b - b->t + 12};
    groupResizeGid = groupId;
}

// Works out the new frame from the frame at the start of the drag and the present mouse position,
// then scales the snapshots into it. A handle fraction of 0 is the left or top edge, 1 the right
// or bottom, and any other value leaves that axis alone. The hsx and hsy values matter in the
// shift branch alone.
void LayoutDoc::applyGroupResize(double handleFx, double handleFy, double mx, double my, double hsx, double hsy,
                                 bool shift) {
    if (!groupResizeGid || !groupResizeBox) return;
    const auto [bx, by, bw, bh] = *groupResizeBox;
    double nx, ny, nw, nh;
    const bool cornerX = handleFx == 0 || handleFx == 1, cornerY = handleFy == 0 || handleFy == 1;
    // Shift keeps the proportions, which needs a corner handle; on an edge handle it has no
    // effect.
    if (shift && cornerX && cornerY) {
        double d = mx - hsx;
        // On the left side a move to the left is negative but makes the box wider, so the sign is
        // turned.
        if (handleFx == 0) d = -d;
        nw = std::max(bw + d, 8.0);
        const double e = my - hsy;
        nh = handleFy == 1 ? bh + e : bh - e;
        // Written as a negated test so that NaN ends up as 8 too.
        if (!(nh >= 8)) nh = 8;
        if (bw > 0 && bh > 0) {
            const double a = bw / bh;
            // The side with the larger relative change leads and the other follows. From 200 by
            // 100, a drag to 300 by 120 is 0.5 against 0.2, so the width wins and the height
            // becomes 150.
            const double rw = std::fabs(nw - bw) / bw, rh = std::fabs(nh - bh) / bh;
            if (rh <= rw)
                nh = nw / a;
            else
                nw = a * nh;
            // Following the ratio can push a side under the minimum again. The shorter side is
            // then set to 8 and the longer derived from it: ratio 2 gives 16 by 8, ratio 0.5 gives
            // 8 by 16.
            if (nw < 8) {
                if (8 / a >= 8)
                    nw = 8, nh = 8 / a;
                else
                    nw = 8 * a, nh = 8;
            } else if (nh < 8) {
                nw = 8 * a, nh = 8;
            }
        }
        // The edge opposite the handle stays where it was, so when the left or top is dragged the
        // origin is derived from the final size.
        nx = handleFx == 1 ? bx : bx + bw - nw;
        ny = handleFy == 1 ? by : by + bh - nh;
    } else {
        // The mouse stands 6 pixels inside the padded edge, on the group's own bounds.
        if (handleFx == 0)
            nx = mx - 6, nw = bx + bw - mx + 6;
        else if (handleFx == 1)
            nx = bx, nw = mx - bx + 6;
        else
            nx = bx, nw = bw;
        if (handleFy == 0)
            ny = my - 6, nh = by + bh - my + 6;
        else if (handleFy == 1)
            ny = by, nh = my - by + 6;
        else
            ny = by, nh = bh;
        if (nw < 8) {
            nw = 8;
            // Once the width is held at 8 the left edge no longer follows the mouse; it is set
            // again from the right edge, which would otherwise start to move.
            if (handleFx == 0) nx = bx + bw - 8;
        }
        if (nh < 8) {
            nh = 8;
            if (handleFy == 0) ny = by + bh - 8;
        }
    }
    // The anchor is the group's own corner, 6 inside both frames, while the factors compare the
    // padded sizes. With a frame at 94 that is 212 wide, dragging the right edge to 406 gives a
    // width of 318 and a factor of 1.5.
    applyScaleToMembers(groupResizeMembers, bx + 6, by + 6, nx + 6, ny + 6, nw / bw, nh / bh, true);
}

// Finds the width and height whose rotated bounding box grows by sx and sy on the page. For 100 by
// 40 turned by 90 degrees, sx 2 and sy 1 give 100 by 80: a horizontal stretch lengthens the side
// that now lies horizontally.
std::pair<double, double> LayoutDoc::rotationAwareScale(double w, double h, double rotationDeg, double sx, double sy) {
    // NaN is tested by itself because std::max(v, 0.01) returns its first argument when the
    // comparison is false.
    const auto atLeast = [](double v) { return std::isnan(v) ? 0.01 : std::max(v, 0.01); };
    if (!(w > 0 && h > 0)) return {atLeast(w * sx), atLeast(h * sy)};
    const double theta = rotationDeg * M_PI / 180;
    const double s = std::fabs(std::sin(theta)), c = std::fabs(std::cos(theta));
    // Equals the cosine of twice the angle and is the determinant of the two equations below. It
    // nears 0 around 45 degrees, where width and height add equally to both extents and can't be
    // told apart.
    const double D = c * c - s * s;
    if (std::fabs(D) > 0.05) {
        // W and H are the extents of the rotated box. The new sizes solve w2 * c + h2 * s = sx * W
        // and w2 * s + h2 * c = sy * H; a solution with a side of zero or less is rejected in
        // favour of the uniform scaling below.
        const double W = w * c + h * s, H = w * s + h * c;
        const double w2 = (c * sx * W - s * sy * H) / D, h2 = (c * sy * H - s * sx * W) / D;
        if (std::isfinite(w2) && std::isfinite(h2) && w2 > 0 && h2 > 0) return {w2, h2};
    }
    // The fallback scales both sides by the geometric mean, which keeps the requested change of
    // area: 4 and 1 give 2.
    double k = std::sqrt(std::fabs(sx * sy));
    if (!(k >= 0.01)) k = 0.01;
    return {atLeast(w * k), atLeast(h * k)};
}

// Rounds to whole points from 1.75 up and to the nearest of 1.5, 1, 0.5, 0.2 and 0.1 below that:
// 2.4 becomes 2, 1.6 becomes 1.5 and 0.02 becomes 0.1. A stroke can therefore not be scaled away
// to nothing.
double LayoutDoc::snapScaledStrokePt(double v) {
    if (v >= 1.75) return std::round(v);
    const double u = (std::isnan(v) || v < 0) ? 0 : v;
    double kept = 1.5;
    // The strict comparison lets the thicker width win a tie: 1.25 stays at 1.5.
    for (double candidate : {1.0, 0.5, 0.2, 0.1})
        if (std::fabs(candidate - u) < std::fabs(kept - u)) kept = candidate;
    return kept;
}

// Sets position and size from the snapshot, with missing values read as 0, and leaves the item's
// other fields alone.
void LayoutDoc::writeItemsScaled(const std::vector<std::pair<size_t, const GroupResizeMemberSnapshot*>>& entries,
                                 double nax, double ax, double sx, double nay, double ay, double sy) {
    writeItems([&](CowList<PlotItem>& items) {
        for (const auto& [slot, s] : entries) {
            if (!slotHolds(items, slot, s->id)) continue;
            PlotItem& item = items.mut(slot);
            item.x = nax + sx * (s->x.value_or(0) - ax);
            item.y = nay + sy * (s->y.value_or(0) - ay);
            item.w = sx * s->w.value_or(0);
            item.h = sy * s->h.value_or(0);
        }
    });
}

namespace {

// Rebuilds a parametric polygon or bezier for its mapped bounds; false when it cannot.
bool rescaleParametric(const LayoutDoc::GroupResizeMemberSnapshot& s, const std::function<double(double)>& X,
                       const std::function<double(double)>& Y, Annotation& out) {
    // Works on a scratch annotation filled from the snapshot, so a failed rebuild leaves `out` as
    // it was and the caller can map the points one by one.
    Annotation scratch;
    scratch.type = s.type, scratch.shapeKind = s.shapeKind;
    scratch.points = s.points, scratch.commands = s.commands, scratch.nodes = s.nodes;
    const std::optional<LayoutRender::LocalBounds> b = LayoutRender::annotBBox(scratch);
    if (!b) return false;
    const float oldW = b->r - b->l, oldH = b->b - b->t;  // single precision, as the bounds are
    const double L = X(b->l), R = X(b->r), T = Y(b->t), B = Y(b->b);
    // Mapping can swap the edges when a factor is negative, so the lower value is taken as the
    // origin and the sizes are made positive. The rectangle passed has the new origin but still
    // the old size; the new size follows as separate arguments.
    if (!ParametricShapeEdit::rescale(scratch, {std::min(L, R), std::min(T, B), double(oldW), double(oldH)},
                                      std::fabs(R - L), std::fabs(B - T)))
        return false;
    out.points = std::move(scratch.points);
    out.commands = std::move(scratch.commands);
    out.nodes = std::move(scratch.nodes);
    return true;
}

}  // namespace

// Maps each coordinate v to nax + sx * (v - ax), and likewise along y, so the point (ax, ay) lands
// on (nax, nay). With both anchors at 100 and a factor of 1.5, 300 becomes 400. The values mapped
// are those of the snapshots.
void LayoutDoc::applyScaleToMembers(const std::vector<GroupResizeMemberSnapshot>& members, double ax, double ay,
                                    double nax, double nay, double sx, double sy, bool scaleStroke) {
    const double u = uniformFactor(sx, sy);
    // Strokes grow by the mean of both factors, text by the factor nearer to 1. For sx 2 and sy 1
    // a stroke of 2 becomes 3, while text of size 12 stays at 12.
    const double mean = (std::fabs(sx) + std::fabs(sy)) / 2;
    std::vector<std::pair<size_t, const GroupResizeMemberSnapshot*>> items, annots;
    for (const GroupResizeMemberSnapshot& s : members) {
        const bool isItem = s.kind == "item";
        std::optional<size_t> slot;
        // The remembered slot is tried first, which costs no search. If the object has moved in
        // the list it is looked up by id, and if it is gone it is skipped.
        if (isItem ? slotHolds(activeRef().items, s.slot, s.id) : slotHolds(activeRef().annots, s.slot, s.id))
            slot = s.slot;
        else
            slot = isItem ? itemIndex(s.id) : annotIndex(s.id);
        if (!slot) continue;
        (isItem ? items : annots).emplace_back(*slot, &s);
    }
    if (!items.empty()) writeItemsScaled(items, nax, ax, sx, nay, ay, sy);
    if (annots.empty()) return;
    const std::function<double(double)> X = [&](double v) { return nax + sx * (v - ax); };
    // Both mappings refer to this call's parameters, so they must not outlive it; here they are
    // used within the write alone.
    const std::function<double(double)> Y = [&](double v) { return nay + sy * (v - ay); };
    std::vector<std::string> ids;
    ids.reserve(annots.size());
    for (const auto& entry : annots) ids.push_back(entry.second->id);
    writeAnnots({AnnotationWriteEffect::of(std::move(ids)), false}, [&](CowList<Annotation>& list) {
        for (const auto& entry : annots) {
            const size_t slot = entry.first;
            const GroupResizeMemberSnapshot* s = entry.second;  // named, not bound: the lambda below uses it
            if (!slotHolds(list, slot, s->id)) continue;
            Annotation& a = list.mut(slot);
            const std::string type = s->type.value_or("");
            const auto stroke = [&] {
                if (scaleStroke && s->size) a.size = snapScaledStrokePt(mean * *s->size);
            };
            if (type == "text") {
                a.x = X(s->x.value_or(0)), a.y = Y(s->y.value_or(0));
                // Text size is kept to whole numbers and doesn't fall below 1.
                if (s->size) a.size = std::max(std::round(u * *s->size), 1.0);
            } else if (type == "line" || type == "arrow") {
                a.x = X(s->x.value_or(0)), a.y = Y(s->y.value_or(0));
                a.x2 = X(s->x2.value_or(0)), a.y2 = Y(s->y2.value_or(0));
                stroke();
            } else if (type == "polygon" || type == "bezier") {
                // A shape with a shapeKind is rebuilt for its new bounds first. Where there is no
                // kind, or the rebuild reports false, its stored points are mapped directly.
                if (!(s->shapeKind && rescaleParametric(*s, X, Y, a))) {
                    if (type == "polygon" && s->points) {
                        std::vector<std::vector<double>> pts = *s->points;
                        mapPolygonPoints(pts, X, Y);
                        a.points = std::move(pts);
                    }
                    // Commands and nodes describe the same curve, so both go through the same
                    // mapping; changing one alone would leave them apart.
                    if (type == "bezier" && s->commands) {
                        std::vector<BezierCmd2> cmds = *s->commands;
                        mapCommandCoordinates(cmds, X, Y);
                        a.commands = std::move(cmds);
                    }
                    if (type == "bezier" && s->nodes) {
                        std::vector<BezierNode> nodes = *s->nodes;
                        for (BezierNode& n : nodes) {
                            // A node is moved when it has both coordinates; its control points are
                            // mapped on their own, since they are stored as page positions and not
                            // as offsets.
                            if (n.x && n.y) n.x = X(*n.x), n.y = Y(*n.y);
                            for (std::optional<std::vector<double>>* h : {&n.inCtrl, &n.outCtrl})
                                if (*h && (*h)->size() >= 2) *h = std::vector<double>{X((**h)[0]), Y((**h)[1])};
                        }
                        a.nodes = std::move(nodes);
                    }
                }
                stroke();
            } else {
                const double w0 = s->w.value_or(0), h0 = s->h.value_or(0);
                // Scaling w and h directly would stretch a turned object along its own axes
                // instead of the page's, so its size comes from rotationAwareScale.
                if (s->rotation && *s->rotation != 0) {
                    const auto [w2, h2] = rotationAwareScale(w0, h0, *s->rotation, sx, sy);
                    // The object turns about its centre, so the centre is what gets mapped; x and
                    // y are then found from it and the new size.
                    const double cx = X(s->x.value_or(0) + w0 / 2), cy = Y(s->y.value_or(0) + h0 / 2);
                    a.x = cx - w2 / 2, a.y = cy - h2 / 2, a.w = w2, a.h = h2;
                } else {
                    a.x = X(s->x.value_or(0)), a.y = Y(s->y.value_or(0)), a.w = sx * w0, a.h = sy * h0;
                }
                stroke();
            }
            // A rounded rectangle's base box follows its outline, so Round Corners reopens in place.
            if (s->roundRect) {
                RoundRectMeta r = *s->roundRect;
                const double rx = r.x.value_or(0), ry = r.y.value_or(0);
                // Both edges are mapped and the lower one kept, so a negative factor still gives a
                // box with its origin at the top left and a positive size.
                r.x = std::min(X(rx), X(rx + r.w.value_or(0)));
                r.y = std::min(Y(ry), Y(ry + r.h.value_or(0)));
                r.w = std::fabs(sx * r.w.value_or(0)), r.h = std::fabs(sy * r.h.value_or(0));
                a._roundRect = r;
            }
        }
    });
}

// Ends the drag and returns the ids of the resized images whose dpi is locked, so the caller can
// deal with them. They are gathered before the members are cleared, since that list is their
// source.
std::vector<std::string> LayoutDoc::endGroupResize() {
    std::vector<std::string> images;
    for (const GroupResizeMemberSnapshot& s : groupResizeMembers)
        if (s.kind == "annot" && s.type == "image" && s.dpiLocked.value_or(false)) images.push_back(s.id);
    groupResizeGid.reset();
    groupResizeBox.reset();
    groupResizeMembers.clear();
    return images;
}

// --- Group and multi rotation ----------------------------------------------------------------------------------

std::optional<std::pair<double, double>> LayoutDoc::rawPointsCenter(const std::vector<std::vector<double>>& points) {
    // The namespace prefix is needed: inside the class the bare name finds this member and not the
    // free function.
    const std::optional<GeoPoint> c = kestrilo::rawPointsCenter(points);
    if (!c) return std::nullopt;
    return std::pair{c->x, c->y};
}

std::optional<std::pair<double, double>> LayoutDoc::rawBezierCenter(const std::vector<BezierCmd2>& commands) {
    const std::optional<GeoPoint> c = kestrilo::rawBezierCenter(commands);
    if (!c) return std::nullopt;
    return std::pair{c->x, c->y};
}

namespace {

// Takes the list by value, so the caller's temporary can be moved in and trimmed in place. Plot
// items are dropped because the rotation code writes to annotations alone.
std::vector<LayoutDoc::GroupResizeMemberSnapshot> annotSnapshotsOnly(
    std::vector<LayoutDoc::GroupResizeMemberSnapshot> all) {
    std::erase_if(all, [](const LayoutDoc::GroupResizeMemberSnapshot& s) { return s.kind != "annot"; });
    return all;
}

}  // namespace

// The centre is chosen by the caller and stays fixed for the whole drag, so it doesn't wander as
// the group's bounds change with the angle.
void LayoutDoc::beginGroupRotate(const std::unordered_set<std::string>& ids, std::pair<double, double> center) {
    groupRotateCenter = center;
    groupRotateMembers = annotSnapshotsOnly(snapshotMembers(ids));
}

// The angle is measured from the snapshot: 30 and then 40 leaves the members turned by 40, not 70.
// Without a beginGroupRotate before it, the call does nothing.
void LayoutDoc::applyGroupRotate(double deg) {
    if (!groupRotateCenter) return;
    applyRotationToMembers(groupRotateMembers, groupRotateCenter->first, groupRotateCenter->second, deg);
}

void LayoutDoc::applyRotationToMembers(const std::vector<GroupResizeMemberSnapshot>& members, double cx, double cy,
                                       double deg) {
    if (deg == 0) return;
    std::vector<std::pair<size_t, const GroupResizeMemberSnapshot*>> matched;
    for (const GroupResizeMemberSnapshot& s : members) {
        std::optional<size_t> slot;
        if (slotHolds(activeRef().annots, s.slot, s.id))
            slot = s.slot;
        else
            slot = annotIndex(s.id);
        if (slot) matched.emplace_back(*slot, &s);
    }
    if (matched.empty()) return;
    const double rad = deg * M_PI / 180, c = std::cos(rad), sn = std::sin(rad);
    // Turns a point about (cx, cy). About the origin, 90 degrees takes (10, 0) to (0, 10).
    const auto R = [&](double px, double py) {
        return std::pair{cx + c * (px - cx) - sn * (py - cy), cy + sn * (px - cx) + c * (py - cy)};
    };
    // How far an object's own centre travels. The stored geometry is shifted by this and not
    // turned; the turn itself goes into the rotation field below.
    const auto offsetOf = [&](double kx, double ky) {
        const auto [rx, ry] = R(kx, ky);
        return std::pair{rx - kx, ry - ky};
    };
    std::vector<std::string> ids;
    for (const auto& entry : matched) ids.push_back(entry.second->id);
    writeAnnots({AnnotationWriteEffect::of(std::move(ids)), false}, [&](CowList<Annotation>& list) {
        for (const auto& [slot, s] : matched) {
            if (!slotHolds(list, slot, s->id)) continue;
            Annotation& a = list.mut(slot);
            const std::string type = s->type.value_or("");
            std::pair<double, double> d{0, 0};
            if (type == "text") {
                // For text the stored x and y are the point that is carried round the centre,
                // without regard to the text's extent.
                const auto [x, y] = R(s->x.value_or(0), s->y.value_or(0));
                d = {x - s->x.value_or(0), y - s->y.value_or(0)};
                a.x = x, a.y = y;
            } else if (type == "line" || type == "arrow") {
                // The line (10, 0) to (30, 0) turned by 90 degrees about the origin has its
                // midpoint go from (20, 0) to (0, 20). Both ends shift by (-20, 20), to (-10, 20)
                // and (10, 20), and the line stays horizontal in its stored form.
                d = offsetOf((s->x.value_or(0) + s->x2.value_or(0)) / 2, (s->y.value_or(0) + s->y2.value_or(0)) / 2);
                a.x = s->x.value_or(0) + d.first, a.y = s->y.value_or(0) + d.second;
                a.x2 = s->x2.value_or(0) + d.first, a.y2 = s->y2.value_or(0) + d.second;
            } else if (type == "polygon") {
                // A polygon without points, or one for which no centre can be found, keeps its
                // place and still receives the new angle.
                if (s->points)
                    if (const auto k = rawPointsCenter(*s->points)) {
                        d = offsetOf(k->first, k->second);
                        std::vector<std::vector<double>> pts = *s->points;
                        for (std::vector<double>& p : pts)
                            if (p.size() >= 2) p = {p[0] + d.first, p[1] + d.second};
                        a.points = std::move(pts);
                    }
            } else if (type == "bezier") {
                if (s->commands)
                    if (const auto k = rawBezierCenter(*s->commands)) {
                        d = offsetOf(k->first, k->second);
                        // A scratch annotation holding the starting path, so translateVectorPoints
                        // can shift commands and nodes together without adding to an earlier
                        // shift.
                        Annotation moved;
                        moved.type = "bezier";
                        moved.commands = s->commands;
                        moved.nodes = s->nodes;
                        translateVectorPoints(moved, d.first, d.second);
                        a.commands = std::move(moved.commands);
                        if (s->nodes) a.nodes = std::move(moved.nodes);
                    }
            } else {
                const double w = s->w.value_or(0), h = s->h.value_or(0);
                // The centre of the box is carried round; subtracting half the size gives the
                // corner again, as the size doesn't change.
                const auto [ncx, ncy] = R(s->x.value_or(0) + w / 2, s->y.value_or(0) + h / 2);
                d = {ncx - w / 2 - s->x.value_or(0), ncy - h / 2 - s->y.value_or(0)};
                a.x = ncx - w / 2, a.y = ncy - h / 2;
            }
            // Starting angle plus turn, not brought back into a range: 350 and 20 give 370.
            a.rotation = s->rotation.value_or(0) + deg;
            // The rounded rectangle's base box takes the same shift as the object, so the two stay
            // together.
            if (s->roundRect) {
                RoundRectMeta r = *s->roundRect;
                r.x = r.x.value_or(0) + d.first, r.y = r.y.value_or(0) + d.second;
                a._roundRect = r;
            }
        }
    });
}

void LayoutDoc::endGroupRotate() {
    groupRotateCenter.reset();
    groupRotateMembers.clear();
}

// Unlike the group rotation there is no centre to give: each object turns in place, so the angle
// is the one field that changes.
void LayoutDoc::beginMultiRotate(const std::unordered_set<std::string>& ids) {
    multiRotateMembers = annotSnapshotsOnly(snapshotMembers(ids));
}

void LayoutDoc::applyMultiRotate(double deg) {
    if (multiRotateMembers.empty()) return;
    // Starting angles by id, so each step is the starting angle plus the total turn and not an
    // addition to the last step.
    std::unordered_map<std::string, double> start;
    std::vector<std::string> ids;
    for (const GroupResizeMemberSnapshot& s : multiRotateMembers) {
        start.emplace(s.id, s.rotation.value_or(0));
        ids.push_back(s.id);
    }
    writeAnnots({AnnotationWriteEffect::of(std::move(ids)), false}, [&](CowList<Annotation>& list) {
        for (size_t i = 0; i < list.size(); ++i) {
            // Read through the const overload; an entry is opened for change once its id is found
            // in the map, so the other annotations aren't touched. Searching by id also copes with
            // a list whose order has changed since the snapshot.
            const Annotation& a = std::as_const(list)[i];
            if (!a.id) continue;
            const auto found = start.find(*a.id);
            if (found != start.end()) list.mut(i).rotation = deg + found->second;
        }
    });
}

// An empty member list is what makes applyMultiRotate do nothing, so a late call after the drag
// has ended has no effect.
void LayoutDoc::endMultiRotate() { multiRotateMembers.clear(); }

}  // namespace kestrilo
