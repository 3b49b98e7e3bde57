/*
 * Supplies the toolbar's choices: plain values are built once and returned by reference, while
 * lists with labels are rebuilt on each call.
 */
#include "layout_editing/LayoutToolbarPresets.h"

#include "sample_data/Localization.h"

namespace kestrilo::LayoutToolbarPresets {

const std::vector<double>& fontSizes() {
    static const std::vector<double> sizes = {6,  8,  9,  10, 11, 12, 14, 16, 18, 20, 24, 28,
                                              32, 36, 40, 44, 48, 54, 60, 66, 72, 80, 88, 96};
    return sizes;
}

const std::vector<double>& lineWidths() {
    static const std::vector<double> widths = {0.5, 1, 1.5, 2, 3, 4, 6, 8};
    return widths;
}

std::vector<ArrowPreset> arrowPresets() {
    // The first two strings are fixed keys and stay untranslated; only the third goes through Loc.
    return {{"classic", "small", Loc("標準 小")}, {"classic", "medium", Loc("標準 中")},
            {"classic", "large", Loc("標準 大")}, {"slim", "small", Loc("細型 小")},
            {"slim", "medium", Loc("細型 中")},   {"slim", "large", Loc("細型 大")}};
}

const std::vector<std::string>& paperValues() {
    // Paired with paperLabels by index, so adding or moving an entry here needs the same change
    // there.
    static const std::vector<std::string> values = {"auto", "794x1123", "1123x794"};
    return values;
}

std::vector<std::string> paperLabels() { return {Loc("自由"), Loc("A4 縦"), Loc("A4 横")}; }

std::vector<std::string> batchOrderLabels() { return {Loc("横方向"), Loc("縦方向")}; }

}  // namespace kestrilo::LayoutToolbarPresets
