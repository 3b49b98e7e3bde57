// The selection of the active page, group-aware clicks and grouping.
#include "layout_document/LayoutDoc.h"

#include "render_records/LayoutRender.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace kestrilo {

namespace {

// The set decides and the list keeps the order of first arrival, so callers fill the set from the
// list before the first call. Starting from [a], the ids b, a, b leave [a, b].
void appendNew(std::vector<std::string>& list, std::unordered_set<std::string>& seen, const std::string& id) {
    if (seen.insert(id).second) list.push_back(id);
}

// Whether an id stands on two of the page's objects: their ids' hashes sorted, equal neighbours
// compared, so a page of unique ids is known as such without a set of them.
template <class IdOf, class Slot>
bool anyIdTwice(const std::vector<Slot>& order, const IdOf& idOf) {
    // The hashes alone first: with none equal, no id stands twice.
    std::vector<size_t> hashes;
    // The id accessor must hand back a reference to the stored id. The views gathered further down
    // point into that string, and a returned copy would be gone by the time they are sorted.
    hashes.reserve(order.size());
    for (const Slot& slot : order)
        if (const auto& id = idOf(slot)) hashes.push_back(std::hash<std::string_view>{}(*id));
    std::sort(hashes.begin(), hashes.end());
    // Equal ids hash alike, so no equal neighbours proves there is no repeat, and the usual page
    // ends here without comparing any strings.
    if (std::adjacent_find(hashes.begin(), hashes.end()) == hashes.end()) return false;
    std::vector<std::pair<size_t, std::string_view>> hashed;
    hashed.reserve(order.size());
    for (const Slot& slot : order)
        if (const auto& id = idOf(slot)) hashed.emplace_back(std::hash<std::string_view>{}(*id), *id);
    // Two different ids can share a hash, so a match above is only a suspicion. Pairs sort by hash
    // and then by text, which puts truly equal ids side by side and lets the loop below tell them
    // from a mere collision.
    std::sort(hashed.begin(), hashed.end());
    for (size_t i = 1; i < hashed.size(); ++i)
        if (hashed[i] == hashed[i - 1]) return true;
    return false;
}

// The last id of a selection list serves as its primary one. An empty list gives none, which
// clears the page's primary as well.
std::optional<std::string> lastOf(const std::vector<std::string>& list) {
    if (list.empty()) return std::nullopt;
    return list.back();
}

}  // namespace

// Returned by value, so callers can edit their list freely and the page changes only when they
// store it back.
std::vector<std::string> LayoutDoc::selSet() const { return activeRef().selSetv(); }

