/*
 * Holds the pages of a document and passes their changes through a few setters that raise
 * revisions and journal which annotations changed. A writer declares its effect in
 * pendingModelWrite_, and layoutsDidChange consumes it; a change without one counts as touching
 * everything. Id lookups use index caches of the active page whose hits are checked against the
 * element, and writers that take slot and id pairs repeat that check. Undo trades whole snapshots
 * of the pages and the active index, so pushUndo has to run before the change it covers.
 */
#include "layout_document/LayoutDoc.h"

#include "foundation/Dispatch.h"
#include "foundation/NumberText.h"
#include "foundation/RepairLog.h"
#include "session/SorvaneApp.h"
#include "text/AnnotFontResolver.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace kestrilo {

namespace {

// The number after a prefix: decimal digits with an optional sign, nothing else. Numbers at or
// past 2^53 count as none, so a damaged id can neither overflow a counter nor make it inexact.
std::optional<int64_t> numberAfter(const std::string& id, std::string_view prefix) {
    if (!id.starts_with(prefix) || id.size() == prefix.size()) return std::nullopt;
    const char* first = id.data() + prefix.size();
    const char* last = id.data() + id.size();
    // from_chars accepts a minus sign but no plus, so a plus is stepped over here.
    if (*first == '+') ++first;
    if (first == last) return std::nullopt;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    // The parse has to reach the last byte: "a12" gives 12, "a12b" gives none.
    if (error != std::errc() || end != last) return std::nullopt;
    if (value >= kIdNumberLimit || value <= -kIdNumberLimit) return std::nullopt;
    return value;
}

template <class T>
bool holds(const CowList<T>& list, size_t slot, const std::string& id) {
    // Slots are found before a write and can be stale when it runs. This is the guard of the slot
    // writers: the slot must exist and its element must still bear the id, otherwise the write
    // passes it over.
    return slot < list.size() && list[slot].id && *list[slot].id == id;
}

template <class T>
void pushCapped(std::deque<T>& stack, T value, size_t cap) {
    // Room is made before the push, and the oldest entry is the one that goes.
    if (stack.size() >= cap && !stack.empty()) stack.pop_front();
    stack.push_back(std::move(value));
}

}  // namespace

// Leaves at least one page, a name on each page and an active index in range; later code indexes
// the pages with it unchecked. The counters start at idOffset, and the resync then raises them
// past the ids in use, so it has to follow the installation of the pages.
LayoutDoc::LayoutDoc(std::vector<Layout> layouts, int64_t activeLayout, int64_t idOffset)
    : layouts_(std::move(layouts)) {
    if (layouts_.empty()) layouts_.emplace_back();
    for (size_t i = 0; i < layouts_.size(); ++i)
        if (!layouts_[i].name || layouts_[i].name->empty())
            layouts_[i].name = "Layout " + NumberText::integer(static_cast<int64_t>(i + 1));
    activeLayout_ = std::clamp<int64_t>(activeLayout, 0, static_cast<int64_t>(layouts_.size()) - 1);
    aid_ = lid_ = gid_ = idOffset;
    resyncIdCounters();
}

void LayoutDoc::installAsSessionDocument() {
    SorvaneApp::layoutDocFactory() = [](std::vector<Layout> layouts, int64_t activeLayout, int64_t idOffset) {
        return std::make_shared<LayoutDoc>(std::move(layouts), activeLayout, idOffset);
    };
}

// --- Change tracking ------------------------------------------------------------------------------

void LayoutDoc::layoutsDidChange() {
    // Common end of the page changes. revision_ rises first, because contentRevision_ takes its
    // value below. Without a declared effect, annotations, items and content all count as changed.
    ++revision_;
    std::optional<ModelWriteEffect> pending = std::move(pendingModelWrite_);
    // Moving from an optional leaves it engaged, so without the reset a later undeclared change
    // would pick up a hollow effect.
    pendingModelWrite_.reset();
    recordAnnotationWrite(pending ? std::move(pending->annotations) : AnnotationWriteEffect::everything());
    if (!pending || pending->itemsChanged) ++itemRevision_;
    // A change of item places alone leaves contentRevision_ behind revision_, so what is
    // remembered by content, such as the selection's slots, outlives a move of items.
    if (!pending || !pending->placesOnly) contentRevision_ = revision_;
}

void LayoutDoc::recordAnnotationWrite(AnnotationWriteEffect effect) {
    switch (effect.kind) {
    case AnnotationWriteEffect::Kind::none: return;
    case AnnotationWriteEffect::Kind::ids:
        // An empty id list is no change: it takes neither a revision nor a journal entry.
        if (effect.ids.empty()) return;
        ++annotationRevision_;
        // Kept as named: the reader merges what it asks for once, so a write of thousands builds no set.
        journal_.push_back({annotationRevision_, std::move(effect.ids)});
        break;
    case AnnotationWriteEffect::Kind::full:
        ++annotationRevision_;
        // An entry without ids means that any annotation may differ; annotationChanges answers
        // "full" when it meets one.
        journal_.push_back({annotationRevision_, std::nullopt});
        break;
    }
    while (static_cast<int64_t>(journal_.size()) > kAnnotationJournalLimit) journal_.pop_front();
}

void LayoutDoc::activeLayoutDidChange(int64_t previous) {
    // The content revision rises even when the same index is set again; the journal and the index
    // caches are touched only by a real switch.
    contentRevision_ = ++revision_;
    if (activeLayout_ == previous) return;
    // The annotations of another page are a different set, so readers who follow the journal have
    // to start over.
    recordAnnotationWrite(AnnotationWriteEffect::everything());
    ++itemRevision_;
    // The cached indexes are slots of the previous page.
    annotIndexCache_.clear();
    itemIndexCache_.clear();
    indexCacheLayout_ = activeLayout_;
}

