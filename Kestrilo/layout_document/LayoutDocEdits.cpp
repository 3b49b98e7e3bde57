// Drags, the central per-object updates, guides, the object finder, z-order, align and distribute.
#include "layout_document/LayoutDoc.h"

#include "render_records/LayoutRender.h"
#include "vector_geometry/ObjectFinder.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrilo {

// --- Drags --------------------------------------------------------------------------------------------

void LayoutDoc::snapshotSelForDrag() {
    // Starts a drag: records where each selected object stands now. An annotation is kept as a
    // full copy, a plot item by its position alone, and both with slot and id so that
    // moveSelectedFromSnapshot can find them again.
    dragSnapAnnots_.clear();
    dragSnapItems_.clear();
    const std::vector<std::string> ids = selSet();
    dragSnapAnnots_.reserve(ids.size());
    for (const std::string& id : ids) {
        const std::optional<Slot> slot = resolveSlot(id, false);
        if (!slot) continue;
        if (slot->kind == SlotKind::item) {
            const PlotItem& item = activeRef().items[slot->index];
            // The record in the resolved slot must carry the very id that was asked for; otherwise
            // the object is left out of the drag.
            if (item.id == id) dragSnapItems_.push_back({slot->index, id, item.xv(), item.yv()});
        } else {
            const Annotation& annot = activeRef().annots[slot->index];
            if (annot.id == id) dragSnapAnnots_.push_back({slot->index, id, annot});
        }
    }
}

std::optional<std::pair<double, double>> LayoutDoc::dragSnapshotOrigin() const {
    // Both minima start at infinity, so a snapshot with no usable box is still infinite at the end
    // and yields nullopt. An annotation box at left 40, top 90 and an item at (25, 120) give (25,
    // 90): the corner of the union, which need not belong to a single object.
    double left = std::numeric_limits<double>::infinity(), top = left;
    for (const DragSnapAnnot& entry : dragSnapAnnots_) {
        std::optional<LayoutRender::LocalBounds> box;
        if (auto local = LayoutRender::handleLocalGeom(entry.annotation))
            box = local->bbox;
        else
            box = LayoutRender::annotBBox(entry.annotation);
        if (!box) continue;
        left = std::min(left, static_cast<double>(box->l));
        top = std::min(top, static_cast<double>(box->t));
    }
    for (const DragSnapItem& entry : dragSnapItems_) {
        left = std::min(left, entry.x);
        top = std::min(top, entry.y);
    }
    if (!std::isfinite(left) || !std::isfinite(top)) return std::nullopt;
    return std::pair{left, top};
}

// The offsets are totals since the snapshot, not steps since the last call. An item that started
// at x 100 goes to 105 for dx 5 and then to 108 for dx 8, not to 113, so rounding can't build up
// during a long drag.
void LayoutDoc::moveSelectedFromSnapshot(double dx, double dy) {
    if (!dragSnapAnnots_.empty()) {
        std::vector<std::string> ids;
        ids.reserve(dragSnapAnnots_.size());
        for (const DragSnapAnnot& entry : dragSnapAnnots_) ids.push_back(entry.id);
        writeAnnots({AnnotationWriteEffect::of(std::move(ids)), false}, [&](CowList<Annotation>& annots) {
            for (const DragSnapAnnot& entry : dragSnapAnnots_) {
                // The list may have changed since the snapshot. An entry whose slot now holds
                // another id is skipped, not searched for elsewhere, so the wrong object is not
                // moved.
                if (entry.slot >= annots.size() || std::as_const(annots)[entry.slot].id != entry.id) continue;
                // A copy is shifted, because the snapshot must keep the starting geometry for the
                // next call. The whole annotation is then replaced, so its other fields also
                // return to their values at the start of the drag; for items below, x and y alone
                // are written.
                Annotation moved = entry.annotation;
                shift(moved, dx, dy);
                annots.set(entry.slot, std::move(moved));
            }
        });
    }
    if (!dragSnapItems_.empty()) {
        writeItems([&](CowList<PlotItem>& items) {
            for (const DragSnapItem& entry : dragSnapItems_) {
                if (entry.slot >= items.size() || std::as_const(items)[entry.slot].id != entry.id) continue;
                PlotItem& item = items.mut(entry.slot);
                item.x = entry.x + dx;
                item.y = entry.y + dy;
            }
        });
    }
}

