#pragma once
// The fixed choice lists of the annotation toolbar. Labels go through the localisation lookup on
// every access, so a language change shows at once.
#include <string>
#include <vector>

namespace kestrilo::LayoutToolbarPresets {

struct ArrowPreset {
    std::string style;  // head shape: "classic" or "slim"
    std::string size;   // "small", "medium" or "large"
    std::string label;
    bool operator==(const ArrowPreset&) const = default;
};

const std::vector<double>& fontSizes();   // points
const std::vector<double>& lineWidths();  // points
std::vector<ArrowPreset> arrowPresets();
const std::vector<std::string>& paperValues();  // "auto" or width "x" height in layout pixels
std::vector<std::string> paperLabels();         // in the order of paperValues()
std::vector<std::string> batchOrderLabels();    // horizontal first, vertical first

}  // namespace kestrilo::LayoutToolbarPresets

// Bounds of the line-spacing controls: the multiple, and a distance in points that the field
// accepts well beyond the slider's range.
namespace kestrilo::LineSpacingRange {

inline constexpr double multSliderMin = 0.1;
inline constexpr double multSliderMax = 5.0;
inline constexpr double multFieldMin = 0.1;
inline constexpr double multFieldMax = 5.0;
inline constexpr double ptSliderMin = 4;
inline constexpr double ptSliderMax = 120;
inline constexpr double ptFieldMin = 1;
inline constexpr double ptFieldMax = 400;

}  // namespace kestrilo::LineSpacingRange