// An effect that the caller has left pending reaches layoutsDidChange from here, which
// restoreSnapshot relies on. With none pending, the new pages count as changed throughout.
void LayoutDoc::setLayouts(std::vector<Layout> layouts) {
    layouts_ = std::move(layouts);
    if (layouts_.empty()) layouts_.emplace_back();
    // The clamp bypasses activeLayoutDidChange; validateCaches still notices the new index,
    // because it compares it with the page the caches were built for.
    activeLayout_ = std::clamp<int64_t>(activeLayout_, 0, static_cast<int64_t>(layouts_.size()) - 1);
    layoutsDidChange();
}

// Serves changes to the page list or to several pages at once. The callback works on the live
// pages, and no effect is declared here, so a small edit made this way still sends annotation
// readers back to the whole page.
void LayoutDoc::modifyLayouts(const std::function<void(std::vector<Layout>&)>& change) {
    // An abandoned change records nothing and leaves nothing: the pages go back as they were.
    std::vector<Layout> before = layouts_;
    try {
        change(layouts_);
    } catch (...) {
        layouts_ = std::move(before);
        throw;
    }
    layoutsDidChange();
}

void LayoutDoc::setActiveLayout(int64_t index) {
    // The index is taken unchecked, so callers must keep it within the page list.
    const int64_t previous = activeLayout_;
    activeLayout_ = index;
    activeLayoutDidChange(previous);
}

void LayoutDoc::setActive(Layout layout) {
    Layout& current = layouts_[static_cast<size_t>(activeLayout_)];
    // The effect is read off the storage: a page copied from the active one with just its
    // selection altered still shares both lists, so neither annotations nor items count as
    // changed. The comparison has to come before the new page replaces the old one.
    pendingModelWrite_ = ModelWriteEffect{
        current.annots.sameStorage(layout.annots) ? AnnotationWriteEffect::nothing() : AnnotationWriteEffect::everything(),
        !current.items.sameStorage(layout.items)};
    current = std::move(layout);
    layoutsDidChange();
    pendingModelWrite_.reset();
}

LayoutDoc::AnnotationChanges LayoutDoc::annotationChanges(int64_t since) const {
    const AnnotationChanges full{true, {}};
    // This test precedes the one for an empty journal, so a reader who is up to date gets an empty
    // answer and not "full".
    if (since == annotationRevision_) return {};
    if (since < 0 || since > annotationRevision_ || journal_.empty()) return full;
    // Journal revisions are consecutive. With 8 as the oldest entry, a reader at 7 is covered,
    // since 7 < 7 is false; a reader at 6 has missed the dropped entry 7 and gets "full".
    if (since < journal_.front().revision - 1) return full;
    // The events after `since` are the journal's last ones: found from the back, each checked once.
    size_t first = journal_.size();
    while (first > 0 && journal_[first - 1].revision > since) --first;
    // The sum counts an id once per event that names it, so it is an upper bound for the reserve
    // below.
    size_t named = 0;
    for (size_t i = first; i < journal_.size(); ++i) {
        // One entry without ids makes the others useless, so the search ends before a set is
        // built.
        if (!journal_[i].changedIds) return full;
        named += journal_[i].changedIds->size();
    }
    AnnotationChanges out;
    out.changedIds.reserve(named);
    for (size_t i = first; i < journal_.size(); ++i)
        out.changedIds.insert(journal_[i].changedIds->begin(), journal_[i].changedIds->end());
    return out;
}

void LayoutDoc::setEmbeddedFonts(EmbeddedFonts fonts) {
    // The old map is kept for the comparison below: only content ids new to the document are
    // registered. Fonts that left the map are not unregistered here.
    const EmbeddedFonts previous = std::move(embeddedFonts_);
    embeddedFonts_ = std::move(fonts);
    for (const auto& [contentId, bytes] : embeddedFonts_)
        if (!previous.count(contentId)) AnnotFontResolver::shared().registerEmbeddedFont(contentId, bytes);
    measuredTexts_.clear();  // a text in a face that arrived now is measured in it
    measuredAt_.clear();
}

void LayoutDoc::registerEmbeddedFonts(const EmbeddedFonts& fonts) {
    EmbeddedFonts merged = embeddedFonts_;
    bool added = false;
    // The |= offers every font to the map; a short-circuiting || would stop at the first new one.
    // For an id already known, emplace keeps the bytes that are there.
    for (const auto& [contentId, bytes] : fonts) added |= merged.emplace(contentId, bytes).second;
    // Without a new font the texts measured so far stay valid, so the setter that clears them is
    // not called.
    if (added) setEmbeddedFonts(std::move(merged));
}

// --- Lookups ----------------------------------------------------------------------------------------

void LayoutDoc::validateCaches() {
    // The caches hold slots of one page. Comparing the page index also catches a switch that did
    // not go through activeLayoutDidChange.
    if (indexCacheLayout_ == activeLayout_) return;
    annotIndexCache_.clear();
    itemIndexCache_.clear();
    indexCacheLayout_ = activeLayout_;
}

void LayoutDoc::rebuildAnnotCache() {
    ++idIndexBuilds_;
    const CowList<Annotation>& annots = activeRef().annots;
    // The ids of a heavy page before are freed on a worker, not in the turn that looks one up.
    if (annotIndexCache_.size() >= kReleasedOnWorkerFrom) releaseOnWorker(std::exchange(annotIndexCache_, {}));
    annotIndexCache_.clear();
    annotIndexCache_.reserve(annots.size());
    for (size_t i = 0; i < annots.size(); ++i)
        if (annots[i].id) annotIndexCache_.emplace(*annots[i].id, i);  // the first of duplicates stays
    indexCacheLayout_ = activeLayout_;
}

void LayoutDoc::rebuildItemCache() {
    ++idIndexBuilds_;
    const CowList<PlotItem>& items = activeRef().items;
    itemIndexCache_.clear();
    itemIndexCache_.reserve(items.size());
    // As with annotations, emplace keeps the first of two items that share an id.
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].id) itemIndexCache_.emplace(*items[i].id, i);
    indexCacheLayout_ = activeLayout_;
}