// Appends to `out` without clearing it, and returns the ids of the entries it added, in the same
// order. Two ids that lead to one slot count once, so {a, b, a} gives entries for a and b, and a
// change is not applied twice to the same object.
std::vector<std::string> LayoutDoc::collectAnnotSlots(const std::vector<std::string>& ids, std::vector<SlotId>& out) {
    std::vector<std::string> kept;
    std::unordered_set<size_t> taken;
    for (const std::string& id : ids) {
        const std::optional<Slot> slot = resolveSlot(id, false);
        if (!slot || slot->kind != SlotKind::annotation || !taken.insert(slot->index).second) continue;
        out.emplace_back(slot->index, id);
        kept.push_back(id);
    }
    return kept;
}

void LayoutDoc::updateAnnots(const std::vector<std::string>& ids, const std::function<bool(const Annotation&)>& filter,
                             const std::function<void(Annotation&)>& change) {
    std::vector<SlotId> candidates;
    collectAnnotSlots(ids, candidates);
    std::vector<SlotId> entries;
    std::vector<std::string> kept;
    for (SlotId& entry : candidates) {
        // The filter sees the annotation as it stands before any change, and all filtering is done
        // before the write starts, so one object's change can't alter the verdict on another.
        if (!filter(activeRef().annots[entry.first])) continue;
        // The id is copied before the entry is moved on the next line; the other way round, it
        // would be read from a moved-from string.
        kept.push_back(entry.second);
        entries.push_back(std::move(entry));
    }
    // When nothing passes the filter no write is started at all.
    if (entries.empty()) return;
    writeAnnotsAtSlots(std::move(kept), entries, change);
}

void LayoutDoc::updateAnnots(const std::vector<std::string>& ids, const std::function<void(Annotation&)>& change) {
    updateAnnots(ids, [](const Annotation&) { return true; }, change);
}

// The plot item counterpart of collectAnnotSlots: ids that resolve to annotations are dropped, and
// each slot is taken once.
std::vector<LayoutDoc::SlotId> LayoutDoc::collectItemSlots(const std::vector<std::string>& ids) {
    std::vector<SlotId> entries;
    // A page without plot items: none of the ids is looked for (a style of thousands of objects asks).
    if (activeRef().items.empty()) return entries;
    std::unordered_set<size_t> taken;
    for (const std::string& id : ids) {
        const std::optional<Slot> slot = resolveSlot(id, true);
        if (slot && slot->kind == SlotKind::item && taken.insert(slot->index).second) entries.emplace_back(slot->index, id);
    }
    return entries;
}

void LayoutDoc::updateItems(const std::vector<std::string>& ids, const std::function<void(PlotItem&)>& change) {
    const std::vector<SlotId> entries = collectItemSlots(ids);
    if (entries.empty()) return;
    writeItemsAtSlots(entries, change);
}

// --- Guides and the object finder ---------------------------------------------------------------------

std::optional<LayoutGuides> LayoutDoc::guides() const { return activeRef().guides; }

void LayoutDoc::setGuidesEnabled(bool enabled, double sheetW, double sheetH) {
    LayoutGuides g = activeRef().guides.value_or(LayoutGuides{});
    if (enabled) {
        // The middle of the sheet is a default for a guide that has no position yet: on a sheet
        // 800 wide x becomes 400, but a guide left at 250 comes back at 250. Turning guides off
        // keeps positions and active flags for the next time.
        if (!g.x) g.x = sheetW * 0.5;
        if (!g.y) g.y = sheetH * 0.5;
        if (!g.vActive) g.vActive = false;
        if (!g.hActive) g.hActive = false;
    }
    g.on = enabled;
    storeSelection([&](Layout& page) { page.guides = g; });
    markDirty();
}

void LayoutDoc::setGuidePos(std::optional<double> x, std::optional<double> y, std::optional<double> sheetW,
                            std::optional<double> sheetH) {
    LayoutGuides g = activeRef().guides.value_or(LayoutGuides{});
    // Held between 0 and the sheet's size: on a sheet 800 wide, 900 becomes 800 and -20 becomes 0.
    // Without a sheet size there is no upper limit, and a coordinate that isn't passed leaves that
    // guide where it was.
    if (x) g.x = std::max(0.0, std::min(*x, sheetW.value_or(*x)));
    if (y) g.y = std::max(0.0, std::min(*y, sheetH.value_or(*y)));
    storeSelection([&](Layout& page) { page.guides = g; });
}

