#pragma once
// Gradients of annotations as PDF shading patterns, with a luminosity soft mask when a stop is not
// fully opaque: resolve() puts the record on the page, buildPatternObject() writes the objects.
#include "vector_common/PDFWriter.h"
#include "workspace_model/StyleRecords.h"

#include <optional>
#include <variant>
#include <vector>

namespace kestrilo {

// Page drawing space: layout pixels, y growing upwards from the page's bottom.
struct ResolvedGradientLinear {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool operator==(const ResolvedGradientLinear&) const = default;
};
struct ResolvedGradientRadial {
    double fx = 0, fy = 0, cx = 0, cy = 0, r = 0, aspect = 1, aspectRotationDeg = 0;
    bool operator==(const ResolvedGradientRadial&) const = default;
};
struct ResolvedGradientStop {
    double pos = 0, r = 0, g = 0, b = 0, opacity = 1;
    bool operator==(const ResolvedGradientStop&) const = default;
};

struct ResolvedGradient {
    using Linear = ResolvedGradientLinear;
    using Radial = ResolvedGradientRadial;
    using Geometry = std::variant<Linear, Radial>;
    using Stop = ResolvedGradientStop;

    Geometry geometry;
    std::vector<Stop> stops;  // sorted by pos

    bool isFullyOpaque() const;
};

namespace PDFGradientBuilder {

struct Box {
    double l = 0, t = 0, r = 0, b = 0;  // layout pixels, y growing downwards
};

// Nothing when fewer than two stops result.
std::optional<ResolvedGradient> resolve(const Gradient& gradient, const Box& bbox, double rotationDeg, double pageH);

struct PatternObjects {
    int64_t patternId = 0;
    std::optional<int64_t> smaskGStateId;  // when a stop is not fully opaque
};

// `gradient` holds at least two stops; (sx, sy) takes layout pixels to points.
PatternObjects buildPatternObject(const ResolvedGradient& gradient, double sx, double sy, PDFWriter& writer);

}  // namespace PDFGradientBuilder

}  // namespace kestrilo
