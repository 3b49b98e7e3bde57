/*
 * Computes the editor's sampling, titles, layout and sizes as free functions of their arguments.
 * Nothing is kept between calls, so they can run in any order. The size rules belong together: the
 * preferred width is the one at which the cell side reaches its upper limit.
 */
#include "comp_editor/CompEditorLogic.h"

#include "gating/GateModel.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace sorvane::CompEditorLogic {

std::vector<int32_t> samplePopulation(const std::vector<int32_t>* population, int64_t tot) {
    std::vector<int32_t> all;
    if (!population) {
        all.resize(static_cast<size_t>(std::max<int64_t>(tot, 0)));
        for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int32_t>(i);
        population = &all;
    }
    const size_t count = population->size();
    // The local list can be moved out, but a caller's population has to be copied.
    if (count <= kMaxPlottedEvents) return population == &all ? std::move(all) : *population;
    std::vector<int32_t> kept(kMaxPlottedEvents);
    // For 10000 events the stride is 4, which keeps positions 0, 4, 8 and so on up to 9996. The
    // stride exceeds 1 here, so no position repeats.
    const double stride = static_cast<double>(count) / static_cast<double>(kMaxPlottedEvents);
    for (size_t k = 0; k < kMaxPlottedEvents; ++k) kept[k] = (*population)[static_cast<size_t>(stride * static_cast<double>(k))];
    return kept;
}

std::string channelTitle(const std::string& name) {
    if (name.size() >= 2 && name.ends_with("-A")) return name.substr(0, name.size() - 2);
    return name;
}

std::vector<std::string> popMenuTitles(const std::vector<kestrilo::GateObj>& gates) {
    std::unordered_map<std::string, const kestrilo::GateObj*> byId;
    for (const kestrilo::GateObj& gate : gates) byId.emplace(gate.id, &gate);
    std::vector<std::string> titles;
    titles.reserve(gates.size());
    for (const kestrilo::GateObj& gate : gates) {
        size_t depth = 0;
        std::optional<std::string> parent = gate.parentId;
        // A parent cycle would never end the walk: no chain is longer than the gate count.
        while (parent && depth <= gates.size()) {
            // Counted before the lookup, so a gate whose parent is not in the list is still
            // indented by one.
            ++depth;
            const auto it = byId.find(*parent);
            if (it == byId.end()) break;
            parent = it->second->parentId;
        }
        std::string title;
        for (size_t i = 0; i < depth; ++i) title += "\u3000";
        titles.push_back(title + (gate.name ? *gate.name : gate.id));
    }
    return titles;
}

FlowLayout flowLayout(const std::vector<double>& fittingWidths, double availableWidth) {
    FlowLayout layout;
    if (fittingWidths.empty()) return layout;
    const double width = std::max(availableWidth, 1.0);
    double x = 0, y = 0;
    for (double fitting : fittingWidths) {
        const double w = std::ceil(fitting);
        // The test on x keeps an item wider than the whole line from leaving an empty line above
        // it. Widths 50, 60 and 40 in 120 land at x 0, at x 58, and at x 0 on the next line, for a
        // height of 44.
        if (x > 0 && x + w > width) {
            y += 24;
            x = 0;
        }
        layout.places.push_back({x, y, w});
        x += w + 8;
    }
    layout.height = y + 20;
    return layout;
}

std::optional<char> dragDirection(double dx, double dy) {
    if (std::abs(dx) < 3 && std::abs(dy) < 3) return std::nullopt;
    return std::abs(dy) < std::abs(dx) ? 'h' : 'v';
}

double cellSide(double editorWidth, int64_t visible) {
    if (visible <= 0) return 70;
    // At width 848, 8 channels give 800 / 8 = 100. With 4 the result 200 is cut to 160, and with
    // 20 the result 40 is raised to 70, so the grid outgrows the editor.
    return std::max(70.0, std::min(160.0, std::floor((editorWidth - 32 - 16) / static_cast<double>(visible))));
}

double preferredContentWidth(int64_t visible) {
    return visible > 0 ? static_cast<double>(visible) * 160 + 32 + 16 : 400;
}

double windowContentSide(double minimum, double target, double preferred) {
    // The cap is itself raised to the minimum, so a small preference cannot win: minimum 400,
    // target 900 and preferred 300 give 400.
    return std::min(std::max(minimum, std::round(target)), std::max(minimum, preferred));
}

Matrix identity(size_t n) {
    Matrix m(n, std::vector<double>(n, 0.0));
    for (size_t i = 0; i < n; ++i) m[i][i] = 1.0;
    return m;
}

}  // namespace sorvane::CompEditorLogic