void LayoutDoc::toggleGuideActive(const std::string& key) {
    LayoutGuides g = activeRef().guides.value_or(LayoutGuides{});
    // A reference into the local copy, so the flip below lands in `g` before it is stored. Any key
    // other than "v" means the horizontal guide, and an unset flag counts as off, so its first
    // toggle turns it on.
    std::optional<bool>& flag = key == "v" ? g.vActive : g.hActive;
    flag = !(flag == true);
    storeSelection([&](Layout& page) { page.guides = g; });
}

std::vector<ObjectFinder::Group> LayoutDoc::objectFinderGroups() const {
    // The selection seeds the search; with nothing selected, every annotation that has an id does.
    std::vector<std::string> seeds = selSet();
    const CowList<Annotation>& annots = activeRef().annots;
    if (seeds.empty())
        for (const Annotation& annot : annots)
            if (annot.id) seeds.push_back(*annot.id);
    return ObjectFinder::collectGroups(seeds, annots.toVector());
}

// Selects the members of the chosen groups in the order the groups are given, each id once even
// when it is in several. If no key matches, it returns 0 and the present selection stays.
int64_t LayoutDoc::selectObjectFinderGroups(const std::set<std::string>& keys, const std::vector<ObjectFinder::Group>& groups) {
    std::vector<std::string> ids;
    std::unordered_set<std::string> seen;
    for (const ObjectFinder::Group& group : groups)
        if (keys.count(group.key))
            for (const std::string& id : group.ids)
                if (seen.insert(id).second) ids.push_back(id);
    if (ids.empty()) return 0;
    const auto count = static_cast<int64_t>(ids.size());
    // The count and the last id are taken before `ids` is moved into the page; the last id becomes
    // the primary selection.
    const std::string last = ids.back();
    storeSelection([&](Layout& page) { page.selSet = std::move(ids); });
    storeSelection([&](Layout& page) { page.sel = last; });
    storeSelection([](Layout& page) { page.groupFocusId.reset(); });
    return count;
}

// --- Z-order ------------------------------------------------------------------------------------------------

namespace {

// A stored z as the order counts it (LayoutZOrder: unset by kind, not finite as 0).
double zOf(const PlotItem& item) { return LayoutZOrder::itemZ(item); }
double zOf(const Annotation& annot) { return LayoutZOrder::annotZ(annot); }

// A record without an id can't be selected, so restack leaves its z alone.
template <class T>
bool selectedIn(const T& record, const std::unordered_set<std::string>& selected) {
    return record.id && selected.count(*record.id);
}

// The selected records, renumbered from `counter` on, moved to the front or the back of the list.
template <class T>
CowList<T> restack(const CowList<T>& list, const std::unordered_set<std::string>& selected, double& counter, bool front) {
    // The list is split in two, with order kept within each part, and then joined again. Selected
    // records are therefore numbered by their place in the list, not by their former z.
    CowList<T> chosen = CowList<T>::presentEmpty(), others = CowList<T>::presentEmpty();
    for (size_t i = 0; i < list.size(); ++i) {
        if (!selectedIn(list[i], selected)) {
            others.appendShared(list, i);
            continue;
        }
        T record = list[i];
        // Going to the front, `counter` is the highest z in use, so it is raised first: 5 gives 6,
        // 7 and so on. Going to the back, it is already the first free number, so it is used and
        // then raised: -3 gives -3, -2, -1. As a reference, it carries on from the items call into
        // the annotations call.
        if (front) counter += 1;
        record.z = counter;
        if (!front) counter += 1;
        chosen.push_back(std::move(record));
    }
    // The part drawn into first is the one that must stand earlier in the list: the others when
    // moving to the front, the chosen when moving to the back.
    CowList<T>& first = front ? others : chosen;
    const CowList<T>& second = front ? chosen : others;
    for (size_t i = 0; i < second.size(); ++i) first.appendShared(second, i);
    return first;
}

}  // namespace

