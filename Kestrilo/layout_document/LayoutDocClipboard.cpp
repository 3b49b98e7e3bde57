// Copy, paste, taking in imported annotations, moving, deleting and adding.
#include "layout_document/LayoutDoc.h"

#include <algorithm>
#include <string_view>
#include <type_traits>
#include <unordered_set>

namespace kestrilo {

namespace {

// Whether shift() moves every point the annotation's boxes are worked out from, so they move by the
// same step: a coordinate left unset stands at its default and stays there. Curves are worked out again.
bool movesWhole(const Annotation& a) {
    if (!a.type) return false;
    const std::string& type = *a.type;
    if (type == "polygon") return a.points.has_value();
    // Both ends must be set: shift() skips an unset coordinate, so one end would stay behind and
    // the box would stretch.
    if (type == "line" || type == "arrow") return a.x && a.y && a.x2 && a.y2;
    if (type == "rect" || type == "ellipse" || type == "image" || type == "pdf" || type == "text") return a.x && a.y;
    return false;
}

}  // namespace

// Moves every stored position in place and leaves sizes alone. Unset values stay unset, so moving
// an annotation never gives it coordinates it lacked.
void LayoutDoc::shift(Annotation& a, double dx, double dy) {
    const auto move = [](auto& v, double d) {
        if (v) *v += d;
    };
    move(a.x, dx), move(a.y, dy), move(a.x2, dx), move(a.y2, dy);
    if (a.textSpacing) move(a.editSpacing().baselineX, dx), move(a.editSpacing().baselineY, dy);
    if (a._roundRect) move(a._roundRect->x, dx), move(a._roundRect->y, dy);  // round corners reopen in place
    if (a.points)
        for (auto&& p : *a.points)
            if (p.size() >= 2) p = {p[0] + dx, p[1] + dy};
    // Control points move with the end points, otherwise the curve would change shape.
    if (a.commands)
        for (BezierCmd2& c : *a.commands) {
            move(c.x, dx), move(c.x1, dx), move(c.x2, dx);
            move(c.y, dy), move(c.y1, dy), move(c.y2, dy);
        }
    if (a.nodes)
        for (BezierNode& n : *a.nodes) {
            move(n.x, dx), move(n.y, dy);
            // Node handles hold absolute positions, not offsets from the node, so they need the
            // same step as the node itself.
            if (n.inCtrl && n.inCtrl->size() >= 2) n.inCtrl = std::vector<double>{(*n.inCtrl)[0] + dx, (*n.inCtrl)[1] + dy};
            if (n.outCtrl && n.outCtrl->size() >= 2)
                n.outCtrl = std::vector<double>{(*n.outCtrl)[0] + dx, (*n.outCtrl)[1] + dy};
        }
}

// Takes the selected objects as shared elements. The page lists are walked, not the selection, so
// the objects keep their order on the page whatever order they were selected in. All of the page's
// group opacities go along; paste() picks out the ones it needs.
ClipboardBlob LayoutDoc::buildSelectionClipboard() const {
    const Layout& page = activeRef();
    const std::vector<std::string>& ids = page.selSetv();
    const std::unordered_set<std::string> selected(ids.begin(), ids.end());
    ClipboardBlob blob;
    for (size_t i = 0; i < page.items.size(); ++i)
        if (page.items[i].id && selected.count(*page.items[i].id)) blob.items.appendShared(page.items, i);
    for (size_t i = 0; i < page.annots.size(); ++i)
        if (page.annots[i].id && selected.count(*page.annots[i].id)) blob.annots.appendShared(page.annots, i);
    blob.sel = page.sel;
    blob.selSet = ids;
    blob.sourceLayoutId = page.id;
    if (page.groupOpacity) blob.groupOpacity = *page.groupOpacity;
    return blob;
}

// Gives each old group one new id, remembered in the caller's map. With one map, the stacks {A, B}
// and {A} become {n1, n2} and {n1}, so objects that shared a group still do. An absent stack stays
// absent.
std::optional<std::vector<std::string>> LayoutDoc::remapGroupStack(const std::optional<std::vector<std::string>>& stack,
                                                                   std::unordered_map<std::string, std::string>& map) {
    if (!stack) return std::nullopt;
    std::vector<std::string> out;
    out.reserve(stack->size());
    for (const std::string& g : *stack) {
        auto found = map.find(g);
        if (found == map.end()) found = map.emplace(g, nextGroupId()).first;
        out.push_back(found->second);
    }
    return out;
}

// Adds fresh copies under new ids, with one undo step taken before anything changes. The returned
// ids list the annotations first, then the plot items.
std::vector<std::string> LayoutDoc::paste(const ClipboardBlob& blob, double offsetX, double offsetY) {
    pushUndo();
    // One map serves annotations and plot items alike, so a group holding both kinds stays a
    // single group after the paste.
    std::unordered_map<std::string, std::string> groups;
    std::vector<std::string> ids;
    const auto remap = [&](auto& record) {
        record.groupStack = remapGroupStack(record.groupStack, groups);
        // The object's own group goes through the same map as its stack, so an id that is one
        // object's group and sits in another's stack gets one replacement.
        if (record.groupId) {
            auto found = groups.find(*record.groupId);
            if (found == groups.end()) found = groups.emplace(*record.groupId, nextGroupId()).first;
            record.groupId = found->second;
        }
    };
    Layout page = active();
    for (Annotation annot : blob.annots) {
        annot.id = nextAnnotId();
        remap(annot);
        shift(annot, offsetX, offsetY);
        ids.push_back(*annot.id);
        page.annots.push_back(std::move(annot));
    }
    if (!page.annots) page.annots = CowList<Annotation>::presentEmpty();
    // The pasted groups keep the copied ones' opacities under their new ids (only those drawn as layers).
    for (const auto& [copied, pasted] : groups)
        if (const auto it = blob.groupOpacity.find(copied); it != blob.groupOpacity.end() && it->second < 0.999) {
            if (!page.groupOpacity) page.groupOpacity.emplace();
            (*page.groupOpacity)[pasted] = it->second;
        }
    // The annotations are stored first and the page is read back, so the items below are added to
    // the page as stored.
    setActive(page);
    page = active();
    for (PlotItem item : blob.items) {
        item.id = nextItemId();
        remap(item);
        repairPlotSize(item);
        // An unset item position counts as 0, so the copy gets a definite place: unset x with an
        // offset of 10 gives 10. This differs from shift(), which leaves an unset annotation
        // coordinate unset.
        item.x = item.x.value_or(0) + offsetX;
        item.y = item.y.value_or(0) + offsetY;
        ids.push_back(*item.id);
        page.items.push_back(std::move(item));
    }
    if (!page.items) page.items = CowList<PlotItem>::presentEmpty();
    setActive(std::move(page));
    // The last pasted object becomes the primary one: a plot item if there was one, otherwise the
    // last annotation. An empty clipboard leaves nothing selected.
    const std::optional<std::string> primary = ids.empty() ? std::nullopt : std::optional(ids.back());
    storeSelection([&](Layout& p) { p.selSet = ids; });
    storeSelection([&](Layout& p) { p.sel = primary; });
    return ids;
}

// Runs the three ingest steps in one go. The same steps can be called apart, with ingestSome
// taking a limited number at a time; the page does not change until commitIngest. Empty input
// returns before an undo step is taken.
std::vector<std::string> LayoutDoc::ingestAnnots(std::vector<Annotation> annots, bool groupIfMultiple,
                                                 bool selectImported, bool pushesUndo,
                                                 const std::map<std::string, double>& groupOpacity) {
    if (annots.empty()) return {};
    if (pushesUndo) pushUndo();
    Ingest ingest = beginIngest(std::move(annots), groupIfMultiple);
    ingestSome(ingest, ingest.annots.size());
    return commitIngest(std::move(ingest), selectImported, groupOpacity);
}

LayoutDoc::Ingest LayoutDoc::beginIngest(std::vector<Annotation> annots, bool groupIfMultiple) {
    Ingest ingest;
    // The count has to be read before the vector is moved away below. A single annotation gets no
    // group around it.
    if (groupIfMultiple && annots.size() > 1) ingest.group = nextGroupId();
    ingest.annots = std::move(annots);
    ingest.taken = CowList<Annotation>::presentEmpty();
    ingest.taken.reserve(ingest.annots.size());
    return ingest;
}

size_t LayoutDoc::ingestSome(Ingest& ingest, size_t limit) {
    // The limit is cut to what remains, and comparing it with the remainder keeps a huge limit
    // from overflowing the sum. With 10 annotations, 8 done and a limit of 5, end is 10 and the
    // call returns 2; once all are done it returns 0.
    const size_t first = ingest.next, end = first + std::min(limit, ingest.annots.size() - first);
    for (; ingest.next < end; ++ingest.next) {
        Annotation& annot = ingest.annots[ingest.next];
        annot.id = nextAnnotId();
        // The map lives in the Ingest, so a group whose members fall into different calls still
        // gets one new id.
        annot.groupStack = remapGroupStack(annot.groupStack, ingest.fileGroups);
        if (annot.groupId) {
            auto found = ingest.fileGroups.find(*annot.groupId);
            if (found == ingest.fileGroups.end()) found = ingest.fileGroups.emplace(*annot.groupId, nextGroupId()).first;
            annot.groupId = found->second;
        }
        // The import's group takes over as groupId, and the annotation's own group moves to the
        // end of its stack so that it is not lost. With stack {g4}, group g5 and import group g1,
        // the result is stack {g4, g5} and group g1.
        if (ingest.group) {
            if (annot.groupId) {
                std::vector<std::string> stack = annot.groupStack ? *annot.groupStack : std::vector<std::string>();
                stack.push_back(*annot.groupId);
                annot.groupStack = std::move(stack);
            }
            annot.groupId = ingest.group;
        }
        ingest.taken.push_back(std::move(annot));
    }
    return end - first;
}

// Puts the annotations taken so far at the end of the page and stores it once; any that ingestSome
// has not reached are not added. With nothing taken, the page and the selection stay as they are.
std::vector<std::string> LayoutDoc::commitIngest(Ingest ingest, bool selectImported,
                                                 const std::map<std::string, double>& groupOpacity) {
    if (ingest.taken.empty()) return {};
    std::vector<std::string> ids;
    Layout page = active();
    page.annots.reserve(page.annots.size() + ingest.taken.size());
    for (size_t i = 0; i < ingest.taken.size(); ++i) {
        if (selectImported) ids.push_back(*std::as_const(ingest.taken)[i].id);
        page.annots.appendShared(ingest.taken, i);
    }
    ingest.taken.reset();  // the page holds the annotations alone
    // Opacities arrive under the file's group ids and are stored under the new ones, held between
    // 0 and 1. Values from 0.999 up are left out. The group made around the whole import is not in
    // this map, so it gets no entry.
    for (const auto& [fileId, ours] : ingest.fileGroups)
        if (const auto it = groupOpacity.find(fileId); it != groupOpacity.end() && it->second < 0.999) {
            if (!page.groupOpacity) page.groupOpacity.emplace();
            (*page.groupOpacity)[ours] = std::clamp(it->second, 0.0, 1.0);
        }
    setActive(std::move(page));
    // When the import is not to be selected, ids is empty: the old selection is cleared, the group
    // focus is dropped as well, and the caller gets an empty list.
    const std::optional<std::string> primary = ids.empty() ? std::nullopt : std::optional(ids.back());
    storeSelection([&](Layout& p) { p.selSet = ids; });
    storeSelection([&](Layout& p) { p.sel = primary; });
    if (!selectImported) storeSelection([](Layout& p) { p.groupFocusId.reset(); });
    return ids;
}

// Moves the selected annotations, then the selected plot items, and returns the ids of the plot
// items alone. Boxes already known for the selection are moved along where that gives the same
// result as measuring again.
std::vector<std::string> LayoutDoc::moveSelectedBy(double dx, double dy) {
    const std::vector<std::string>& ids = activeRef().selSetv();
    if (ids.empty()) return {};
    std::vector<SlotId> annotPairs, itemPairs;
    std::vector<std::string> annotIds;
    const std::vector<std::optional<Slot>> slots = selectionSlots(false);
    for (size_t i = 0; i < ids.size(); ++i) {
        const std::string& id = ids[i];
        const std::optional<Slot>& slot = slots[i];
        // A selected id with no object behind it is passed over; slots runs parallel to ids.
        if (!slot) continue;
        if (slot->kind == SlotKind::annotation) {
            annotPairs.emplace_back(slot->index, id);
            annotIds.push_back(id);
        } else {
            itemPairs.emplace_back(slot->index, id);
        }
    }
    // The selection's boxes, when known, move with it: a nudge of thousands walks none of them again.
    // The boxes found each id plot items first: an id standing on both kinds may be another object.
    bool boxesMove = bulkBoxMemo_.value && bulkBoxMemo_.revision == revision_ && geomBoxMemo_.value &&
                     geomBoxMemo_.revision == revision_ && (activeRef().items.empty() || selectionSlots(true) == slots);
    if (!annotPairs.empty()) {
        writeAnnots({AnnotationWriteEffect::of(std::move(annotIds)), false, true}, [&](CowList<Annotation>& annots) {
            // The slot is checked against the id once more inside the write. On a mismatch that
            // object is left alone and the known boxes are no longer used.
            for (const auto& [slot, id] : annotPairs)
                if (slot < annots.size() && std::as_const(annots)[slot].id == id) {
                    // A text's lines do not depend on where it stands: the new element measures as the old.
                    const auto kept = measuredAt_.find(slot);
                    // The measurement counts only if it was made for this very element, compared
                    // by address; an entry for an earlier element at the same slot does not
                    // qualify.
                    const bool measured =
                        kept != measuredAt_.end() && kept->second.element.get() == &std::as_const(annots)[slot];
                    // The old element must be held before mut() is called, since the entry keeps
                    // it as the twin beside the new element.
                    std::shared_ptr<const Annotation> was = measured ? annots.shared(slot) : nullptr;
                    Annotation& a = annots.mut(slot);
                    // One annotation that does not move whole is enough to give up the shortcut
                    // for the entire selection.
                    boxesMove = boxesMove && movesWhole(a);
                    shift(a, dx, dy);
                    if (measured) {
                        kept->second.twin = std::move(was);
                        kept->second.element = annots.shared(slot);
                    }
                } else {
                    boxesMove = false;
                }
        });
    }
    if (!itemPairs.empty()) writeItemsMoved(itemPairs, dx, dy);
    std::vector<std::string> movedItems;
    for (const auto& [slot, id] : itemPairs) movedItems.push_back(id);
    // The boxes and their revisions are left untouched here, so they are not passed off as
    // matching the moved objects.
    if (!boxesMove) return movedItems;
    // Bounds store all four edges, so both sides of each axis move: l 10 and r 50 become 15 and 55
    // at dx 5. The Rect needs only its origin moved. A remembered empty result has nothing to move
    // but still holds.
    if (std::optional<Bounds>& bulk = *bulkBoxMemo_.value) bulk->l += dx, bulk->r += dx, bulk->t += dy, bulk->b += dy;
    if (std::optional<Rect>& geom = *geomBoxMemo_.value) geom->x += dx, geom->y += dy;
    // Stamped after both writes, so the boxes match the revision those writes left behind.
    bulkBoxMemo_.revision = geomBoxMemo_.revision = revision_;
    return movedItems;
}

// Every object with a selected id goes. With no id on the page twice (as Select All found it, ids
// unchanged since) each is the object at its slot, and no set of the ids is built.
std::vector<std::string> LayoutDoc::deleteSelected() {
    const std::vector<std::string>& ids = activeRef().selSetv();
    if (ids.empty()) return {};
    pushUndo();
    const Layout& page = activeRef();
    // One flag per slot, so both ways of finding the objects feed the same removal below.
    std::vector<bool> annotDoomed(page.annots.size(), false), itemDoomed(page.items.size(), false);
    if (idsUniqueAt_ == contentRevision_) {
        for (const std::optional<Slot>& slot : selectionSlots(false))
            if (slot) (slot->kind == SlotKind::item ? itemDoomed : annotDoomed)[slot->index] = true;
    } else {
        // Here an id may stand on several objects, and all of them go, annotations and plot items
        // alike. The views point into the selection's strings, so the set must be finished with
        // before the page is replaced.
        const std::unordered_set<std::string_view> selected(ids.begin(), ids.end());
        const auto mark = [&](const auto& list, std::vector<bool>& doomed) {
            for (size_t i = 0; i < list.size(); ++i)
                if (const auto& id = list[i].id) doomed[i] = selected.count(*id) > 0;
        };
        mark(page.annots, annotDoomed);
        mark(page.items, itemDoomed);
    }
    selectionObjectReads_ += int64_t(page.annots.size() + page.items.size());
    // Gathered while the old page is still in place. Only plot item ids are reported to the
    // caller.
    std::vector<std::string> deletedItems;
    for (size_t i = 0; i < page.items.size(); ++i)
        if (itemDoomed[i]) deletedItems.push_back(*page.items[i].id);
    // The objects kept, shared with the page before: none is copied.
    const auto kept = [](const auto& list, const std::vector<bool>& doomed) {
        using List = std::decay_t<decltype(list)>;
        // A list that loses nothing is returned as it is, without being rebuilt.
        if (std::find(doomed.begin(), doomed.end(), true) == doomed.end()) return list;
        // A list that was present stays present even when its last object goes, and an absent one
        // stays absent.
        List out = list.isPresent() ? List::presentEmpty() : List();
        out.reserve(list.size());
        for (size_t i = 0; i < list.size(); ++i)
            if (!doomed[i]) out.appendShared(list, i);
        return out;
    };
    Layout next = page;
    next.selSet = std::vector<std::string>{};
    next.sel.reset();
    next.annots = kept(page.annots, annotDoomed);
    next.items = kept(page.items, itemDoomed);
    setActive(std::move(next));
    clearSel();
    return deletedItems;
}

// Appends one annotation after the existing ones, keeping an id it already has. No undo step is
// taken here, and without select the selection stays as it was.
std::string LayoutDoc::addAnnot(Annotation annotation, bool select) {
    if (!annotation.id) annotation.id = nextAnnotId();
    // Copied before the annotation is moved into the page, because the selection and the return
    // value still need it.
    const std::string id = *annotation.id;
    Layout page = active();
    page.annots.push_back(std::move(annotation));
    setActive(std::move(page));
    if (select) {
        storeSelection([&](Layout& p) { p.selSet = std::vector<std::string>{id}; });
        storeSelection([&](Layout& p) { p.sel = id; });
    }
    return id;
}

}  // namespace kestrilo
