// Plot items on a page: labels, fonts, format paste, overlay series and gate styles; plot drops and
// the merge of dragged histograms into another plot.
#include "layout_document/LayoutDoc.h"

#include "gating/FlowWorkspace.h"
#include "plots/AxisResolver.h"
#include "sample_data/FCSChannel.h"

#include <cmath>

namespace kestrilo {

namespace {

// Side of the square a dropped plot gets. The same number centres the plot on the drop point, so a
// drop at (300, 200) puts its corner at (185, 85).
constexpr double kDroppedPlotSize = 230;
// The count of colours is repeated as the modulus in appendSeriesEntry, so adding or removing one
// here means changing it there too.
constexpr const char* kSeriesPalette[] = {"#2f6fed", "#e8453c", "#1aa06d", "#f0a000",
                                          "#9b59b6", "#16a2b8", "#e91e8c", "#555555"};

// Turns a plain plot into an overlay on first use: a missing or empty list is first seeded with
// the item's own file and population, so the plot's own data stays on it as entry 0 and the added
// data becomes entry 1.
void appendSeriesEntry(PlotItem& item, const std::optional<std::string>& fileId, const std::optional<std::string>& popId) {
    std::vector<SeriesEntry> series = item.series.value_or(std::vector<SeriesEntry>{});
    if (series.empty()) {
        SeriesEntry own;
        own.fileId = item.fileId;
        own.popId = item.popId;
        // The same colour as the first palette entry, so the first added series, which takes index
        // 1, differs from it.
        own.lineColor = own.fillColor = "#2f6fed";
        own.lineWidth = 1.6;
        own.fillAlpha = 0.22;
        series.push_back(std::move(own));
    }
    SeriesEntry added;
    added.fileId = fileId;
    added.popId = popId;
    // The index is the list length before the push: with one entry present the new one gets
    // #e8453c, and with eight present the index wraps to 0 and the colours start again.
    added.lineColor = added.fillColor = kSeriesPalette[series.size() % 8];
    added.lineWidth = 1.6;
    added.fillAlpha = 0.16;
    series.push_back(std::move(added));
    item.series = std::move(series);
}

// A copy of an item's box taken at construction, so later writes to the item do not move it. The
// hit test includes all four edges, and a box of negative width or height contains no point.
struct ItemBox {
    double x, y, w, h;
    explicit ItemBox(const PlotItem& item) : x(item.xv()), y(item.yv()), w(item.wv()), h(item.hv()) {}
    bool contains(double px, double py) const { return x <= px && px <= x + w && y <= py && py <= y + h; }
};

}  // namespace

// Narrows a resolved id to a plot item; an id that resolves to another kind of object gives
// nullopt, as an unknown one does. The result indexes the active page's items and holds only until
// that list is rearranged.
std::optional<size_t> LayoutDoc::selectedPlotSlot(const std::string& itemId) {
    const std::optional<Slot> slot = resolveSlot(itemId, true);
    if (!slot || slot->kind != SlotKind::item) return std::nullopt;
    return slot->index;
}

// --- Labels and fonts ------------------------------------------------------------------------------------

void LayoutDoc::setAxisLabel(const std::string& itemId, const std::string& role, const std::optional<std::string>& text) {
    // Takes no undo step, so the caller has to have taken one. A nullopt text is written as it is
    // and clears the stored label.
    const std::optional<size_t> slot = selectedPlotSlot(itemId);
    if (!slot || (role != "xlab" && role != "ylab")) return;
    writeItemAtSlot(*slot, itemId, [&](PlotItem& item) { (role == "xlab" ? item.axisLabel_x : item.axisLabel_y) = text; });
}

void LayoutDoc::setLabelPos(const std::string& itemId, const std::string& role, double x, double y) {
    const std::optional<size_t> slot = selectedPlotSlot(itemId);
    if (!slot) return;
    writeItemAtSlot(*slot, itemId, [&](PlotItem& item) {
        // The map is copied, changed and put back, so it is created on the first move and the
        // other roles keep their positions. The role is not checked: any string becomes a key.
        std::map<std::string, LabelPos> lp = item.lp.value_or(std::map<std::string, LabelPos>{});
        LabelPos pos;
        pos.x = x;
        pos.y = y;
        lp[role] = pos;
        item.lp = std::move(lp);
    });
}

void LayoutDoc::setPlotLabelFont(const std::string& itemId, const std::string& role, double pt) {
    // Written as a negated test so that NaN is refused along with zero and negative sizes.
    if (!(pt > 0)) return;
    const std::optional<size_t> slot = selectedPlotSlot(itemId);
    if (!slot) return;
    // Taken only once the size and the slot are known to be good, so a refused call leaves no
    // empty undo step.
    pushUndo();
    writeItemAtSlot(*slot, itemId, [&](PlotItem& item) {
        if (role == "xlab" || role == "ylab") {
            // This must run before axisFont is overwritten. With neither font set and 14 asked
            // for, fnameFont becomes 11 and axisFont 14; in the other order both would be 14. The
            // x and y labels share the one axisFont.
            if (!item.fnameFont) item.fnameFont = item.axisFont.value_or(11);  // the file name keeps its size
            item.axisFont = pt;
        } else if (role == "fname") {
            item.fnameFont = pt;
        } else {
            // Every role other than the two axis labels and the file name ends up here, a misspelt
            // one included.
            item.statFont = pt;
        }
    });
}

// Reports a change, not a match: a paste that changes nothing writes nothing, so the caller's
// checkpoint is taken back and no plot is drawn again.
bool LayoutDoc::applyPlotFormat(const PlotFormat& format, const std::vector<std::string>& ids) {
    const std::unordered_set<std::string> wanted(ids.begin(), ids.end());
    if (wanted.empty()) return false;
    // Changed copies are collected with their index and written afterwards in one go. The indices
    // stay good because nothing touches the list between the two loops.
    std::vector<std::pair<size_t, PlotItem>> changed;
    const CowList<PlotItem>& items = activeRef().items;
    for (size_t i = 0; i < items.size(); ++i) {
        if (!items[i].id || !wanted.count(*items[i].id)) continue;
        PlotItem formatted = items[i];
        format.apply(formatted);
        // The format is applied to a copy and compared with the original, so an item that already
        // has this format does not count as changed.
        if (!(formatted == items[i])) changed.emplace_back(i, std::move(formatted));
    }
    if (changed.empty()) return false;
    writeItems([&](CowList<PlotItem>& list) {
        for (auto& [slot, value] : changed) list.set(slot, std::move(value));
    });
    return true;
}

// Returns the ids it wrote, so an empty result means that no plot was selected and no undo step
// was taken. The width is stored as given, with no range check, unlike the tick font below.
std::vector<std::string> LayoutDoc::setSelectedPlotFrameLineWidth(double width) {
    std::vector<std::string> ids;
    for (const SlotId& entry : collectItemSlots(activeRef().selSetv())) ids.push_back(entry.second);
    if (ids.empty()) return {};
    pushUndo();
    updateItems(ids, [&](PlotItem& item) { item.frameLineWidth = width; });
    return ids;
}

std::vector<std::string> LayoutDoc::setSelectedPlotTickFont(double pt) {
    if (!(pt > 0)) return {};
    std::vector<std::string> ids;
    for (const SlotId& entry : collectItemSlots(activeRef().selSetv())) ids.push_back(entry.second);
    // An empty result covers both a refused size and a selection without plots; in neither case is
    // there an undo step.
    if (ids.empty()) return {};
    pushUndo();
    updateItems(ids, [&](PlotItem& item) { item.tickFont = pt; });
    return ids;
}

std::optional<std::string> LayoutDoc::primarySelectedItemId() {
    return memoized(primaryItemMemo_, [this] { return primarySelectedItemIdNow(); });
}

// Prefers the page's primary selection when it is a plot, and otherwise falls back to the selected
// plot that comes first in the item list. With an annotation as primary and plots at indices 5, 2
// and 7 selected, the plot at 2 is returned.
std::optional<std::string> LayoutDoc::primarySelectedItemIdNow() {
    const Layout& page = activeRef();
    const std::vector<std::string>& ids = page.selSetv();
    // Runs parallel to ids: slots[i] is the slot of ids[i], which both the shortcut and the scan
    // below rely on.
    const std::vector<std::optional<Slot>>& slots = selectionSlots(true);
    // The primary is most often the last selected: its slot is the selection's, found without the id.
    const bool primaryLast = page.sel && !ids.empty() && ids.back() == *page.sel;
    // When the primary is the last id, its entry in slots alone decides; otherwise it is looked up
    // by id. slots.back() is reached only when ids is not empty, since primaryLast demands that.
    if (primaryLast ? slots.back() && slots.back()->kind == SlotKind::item : page.sel && selectedPlotSlot(*page.sel))
        return page.sel;
    std::optional<std::pair<size_t, std::string>> lowest;
    // Counts every selected id, plot or not, and only when the shortcut above has failed and the
    // scan really runs.
    selectionObjectReads_ += int64_t(ids.size());
    for (size_t i = 0; i < ids.size(); ++i)
        if (const std::optional<Slot>& slot = slots[i];
            slot && slot->kind == SlotKind::item && (!lowest || slot->index < lowest->first))
            lowest = std::pair{slot->index, ids[i]};
    if (!lowest) return std::nullopt;
    return lowest->second;
}

// --- Overlay series ----------------------------------------------------------------------------------------

namespace {
// The series count of a plot item that has a list, else none.
std::optional<int64_t> seriesCount(const PlotItem& item) {
    // A missing list is kept apart from an empty one. The series editors refuse both, so a plain
    // plot cannot be edited as a series until an overlay has given it a list.
    if (!item.series) return std::nullopt;
    // Signed on purpose: for an empty list the caller's count - 1 is then -1 and refuses every
    // index, where an unsigned size would wrap to a huge number.
    return static_cast<int64_t>(item.series->size());
}
}  // namespace

// Up means towards the end of the list. With three entries, indices 0 and 1 can move and 2 is
// refused, because it has no neighbour above.
void LayoutDoc::moveSeriesUp(const std::string& itemId, int64_t index) {
    const std::optional<size_t> slot = selectedPlotSlot(itemId);
    if (!slot) return;
    const std::optional<int64_t> count = seriesCount(activeRef().items[*slot]);
    if (!count || index < 0 || index >= *count - 1) return;
    pushUndo();
    writeItemAtSlot(*slot, itemId, [&](PlotItem& item) {
        std::swap((*item.series)[static_cast<size_t>(index)], (*item.series)[static_cast<size_t>(index + 1)]);
    });
}

// The mirror of moveSeriesUp, towards the front: with three entries, indices 1 and 2 can move and
// 0 is refused.
void LayoutDoc::moveSeriesDown(const std::string& itemId, int64_t index) {
    const std::optional<size_t> slot = selectedPlotSlot(itemId);
    if (!slot) return;
    const std::optional<int64_t> count = seriesCount(activeRef().items[*slot]);
    if (!count || index < 1 || index >= *count) return;
    pushUndo();
    writeItemAtSlot(*slot, itemId, [&](PlotItem& item) {
        std::swap((*item.series)[static_cast<size_t>(index)], (*item.series)[static_cast<size_t>(index - 1)]);
    });
}

void LayoutDoc::deleteSeries(const std::string& itemId, int64_t index) {
    const std::optional<size_t> slot = selectedPlotSlot(itemId);
    if (!slot) return;
    const std::optional<int64_t> count = seriesCount(activeRef().items[*slot]);
    // The last remaining entry cannot be deleted, so this never leaves an empty list. The item's
    // own fileId and popId stay as they are even when entry 0 goes.
    if (!count || *count < 2 || index < 0 || index >= *count) return;
    pushUndo();
    writeItemAtSlot(*slot, itemId,
                    [&](PlotItem& item) { item.series->erase(item.series->begin() + static_cast<std::ptrdiff_t>(index)); });
}

// setSeriesStyle takes no undo step itself; the step comes from this pair. Begin clears the
// session when an edit starts, and ensure has to be called before the first style write of that
// edit.
void LayoutDoc::beginSeriesStyleEdit() { seriesStyleSession_ = {}; }
void LayoutDoc::ensureSeriesStyleUndoPushed() { ensureSessionUndo(seriesStyleSession_); }

void LayoutDoc::setSeriesStyle(const std::string& itemId, int64_t index, const std::optional<std::string>& lineColor,
                               const std::optional<std::string>& fillColor, std::optional<double> lineWidth,
                               std::optional<double> fillAlpha) {
    const std::optional<size_t> slot = selectedPlotSlot(itemId);
    if (!slot) return;
    const std::optional<int64_t> count = seriesCount(activeRef().items[*slot]);
    if (!count || index < 0 || index >= *count) return;
    // The index was checked against the list above, so the write can index it directly. An absent
    // argument leaves its field alone, which also means that a field cannot be cleared through
    // this method.
    writeItemAtSlot(*slot, itemId, [&](PlotItem& item) {
        SeriesEntry& entry = (*item.series)[static_cast<size_t>(index)];
        if (lineColor) entry.lineColor = lineColor;
        if (fillColor) entry.fillColor = fillColor;
        if (lineWidth) entry.lineWidth = lineWidth;
        if (fillAlpha) entry.fillAlpha = fillAlpha;
    });
}

void LayoutDoc::setGateStyleOverride(const std::string& itemId, const std::string& key,
                                     const std::optional<std::string>& color, std::optional<double> lineWidth) {
    const std::optional<size_t> slot = selectedPlotSlot(itemId);
    if (!slot) return;
    writeItemAtSlot(*slot, itemId, [&](PlotItem& item) {
        std::map<std::string, GateStyleOverride> styles = item.gateStyle.value_or(std::map<std::string, GateStyleOverride>{});
        // Creates the entry for a key seen for the first time; for a known key, only the values
        // that were passed are replaced. No undo step is taken here.
        GateStyleOverride& entry = styles[key];
        if (color) entry.color = color;
        if (lineWidth) entry.lineWidth = lineWidth;
        item.gateStyle = std::move(styles);
    });
}

// --- Drops and merges ----------------------------------------------------------------------------------------

std::optional<std::string> LayoutDoc::overlayCategory(const std::optional<std::string>& graphType) {
    // A plot without a type counts as pseudo, the same default that addLayoutItemCfg writes.
    // Pseudo and dot plots share a category and can be laid over each other; a type outside the
    // three has none and joins no overlay.
    const std::string type = graphType.value_or("pseudo");
    if (type == "hist") return "hist";
    if (type == "pseudo" || type == "dot") return "points";
    return std::nullopt;
}

bool LayoutDoc::appendOverlaySeriesToItem(const std::string& itemId, const std::optional<std::string>& fileId,
                                          const std::optional<std::string>& popId) {
    // The graph types are not compared here; dropPlotConfig does that before it calls.
    const std::optional<size_t> slot = itemIndex(itemId);
    if (!slot) return false;
    pushUndo();
    writeItemAtSlot(*slot, itemId, [&](PlotItem& item) { appendSeriesEntry(item, fileId, popId); });
    storeSelection([&](Layout& page) { page.sel = itemId; });
    return true;
}

std::string LayoutDoc::addLayoutItemCfg(const DropPlotConfig& config, double x, double y,
                                        const std::vector<FCSChannel>& chans, const FlowWorkspace& ws) {
    PlotItem item;
    item.fileId = config.fileId;
    item._fname = config.fileId;
    item.popId = config.popId;
    item.xChan = config.xChan;
    item.yChan = config.yChan ? *config.yChan : AxisResolver::defaultAxes(chans).second;
    // An index outside the channel list leaves the transform and its parameters unset rather than
    // failing, so the plot is still added.
    const auto axis = [&](int64_t index, SharedOptional<JSONValue>& trans, SharedOptional<JSONValue>& cof) {
        if (index < 0 || index >= static_cast<int64_t>(chans.size())) return;
        const FCSChannel& chan = chans[static_cast<size_t>(index)];
        trans = JSONValue(ws.transformKind(chan.name));
        JSONValue::Object params;
        for (const auto& [name, value] : ws.axisParams(chan.name, chan.range)) params.emplace(name, JSONValue(value));
        cof = JSONValue(std::move(params));
    };
    axis(*item.xChan, item.xTrans, item.xCof);
    axis(*item.yChan, item.yTrans, item.yCof);
    item.graphType = config.graphType.value_or("pseudo");
    item.resolution = config.resolution.value_or(128);
    item.layoutDpi = config.layoutDpi.value_or(96);
    // A drop near the edge is pulled back onto the page: a drop at 50 asks for 50 - 115 = -65 and
    // gets 0.
    item.x = x >= 0 ? x : 0;  // NaN fails the test too
    item.y = y >= 0 ? y : 0;
    item.w = item.h = kDroppedPlotSize;
    pushUndo();
    return addPlotItemNoUndo(std::move(item));
}

// Either joins the plot under the drop or makes a new one, and returns the id of the plot that now
// shows the data. A dot plot dropped on a pseudo plot joins it; a histogram dropped there becomes
// a new plot, as does a drop whose target id is not found.
std::string LayoutDoc::dropPlotConfig(const DropPlotConfig& config, double sx, double sy,
                                      const std::optional<std::string>& targetId, const std::vector<FCSChannel>& chans,
                                      const FlowWorkspace& ws) {
    if (targetId)
        if (const std::optional<PlotItem> target = itemForId(*targetId)) {
            const std::optional<std::string> category = overlayCategory(target->graphType);
            // The first test matters: two types without a category both give nullopt, which
            // compare equal and would otherwise be merged.
            if (category && category == overlayCategory(config.graphType)) {
                appendOverlaySeriesToItem(*targetId, config.fileId, config.popId);
                return *targetId;
            }
        }
    return addLayoutItemCfg(config, sx - kDroppedPlotSize / 2, sy - kDroppedPlotSize / 2, chans, ws);
}

// Handles point plots as well as histograms. It works in two phases: first it pairs each dragged
// plot with a target, changing nothing, and then it rebuilds the item list in one pass. False
// means that nothing was written and no undo step was taken.
bool LayoutDoc::mergeHistDropTarget(bool keepSource, bool pushesUndo) {
    const std::vector<std::string> selection = selSet();
    if (selection.empty()) return false;
    const std::unordered_set<std::string> selected(selection.begin(), selection.end());
    const CowList<PlotItem>& items = activeRef().items;
    std::vector<std::pair<std::string, std::string>> pairs;  // source, target
    size_t draggedPlots = 0;
    for (const std::string& id : selection) {
        const std::optional<size_t> slot = selectedPlotSlot(id);
        // Annotations dragged along are skipped before the count, so they do not stop a merge.
        if (!slot) continue;
        // Counted before the category test, so one dragged plot of a type that cannot be overlaid
        // makes the pairs fall short and refuses the whole merge.
        ++draggedPlots;
        const PlotItem& source = items[*slot];
        const std::optional<std::string> category = overlayCategory(source.graphType);
        if (!category) continue;
        const ItemBox frame(source);
        // The centre of the dragged plot decides, not the overlap: a plot at x 100 and 230 wide is
        // tested at x 215.
        const double cx = frame.x + frame.w * 0.5, cy = frame.y + frame.h * 0.5;
        for (const PlotItem& candidate : items) {
            // Dragged plots are never targets for one another, and a target needs an id because
            // the entries are gathered by it.
            if (!candidate.id || selected.count(*candidate.id) || overlayCategory(candidate.graphType) != category) continue;
            if (!ItemBox(candidate).contains(cx, cy)) continue;
            pairs.emplace_back(id, *candidate.id);
            // With overlapping candidates the one earliest in the item list wins, and each source
            // gets one target at most.
            break;
        }
    }
    // Plots moved together whose centres happen to pass over neighbours were moved, not dropped:
    // only a drag whose every plot lands on a plot it can join merges.
    if (pairs.empty() || pairs.size() != draggedPlots) return false;
    if (pushesUndo) pushUndo();

    std::unordered_map<std::string, std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>>> added;
    std::unordered_set<std::string> sources;
    std::vector<std::string> targets;
    std::unordered_set<std::string> targetSeen;
    for (const auto& [sourceId, targetId] : pairs) {
        const PlotItem source = *itemForId(sourceId);
        auto& list = added[targetId];
        // A source that is itself an overlay hands over all its series, so three entries add
        // three. Only file and population travel; colours and widths are given anew by
        // appendSeriesEntry.
        if (source.series && !source.series->empty())
            for (const SeriesEntry& entry : *source.series) list.emplace_back(entry.fileId, entry.popId);
        else
            list.emplace_back(source.fileId, source.popId);
        sources.insert(sourceId);
        // Keeps each target once, in the order first met, since several sources may land on the
        // same plot.
        if (targetSeen.insert(targetId).second) targets.push_back(targetId);
    }
    // Start positions from the drag snapshot, needed only when the sources stay: they go back to
    // where they were before the drag.
    std::unordered_map<std::string, std::pair<double, double>> returnTo;
    if (keepSource)
        for (const std::string& id : sources)
            for (const DragSnapItem& snap : dragSnapItems_)
                if (snap.id == id) {
                    returnTo.emplace(id, std::pair{snap.x, snap.y});
                    break;
                }

    Layout page = active();
    CowList<PlotItem> rebuilt = CowList<PlotItem>::presentEmpty();
    for (size_t i = 0; i < page.items.size(); ++i) {
        const PlotItem& item = std::as_const(page.items)[i];
        if (item.id && sources.count(*item.id)) {
            if (!keepSource) continue;
            const auto back = returnTo.find(*item.id);
            // A kept source without a snapshot stays where it now is.
            if (back == returnTo.end()) {
                rebuilt.appendShared(page.items, i);
                continue;
            }
            PlotItem moved = item;
            moved.x = back->second.first;
            moved.y = back->second.second;
            rebuilt.push_back(std::move(moved));
            continue;
        }
        // An item without an id can be neither source nor target and is carried over unchanged.
        const auto entries = item.id ? added.find(*item.id) : added.end();
        if (entries == added.end()) {
            rebuilt.appendShared(page.items, i);
            continue;
        }
        PlotItem target = item;
        // A plain target that receives two entries ends up with three, because the first call
        // seeds its own data.
        for (const auto& [fileId, popId] : entries->second) appendSeriesEntry(target, fileId, popId);
        rebuilt.push_back(std::move(target));
    }
    page.items = std::move(rebuilt);
    setActive(std::move(page));
    // Must follow setActive: the page copy still carries the old selection, which may name sources
    // that were just removed.
    storeSelection([&](Layout& l) { l.selSet = targets; });
    // The list cannot be empty here, because every pair names a target and an empty set of pairs
    // has already returned.
    storeSelection([&](Layout& l) { l.sel = targets.back(); });
    return true;
}

}  // namespace kestrilo