namespace {

// A cached index counts only while the element there still has the id.
template <class T>
std::optional<size_t> cachedIndex(const std::unordered_map<std::string, size_t>& cache, const CowList<T>& list,
                                  const std::string& id) {
    const auto found = cache.find(id);
    // The list may have shrunk since the cache was built, so the bound is tested before the
    // element is read.
    if (found == cache.end() || found->second >= list.size()) return std::nullopt;
    const auto& elementId = list[found->second].id;
    if (!elementId || *elementId != id) return std::nullopt;
    return found->second;
}

// Skips the check against the element, which is sound only straight after a rebuild.
std::optional<size_t> lookup(const std::unordered_map<std::string, size_t>& cache, const std::string& id) {
    const auto found = cache.find(id);
    if (found == cache.end()) return std::nullopt;
    return found->second;
}

}  // namespace

std::optional<size_t> LayoutDoc::annotIndex(const std::string& id) {
    validateCaches();
    // A stale or missing entry costs a walk over the page, after which the answer is final. Asking
    // for an id that is not on the page therefore rebuilds the cache on each call.
    if (auto hit = cachedIndex(annotIndexCache_, activeRef().annots, id)) return hit;
    rebuildAnnotCache();
    return lookup(annotIndexCache_, id);
}

std::optional<size_t> LayoutDoc::itemIndex(const std::string& id) {
    validateCaches();
    if (auto hit = cachedIndex(itemIndexCache_, activeRef().items, id)) return hit;
    rebuildItemCache();
    return lookup(itemIndexCache_, id);
}

std::optional<LayoutDoc::Slot> LayoutDoc::resolveSlot(const std::string& id, bool itemsFirst) {
    // Both caches are asked before either is rebuilt, because a rebuild walks the whole list. The
    // order of the kinds matters only where an item and an annotation bear the same id.
    ++slotLookups_;
    validateCaches();
    const Layout& page = activeRef();
    const auto tryKind = [&](SlotKind kind, bool cachedOnly) -> std::optional<Slot> {
        std::optional<size_t> index;
        if (kind == SlotKind::item)
            index = cachedOnly ? cachedIndex(itemIndexCache_, page.items, id) : lookup(itemIndexCache_, id);
        else
            index = cachedOnly ? cachedIndex(annotIndexCache_, page.annots, id) : lookup(annotIndexCache_, id);
        if (!index) return std::nullopt;
        return Slot{kind, *index};
    };
    const SlotKind first = itemsFirst ? SlotKind::item : SlotKind::annotation;
    const SlotKind second = itemsFirst ? SlotKind::annotation : SlotKind::item;
    if (auto hit = tryKind(first, true)) return hit;
    if (auto hit = tryKind(second, true)) return hit;
    // A miss does not tell which kind has changed, so both caches are rebuilt and then read
    // without the element check.
    rebuildAnnotCache();
    rebuildItemCache();
    if (auto hit = tryKind(first, false)) return hit;
    return tryKind(second, false);
}

bool LayoutDoc::selectionSlotsStand(const SelectionSlotsMemo& memo) const {
    const std::vector<std::string>& ids = activeRef().selSetv();
    // A negative revision marks a memo not yet filled. The ids are compared in order, because the
    // slots are stored parallel to them.
    if (memo.revision < 0 || memo.ids != ids) return false;
    const Layout& page = activeRef();
    selectionObjectReads_ += int64_t(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        const std::optional<Slot>& slot = memo.found[i];
        if (!slot) return false;  // an id found nowhere may have come since
        // Confirming a remembered slot reads one element, which is cheaper than a lookup that may
        // end in a rebuild.
        if (slot->kind == SlotKind::item ? !holds(page.items, slot->index, ids[i]) : !holds(page.annots, slot->index, ids[i]))
            return false;
    }
    return true;
}

const std::vector<std::optional<LayoutDoc::Slot>>& LayoutDoc::selectionSlots(bool itemsFirst) {
    // Without plot items either order finds the same slots: one memo holds them, not two alike.
    if (itemsFirst && activeRef().items.empty()) itemsFirst = false;
    // Each order has its own memo, because an id shared by both kinds resolves to a different slot
    // in each.
    SelectionSlotsMemo& memo = selectionSlotsMemo_[itemsFirst ? 1 : 0];
    if (!itemsFirst && selectionSlotsMemo_[1].revision >= 0 && activeRef().items.empty())
        selectionSlotsMemo_[1] = {};  // what it held stands for a page that had plot items
    if (memo.revision == contentRevision_) return memo.found;
    // After a content change the memo gets a second chance: if each slot still bears its id, only
    // the revision is renewed below. An edit that leaves the selected objects in their slots thus
    // costs no lookups.
    if (!selectionSlotsStand(memo)) {
        const std::vector<std::string>& ids = activeRef().selSetv();
        std::vector<std::optional<Slot>> slots;
        slots.reserve(ids.size());
        selectionObjectReads_ += int64_t(ids.size());
        for (const std::string& id : ids) slots.push_back(resolveSlot(id, itemsFirst));
        memo.found = std::move(slots);
        memo.ids = ids;
    }
    memo.revision = contentRevision_;
    return memo.found;
}

std::optional<Annotation> LayoutDoc::annotationForId(const std::string& id) {
    const std::optional<Slot> slot = resolveSlot(id, false);
    // Annotations are tried first, so a slot of the item kind is not an annotation and gives none.
    if (!slot || slot->kind != SlotKind::annotation) return std::nullopt;
    return activeRef().annots[slot->index];
}

std::optional<PlotItem> LayoutDoc::itemForId(const std::string& id) {
    const std::optional<Slot> slot = resolveSlot(id, true);
    if (!slot || slot->kind != SlotKind::item) return std::nullopt;
    return activeRef().items[slot->index];
}

std::optional<std::string> LayoutDoc::groupIdFor(const std::string& id) {
    const std::optional<Slot> slot = resolveSlot(id, false);
    // None stands both for an id that is not on the page and for an object without a group.
    if (!slot) return std::nullopt;
    const Layout& page = activeRef();
    return slot->kind == SlotKind::item ? page.items[slot->index].groupId : page.annots[slot->index].groupId;
}

