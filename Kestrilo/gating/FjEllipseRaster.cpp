#include "gating/FjEllipseRaster.h"

#include <cmath>

namespace kestrilo {

namespace {

constexpr double kMaxReach = 1000000.0;

// Where each grid line at first + i meets the ellipse, rounded to pixels: along the line the ellipse is
// lead·t² + (cross·d)·t + other·d² ≤ 1, d the line's offset from lineCentre, t the offset from centre.
void fillSpans(double lead, double cross, double other, double centre, double lineCentre, int64_t first,
               std::vector<int64_t>& lo, std::vector<int64_t>& hi) {
    const size_t n = lo.size();
    for (size_t i = 0; i < n; ++i) {
        const double d = double(first + int64_t(i)) - lineCentre;
        const double q = cross * d;
        const double disc = q * q - 4.0 * lead * (d * (other * d) - 1.0);
        if (!(disc >= 0.0)) continue;
        const double t = std::sqrt(disc);
        lo[i] = int64_t(std::round(centre + (-q - t) / (2.0 * lead)));
        hi[i] = int64_t(std::round(centre + (t - q) / (2.0 * lead)));
    }
}

}  // namespace

std::optional<FjEllipseRaster> FjEllipseRaster::make(double cx, double cy, double rx, double ry, double angle) {
    if (!std::isfinite(rx) || !std::isfinite(ry) || !(rx > 0.0) || !(ry > 0.0)) return std::nullopt;
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(angle)) return std::nullopt;
    const double reach = std::max(rx, ry) + 2.0;
    if (!(reach < kMaxReach)) return std::nullopt;
    // cx, cy are finite but may be huge: the grid origin must still be a 64-bit integer.
    const double rowOrigin = std::floor(cy - reach), colOrigin = std::floor(cx - reach);
    constexpr double kIntLimit = 9.0e18;
    if (!(std::fabs(rowOrigin) < kIntLimit) || !(std::fabs(colOrigin) < kIntLimit)) return std::nullopt;

    const double s = std::sin(angle), c = std::cos(angle);
    const double irx2 = 1.0 / (rx * rx), iry2 = 1.0 / (ry * ry);
    const double a = c * c * irx2 + s * s * iry2;
    const double b = 2.0 * c * s * (irx2 - iry2);
    const double cc = s * s * irx2 + c * c * iry2;

    const size_t n = size_t(std::ceil(2.0 * reach)) + 2;
    FjEllipseRaster r;
    r.rowY0 = int64_t(rowOrigin);
    r.colX0 = int64_t(colOrigin);
    r.rowLo.assign(n, 1);
    r.rowHi.assign(n, 0);
    r.colLo.assign(n, 1);
    r.colHi.assign(n, 0);
    fillSpans(a, b, cc, cx, cy, r.rowY0, r.rowLo, r.rowHi);
    fillSpans(cc, b, a, cy, cx, r.colX0, r.colLo, r.colHi);
    return r;
}

bool FjEllipseRaster::contains(int64_t x, int64_t y) const {
    const uint64_t n = rowLo.size();
    // Unsigned differences: a pixel far outside (or an overflowing subtraction) lands beyond n.
    const uint64_t r = uint64_t(y) - uint64_t(rowY0);
    if (r < n && rowLo[r] <= x && x <= rowHi[r]) return true;
    const uint64_t k = uint64_t(x) - uint64_t(colX0);
    return k < n && colLo[k] <= y && y <= colHi[k];
}

}  // namespace kestrilo