void LayoutDoc::bringToFront() {
    const std::vector<std::string> ids = selSet();
    const std::unordered_set<std::string> selected(ids.begin(), ids.end());
    if (selected.empty()) return;
    pushUndo();
    // Starting from 0 means the new numbers begin at 1 or higher, even where every stored z is
    // negative.
    double top = 0;
    for (const PlotItem& item : activeRef().items) top = std::max(top, zOf(item));
    for (const Annotation& annot : activeRef().annots) top = std::max(top, zOf(annot));
    double counter = top;
    Layout page = active();
    // Items take their numbers before annotations. With a highest z of 5, two selected items get 6
    // and 7 and a selected annotation gets 8, so selected annotations end up above selected items.
    page.items = restack(page.items, selected, counter, true);
    setActive(page);
    // Fetched again after setActive, so the annotations are changed on top of the page as it was
    // just stored.
    page = active();
    page.annots = restack(page.annots, selected, counter, true);
    setActive(std::move(page));
}

void LayoutDoc::sendToBack() {
    const std::vector<std::string> ids = selSet();
    const std::unordered_set<std::string> selected(ids.begin(), ids.end());
    if (selected.empty()) return;
    pushUndo();
    double bottom = 0;
    // Counts the selected records of both lists, because they share one run of numbers below the
    // lowest z.
    int64_t n = 0;
    for (const PlotItem& item : activeRef().items) {
        bottom = std::min(bottom, zOf(item));
        n += selectedIn(item, selected) ? 1 : 0;
    }
    for (const Annotation& annot : activeRef().annots) {
        bottom = std::min(bottom, zOf(annot));
        n += selectedIn(annot, selected) ? 1 : 0;
    }
    // Leaves exactly enough room underneath: with a lowest z of 0 and three selected objects the
    // run is -3, -2, -1, which ends just below what was lowest. Starting at `bottom` itself would
    // make the first one tie with it.
    double counter = bottom - static_cast<double>(n);
    Layout page = active();
    page.items = restack(page.items, selected, counter, false);
    setActive(page);
    page = active();
    page.annots = restack(page.annots, selected, counter, false);
    setActive(std::move(page));
}

std::vector<LayoutZOrder::Ref> LayoutDoc::unifiedZOrder() const {
    return LayoutZOrder::compute(activeRef().items, activeRef().annots);
}

// Tells whether the annotation counts as above the given plot item, not above the whole page. An
// unknown annotation gives false and an unknown item gives true.
bool LayoutDoc::annotationIsFrontmost(const std::string& annotId, const std::string& itemId) {
    const std::optional<Slot> slot = resolveSlot(annotId, false);
    if (!slot || slot->kind != SlotKind::annotation) return false;
    const double a = zOf(activeRef().annots[slot->index]);
    const std::optional<PlotItem> item = itemForId(itemId);
    if (!item) return true;
    const double p = zOf(*item);
    // Equal z goes to the annotation: 2 against 2 is true, an item at 3 against an annotation at 2
    // is false.
    return p != a ? p < a : true;
}

double LayoutDoc::maxAnnotationZ() const {
    const CowList<Annotation>& annots = activeRef().annots;
    // An empty page answers 2. With annotations present the true highest is returned, which can be
    // lower than 2 or negative.
    if (annots.empty()) return 2;
    double highest = -std::numeric_limits<double>::infinity();
    for (const Annotation& annot : annots) highest = std::max(highest, zOf(annot));
    return highest;
}

// --- Align and distribute ----------------------------------------------------------------------------------

std::optional<LayoutDoc::Box> LayoutDoc::boxForId(const std::string& id) {
    const std::optional<Slot> slot = resolveSlot(id, false);
    if (!slot) return std::nullopt;
    if (slot->kind == SlotKind::item) {
        const PlotItem& item = activeRef().items[slot->index];
        // An item's box is its plain x, y, w and h, without the frame pads that group boxes add.
        // It is brought to single precision, so it compares on the same terms as the annotation
        // boxes.
        const auto x = static_cast<float>(item.xv()), y = static_cast<float>(item.yv());
        return Box{x, y, x + static_cast<float>(item.wv()), y + static_cast<float>(item.hv())};
    }
    const std::optional<LayoutRender::LocalBounds> box = LayoutRender::annotBBox(activeRef().annots[slot->index]);
    if (!box) return std::nullopt;
    return Box{box->l, box->t, box->r, box->b};
}

