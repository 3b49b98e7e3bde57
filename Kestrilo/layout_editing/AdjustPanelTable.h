#pragma once
// Limits, steps, widths and start values of the sliders of the adjustment dialogs, so every dialog
// is built from one table. Kinds and fields compare exactly.
#include <optional>
#include <string_view>

namespace kestrilo::AdjustPanelTable {

struct Range {
    double lo, hi, step;
    bool operator==(const Range&) const = default;
};

std::optional<Range> range(std::string_view kind, std::string_view field);
double panelWidth(std::string_view kind);

inline constexpr double polygonBezierDefaultAngle = 150;
inline constexpr double vectorToPngDefaultDpi = 300;
inline constexpr double imageToneDefaultLow = 0;
inline constexpr double imageToneDefaultHigh = 1000;
inline constexpr double imageWhiteDefaultValue = 1000;
inline constexpr double imageRoundCornersDefaultPct = 0;

}  // namespace kestrilo::AdjustPanelTable
