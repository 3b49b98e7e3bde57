/*
 * Looks up slider limits and panel widths by linear search over a small constant table. A lookup
 * needs kind and field together, since one kind can have several rows and "opacity" is both a kind
 * and a field.
 */
#include "layout_editing/AdjustPanelTable.h"

#include <array>

namespace kestrilo::AdjustPanelTable {
namespace {

struct Row {
    std::string_view kind, field;
    Range range;
};

// Keep the array's count equal to the rows: too many fail to compile, while a spare slot becomes a
// row with empty names that matches an empty kind and field.
constexpr std::array<Row, 10> kRanges = {{{"opacity", "t", {0, 100, 1}},
                                          {"gloss", "size", {0, 10, 0.1}},
                                          {"gloss", "opacity", {0, 100, 1}},
                                          {"roundCorners", "pct", {0, 100, 1}},
                                          {"polygonBezier", "angle", {90, 179, 1}},
                                          {"vectorToPng", "dpi", {36, 600, 1}},
                                          {"imageTone", "low", {0, 1000, 1}},
                                          {"imageTone", "high", {0, 1000, 1}},
                                          {"imageWhite", "value", {0, 1000, 1}},
                                          {"imageRoundCorners", "pct", {0, 100, 1}}}};

}  // namespace

std::optional<Range> range(std::string_view kind, std::string_view field) {
    for (const Row& row : kRanges)
        if (row.kind == kind && row.field == field) return row.range;
    // An unknown pair has no range, whereas panelWidth gives unknown kinds a default.
    return std::nullopt;
}

double panelWidth(std::string_view kind) {
    if (kind == "gloss" || kind == "vectorToPng") return 340;
    if (kind == "polygonBezier") return 360;
    return 320;
}

}  // namespace kestrilo::AdjustPanelTable