// Gives a position when the guides are on, the guide of that direction is active and it has a
// position. A vertical guide yields an x, a horizontal one a y; unset flags count as off.
std::optional<double> LayoutDoc::activeGuide(bool vertical) const {
    const std::optional<LayoutGuides>& g = activeRef().guides;
    if (!g || g->on != true) return std::nullopt;
    if (vertical) return g->vActive == true ? g->x : std::nullopt;
    return g->hActive == true ? g->y : std::nullopt;
}

// Turns the selection into things that move as one: a lone object, or a whole group as soon as one
// member is selected, including members that aren't. Units come in selection order, which
// alignSelected relies on when it takes the first as its reference.
std::vector<LayoutDoc::Unit> LayoutDoc::buildUnits() {
    std::vector<Unit> units;
    std::unordered_set<std::string> handled, handledGroups;
    for (const std::string& id : selSet()) {
        if (handled.count(id)) continue;
        const std::optional<std::string> group = groupIdFor(id);
        if (!group) {
            handled.insert(id);
            if (const std::optional<Box> box = boxForId(id)) units.push_back({{id}, *box});
            continue;
        }
        // The group already has its unit, or had no box to make one from; either way it isn't
        // built again.
        if (!handledGroups.insert(*group).second) continue;
        const std::vector<std::string> members = groupMemberIds(*group);
        std::optional<Box> box;
        for (const std::string& member : members) {
            // Marked even when the member turns out to have no box, so the outer loop passes over
            // it if it is selected too.
            handled.insert(member);
            const std::optional<Box> one = boxForId(member);
            if (!one) continue;
            if (!box)
                box = one;
            else
                box = Box{std::min(box->l, one->l), std::min(box->t, one->t), std::max(box->r, one->r),
                          std::max(box->b, one->b)};
        }
        // The ids are the full member list, so a member that added nothing to the box still moves
        // with its group.
        if (box) units.push_back({members, *box});
    }
    return units;
}

namespace {

// The value an align keyword takes from a box, and the offset it gives a box for a reference value.
float alignValue(const std::string& keyword, const LayoutDoc::Box& b) {
    // Works in single precision like the boxes. The 0 for an unknown keyword isn't used as a
    // target, since alignOffset turns such a keyword away first.
    if (keyword == "left") return b.l;
    if (keyword == "hcenter") return (b.l + b.r) * 0.5f;
    if (keyword == "right") return b.r;
    if (keyword == "top") return b.t;
    if (keyword == "vcenter") return (b.t + b.b) * 0.5f;
    if (keyword == "bottom") return b.b;
    return 0;
}

std::pair<double, double> alignOffset(const std::string& keyword, float v, const LayoutDoc::Box& b) {
    const bool horizontal = keyword == "left" || keyword == "hcenter" || keyword == "right";
    const bool vertical = keyword == "top" || keyword == "vcenter" || keyword == "bottom";
    if (!horizontal && !vertical) return {0, 0};
    // Reference minus own value: aligning left to 10, a box with l 35 gets -25 along x and 0 along
    // y.
    const float d = v - alignValue(keyword, b);
    return horizontal ? std::pair<double, double>{d, 0} : std::pair<double, double>{0, d};
}

}  // namespace

void LayoutDoc::alignSelected(const std::string& keyword) {
    // "vertical" is the direction of the guide, not of the movement: left, right and hcenter line
    // up on an x, which is what a vertical guide holds.
    const bool vertical = keyword == "left" || keyword == "right" || keyword == "hcenter";
    const std::optional<double> guide = activeGuide(vertical);
    const size_t selected = selSet().size();
    // With a guide one selected object is enough, because the guide is the reference; without one
    // there must be a second object to align to.
    if ((!guide && selected < 2) || (guide && selected == 0)) return;
    const std::vector<Unit> units = buildUnits();
    std::unordered_map<std::string, std::pair<double, double>> offsets;
    size_t first = 0;
    float v = 0;
    if (guide) {
        v = static_cast<float>(*guide);
    } else {
        // Two selected objects of one group make a single unit, which has nothing to align with.
        // Otherwise the first unit gives the value and stays put, hence the loop from 1.
        if (units.size() < 2) return;
        v = alignValue(keyword, units[0].box);
        first = 1;
    }
    for (size_t i = first; i < units.size(); ++i) {
        const std::pair<double, double> offset = alignOffset(keyword, v, units[i].box);
        for (const std::string& id : units[i].ids) offsets[id] = offset;
    }
    std::vector<std::string> moving;
    for (const Unit& unit : units)
        for (const std::string& id : unit.ids) {
            const auto found = offsets.find(id);
            // Objects already in place are left out, so aligning an aligned selection returns
            // below without taking an undo step.
            if (found != offsets.end() && (found->second.first != 0 || found->second.second != 0)) moving.push_back(id);
        }
    if (moving.empty()) return;
    pushUndo();
    // Both calls get the same mixed list; each keeps the ids of its own kind, and the one
    // checkpoint above covers the two writes.
    moveAnnotsByOffsets(moving, offsets);
    moveItemsByOffsets(moving, offsets);
}

