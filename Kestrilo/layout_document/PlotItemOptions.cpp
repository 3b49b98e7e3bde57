/*
 * Applies option changes to plot items and translates between menu keys and item fields.
 * updateItems runs a caller's change on copies and writes the layout back only if some item
 * differs, while the apply functions alter a single PlotItem and so can serve as that change.
 * Gates and channels are looked up by name in the item's own file, which lets one choice be
 * applied to items from different samples.
 */
#include "layout_document/PlotItemOptions.h"

#include "foundation/NumberText.h"
#include "layout_document/LayoutDoc.h"
#include "session/SorvaneApp.h"
#include "workspace_model/PlotItem.h"

#include <cmath>
#include <unordered_set>

namespace kestrilo::PlotItemOptions {

// Ids that match no item are ignored and repeated ids count once. Returns false, with the document
// untouched, when no item ends up different.
bool updateItems(LayoutDoc& doc, const std::vector<std::string>& ids, const std::function<void(PlotItem&)>& change,
                 const std::function<void()>& beforeChange) {
    const std::unordered_set<std::string> wanted(ids.begin(), ids.end());
    Layout layout = doc.active();
    CowList<PlotItem> items = layout.itemsv();
    bool changed = false;
    for (size_t i = 0; i < items.size(); ++i) {
        const PlotItem& old = items[i];
        if (!old.id || !wanted.contains(*old.id)) continue;
        // The change runs on a copy so that the result can be compared with the old item. Since
        // old refers into the list, it must not be used after the set below.
        PlotItem item = old;
        change(item);
        if (item == old) continue;
        items.set(i, std::move(item));
        changed = true;
    }
    if (!changed) return false;
    // Runs after the comparison but before the write, so the callback still sees the old document
    // and is not called for a change without effect. It must not edit the active layout, because
    // the copy taken above replaces it next.
    if (beforeChange) beforeChange();
    layout.setItemsv(std::move(items));
    doc.setActive(std::move(layout));
    return true;
}

// Walks gateOrder, so of several gates with the same name the first in that order wins. Ids in the
// order that have no gate are skipped.
std::optional<std::string> gateIdNamed(const SorvaneApp& app, const std::string& fileId, const std::string& name) {
    const SorvaneApp::FileRef file = app.file(fileId);
    if (!file) return std::nullopt;
    for (const std::string& id : file->gateOrder) {
        const auto gate = file->gates.find(id);
        if (gate != file->gates.end() && gate->second.name == name) return id;
    }
    return std::nullopt;
}

// The fallback is returned unchecked when the name is absent, the file is not found or no channel
// matches; applyChannel does the range test. Of channels with equal names the first wins.
int64_t channelIndexNamed(const SorvaneApp& app, const std::string& fileId, const std::optional<std::string>& name,
                          int64_t fallback) {
    if (!name) return fallback;
    const SorvaneApp::FileRef file = app.file(fileId);
    if (!file) return fallback;
    for (size_t i = 0; i < file->channels.size(); ++i)
        if (file->channels[i].name == *name) return static_cast<int64_t>(i);
    return fallback;
}

// Having no name and finding no gate of that name both clear the population. Series entries from
// the item's own file follow it; entries from other files keep theirs.
void applyPopulation(PlotItem& item, const SorvaneApp& app, const std::optional<std::string>& name) {
    const std::string fileId = item.fileId.value_or(std::string());
    const std::optional<std::string> popId = name ? gateIdNamed(app, fileId, *name) : std::nullopt;
    item.popId = popId;
    if (!item.series) return;
    std::vector<SeriesEntry> series = *item.series;
    for (SeriesEntry& entry : series)
        if (entry.fileId == item.fileId) entry.popId = popId;
    item.series = std::move(series);
}

void applyChannel(PlotItem& item, Axis axis, const SorvaneApp& app, const std::optional<std::string>& name,
                  std::string_view key) {
    const std::string fileId = item.fileId.value_or(std::string());
    // The name decides if this file has it, and the number in the key is just the fallback. With
    // key "3", no matching name and three channels, 3 is out of range and the item stays
    // unchanged.
    const int64_t index = channelIndexNamed(app, fileId, name, channelKeyIndex(key));
    // The primary sample's index may lie beyond a smaller sample's channels: such an item keeps its own.
    if (const SorvaneApp::FileRef file = app.file(fileId))
        if (index < 0 || static_cast<uint64_t>(index) >= file->channels.size()) return;
    (axis == Axis::x ? item.xChan : item.yChan) = index;
}

// The old category has to be read before graphType is overwritten. The series survives a switch
// within one overlay category and is dropped when the category changes.
void applyGraphType(PlotItem& item, const std::string& key) {
    const std::optional<std::string> before = LayoutDoc::overlayCategory(std::optional<std::string>(item.graphType));
    item.graphType = key;
    if (LayoutDoc::overlayCategory(key) != before) item.series.reset();
}

// One leading plus is removed before parsing, so "+5" gives 5. Text that is not a number gives 0,
// which callers cannot tell from a real index 0.
int64_t channelKeyIndex(std::string_view key) {
    if (!key.empty() && key.front() == '+') key.remove_prefix(1);
    return NumberText::parseInt64(key).value_or(0);
}

// Unreadable, infinite and NaN values become 128; any other number is passed through without a
// range limit.
double resolutionFromKey(std::string_view key) {
    const std::optional<double> value = NumberText::parseDouble(key);
    return value && std::isfinite(*value) ? *value : 128;
}

// Splits at the first underscore only, so "mono_nodots" gives mono without dots, and "mono" alone
// gives mono with dots. A second part must be exactly "dots" to turn them on: "mono_dots_x" leaves
// "dots_x" and gives false.
std::pair<std::string, bool> contourStyleFromKey(std::string_view key) {
    std::vector<std::string_view> parts;
    const size_t cut = key.find('_');
    for (std::string_view part : {key.substr(0, cut), cut == std::string_view::npos ? std::string_view() : key.substr(cut + 1)})
        if (!part.empty()) parts.push_back(part);
    const std::string mode(parts.size() > 0 ? parts[0] : std::string_view("mono"));
    const std::string_view dots = parts.size() > 1 ? parts[1] : std::string_view("dots");
    return {mode, dots == "dots"};
}

// Counterpart of contourStyleFromKey, with the same defaults. The mode must contain no underscore,
// or reading the key back would split it in the wrong place.
std::string contourStyleKey(const PlotItem& item) {
    return item.colorMode.value_or("mono") + "_" + (item.contourShowDots == false ? "nodots" : "dots");
}

}  // namespace kestrilo::PlotItemOptions
