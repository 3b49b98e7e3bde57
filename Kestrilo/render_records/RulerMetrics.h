#pragma once
// Tick marks and labels of the layout rulers in centimetres or inches. Pure; any thread.
#include <optional>
#include <string>
#include <vector>

namespace kestrilo::RulerMetrics {

inline constexpr double cmPerInch = 2.54;

struct Tick {
    double designPx = 0;               // layout pixels
    std::optional<std::string> label;  // major ticks only
    bool operator==(const Tick&) const = default;
};

struct Ticks {
    std::vector<Tick> major, minor;
    bool operator==(const Ticks&) const = default;
};

// Both lists empty for a range or scale outside their domain, or for more than 10000 steps.
Ticks computeTicks(double visibleMinPx, double visibleMaxPx, double fit, double printScalePercent, double unitsPerInch,
                   double minMajorSpacingPx);

// The label of a ruler value at so many decimals: trailing zeros and a final point dropped, "-0" as "0".
std::string label(double value, int decimals);

}  // namespace kestrilo::RulerMetrics
