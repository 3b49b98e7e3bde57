#include "gating/MetalGating.h"

#include "gating/IndexFilter.h"

#include <algorithm>

namespace kestrilo::MetalGating {

std::vector<int32_t> filterParallel(const std::vector<int32_t>& pop, const std::function<bool(int64_t)>& pred,
                                    bool parallel) {
    return filterIndices(pop, pred, parallel);
}

bool pointInPoly(double x, double y, const std::vector<Vertex>& poly) {
    bool inside = false;
    const size_t n = poly.size();
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const double xi = poly[i][0], yi = poly[i][1], xj = poly[j][0], yj = poly[j][1];
        if ((y < yi) != (y < yj) && x < xi + (y - yi) * (xj - xi) / (yj - yi)) inside = !inside;
    }
    return inside;
}

bool pointInPolyOnEdge(double x, double y, const std::vector<Vertex>& poly) {
    const size_t n = poly.size();
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const double xi = poly[i][0], yi = poly[i][1], xj = poly[j][0], yj = poly[j][1];
        if ((y - yi) * (xj - xi) - (x - xi) * (yj - yi) == 0.0 && std::min(xi, xj) <= x && x <= std::max(xi, xj) &&
            std::min(yi, yj) <= y && y <= std::max(yi, yj))
            return true;
    }
    return pointInPoly(x, y, poly);
}

}  // namespace kestrilo::MetalGating