std::vector<std::string> LayoutDoc::groupMemberIds(const std::string& groupId) const {
    std::vector<std::string> out;
    const Layout& page = activeRef();
    // Items come before annotations, each in list order. Objects without an id are left out, since
    // the result could not name them.
    selectionObjectReads_ += int64_t(page.items.size() + page.annots.size());
    for (const PlotItem& item : page.items)
        if (item.id && item.groupId == groupId) out.push_back(*item.id);
    for (const Annotation& annot : page.annots)
        if (annot.id && annot.groupId == groupId) out.push_back(*annot.id);
    return out;
}

std::optional<std::string> LayoutDoc::selectionContextGroupId() {
    return memoized(contextGroupMemo_, [this] { return selectionContextGroupIdNow(); });
}

std::optional<std::string> LayoutDoc::selectionContextGroupIdNow() {
    const Layout& page = activeRef();
    // The group of the focused object takes precedence. If the focused id is gone or its object
    // has no group, the selection decides.
    if (page.groupFocusId)
        if (std::optional<Slot> slot = resolveSlot(*page.groupFocusId, true)) {
            const auto& group = slot->kind == SlotKind::item ? activeRef().items[slot->index].groupId
                                                             : activeRef().annots[slot->index].groupId;
            if (group) return group;
        }
    std::optional<std::string> found;
    for (const std::optional<Slot>& slot : selectionSlots(true)) {
        ++selectionObjectReads_;
        if (!slot) continue;
        const auto& group = slot->kind == SlotKind::item ? activeRef().items[slot->index].groupId
                                                         : activeRef().annots[slot->index].groupId;
        // Ungrouped objects do not count against a common group: G1, none, G1 gives G1, while G1,
        // G2 gives none.
        if (!group) continue;
        if (found && *found != *group) return std::nullopt;
        found = group;
    }
    return found;
}

// --- Model writes -------------------------------------------------------------------------------------

namespace {

// Runs a change of one list; when it throws, the list (one pointer to copy) goes back as it was and
// the declared effect is dropped, so a half-made write never reaches the caches or a later step.
template <class T>
void changeOrRestore(CowList<T>& list, std::optional<LayoutDoc::ModelWriteEffect>& pending,
                     const std::function<void(CowList<T>&)>& change) {
    const CowList<T> before = list;
    // An absent list is made present so that the callback can write to it; the copy above still
    // remembers the absence if the change throws.
    if (!list) list = CowList<T>::presentEmpty();
    try {
        change(list);
    } catch (...) {
        list = before;
        pending.reset();
        throw;
    }
}

}  // namespace

void LayoutDoc::writeAnnots(ModelWriteEffect effect, const std::function<void(CowList<Annotation>&)>& change) {
    // Declared before the change runs, so a throw can withdraw it and layoutsDidChange can consume
    // it. The write goes to the active page only.
    pendingModelWrite_ = std::move(effect);
    changeOrRestore(layouts_[static_cast<size_t>(activeLayout_)].annots, pendingModelWrite_, change);
    layoutsDidChange();
    pendingModelWrite_.reset();
}

void LayoutDoc::writeItems(const std::function<void(CowList<PlotItem>&)>& change, bool placesOnly) {
    // Declares the annotations untouched, so item writes neither raise the annotation revision nor
    // add to the journal.
    pendingModelWrite_ = ModelWriteEffect{AnnotationWriteEffect::nothing(), true, placesOnly};
    changeOrRestore(layouts_[static_cast<size_t>(activeLayout_)].items, pendingModelWrite_, change);
    layoutsDidChange();
    pendingModelWrite_.reset();
}

namespace {

LayoutDoc::AnnotationWriteEffect effectOf(std::optional<std::vector<std::string>> ids) {
    // A caller without an id list cannot name what it changes, so readers are told to look at the
    // whole page.
    if (!ids) return LayoutDoc::AnnotationWriteEffect::everything();
    return LayoutDoc::AnnotationWriteEffect::of(std::move(*ids));
}


}  // namespace

void LayoutDoc::replaceAnnotationIfIdMatches(CowList<Annotation>& list, size_t index, const std::string& id,
                                             Annotation value) {
    // A slot that no longer bears the id is passed over without a sign to the caller.
    if (holds(list, index, id)) list.set(index, std::move(value));
}

void LayoutDoc::replaceItemIfIdMatches(CowList<PlotItem>& list, size_t index, const std::string& id, PlotItem value) {
    if (holds(list, index, id)) list.set(index, std::move(value));
}

void LayoutDoc::writeAnnotAtSlot(std::optional<std::vector<std::string>> effectIds, size_t slot, const std::string& id,
                                 const std::function<void(Annotation&)>& change) {
    // The false states that items are unchanged, which keeps itemRevision_ where it is. The ids
    // are announced even when the slot no longer matches and nothing is written.
    writeAnnots({effectOf(std::move(effectIds)), false}, [&](CowList<Annotation>& annots) {
        if (holds(annots, slot, id)) change(annots.mut(slot));
    });
}

void LayoutDoc::writeAnnotGeometry(std::optional<std::vector<std::string>> effectIds, size_t slot,
                                   const std::string& id, Annotation value) {
    writeAnnots({effectOf(std::move(effectIds)), false}, [&](CowList<Annotation>& annots) {
        replaceAnnotationIfIdMatches(annots, slot, id, std::move(value));
    });
}

void LayoutDoc::writeAnnotsReplace(std::optional<std::vector<std::string>> effectIds,
                                   const std::vector<SlotId>& entries,
                                   const std::unordered_map<std::string, Annotation>& values) {
    writeAnnots({effectOf(std::move(effectIds)), false}, [&](CowList<Annotation>& annots) {
        for (const auto& [slot, id] : entries) {
            const auto value = values.find(id);
            // An entry without a value leaves its annotation alone. The value is copied, since the
            // map belongs to the caller.
            if (value != values.end()) replaceAnnotationIfIdMatches(annots, slot, id, value->second);
        }
    });
}

void LayoutDoc::writeAnnotsAtSlots(std::vector<std::string> effectIds, const std::vector<SlotId>& entries,
                                   const std::function<void(Annotation&)>& change) {
    // One call covers the whole set, so many annotations cost one revision and one journal entry.
    writeAnnots({AnnotationWriteEffect::of(std::move(effectIds)), false}, [&](CowList<Annotation>& annots) {
        for (const auto& [slot, id] : entries)
            if (holds(annots, slot, id)) change(annots.mut(slot));
    });
}