void LayoutDoc::distributeSelected(const std::string& keyword) {
    std::vector<Unit> units = buildUnits();
    // With two units both are ends and there is nothing between them to spread; this also keeps n
    // - 1 at 2 or more in the division below.
    if (units.size() < 3) return;
    const bool alongX = keyword == "h";
    // The spacing is between centres, not between edges, so units of unequal size can have unequal
    // gaps. Any keyword but "h" works along y.
    const auto centre = [&](const Unit& u) {
        return alongX ? static_cast<double>(u.box.l + u.box.r) * 0.5 : static_cast<double>(u.box.t + u.box.b) * 0.5;
    };
    // A stable sort keeps units with equal centres in selection order, so the result doesn't
    // depend on how the sort treats ties.
    std::stable_sort(units.begin(), units.end(), [&](const Unit& a, const Unit& b) { return centre(a) < centre(b); });
    const double first = centre(units.front()), last = centre(units.back());
    const auto n = static_cast<double>(units.size());
    std::unordered_map<std::string, std::pair<double, double>> offsets;
    std::vector<std::string> moving;
    for (size_t i = 0; i < units.size(); ++i) {
        // Centres 10, 20 and 70 get the targets 10, 40 and 70: the outer ones stay and the middle
        // one moves by 20. Each target comes from the two ends alone, so moving one unit doesn't
        // affect the next.
        const double target = first + ((last - first) * static_cast<double>(i)) / (n - 1);
        const double d = target - centre(units[i]);
        if (d == 0) continue;
        for (const std::string& id : units[i].ids) {
            offsets[id] = alongX ? std::pair<double, double>{d, 0} : std::pair<double, double>{0, d};
            moving.push_back(id);
        }
    }
    pushUndo();
    moveAnnotsByOffsets(moving, offsets);
    moveItemsByOffsets(moving, offsets);
}

// Adds the offsets to the present position, unlike moveSelectedFromSnapshot, so a second call with
// the same offsets moves the objects again.
void LayoutDoc::moveAnnotsByOffsets(const std::vector<std::string>& ids,
                                    const std::unordered_map<std::string, std::pair<double, double>>& offsets) {
    std::vector<SlotId> entries;
    std::vector<std::string> kept = collectAnnotSlots(ids, entries);
    if (entries.empty()) return;
    writeAnnots({AnnotationWriteEffect::of(std::move(kept)), false}, [&](CowList<Annotation>& annots) {
        for (const auto& [slot, id] : entries) {
            const auto offset = offsets.find(id);
            // An id without an offset stays where it is, and the id check guards against a slot
            // that holds something else by the time of the write.
            if (offset == offsets.end() || slot >= annots.size() || std::as_const(annots)[slot].id != id) continue;
            shift(annots.mut(slot), offset->second.first, offset->second.second);
        }
    });
}

void LayoutDoc::moveItemsByOffsets(const std::vector<std::string>& ids,
                                   const std::unordered_map<std::string, std::pair<double, double>>& offsets) {
    const std::vector<SlotId> entries = collectItemSlots(ids);
    if (entries.empty()) return;
    writeItemsOffset(entries, offsets);
}

// Matches ids to slots as updateAnnots does, but hands over ready-made annotations by id in place
// of a change function.
void LayoutDoc::updateAnnotsForBezier(const std::vector<std::string>& ids,
                                      const std::unordered_map<std::string, Annotation>& values) {
    std::vector<SlotId> entries;
    std::vector<std::string> kept = collectAnnotSlots(ids, entries);
    if (entries.empty()) return;
    writeAnnotsReplace(std::move(kept), entries, values);
}

}  // namespace kestrilo
