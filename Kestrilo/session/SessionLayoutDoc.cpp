#include "session/SessionLayoutDoc.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <unordered_set>
#include <utility>

namespace kestrilo {

LayoutList shareLayouts(std::vector<Layout> layouts) {
    LayoutList out;
    out.reserve(layouts.size());
    for (Layout& layout : layouts) out.push_back(std::make_shared<const Layout>(std::move(layout)));
    return out;
}

std::optional<int64_t> idNumber(const std::string& id) {
    size_t start = 0;
    while (start < id.size() && std::isalpha(static_cast<unsigned char>(id[start]))) ++start;
    if (start == id.size()) return std::nullopt;
    int64_t value = 0;
    const char* end = id.data() + id.size();
    const auto [ptr, ec] = std::from_chars(id.data() + start, end, value);
    // Past 2^53 a number from a file would drive a counter to overflow: it counts as none.
    if (ec != std::errc() || ptr != end || value < 0 || value >= kIdNumberLimit) return std::nullopt;
    return value;
}

PlainLayoutDoc::PlainLayoutDoc(std::vector<Layout> layouts, int64_t activeLayout, int64_t idOffset)
    : nextLayoutCounter_(idOffset + 1) {
    setLayouts(shareLayouts(std::move(layouts)), activeLayout);
}

void PlainLayoutDoc::setLayouts(LayoutList layouts, int64_t activeLayout) {
    layouts_ = std::move(layouts);
    if (layouts_.empty()) layouts_.push_back(std::make_shared<const Layout>());
    activeLayout_ = std::clamp<int64_t>(activeLayout, 0, static_cast<int64_t>(layouts_.size()) - 1);
}

namespace {

void pushCapped(std::vector<PlainLayoutDoc::Checkpoint>& stack, PlainLayoutDoc::Checkpoint checkpoint) {
    stack.push_back(std::move(checkpoint));
    if (stack.size() > PlainLayoutDoc::kUndoCap) stack.erase(stack.begin());
}

}  // namespace

void PlainLayoutDoc::pushUndo() {
    pushCapped(undoStack_, {layouts_, activeLayout_});
    redoStack_.clear();
    if (onDirty_) onDirty_();
}

bool PlainLayoutDoc::step(std::vector<Checkpoint>& from, std::vector<Checkpoint>& to) {
    if (from.empty()) return false;
    Checkpoint restored = std::move(from.back());
    from.pop_back();
    pushCapped(to, {layouts_, activeLayout_});
    setLayouts(std::move(restored.layouts), restored.activeLayout);
    LayoutRef& active = layouts_[static_cast<size_t>(activeLayout_)];
    if (active->sel || active->selSet) {
        auto cleared = std::make_shared<Layout>(*active);
        cleared->sel.reset();
        cleared->selSet.reset();
        active = std::move(cleared);
    }
    if (onDirty_) onDirty_();
    return true;
}

void PlainLayoutDoc::commitActive(std::shared_ptr<Layout> changed) {
    pushUndo();
    layouts_[static_cast<size_t>(activeLayout_)] = std::move(changed);
}

VectorBoolean::VectorBooleanResult PlainLayoutDoc::vectorBooleanSelected(std::string_view mode) {
    using Kind = VectorBoolean::VectorBooleanResult::Kind;
    const Layout& page = *layouts_[static_cast<size_t>(activeLayout_)];
    const std::vector<std::string>& selection = page.selSetv();
    VectorBoolean::VectorBooleanComputation computation =
        VectorBoolean::computeSelected(mode, page.annotsv().toVector(), {selection.begin(), selection.end()});
    if (computation.kind != Kind::committed) return {computation.kind, 0};
    auto changed = std::make_shared<Layout>(page);
    const VectorBoolean::VectorBooleanResult result =
        VectorBoolean::commitSelected(*changed, computation, [this] { return freshId("a"); });
    commitActive(std::move(changed));
    return result;
}

PdfShapeRepair::PdfRepairOutcome PlainLayoutDoc::repairSelectedPdfShapes() {
    auto changed = std::make_shared<Layout>(*layouts_[static_cast<size_t>(activeLayout_)]);
    const PdfShapeRepair::PdfRepairOutcome outcome = PdfShapeRepair::repairSelected(*changed);
    if (outcome.kind == PdfShapeRepair::PdfRepairOutcome::Kind::repaired) commitActive(std::move(changed));
    return outcome;
}

std::string PlainLayoutDoc::freshId(const char* prefix) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, nextLayoutCounter_++).ptr;
    return prefix + std::string(digits, end);
}

std::string PlainLayoutDoc::addPlotItemNoUndo(PlotItem item) {
    if (!item.id) item.id = freshId("L");
    std::string id = *item.id;
    LayoutRef& active = layouts_[static_cast<size_t>(activeLayout_)];
    auto changed = std::make_shared<Layout>(*active);
    changed->items.push_back(std::move(item));
    active = std::move(changed);
    return id;
}

void PlainLayoutDoc::resyncIdCounters() {
    int64_t highest = nextLayoutCounter_ - 1;
    const auto see = [&](const std::optional<std::string>& id) {
        if (!id) return;
        if (const std::optional<int64_t> n = idNumber(*id)) highest = std::max(highest, *n);
    };
    for (const LayoutRef& layout : layouts_) {
        see(layout->id);
        for (const PlotItem& item : layout->itemsv()) see(item.id);
        for (const Annotation& annot : layout->annotsv()) see(annot.id);
    }
    if (highest < INT64_MAX) nextLayoutCounter_ = highest + 1;

    // Duplicates within a page get fresh ids; a page is copied only when it has any.
    for (LayoutRef& layout : layouts_) {
        std::unordered_set<std::string> seen;
        const auto duplicate = [&](const std::optional<std::string>& id) { return id && !seen.insert(*id).second; };
        bool any = false;
        for (const PlotItem& item : layout->itemsv()) any |= duplicate(item.id);
        for (const Annotation& annot : layout->annotsv()) any |= duplicate(annot.id);
        if (!any) continue;
        auto changed = std::make_shared<Layout>(*layout);
        seen.clear();
        for (size_t i = 0; i < changed->items.size(); ++i)
            if (duplicate(std::as_const(changed->items)[i].id)) changed->items.mut(i).id = freshId("L");
        for (size_t i = 0; i < changed->annots.size(); ++i)
            if (duplicate(std::as_const(changed->annots)[i].id)) changed->annots.mut(i).id = freshId("a");
        layout = std::move(changed);
    }
}

}  // namespace kestrilo