void LayoutDoc::writeItemAtSlot(size_t slot, const std::string& id, const std::function<void(PlotItem&)>& change) {
    writeItems([&](CowList<PlotItem>& items) {
        if (holds(items, slot, id)) change(items.mut(slot));
    });
}

void LayoutDoc::writeItemFramePad(size_t slot, const std::string& id, PlotItem value) {
    writeItems([&](CowList<PlotItem>& items) {
        replaceItemIfIdMatches(items, slot, id, std::move(value));
    });
}

void LayoutDoc::writeItemPosition(size_t slot, const std::string& id, double x, double y) {
    // Sets the position outright, while the writers below add to it.
    writeItems([&](CowList<PlotItem>& items) {
        if (!holds(items, slot, id)) return;
        PlotItem& item = items.mut(slot);
        item.x = x;
        item.y = y;
    });
}

void LayoutDoc::writeItemsMoved(const std::vector<SlotId>& entries, double dx, double dy) {
    // The true at the end marks the write as places only, so contentRevision_ stays. That holds
    // only while nothing but x and y is changed here; another field would leave content memos out
    // of date.
    writeItems([&](CowList<PlotItem>& items) {
        for (const auto& [slot, id] : entries) {
            if (!holds(items, slot, id)) continue;
            PlotItem& item = items.mut(slot);
            // An unset coordinate counts as 0, so an item without a position ends at the offset
            // itself.
            item.x = item.x.value_or(0) + dx;
            item.y = item.y.value_or(0) + dy;
        }
    }, true);
}

void LayoutDoc::writeItemsOffset(const std::vector<SlotId>& entries,
                                 const std::unordered_map<std::string, std::pair<double, double>>& offsets) {
    // Unlike writeItemsMoved, this write is not marked as places only, so the content revision
    // rises too.
    writeItems([&](CowList<PlotItem>& items) {
        for (const auto& [slot, id] : entries) {
            const auto offset = offsets.find(id);
            if (offset == offsets.end() || !holds(items, slot, id)) continue;
            PlotItem& item = items.mut(slot);
            item.x = offset->second.first + item.x.value_or(0);
            item.y = offset->second.second + item.y.value_or(0);
        }
    });
}

void LayoutDoc::writeItemsFlipped(const std::vector<size_t>& slots, bool horizontal, double cx, double cy) {
    writeItems([&](CowList<PlotItem>& items) {
        for (size_t slot : slots) {
            // These slots come without ids, so only their range can be tested; they must be taken
            // from the page as it is now.
            if (slot >= items.size()) continue;
            PlotItem& item = items.mut(slot);
            // Mirrors the position, not the content: an item at 10 with width 20 about cx 50 goes
            // to 100 − 30 = 70, so its span 10 to 30 becomes 70 to 90.
            if (horizontal)
                item.x = 2 * cx - (item.x.value_or(0) + item.w.value_or(0));
            else
                item.y = 2 * cy - (item.y.value_or(0) + item.h.value_or(0));
        }
    });
}

void LayoutDoc::writeItemsAtSlots(const std::vector<SlotId>& entries, const std::function<void(PlotItem&)>& change) {
    writeItems([&](CowList<PlotItem>& items) {
        for (const auto& [slot, id] : entries)
            if (holds(items, slot, id)) change(items.mut(slot));
    });
}

void LayoutDoc::writeAppendItem(PlotItem item) {
    writeItems([&](CowList<PlotItem>& items) { items.push_back(std::move(item)); });
}

// --- Ids and the page list ---------------------------------------------------------------------------

void LayoutDoc::raiseCounter(int64_t& counter, const std::optional<std::string>& id, std::string_view prefix) const {
    if (!id) return;
    // A counter only rises, and an id that does not fit the prefix and digits pattern leaves it
    // alone.
    if (const std::optional<int64_t> n = numberAfter(*id, prefix)) counter = std::max(counter, *n);
}

