#include "gating/FjEllipseRaster.h"

#include <algorithm>
#include <cmath>

namespace kestrilo {

namespace {

constexpr double kMaxReach = 1000000.0;
// Rows and columns kept in the lists: the grid and this many grid sizes on each side of it. Events of a
// scale's range land on the grid; only values far beyond it fall further out.
constexpr int64_t kKeptGridSizes = 4;
constexpr double kMaxKeptResolution = 4096;

// The span where the grid line at `line` meets the ellipse, rounded to pixels: along the line the
// ellipse is lead·t² + (cross·d)·t + other·d² ≤ 1, d the line's offset from lineCentre, t the offset
// from centre. False when the line misses it.
bool span(double lead, double cross, double other, double centre, double lineCentre, int64_t line, int64_t& lo,
          int64_t& hi) {
    const double d = double(line) - lineCentre;
    const double q = cross * d;
    const double disc = q * q - 4.0 * lead * (d * (other * d) - 1.0);
    if (!(disc >= 0.0)) return false;
    const double t = std::sqrt(disc);
    lo = int64_t(std::round(centre + (-q - t) / (2.0 * lead)));
    hi = int64_t(std::round(centre + (t - q) / (2.0 * lead)));
    return true;
}

void fillSpans(double lead, double cross, double other, double centre, double lineCentre, int64_t first,
               std::vector<int64_t>& lo, std::vector<int64_t>& hi) {
    for (size_t i = 0; i < lo.size(); ++i) span(lead, cross, other, centre, lineCentre, first + int64_t(i), lo[i], hi[i]);
}

// Whether the position is inside a stored list of count entries starting at first.
bool within(int64_t position, int64_t first, uint64_t count, uint64_t& index) {
    index = uint64_t(position) - uint64_t(first);  // unsigned: far outside (or overflowing) lands beyond count
    return index < count;
}

}  // namespace

std::optional<FjEllipseRaster> FjEllipseRaster::make(double cx, double cy, double rx, double ry, double angle) {
    return make(cx, cy, rx, ry, angle, 0);
}

std::optional<FjEllipseRaster> FjEllipseRaster::make(double cx, double cy, double rx, double ry, double angle,
                                                     double resolution) {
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
    FjEllipseRaster r;
    Lines& l = r.lines;
    l.cx = cx, l.cy = cy;
    l.a = c * c * irx2 + s * s * iry2;
    l.b = 2.0 * c * s * (irx2 - iry2);
    l.c = s * s * irx2 + c * c * iry2;
    l.rowFirst = int64_t(rowOrigin);
    l.colFirst = int64_t(colOrigin);
    l.count = uint64_t(std::ceil(2.0 * reach)) + 2;

    // The part of [first, first + count) inside the kept window, as (first kept, entries kept).
    const auto kept = [&](int64_t first) -> std::pair<int64_t, uint64_t> {
        if (!(resolution > 0)) return {first, l.count};
        const int64_t size = int64_t(std::ceil(std::min(resolution, kMaxKeptResolution)));
        const int64_t lo = std::max(first, -kKeptGridSizes * size);
        const int64_t hi = std::min(first + int64_t(l.count), (kKeptGridSizes + 1) * size + 1);
        return hi > lo ? std::pair{lo, uint64_t(hi - lo)} : std::pair{first, uint64_t(0)};
    };
    const auto [rowsFrom, rows] = kept(l.rowFirst);
    const auto [colsFrom, cols] = kept(l.colFirst);
    r.rowY0 = rowsFrom;
    r.colX0 = colsFrom;
    r.rowLo.assign(rows, 1);
    r.rowHi.assign(rows, 0);
    r.colLo.assign(cols, 1);
    r.colHi.assign(cols, 0);
    fillSpans(l.a, l.b, l.c, cx, cy, r.rowY0, r.rowLo, r.rowHi);
    fillSpans(l.c, l.b, l.a, cy, cx, r.colX0, r.colLo, r.colHi);
    return r;
}

bool FjEllipseRaster::contains(int64_t x, int64_t y) const {
    uint64_t i = 0;
    int64_t lo = 1, hi = 0;
    if (within(y, rowY0, rowLo.size(), i)) {
        if (rowLo[i] <= x && x <= rowHi[i]) return true;
    } else if (within(y, lines.rowFirst, lines.count, i) && span(lines.a, lines.b, lines.c, lines.cx, lines.cy, y, lo, hi)) {
        if (lo <= x && x <= hi) return true;
    }
    if (within(x, colX0, colLo.size(), i)) return colLo[i] <= y && y <= colHi[i];
    return within(x, lines.colFirst, lines.count, i) && span(lines.c, lines.b, lines.a, lines.cy, lines.cx, x, lo, hi) &&
           lo <= y && y <= hi;
}

}  // namespace kestrilo
