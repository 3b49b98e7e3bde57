/*
 * Unites the drawn bounds of annotations, each widened for its own stroke, into one box;
 * annotations without bounds are passed over.
 */
#include "layout_document/VectorToPngGeometry.h"

#include "render_records/LayoutRender.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrilo::VectorToPngGeometry {

std::optional<Box> paddedBBox(const std::vector<Annotation>& targets) {
    double l = std::numeric_limits<double>::infinity(), t = l, r = -l, b = -l;
    for (const Annotation& a : targets) {
        const std::optional<LayoutRender::LocalBounds> box = LayoutRender::annotBBox(a);
        if (!box) continue;
        // Size 3 gives s = 4 and a margin of 4, or 34 for an arrow.
        const double s = a.size.value_or(0) * 4.0 / 3.0;
        double m = std::max(s * 0.5 + 2, 2.0);
        if (a.type == "arrow") m = std::max(m, s * 6 + 10);
        l = std::min(l, double(box->l) - m);
        t = std::min(t, double(box->t) - m);
        r = std::max(r, double(box->r) + m);
        b = std::max(b, double(box->b) + m);
    }
    // The start values are infinite, so they also mark the case where nothing was added.
    if (!std::isfinite(l) || !std::isfinite(t) || !std::isfinite(r) || !std::isfinite(b)) return std::nullopt;
    return Box{l, t, std::max(r - l, 1.0), std::max(b - t, 1.0)};
}

}  // namespace kestrilo::VectorToPngGeometry