void LayoutDoc::resyncIdCounters() {
    // All pages are read before a duplicate is replaced, because the replacement ids come from
    // these counters.
    for (const Layout& page : layouts_) {
        for (const Annotation& annot : page.annots) {
            raiseCounter(aid_, annot.id, "a");
            raiseCounter(gid_, annot.groupId, "G");
            // Groups named only in a stack count as well, so a new group does not take their id.
            if (annot.groupStack)
                for (const std::string& g : *annot.groupStack) raiseCounter(gid_, g, "G");
        }
        for (const PlotItem& item : page.items) {
            raiseCounter(lid_, item.id, "L");
            raiseCounter(gid_, item.groupId, "G");
            if (item.groupStack)
                for (const std::string& g : *item.groupStack) raiseCounter(gid_, g, "G");
        }
        // Pages and items share one counter: after page "lay7" the next item is at least "L8". The
        // prefixes keep the two kinds of id apart.
        raiseCounter(lid_, page.id, "lay");
    }
    // Ids used twice within a page: only such pages are written, all in one change, so a workspace of
    // many pages is neither copied nor announced once per page.
    std::vector<size_t> withDuplicates;
    for (size_t index = 0; index < layouts_.size(); ++index) {
        const Layout& page = layouts_[index];
        // One set serves both kinds, so an item with the id of an annotation is a duplicate too.
        // The views point into the pages, which this pass does not change.
        std::unordered_set<std::string_view> seen;
        bool duplicate = false;
        for (const Annotation& annot : std::as_const(page.annots))
            if (annot.id && !seen.insert(*annot.id).second) duplicate = true;
        for (const PlotItem& item : std::as_const(page.items))
            if (item.id && !seen.insert(*item.id).second) duplicate = true;
        if (duplicate) withDuplicates.push_back(index);
    }
    if (!withDuplicates.empty()) {
        modifyLayouts([&](std::vector<Layout>& pages) {
            for (size_t index : withDuplicates) {
                // This set owns its strings, because the ids it has seen belong to pages that are
                // being changed.
                std::unordered_set<std::string> seen;
                CowList<Annotation>& annots = pages[index].annots;
                for (size_t i = 0; i < annots.size(); ++i) {
                    const auto& id = std::as_const(annots)[i].id;
                    // The first bearer keeps its id. Annotations are walked before items, so where
                    // the two share an id the item is the one renamed.
                    if (id && !seen.insert(*id).second) annots.mut(i).id = nextAnnotId();
                }
                CowList<PlotItem>& items = pages[index].items;
                for (size_t i = 0; i < items.size(); ++i) {
                    const auto& id = std::as_const(items)[i].id;
                    if (id && !seen.insert(*id).second) items.mut(i).id = nextItemId();
                }
            }
        });
    }
    // The caches are filled after the renaming, so the first lookups find the final ids. This also
    // replaces what they held before the duplicates were written.
    if (activeLayout_ >= 0 && activeLayout_ < static_cast<int64_t>(layouts_.size())) {
        const Layout& active = layouts_[static_cast<size_t>(activeLayout_)];
        annotIndexCache_.clear();
        itemIndexCache_.clear();
        annotIndexCache_.reserve(active.annots.size());
        itemIndexCache_.reserve(active.items.size());
        for (size_t i = 0; i < active.annots.size(); ++i)
            if (const auto& id = std::as_const(active.annots)[i].id) annotIndexCache_.emplace(*id, i);
        for (size_t i = 0; i < active.items.size(); ++i)
            if (const auto& id = std::as_const(active.items)[i].id) itemIndexCache_.emplace(*id, i);
        indexCacheLayout_ = activeLayout_;
    }
    // Two pages with one id would share the view's caches: later ones get fresh ids.
    std::unordered_set<std::string> layoutIds;
    std::vector<std::pair<size_t, std::string>> freshIds;
    for (size_t index = 0; index < layouts_.size(); ++index) {
        const auto& id = layouts_[index].id;
        // Page ids have to be unique across the document, while those of objects are compared
        // within their page.
        if (id && !layoutIds.insert(*id).second) {
            std::string fresh = nextLayoutId();
            layoutIds.insert(fresh);
            freshIds.emplace_back(index, std::move(fresh));
        }
    }
    if (!freshIds.empty())
        modifyLayouts([&](std::vector<Layout>& pages) {
            for (auto& [index, fresh] : freshIds) pages[index].id = std::move(fresh);
        });
}

// Counters stay at or below 2^53 (ids read from files are bounded there too), so they never overflow.
// A file whose ids reach the bound leaves no number above them: then the lowest number no id of the
// pages uses serves, so two new objects never share an id.
std::string LayoutDoc::nextId(std::string_view prefix, int64_t& counter) {
    // The counter rises before use, so a counter at 12 gives "a13".
    if (counter < kIdNumberLimit) return std::string(prefix) + NumberText::integer(++counter);
    std::unordered_set<std::string> used;
    for (const Layout& page : layouts_) {
        if (page.id) used.insert(*page.id);
        for (const Annotation& annot : std::as_const(page.annots)) {
            if (annot.id) used.insert(*annot.id);
            if (annot.groupId) used.insert(*annot.groupId);
            if (annot.groupStack) used.insert(annot.groupStack->begin(), annot.groupStack->end());
        }
        for (const PlotItem& item : std::as_const(page.items))
            if (item.id) used.insert(*item.id);
    }
    // The set of used ids is finite, so the search ends: with three of them it finds a free number
    // by 4 at the latest.
    for (int64_t number = 1;; ++number) {
        std::string id = std::string(prefix) + NumberText::integer(number);
        if (!used.contains(id)) return id;
    }
}

std::string LayoutDoc::nextAnnotId() { return nextId("a", aid_); }
std::string LayoutDoc::nextGroupId() { return nextId("G", gid_); }
std::string LayoutDoc::nextItemId() { return nextId("L", lid_); }
std::string LayoutDoc::nextLayoutId() { return nextId("lay", lid_); }

std::string LayoutDoc::addPlotItem(PlotItem item) {
    // The snapshot has to hold the page without the item. A caller that has pushed its own step
    // uses the variant below and so gets one undo step, not two.
    pushUndo();
    return addPlotItemNoUndo(std::move(item));
}

std::string LayoutDoc::addPlotItemNoUndo(PlotItem item) {
    // An id that comes with the item is kept as it is, so its uniqueness is up to the caller.
    if (!item.id) item.id = nextItemId();
    // Copied now, because the item is moved away on the next line.
    std::string id = *item.id;
    writeAppendItem(std::move(item));
    return id;
}

Layout LayoutDoc::newLayout(std::optional<std::string> name) {
    Layout page;
    page.id = nextLayoutId();
    if (name) {
        page.name = std::move(*name);
    } else {
        // The lowest "Layout N" no page is named, in one pass over the names: with P pages it is at
        // most P + 1.
        std::vector<bool> taken(layouts_.size() + 2, false);
        for (const Layout& l : layouts_) {
            if (!l.name || !l.name->starts_with("Layout ")) continue;
            const std::string_view digits = std::string_view(*l.name).substr(7);
            // A number with a leading zero is not a name this code gives, so "Layout 03" does not
            // block 3. Up to 18 digits fit into 64 bits.
            if (digits.empty() || digits.front() == '0' || digits.size() > 18) continue;
            int64_t n = 0;
            const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
            // Larger numbers need no slot, since the answer lies within the table anyway.
            if (error == std::errc() && end == digits.data() + digits.size() && n > 0 && uint64_t(n) < taken.size())
                taken[size_t(n)] = true;
        }
        // Pages named "Layout 1" and "Layout 3" give 2. At most P of the slots 1 to P + 1 are
        // taken, so the loop meets a free one.
        size_t n = 1;
        while (taken[n]) ++n;
        page.name = "Layout " + NumberText::integer(static_cast<int64_t>(n));
    }
    // Taken from the page that is active now, so it has to be read before the switch below.
    page.paper = activeRef().paper.value_or("794x1123");
    page.items = CowList<PlotItem>::presentEmpty();
    page.annots = CowList<Annotation>::presentEmpty();
    page.selSet = std::vector<std::string>{};
    // push_back leaves the pages as they were if it throws: no copy of them all is needed to undo it.
    layouts_.push_back(page);
    layoutsDidChange();
    setActiveLayout(static_cast<int64_t>(layouts_.size()) - 1);
    markDirty();
    return page;
}

