#include "session/SessionLayoutDoc.h"

#include <algorithm>
#include <charconv>

namespace kestrilo {

PlainLayoutDoc::PlainLayoutDoc(std::vector<Layout> layouts, int64_t activeLayout, int64_t idOffset)
    : layouts_(std::move(layouts)), nextLayoutCounter_(idOffset + 1) {
    if (layouts_.empty()) layouts_.emplace_back();
    activeLayout_ = std::clamp<int64_t>(activeLayout, 0, static_cast<int64_t>(layouts_.size()) - 1);
}

void PlainLayoutDoc::pushUndo() {
    undoStack_.push_back({layouts_, activeLayout_});
    if (undoStack_.size() > kUndoCap) undoStack_.erase(undoStack_.begin());
    if (onDirty_) onDirty_();
}

std::string PlainLayoutDoc::addPlotItemNoUndo(PlotItem item) {
    if (!item.id) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, nextLayoutCounter_++).ptr;
        item.id = "L" + std::string(digits, end);
    }
    std::string id = *item.id;
    Layout& active = layouts_[static_cast<size_t>(activeLayout_)];
    std::vector<PlotItem> items = active.itemsv();
    items.push_back(std::move(item));
    active.setItemsv(std::move(items));
    return id;
}

}  // namespace kestrilo
