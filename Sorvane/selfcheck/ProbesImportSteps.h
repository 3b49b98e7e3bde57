#pragma once
// What the import probes compute from the annotations an import added, apart from any window:
// the type histogram, the span of gradient stops and the size of the content renderings.
#include "workspace_model/Annotation.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sorvane::selfcheck {

// Each distinct text with its occurrences, in list order.
std::map<std::string, std::vector<std::string>> groupByValue(const std::vector<std::string>& texts);
// The types of the annotations that have one, counted and sorted by type:
// [(key: "bezier", value: 1), (key: "text", value: 2)]; "[]" for none.
std::string typeHistogram(const std::vector<kestrilo::Annotation>& annots);

// The positions of the stops that have one, ascending; full when the smallest lies below 0.05 and
// the largest above 0.95.
struct StopSpan {
    std::vector<double> positions;
    bool full = false;
};
StopSpan stopSpan(const std::vector<kestrilo::GradientStop>& stops);

// The content rectangle (x, y, w, h; none gives 1 × 1 at the origin) and the pixel size of its
// rendering: the longer side at most 1400 pixels, never enlarged, each side at least 1.
struct RenderBox {
    double x0 = 0, y0 = 0, w = 1, h = 1;
    int64_t pw = 1, ph = 1;
};
RenderBox renderBox(const std::optional<std::array<double, 4>>& bounds);

// Exchanges the first and third byte of every 4-byte pixel (blue, green, red, alpha and back).
void swapRedAndBlue(std::vector<uint8_t>& pixels);

}  // namespace sorvane::selfcheck