void LayoutDoc::switchLayout(int64_t index) {
    if (index < 0 || index >= static_cast<int64_t>(layouts_.size())) return;
    setActiveLayout(index);
    // Arriving on a page clears the selection stored in it, even when the page was already active.
    storeSelection([](Layout& page) {
        page.sel.reset();
        page.groupFocusId.reset();
        page.selSet = std::vector<std::string>{};
    });
}

void LayoutDoc::deleteLayout(int64_t index) {
    const auto count = static_cast<int64_t>(layouts_.size());
    // The last remaining page cannot be deleted, so the page list never becomes empty this way.
    if (count < 2 || index < 0 || index >= count) return;
    modifyLayouts([&](std::vector<Layout>& pages) { pages.erase(pages.begin() + index); });
    // Pages behind the erased one move down: with 3 active and 1 deleted, the active index becomes
    // 2. If the active page itself goes, the one after it takes its place, or the new last page
    // when there is none.
    if (index < activeLayout_) setActiveLayout(activeLayout_ - 1);
    if (activeLayout_ >= static_cast<int64_t>(layouts_.size())) setActiveLayout(static_cast<int64_t>(layouts_.size()) - 1);
    // Called for its second half: the page that is now active starts without a selection.
    switchLayout(activeLayout_);
}

void LayoutDoc::renameLayout(int64_t index, std::string name) {
    if (index < 0 || index >= static_cast<int64_t>(layouts_.size())) return;
    modifyLayouts([&](std::vector<Layout>& pages) { pages[static_cast<size_t>(index)].name = std::move(name); });
}

void LayoutDoc::moveLayout(int64_t from, int64_t to) {
    const auto count = static_cast<int64_t>(layouts_.size());
    if (from < 0 || to < 0 || from >= count || to >= count || from == to) return;
    const int64_t a = activeLayout_;
    // Copied before the erase, which removes the original. The target index refers to the list
    // after that erase, so the page ends exactly at that index.
    Layout moving = layouts_[static_cast<size_t>(from)];
    modifyLayouts([&](std::vector<Layout>& pages) { pages.erase(pages.begin() + from); });
    modifyLayouts([&](std::vector<Layout>& pages) { pages.insert(pages.begin() + to, std::move(moving)); });
    // The active index follows its page. Moving page 0 to 2 while 1 is active shifts that page to
    // 0, so the index drops by one; a move the other way across it raises the index by one.
    if (a == from)
        setActiveLayout(to);
    else if (from < to && from < a && a <= to)
        setActiveLayout(a - 1);
    else if (to < from && to <= a && a < from)
        setActiveLayout(a + 1);
    markDirty();
}

void LayoutDoc::storeSelection(const std::function<void(Layout&)>& change) {
    // A selection change raises the content revision without touching the objects. What was
    // established about unique ids is therefore carried to the new revision, provided both lists
    // still share their storage with the old page.
    bool idsUnique = idsUniqueAt_ == contentRevision_;
    Layout page = active();
    change(page);
    idsUnique = idsUnique && page.annots.sameStorage(activeRef().annots) && page.items.sameStorage(activeRef().items);
    setActive(std::move(page));
    if (idsUnique) idsUniqueAt_ = contentRevision_;
}

void LayoutDoc::clearSel() {
    storeSelection([](Layout& page) { page.selSet = std::vector<std::string>{}; });
    storeSelection([](Layout& page) { page.sel.reset(); });
    storeSelection([](Layout& page) { page.groupFocusId.reset(); });
    // The edit targets belong to the document, not to a page, so storing the page does not clear
    // them.
    exitNodeEdit();
}

void LayoutDoc::clearGroupFocus() {
    // The test spares a page write, and with it new revisions, when there is no focus to clear.
    if (activeRef().groupFocusId) storeSelection([](Layout& page) { page.groupFocusId.reset(); });
}

void LayoutDoc::exitNodeEdit() {
    polyEditId.reset();
    bezierEditId.reset();
    bezierPointEditId.reset();
    bezierPointEditIndex.reset();
}

// --- Undo ----------------------------------------------------------------------------------------------

void LayoutDoc::pushUndo() {
    markDirty();
    ++undoEpoch_;
    // Call before a change, since the snapshot holds the state as it is now. The id counters are
    // not part of it, so undoing an addition does not free its number for another object.
    pushCapped(undoStack_, Snapshot{layouts_, activeLayout_}, kUndoCap);
    // A new step ends the branch that redo could have returned to.
    redoStack_.clear();
}

LayoutDoc::AnnotationWriteEffect LayoutDoc::annotationEffectOfRestoring(const Snapshot& snapshot) const {
    // Only what a step replaced in place is named: elements that came, went or changed places, or
    // another page, leave the whole page to be looked at again.
    if (snapshot.activeLayout != activeLayout_ || snapshot.layouts.size() != layouts_.size())
        return AnnotationWriteEffect::everything();
    const CowList<Annotation>& now = activeRef().annots;
    const CowList<Annotation>& then = snapshot.layouts[static_cast<size_t>(activeLayout_)].annots;
    // Shared storage means that the step did not touch the annotations, so the elements need not
    // be looked at.
    if (now.sameStorage(then)) return AnnotationWriteEffect::nothing();
    if (now.size() != then.size()) return AnnotationWriteEffect::everything();
    std::vector<std::string> ids;
    for (size_t i = 0; i < now.size(); ++i) {
        // An element shared by both states is unchanged; this keeps the walk cheap when a step
        // replaced few of many.
        if (now.sharesElement(i, then, i)) continue;
        const OptionalText& was = now[i].id;
        const OptionalText& comes = then[i].id;
        // Different ids in one slot mean that elements moved or were exchanged, which a list of
        // ids cannot express.
        if (!was || !comes || *was != *comes) return AnnotationWriteEffect::everything();
        ids.push_back(*comes);
    }
    return AnnotationWriteEffect::of(std::move(ids));
}

