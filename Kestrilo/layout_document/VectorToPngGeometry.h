#pragma once
// The box a vector-to-PNG rendering covers: the shapes' bounds with room for their strokes.
#include "workspace_model/Annotation.h"

#include <optional>
#include <vector>

namespace kestrilo::VectorToPngGeometry {

struct Box {
    double x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Box&) const = default;
};

// The union of the annotations' drawn bounds, each widened by max(s / 2 + 2, 2) for a line width s
// of `size` × 4/3 (arrows: at least s × 6 + 10 for their heads); w and h at least 1; none when no
// annotation has bounds.
std::optional<Box> paddedBBox(const std::vector<Annotation>& targets);

}  // namespace kestrilo::VectorToPngGeometry