bool LayoutDoc::isSel(const std::string& id) const {
    const std::vector<std::string>& ids = activeRef().selSetv();
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// A click on one member of a multiple selection stands for the whole selection, and a click
// elsewhere for the clicked object alone. With a, b and c selected, clicking b considers all
// three, while clicking d gives just d.
std::vector<std::string> LayoutDoc::resolveTargets(const std::string& clicked) {
    const std::vector<std::string> ids = selSet();
    if (ids.size() < 2 || std::find(ids.begin(), ids.end(), clicked) == ids.end()) return {clicked};
    std::vector<std::string> out;
    // Only ids that itemForId finds are passed on, so the result can be shorter than the
    // selection.
    for (const std::string& id : ids)
        if (itemForId(id)) out.push_back(id);
    return out;
}

// "add" never removes and "toggle" goes either way. With no mode or any other one, an unselected
// id replaces the selection, but an already selected id leaves the list as it is, so pressing on
// one member doesn't break up a multiple selection. Group focus isn't touched here.
void LayoutDoc::setSel(const std::string& id, const std::optional<std::string>& mode) {
    std::vector<std::string> ids = selSet();
    const auto found = std::find(ids.begin(), ids.end(), id);
    if (mode == "add") {
        if (found == ids.end()) ids.push_back(id);
    } else if (mode == "toggle") {
        if (found != ids.end())
            ids.erase(found);
        else
            ids.push_back(id);
    } else if (found == ids.end()) {
        ids = {id};
    }
    // Read before the list is moved into the page on the next line. Toggling c off in [a, b, c]
    // makes b primary, and toggling off the last remaining id leaves no primary.
    const std::optional<std::string> primary = lastOf(ids);
    storeSelection([&](Layout& page) { page.selSet = std::move(ids); });
    storeSelection([&](Layout& page) { page.sel = primary; });
}

// Repeated ids are dropped and the first position wins. Adding [b, c] to a selection of [a, b]
// gives [a, b, c] with c as primary.
void LayoutDoc::setSelMulti(const std::vector<std::string>& given, bool additive) {
    std::vector<std::string> ids = additive ? selSet() : std::vector<std::string>{};
    std::unordered_set<std::string> seen(ids.begin(), ids.end());
    for (const std::string& id : given) appendNew(ids, seen, id);
    const std::optional<std::string> primary = lastOf(ids);
    // Noted now because the list is moved away on the next line. An empty result clears the
    // selection but leaves the group focus as it was.
    const bool any = !ids.empty();
    storeSelection([&](Layout& page) { page.selSet = std::move(ids); });
    storeSelection([&](Layout& page) { page.sel = primary; });
    if (any) storeSelection([](Layout& page) { page.groupFocusId.reset(); });
}

// Each group's members are found in one walk of the page, not one walk a group; with no id on the
// page twice, each id's slot is the one the walk met it at, so the selection's slots are known here
// and its answers look none of them up.
void LayoutDoc::selectAll() {
    // The maps and sets below hold views into this page's strings rather than copies, so nothing
    // may change the page until the selection is stored.
    const Layout& page = activeRef();
    // The explicit reference return types matter in both accessors: without them the lambdas would
    // return copies, and the views taken from those would dangle.
    const auto idOf = [&](const Slot& slot) -> const OptionalText& {
        return slot.kind == SlotKind::item ? page.items[slot.index].id : page.annots[slot.index].id;
    };
    const auto groupOf = [&](const Slot& slot) -> const OptionalText& {
        return slot.kind == SlotKind::item ? page.items[slot.index].groupId : page.annots[slot.index].groupId;
    };
    std::vector<Slot> order;
    order.reserve(page.items.size() + page.annots.size());
    for (size_t i = 0; i < page.items.size(); ++i) order.push_back({SlotKind::item, i});
    for (size_t i = 0; i < page.annots.size(); ++i) order.push_back({SlotKind::annotation, i});
    selectionObjectReads_ += int64_t(order.size());
    std::unordered_map<std::string_view, std::vector<Slot>> members;
    // Points at a value inside the map. That stays valid while more groups are added, since an
    // unordered_map doesn't move its elements when it grows.
    std::vector<Slot>* lastMembers = nullptr;
    std::string_view lastGroup;
    for (const Slot& slot : order) {
        // An object without an id can't be named in a selection, so it is no member either. A
        // group made up only of such objects gets no entry in the map.
        if (!idOf(slot) || !groupOf(slot)) continue;
        const std::string& group = *groupOf(slot);
        // Runs of one group are the rule: the group before is compared before any lookup.
        if (!lastMembers || group != lastGroup) lastMembers = &members[group], lastGroup = group;
        lastMembers->push_back(slot);
    }
    const bool idTwice = anyIdTwice(order, idOf);

    std::vector<std::string> ids;
    std::vector<std::optional<Slot>> slots;
    ids.reserve(order.size());
    slots.reserve(order.size());
    std::unordered_set<std::string_view> seen, groups;
    // Counts the objects that have an id, to be held against the number of ids taken once the walk
    // is over.
    size_t withId = 0;
    const auto take = [&](const Slot& slot) {
        const std::string& id = *idOf(slot);
        // The set is filled only when some id repeats. Otherwise each object is reached once
        // anyway, through its one group or by itself, and the hashing is saved.
        if (idTwice && !seen.insert(id).second) return;
        ids.push_back(id);
        slots.emplace_back(slot);
    };
    std::string_view groupBefore;
    bool anyGroupBefore = false;
    for (const Slot& slot : order) {
        ++selectionObjectReads_;
        if (idOf(slot)) ++withId;
        // The first object met of a group brings in all its members at once, so the selection
        // isn't strictly in page order. For a in group g, then b without a group, then c in g, the
        // ids come out as a, c, b, and b becomes primary.
        if (const OptionalText& group = groupOf(slot)) {
            if (anyGroupBefore && *group == groupBefore) continue;
            groupBefore = *group, anyGroupBefore = true;
            // Catches a group that comes up again after other objects. The comparison above only
            // catches direct runs.
            if (!groups.insert(*group).second) continue;
            const auto found = members.find(*group);
            if (found == members.end()) continue;
            for (const Slot& member : found->second) take(member);
            selectionObjectReads_ += int64_t(found->second.size());
        } else if (idOf(slot)) {
            take(slot);
        }
    }
    // With ids a, b, a on the page, three objects have an id but only two ids are taken. The
    // counts differ, and the slots aren't offered as answers to later lookups.
    const bool slotsKnown = ids.size() == withId;  // no id stands twice, so each resolves to where it was met
    const std::optional<std::string> primary = lastOf(ids);
    // The list is about to be moved into the page, so the memos need a copy of their own, made
    // only when they will be filled.
    std::vector<std::string> kept = slotsKnown ? ids : std::vector<std::string>{};
    storeSelection([&](Layout& page) {
        page.selSet = std::move(ids);
        page.sel = primary;
        page.groupFocusId.reset();
    });
    if (!slotsKnown) return;
    // Records that ids are unique as of this content revision, which was just established by
    // comparing them all.
    if (!idTwice) idsUniqueAt_ = contentRevision_;
    for (SelectionSlotsMemo& memo : selectionSlotsMemo_) {
        memo.revision = contentRevision_;
        // The loop starts at the first memo, which takes the kept list by move. Later ones copy
        // from it, so that order has to stay.
        memo.ids = &memo == selectionSlotsMemo_ ? std::move(kept) : selectionSlotsMemo_[0].ids;
        memo.found = slots;
    }
}

// Only objects lying wholly inside the rectangle count. With x 0 and w 100, an item at 90 that is
// 10 wide is taken, and one that is 11 wide is not.
void LayoutDoc::marqueeSelect(double x, double y, double w, double h, bool additive) {
    std::vector<std::string> ids = additive ? selSet() : std::vector<std::string>{};
    std::unordered_set<std::string> seen(ids.begin(), ids.end()), groups;
    const auto take = [&](const std::string& id, const std::optional<std::string>& group) {
        // When adding, just the enclosed objects join. When replacing, one enclosed member brings
        // in its whole group, including members outside the rectangle.
        if (additive || !group) {
            appendNew(ids, seen, id);
            return;
        }
        // The members are fetched once per group, however many of them the rectangle encloses.
        if (!groups.insert(*group).second) return;
        for (const std::string& member : groupMemberIds(*group)) appendNew(ids, seen, member);
    };
    for (const PlotItem& item : activeRef().items) {
        if (!item.id) continue;
        const double ix = item.xv(), iy = item.yv();
        if (x <= ix && y <= iy && ix + item.wv() <= x + w && iy + item.hv() <= y + h) take(*item.id, item.groupId);
    }
    for (const Annotation& annot : activeRef().annots) {
        if (!annot.id) continue;
        const std::optional<LayoutRender::LocalBounds> box = LayoutRender::annotBBox(annot);
        // Without a box there is nothing to enclose, so the annotation is passed over.
        if (!box) continue;
        if (x <= box->l && box->r <= x + w && y <= box->t && box->b <= y + h) take(*annot.id, annot.groupId);
    }
    const std::optional<std::string> primary = lastOf(ids);
    const bool any = !ids.empty();
    storeSelection([&](Layout& page) { page.selSet = std::move(ids); });
    storeSelection([&](Layout& page) { page.sel = primary; });
    if (any) storeSelection([](Layout& page) { page.groupFocusId.reset(); });
}

// --- Group-aware clicks ---------------------------------------------------------------------------------

LayoutDoc::GroupClickOutcome LayoutDoc::groupAwareClick(const std::string& clicked, const std::optional<std::string>& mode) {
    // Decides what a click on a grouped object means. Only two outcomes change the selection here,
    // expandedSelection and selectedWholeGroup. The others leave it as it was and just report the
    // case to the caller.
    const std::optional<std::string> group = groupIdFor(clicked);
    if (!group) return GroupClickOutcome::normal;
    if (mode == "toggle") return GroupClickOutcome::normal;
    const bool additive = mode == "add";
    if (additive && activeRef().groupFocusId) return GroupClickOutcome::additiveFocusPending;
    const std::vector<std::string> memberList = groupMemberIds(*group);
    const std::unordered_set<std::string> members(memberList.begin(), memberList.end());
    const std::vector<std::string> selected = selSet();
    const std::unordered_set<std::string> selectedSet(selected.begin(), selected.end());
    // The sets are compared, so the order of selection doesn't matter. The emptiness check keeps a
    // group without members from matching an empty selection.
    const bool exact = !members.empty() && members == selectedSet;
    if (additive) {
        if (exact) return GroupClickOutcome::focusPending;
        // For a group of a and b and an adding click on a: with only a selected the group is
        // completed, with exactly a and b selected the answer is focusPending, and with a, b and c
        // selected it is normal.
        const bool allIn = !members.empty() && std::all_of(members.begin(), members.end(),
                                                           [&](const std::string& m) { return selectedSet.count(m); });
        if (allIn) return GroupClickOutcome::normal;
        addGroupToSelection(*group, clicked);
        return GroupClickOutcome::expandedSelection;
    }
    // A selection holding just the clicked member is not widened to the group again, so a member
    // that has focus can be clicked repeatedly.
    const bool onlyClicked = selected.size() == 1 && activeRef().sel == clicked;
    if (!exact && !onlyClicked) {
        selectWholeGroup(*group, clicked);
        return GroupClickOutcome::selectedWholeGroup;
    }
    return activeRef().groupFocusId ? GroupClickOutcome::normal : GroupClickOutcome::focusPending;
}

// The clicked object becomes primary, not the last member. A group without members leaves
// selection and focus alone.
void LayoutDoc::selectWholeGroup(const std::string& groupId, const std::string& primary) {
    std::vector<std::string> members = groupMemberIds(groupId);
    if (members.empty()) return;
    storeSelection([](Layout& page) { page.groupFocusId.reset(); });
    storeSelection([&](Layout& page) { page.selSet = std::move(members); });
    storeSelection([&](Layout& page) { page.sel = primary; });
}

bool LayoutDoc::selectWholeGroupReturningFromFocus(const std::string& groupId) {
    std::vector<std::string> members = groupMemberIds(groupId);
    if (members.empty()) return false;
    // Copied before the list is moved away below. No object was clicked on this path, so the last
    // member becomes primary.
    const std::string last = members.back();
    storeSelection([&](Layout& page) { page.selSet = std::move(members); });
    storeSelection([&](Layout& page) { page.sel = last; });
    storeSelection([](Layout& page) { page.groupFocusId.reset(); });
    return true;
}

// Focus, selection and primary all name the same member afterwards. Later clicks read the focus to
// tell this state from an ordinary single selection.
void LayoutDoc::focusGroupMember(const std::string& id) {
    storeSelection([&](Layout& page) { page.groupFocusId = id; });
    storeSelection([&](Layout& page) { page.selSet = std::vector<std::string>{id}; });
    storeSelection([&](Layout& page) { page.sel = id; });
}

void LayoutDoc::addSingleToSelection(const std::string& id) {
    std::vector<std::string> ids = selSet();
    // An id already in the list keeps its place but still becomes primary, so the primary needn't
    // be the last of the list here.
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    storeSelection([&](Layout& page) { page.selSet = std::move(ids); });
    storeSelection([&](Layout& page) { page.sel = id; });
}

void LayoutDoc::addGroupToSelection(const std::string& groupId, const std::string& primary) {
    std::vector<std::string> ids = selSet();
    std::unordered_set<std::string> seen(ids.begin(), ids.end());
    for (const std::string& member : groupMemberIds(groupId)) appendNew(ids, seen, member);
    storeSelection([&](Layout& page) { page.selSet = std::move(ids); });
    storeSelection([&](Layout& page) { page.sel = primary; });
}

// --- Grouping -----------------------------------------------------------------------------------------------

namespace {

// groupId names the current level and groupStack the levels beneath it, the nearest at the back.
// Grouping an object of g1 into g2 leaves groupId g2 and a stack of [g1].
template <class Record>
void pushGroupLevel(Record& record, const std::string& group) {
    if (record.groupId) {
        if (!record.groupStack) record.groupStack = std::vector<std::string>{};
        record.groupStack->push_back(*record.groupId);
    }
    record.groupId = group;
}

// The reverse of pushGroupLevel: with groupId g2 and a stack of [g1], the object returns to g1 and
// the stack goes away.
template <class Record>
void popGroupLevel(Record& record) {
    if (!record.groupStack || record.groupStack->empty()) {
        record.groupId.reset();
        return;
    }
    record.groupId = record.groupStack->back();
    record.groupStack->pop_back();
    // An emptied stack is removed rather than kept empty, so a record that had no stack before
    // grouping equals its former self after ungrouping.
    if (record.groupStack->empty()) record.groupStack.reset();
}

}  // namespace

void LayoutDoc::groupSelected() {
    const std::vector<std::string> ids = selSet();
    // Distinct ids are counted, since one id listed twice makes no group. The check stands before
    // pushUndo, so a refused call leaves no undo step.
    if (std::unordered_set<std::string>(ids.begin(), ids.end()).size() < 2) return;
    pushUndo();
    const std::string group = nextGroupId();
    std::vector<size_t> slots;
    for (const std::string& id : ids)
        if (const std::optional<Slot> slot = resolveSlot(id, false); slot && slot->kind == SlotKind::annotation)
            slots.push_back(slot->index);
    writeAnnots({AnnotationWriteEffect::of({}), false}, [&](CowList<Annotation>& annots) {
        std::unordered_set<size_t> done;
        // Ids that resolve to the same slot would otherwise push the new level twice, and one
        // ungrouping would no longer undo it. The bound is checked because the slots were worked
        // out before this write.
        for (size_t slot : slots)
            if (slot < annots.size() && done.insert(slot).second) pushGroupLevel(annots.mut(slot), group);
    });
    updateItems(ids, [&](PlotItem& item) { pushGroupLevel(item, group); });
    const std::optional<std::string> primary = lastOf(ids);
    storeSelection([&](Layout& page) { page.sel = primary; });
    storeSelection([&](Layout& page) { page.selSet = ids; });
    storeSelection([](Layout& page) { page.groupFocusId.reset(); });
}

bool LayoutDoc::canGroupSelected() {
    return memoized(canGroupMemo_, [this] { return canGroupSelectedNow(); });
}

// Each selected object counts once, or once for its group when the whole group is selected: two
// such units can be grouped. Worked out on the selection's slots, so a selection of thousands builds
// no set of their ids.
bool LayoutDoc::canGroupSelectedNow() {
    const std::vector<std::string>& ids = activeRef().selSetv();
    if (ids.size() < 2) return false;
    const Layout& page = activeRef();
    // While a group member has focus, groups are not treated as units and each selected object
    // counts for itself.
    const bool focused = page.groupFocusId.has_value();
    const std::vector<std::optional<Slot>>& slots = selectionSlots(true);
    // Every group's members and selected members, counted in one walk of the page when first needed.
    std::unordered_map<std::string_view, std::pair<size_t, size_t>> counts;
    bool counted = false;
    const auto wholeGroup = [&](const std::string& group) {
        if (!counted) {
            counted = true;
            std::vector<bool> annotSelected(page.annots.size(), false), itemSelected(page.items.size(), false);
            // Selection is marked by slot, so the walk below can tell whether an object is chosen
            // without looking up its id.
            for (const std::optional<Slot>& slot : slots)
                if (slot) (slot->kind == SlotKind::item ? itemSelected : annotSelected)[slot->index] = true;
            selectionObjectReads_ += int64_t(page.items.size() + page.annots.size());
            std::pair<size_t, size_t>* last = nullptr;
            std::string_view lastGroup;
            const auto count = [&](const OptionalText& id, const OptionalText& g, bool chosen) {
                if (!id || !g) return;
                // Runs of one group are the rule: the group before is compared before any lookup.
                if (!last || *g != lastGroup) last = &counts[*g], lastGroup = *g;
                ++last->first;
                if (chosen) ++last->second;
            };
            for (size_t i = 0; i < page.items.size(); ++i) count(page.items[i].id, page.items[i].groupId, itemSelected[i]);
            for (size_t i = 0; i < page.annots.size(); ++i) count(page.annots[i].id, page.annots[i].groupId, annotSelected[i]);
        }
        const auto found = counts.find(group);
        // Only members with an id are counted. A group with three such members, two of them
        // selected, isn't whole, and its two objects count separately.
        return found != counts.end() && found->second.first > 0 && found->second.first == found->second.second;
    };
    // Keeps each group's answer. The pointer to the last group refers to a key in this map, which
    // stays in place as the map grows.
    std::unordered_map<std::string, bool> whole;
    const std::string* lastGroup = nullptr;
    bool lastWhole = false;
    // The first unit seen: a group's id, or the object's own.
    std::optional<std::pair<bool, const std::string*>> first;
    selectionObjectReads_ += int64_t(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        // An id that resolves to no slot still counts as a unit of its own. The flag in the pair
        // keeps a group's id from being taken for an object's id with the same text.
        std::pair<bool, const std::string*> unit{false, &ids[i]};
        const std::optional<Slot>& slot = slots[i];
        if (slot && !focused) {
            const OptionalText& group =
                slot->kind == SlotKind::item ? page.items[slot->index].groupId : page.annots[slot->index].groupId;
            if (group) {
                // Runs of one group are the rule: the group before is compared before any lookup.
                if (!lastGroup || *lastGroup != *group) {
                    auto known = whole.find(*group);
                    if (known == whole.end()) known = whole.emplace(*group, wholeGroup(*group)).first;
                    lastGroup = &known->first, lastWhole = known->second;
                }
                if (lastWhole) unit = {true, lastGroup};
            }
        }
        if (!first) {
            // The first unit that differs from the first one settles it. For a whole group of a
            // and b, selecting [a, b] yields one unit and the answer no, while [a, b, c] stops at
            // c with yes.
            first = unit;
        } else if (first->first != unit.first || *first->second != *unit.second) {
            return true;
        }
    }
    return false;
}

bool LayoutDoc::canUngroupSelected() {
    for (const std::optional<Slot>& slot : selectionSlots(false)) {
        ++selectionObjectReads_;
        if (!slot) continue;
        if (slot->kind == SlotKind::item) return true;
        const Annotation& annot = activeRef().annots[slot->index];
        if (annot.groupId || (annot.groupStack && !annot.groupStack->empty())) return true;
    }
    return false;
}

bool LayoutDoc::ungroupSelected() {
    const std::vector<std::string> ids = selSet();
    if (ids.empty()) return false;
    // Groups are collected, not objects: one selected member is enough to take a level off every
    // member on the page, selected or not.
    std::unordered_set<std::string> targets;
    for (const std::string& id : ids) {
        const std::optional<Slot> slot = resolveSlot(id, false);
        if (!slot) continue;
        const auto& group = slot->kind == SlotKind::item ? activeRef().items[slot->index].groupId
                                                         : activeRef().annots[slot->index].groupId;
        const auto& stack = slot->kind == SlotKind::item ? activeRef().items[slot->index].groupStack
                                                         : activeRef().annots[slot->index].groupStack;
        if (group)
            targets.insert(*group);
        else if (stack && !stack->empty())
            targets.insert(stack->back());
    }
    // Nothing to dissolve ends the call before an undo step is pushed.
    if (targets.empty()) return false;
    pushUndo();
    const auto inTargets = [&](const std::optional<std::string>& group) { return group && targets.count(*group); };
    // Slots are gathered from the page as it stands before the write, so the members are chosen by
    // their old groups.
    std::vector<size_t> slots;
    const CowList<Annotation>& annots = activeRef().annots;
    for (size_t i = 0; i < annots.size(); ++i)
        if (inTargets(annots[i].groupId)) slots.push_back(i);
    writeAnnots({AnnotationWriteEffect::of({}), false}, [&](CowList<Annotation>& list) {
        for (size_t slot : slots)
            if (slot < list.size()) popGroupLevel(list.mut(slot));
    });
    // This copy has to be taken after the annotations are written. An earlier one would bring back
    // their old groups when setActive puts the page in place.
    Layout page = active();
    // Reading goes through the const view, and mut is called only for items that lose a level.
    for (size_t i = 0; i < page.items.size(); ++i)
        if (inTargets(std::as_const(page.items)[i].groupId)) popGroupLevel(page.items.mut(i));
    setActive(std::move(page));
    // The selected ids stay as they were. Only the focus goes, as it belonged to the grouping just
    // changed.
    storeSelection([](Layout& p) { p.groupFocusId.reset(); });
    return true;
}

}  // namespace kestrilo