void LayoutDoc::restoreSnapshot(const Snapshot& snapshot) {
    // Worked out while the current pages are still in place, because it compares them with the
    // snapshot. setLayouts then consumes it in place of its default of everything changed.
    pendingModelWrite_ = ModelWriteEffect{annotationEffectOfRestoring(snapshot), true};
    setLayouts(snapshot.layouts);
    // If the snapshot was taken on another page, this switch also journals a full annotation
    // change.
    setActiveLayout(std::clamp<int64_t>(snapshot.activeLayout, 0, static_cast<int64_t>(layouts_.size()) - 1));
    // The selection saved in the snapshot is not brought back: undo and redo end with nothing
    // selected.
    clearSel();
}

bool LayoutDoc::undo() { return step(undoStack_, redoStack_); }
bool LayoutDoc::redo() { return step(redoStack_, undoStack_); }

// Undo and redo alike: the current state goes to the other stack, the restored one leaves this.
bool LayoutDoc::step(std::deque<Snapshot>& from, std::deque<Snapshot>& to) {
    // Nothing to step to: the state, the other stack and the epoch stay as they are.
    if (from.empty()) return false;
    Snapshot restored = std::move(from.back());
    from.pop_back();
    // The current state has to be saved before the restore overwrites it, or the opposite step
    // would have nothing to return to.
    pushCapped(to, Snapshot{layouts_, activeLayout_}, kUndoCap);
    ++undoEpoch_;
    restoreSnapshot(restored);
    markDirty();
    return true;
}

bool LayoutDoc::rollbackLastPush() {
    if (undoStack_.empty()) return false;
    // Takes back an operation abandoned after pushUndo. Unlike undo, it gives the current state to
    // neither stack, so the abandoned state cannot be redone, and the redo history that the push
    // emptied stays empty.
    Snapshot restored = std::move(undoStack_.back());
    undoStack_.pop_back();
    ++undoEpoch_;
    restoreSnapshot(restored);
    return true;
}

void LayoutDoc::clearUndoHistory() {
    undoStack_.clear();
    redoStack_.clear();
}

// --- The session's view ------------------------------------------------------------------------------------

const LayoutList& LayoutDoc::layouts() const {
    // Shared copies are made only when asked for after a change. The returned reference is to a
    // member that a later call may replace.
    if (sharedPagesRevision_ == revision_ && sharedPages_.size() == layouts_.size()) return sharedPages_;
    LayoutList pages;
    pages.reserve(layouts_.size());
    for (size_t i = 0; i < layouts_.size(); ++i) {
        // Equal pages compare their lists by storage first, so this costs the small fields only.
        if (i < sharedPages_.size() && *sharedPages_[i] == layouts_[i])
            pages.push_back(sharedPages_[i]);
        else
            pages.push_back(std::make_shared<const Layout>(layouts_[i]));
    }
    sharedPages_ = std::move(pages);
    // Recorded after the list is complete, so a throw while copying leaves the old revision and
    // the next call tries again.
    sharedPagesRevision_ = revision_;
    return sharedPages_;
}

// A plot item without a size is drawn, hit and exported at 220 × 230, the size the exporters use.
size_t LayoutDoc::repairPlotSize(PlotItem& item) {
    if (item.w && item.h) return 0;
    if (!item.w) item.w = kDefaultPlotWidth;
    if (!item.h) item.h = kDefaultPlotHeight;
    return 1;
}

void LayoutDoc::setLayouts(LayoutList pages, int64_t activeLayout) {
    std::vector<Layout> values;
    values.reserve(pages.size());
    // A null reference becomes an empty page, which keeps the positions of the others and so the
    // meaning of activeLayout.
    for (const LayoutRef& page : pages) values.push_back(page ? *page : Layout());
    if (values.empty()) values.emplace_back();
    size_t repaired = 0;
    for (Layout& page : values)
        for (size_t i = 0; i < page.items.size(); ++i) {
            // Read through const access first, so mut runs only for items that need a size and the
            // others are left as they came.
            const PlotItem& item = std::as_const(page.items)[i];
            if (!item.w || !item.h) repaired += repairPlotSize(page.items.mut(i));
        }
    if (repaired > 0)
        RepairLog::add("layout", NumberText::integer(static_cast<int64_t>(repaired)) +
                                     " plot items without a width or height take 220 x 230");
    setLayouts(std::move(values));
    // Clamped against the new pages, so it has to follow their installation.
    setActiveLayout(std::clamp<int64_t>(activeLayout, 0, static_cast<int64_t>(layouts_.size()) - 1));
}

VectorBoolean::VectorBooleanResult LayoutDoc::vectorBooleanSelected(std::string_view mode) {
    using Kind = VectorBoolean::VectorBooleanResult::Kind;
    const Layout& page = activeRef();
    const std::vector<std::string>& selection = page.selSetv();
    VectorBoolean::VectorBooleanComputation computation =
        VectorBoolean::computeSelected(mode, page.annotsv().toVector(), {selection.begin(), selection.end()});
    // Nothing has been changed so far, so leaving here keeps the page and the undo history as they
    // were.
    if (computation.kind != Kind::committed) return {computation.kind, 0};
    // The commit works on a copy, so pushUndo below can still record the page as it was before.
    Layout changed = active();
    const VectorBoolean::VectorBooleanResult result =
        VectorBoolean::commitSelected(changed, computation, [this] { return nextAnnotId(); });
    pushUndo();
    setActive(std::move(changed));
    return result;
}

PdfShapeRepair::PdfRepairOutcome LayoutDoc::repairSelectedPdfShapes() {
    Layout changed = active();
    const PdfShapeRepair::PdfRepairOutcome outcome = PdfShapeRepair::repairSelected(changed);
    // The repair has already run on a copy; with another outcome the copy is discarded and no undo
    // step is left behind.
    if (outcome.kind == PdfShapeRepair::PdfRepairOutcome::Kind::repaired) {
        pushUndo();
        setActive(std::move(changed));
    }
    return outcome;
}

}  // namespace kestrilo
