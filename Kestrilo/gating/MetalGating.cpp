#include "gating/MetalGating.h"

#include "gating/GatingThresholds.h"
#include "gating/IndexFilter.h"
#include "sample_data/EventSource.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <unordered_set>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrilo::MetalGating {

static_assert(std::is_same_v<Column, EventColumn>, "readers hand on the event store's columns");

namespace {

// Indices a keep step classifies and packs at a time (the block stays in cache).
constexpr size_t kBlock = 2048;

// How a block of indices lies in columns whose first `valid` positions can be read.
enum class Layout {
    consecutive,  // first[0], first[0] + 1, ..., all within the columns
    within,       // all within the columns
    mixed,        // some outside them
};

Layout layoutOf(const int32_t* first, size_t count, uint64_t valid) {
    // Below 2^31 the bound is a 32-bit number, and no index passes it.
    const int32_t bound = int32_t(std::min<uint64_t>(valid, uint64_t{1} << 31) - 1);  // the last valid index
    const int32_t start = first[0];
    size_t b = 0;
    bool within = true, same = true;
#if defined(__SSE2__)
    const __m128i lowest = _mm_set1_epi32(-1), highest = _mm_set1_epi32(bound);
    __m128i expect = _mm_add_epi32(_mm_set1_epi32(start), _mm_set_epi32(3, 2, 1, 0));
    __m128i outside = _mm_setzero_si128(), equal = _mm_set1_epi32(-1);
    for (; b + 4 <= count; b += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + b));
        outside = _mm_or_si128(outside, _mm_or_si128(_mm_cmpgt_epi32(v, highest), _mm_cmplt_epi32(v, lowest)));
        equal = _mm_and_si128(equal, _mm_cmpeq_epi32(v, expect));
        expect = _mm_add_epi32(expect, _mm_set1_epi32(4));  // wraps harmlessly past 2^31 - 1
    }
    within = _mm_movemask_epi8(outside) == 0;
    same = _mm_movemask_epi8(equal) == 0xFFFF;
#endif
    for (; b < count; ++b) {
        within &= first[b] >= 0 && first[b] <= bound;
        same &= int64_t(first[b]) == int64_t(start) + int64_t(b);
    }
    if (!within) return Layout::mixed;
    // Every index lies within [0, bound]: a wrapped expectation cannot equal one, so a run that
    // matched is truly consecutive.
    return same ? Layout::consecutive : Layout::within;
}

#if defined(__SSE2__)
// Writes the kept ones of the four consecutive indices from `first` (bit k of marks: first + k kept)
// to out, padded to four (out has room); returns how many were kept.
inline size_t packConsecutive(unsigned marks, int32_t first, int32_t* out) {
    // Each nibble of marks to the offsets of its kept events. (A table for the count too: without a
    // popcount instruction in the baseline, a call.)
    static constexpr auto kOffsets = [] {
        std::array<std::array<int32_t, 4>, 16> t{};
        for (unsigned m = 0; m < 16; ++m)
            for (int32_t k = 0, j = 0; k < 4; ++k)
                if (m >> k & 1) t[m][size_t(j++)] = k;
        return t;
    }();
    static constexpr std::array<uint8_t, 16> kCounts{0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
    const __m128i offsets = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kOffsets[marks].data()));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_add_epi32(_mm_set1_epi32(first), offsets));
    return kCounts[marks];
}
#endif

// The ellipse test with the rotation taken once per gate.
struct EllipseTest {
    double cx, cy, rx2, ry2, cosA, sinA;
    explicit EllipseTest(const GateDesc& g)
        : cx(g.cx), cy(g.cy), rx2(g.rx * g.rx), ry2(g.ry * g.ry), cosA(std::cos(g.angle)), sinA(std::sin(g.angle)) {}
    bool operator()(double u, double v) const {
        const double du = u - cx, dv = v - cy;
        const double a = du * cosA + dv * sinA;
        const double b = dv * cosA - du * sinA;
        return (a * a) / rx2 + (b * b) / ry2 <= 1.0;
    }
};

// The even-odd test of pointInPoly, arranged per gate. The vertices' distinct ordinates cut the plane
// into bands, and each band keeps only the edges that y anywhere in it crosses, so an event looks at
// the few edges of its band. Each edge's slope is taken once: the crossing abscissa from it can
// differ from pointInPoly's (which divides per event) in its last bits, so it decides only where x is
// clearly to one side; within a margin far wider than that rounding, and for polygons or edges
// outside the bounds the margin assumes, pointInPoly decides, so every result stays the same.
//
// For large populations a grid over the polygon's bounds answers most events at once: a cell that
// no edge comes near (with a margin far wider than any rounding, cells widened by a sixteenth on
// each side so an event's computed cell is always one that holds it) gets pointInPoly's answer at
// its centre, which is the answer everywhere in it.
class PolygonTest {
public:
    // events: how many events the test will see; only many of them pay for the grid.
    PolygonTest(const std::vector<Vertex>& poly, size_t events) : PolygonTest(poly) {
        // Setting the grid up costs about as much as testing a few thousand events per vertex.
        if (banded_ && poly.size() <= kGridMaxVertices && events >= gatingThresholds().gridEventsPerVertex * poly.size())
            buildGrid();
    }
    explicit PolygonTest(const std::vector<Vertex>& poly) : poly_(poly) {
        for (const auto& v : poly) {
            if (!bounded(v[0]) || !bounded(v[1])) return;  // exact test for every event
            breaks_.push_back(v[1]);
        }
        std::sort(breaks_.begin(), breaks_.end());
        breaks_.erase(std::unique(breaks_.begin(), breaks_.end()), breaks_.end());
        if (!poly.empty()) {
            double lo = poly[0][0], hi = lo;
            for (const auto& v : poly) lo = std::min(lo, v[0]), hi = std::max(hi, v[0]);
            // Wider than any rounding of a crossing abscissa, as the grid's margin is; an edge of minute
            // height (whose quotient may round far) leaves the abscissas to the bands.
            const double margin = (std::max(std::fabs(lo), std::fabs(hi)) + (hi - lo)) * 0x1p-30 + 0x1p-800;
            outsideLeft_ = lo - margin, outsideRight_ = hi + margin;
            for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
                const double dy = std::fabs(poly[i][1] - poly[j][1]);
                if (dy != 0 && dy < kTiny)
                    outsideLeft_ = -std::numeric_limits<double>::infinity(),
                    outsideRight_ = std::numeric_limits<double>::infinity();
            }
        }
        // Band k holds y with exactly k ordinates at or below it; bands 0 and last cross nothing.
        // Inside band k (k >= 1) y lies below an ordinate exactly when breaks_[k - 1] does, so the
        // band's edges are those with lo <= breaks_[k - 1] < hi. One sweep upwards over the edges
        // sorted by lo keeps the ones reached and not yet passed. A polygon whose bands would hold
        // more than the budget (a zig-zag: every band crosses every tooth) keeps the exact test.
        const size_t n = poly.size();
        struct Span {
            double lo, hi;
            size_t i, j;  // the edge from vertex j to vertex i, as pointInPoly walks it
        };
        std::vector<Span> spans;
        spans.reserve(n);
        for (size_t i = 0, j = n - 1; i < n; j = i++) {
            const double yi = poly[i][1], yj = poly[j][1];
            if (yi != yj) spans.push_back({std::min(yi, yj), std::max(yi, yj), i, j});  // level edges cross nothing
        }
        std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.lo < b.lo; });
        const size_t budget = kEdgesPerVertex * n;
        bandStart_.assign(breaks_.size() + 2, 0);
        std::vector<const Span*> active;
        size_t next = 0;
        for (size_t k = 1; k < breaks_.size(); ++k) {
            const double y = breaks_[k - 1];
            for (; next < spans.size() && spans[next].lo <= y; ++next) active.push_back(&spans[next]);
            std::erase_if(active, [y](const Span* span) { return span->hi <= y; });
            if (edges_.size() + active.size() > budget) {
                edges_ = {}, bandStart_ = {}, breaks_ = {};
                return;
            }
            for (const Span* span : active) {
                const double xi = poly[span->i][0], yi = poly[span->i][1];
                const double dx = poly[span->j][0] - xi, dy = poly[span->j][1] - yi;
                const bool fast = std::fabs(dy) >= kTiny && (dx == 0.0 || std::fabs(dx) >= kTiny);
                edges_.push_back({xi, yi, fast ? dx / dy : 0.0, fast});
            }
            bandStart_[k + 1] = edges_.size();
        }
        bandStart_.back() = edges_.size();
        banded_ = true;
    }

    bool operator()(double x, double y) const {
        if (!grid_.empty()) {
            const uint8_t cell = gridCell(x, y);
            if (cell != kBoundary) return cell != 0;
        }
        return exact(x, y);
    }

    bool hasGrid() const { return !grid_.empty(); }

    // The filter's keep step (see IndexFilter.h) for a built grid over columns xs and ys, of which
    // the first valid positions are in both; other indices are outside. Where the grid's placement
    // holds in floats, a block whose indices all lie within the columns is classified four events at
    // a time, and a block of consecutive indices (a top gate's population, or stretches of a dense
    // one) reads its values straight from the columns; any other block goes event by event.
    void keep(const float* xs, const float* ys, uint64_t valid, const int32_t* begin, const int32_t* end,
              KeptIndices& kept) const {
        if (valid == 0) return;
        int32_t block[kBlock + 4];  // the consecutive classifier writes up to 3 past its last kept index
        while (begin != end) {
            const size_t count = std::min<size_t>(kBlock, size_t(end - begin));
            const Layout layout = floatCells_ ? layoutOf(begin, count, valid) : Layout::mixed;
            const size_t n = layout == Layout::consecutive ? keepFours<true>(xs, ys, begin, count, block)
                             : layout == Layout::within    ? keepFours<false>(xs, ys, begin, count, block)
                                                           : keepEach(xs, ys, valid, begin, count, block);
            kept.append(block, n);
            begin += count;
        }
    }

private:
    // Copies each kept index of first[0, count) to block; returns how many.
    size_t keepEach(const float* xs, const float* ys, uint64_t valid, const int32_t* first, size_t count,
                    int32_t* block) const {
        const uint8_t* grid = grid_.data();
        const double x0 = x0_, y0 = y0_, sx = sx_, sy = sy_;
        size_t n = 0;
        for (size_t b = 0; b < count; ++b) {
            const int32_t i = first[b];
            const uint64_t at = uint64_t(int64_t(i));  // negative: beyond every column
            const bool ok = at < valid;
            const size_t safe = ok ? size_t(at) : 0;
            const double x = double(xs[safe]), y = double(ys[safe]);
            uint8_t cell = grid[cellOf(y, y0, sy) * kCells + cellOf(x, x0, sx)] & uint8_t(-uint8_t(ok));
            if (cell == kBoundary) [[unlikely]]
                cell = uint8_t(exact(x, y));
            block[n] = i;
            n += cell;
        }
        return n;
    }

    // keepEach for indices all within the columns (consecutive ones when kConsecutive), when the
    // grid's placement holds in floats (floatCells_). Four events at a time: their cells, then the
    // bands for those in boundary cells, then the kept indices.
    template <bool kConsecutive>
    size_t keepFours(const float* xs, const float* ys, const int32_t* first, size_t count, int32_t* block) const {
        const int32_t start = first[0];
        const auto at = [&](size_t b) { return size_t(kConsecutive ? start + int32_t(b) : first[b]); };
        alignas(16) uint8_t answer[kBlock + 16];
        size_t b = 0;
#if defined(__SSE2__)
        const uint8_t* grid = grid_.data();
        const __m128 x0 = _mm_set1_ps(float(x0_)), y0 = _mm_set1_ps(float(y0_));
        const __m128 sx = _mm_set1_ps(float(sx_)), sy = _mm_set1_ps(float(sy_));
        const __m128 lowest = _mm_setzero_ps(), highest = _mm_set1_ps(float(kCells - 1));
        const __m128i rowLength = _mm_set1_epi32(int32_t(kCells));
        // max takes its second operand for NaN, so NaN lands on cell 0, a ring cell.
        const auto cells = [&](__m128 v, __m128 origin, __m128 scale) {
            const __m128 f = _mm_mul_ps(_mm_sub_ps(v, origin), scale);
            return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(f, lowest), highest));
        };
        const auto four = [&](const float* column, size_t b) {
            if constexpr (kConsecutive) return _mm_loadu_ps(column + start + b);
            else return _mm_setr_ps(column[first[b]], column[first[b + 1]], column[first[b + 2]], column[first[b + 3]]);
        };
        for (; b + 4 <= count; b += 4) {
            // Row times row length stays below 2^15, so the 16-bit product is exact.
            const __m128i cell = _mm_add_epi32(_mm_mullo_epi16(cells(four(ys, b), y0, sy), rowLength),
                                               cells(four(xs, b), x0, sx));
            answer[b] = grid[_mm_cvtsi128_si32(cell)];
            answer[b + 1] = grid[_mm_cvtsi128_si32(_mm_shuffle_epi32(cell, 1))];
            answer[b + 2] = grid[_mm_cvtsi128_si32(_mm_shuffle_epi32(cell, 2))];
            answer[b + 3] = grid[_mm_cvtsi128_si32(_mm_shuffle_epi32(cell, 3))];
        }
#endif
        for (; b < count; ++b) answer[b] = gridCell(double(xs[at(b)]), double(ys[at(b)]));
        for (size_t k = count; k < count + 16; ++k) answer[k] = 0;
        size_t n = 0;
#if defined(__SSE2__)
        const __m128i boundary = _mm_set1_epi8(char(kBoundary));
        for (b = 0; b < count; b += 16) {
            const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(answer + b));
            for (unsigned m = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(a, boundary))); m; m &= m - 1) {
                const size_t k = b + size_t(std::countr_zero(m));
                answer[k] = uint8_t(exact(double(xs[at(k)]), double(ys[at(k)])));
            }
        }
        if constexpr (kConsecutive) {
            for (b = 0; b < count; b += 16) {
                const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(answer + b));
                const unsigned kept = unsigned(_mm_movemask_epi8(_mm_slli_epi64(a, 7)));  // answers are 0 or 1
                for (size_t q = 0; q < 16 && b + q < count; q += 4)
                    n += packConsecutive((kept >> q) & 15, start + int32_t(b + q), block + n);
            }
            return n;
        }
#else
        for (b = 0; b < count; ++b)
            if (answer[b] == kBoundary) answer[b] = uint8_t(exact(double(xs[at(b)]), double(ys[at(b)])));
#endif
        for (b = 0; b < count; ++b) {
            block[n] = int32_t(at(b));
            n += answer[b];
        }
        return n;
    }

    // No branch on where the event lies: every event has a cell, those beyond the ring taking the
    // ring's (not-a-number included), so most events cost one lookup.
    uint8_t gridCell(double x, double y) const { return grid_[cellOf(y, y0_, sy_) * kCells + cellOf(x, x0_, sx_)]; }

    // The answer of the bands, or of pointInPoly where they cannot decide.
    bool exact(double x, double y) const {
        if (banded_ && outside(x, y)) return false;
        if (!banded_) return pointInPoly(x, y, poly_);
        const size_t band = bandOf(y);
        bool inside = false, unsure = false;
        for (size_t e = bandStart_[band], end = bandStart_[band + 1]; e < end; ++e) {
            const Edge& edge = edges_[e];
            const double run = (y - edge.yi) * edge.slope;
            const double at = edge.xi + run;
            const double margin = (std::fabs(edge.xi) + std::fabs(run)) * 0x1p-40 + 0x1p-800;
            const bool left = x < at - margin, right = x >= at + margin;
            inside ^= left;
            unsure |= !edge.fast || !(left || right);
        }
        return unsure ? pointInPoly(x, y, poly_) : inside;
    }

    // Magnitudes that keep products and quotients clear of overflow and of all but negligible underflow.
    static constexpr double kHuge = 0x1p200, kTiny = 0x1p-200;
    static constexpr size_t kEdgesPerVertex = 16;  // band edges a polygon may keep, per vertex
    static bool bounded(double v) { return std::fabs(v) <= kHuge; }  // false for NaN

    static constexpr size_t kGrid = 128, kGridMaxVertices = 64;
    // The grid's cells: kGrid over the polygon's bounds and a ring of one cell around them. An event
    // beyond the ring is clear of every edge and outside; a ring cell's centre is outside too, so a
    // ring cell is outside or a boundary cell.
    static constexpr size_t kCells = kGrid + 2;
    static constexpr uint8_t kBoundary = 2;

    // Whether (v - origin) * scale, worked in floats from float(origin) and float(scale), lands within
    // a sixteenth of a cell of the exact value for every event near the grid, as the cells' widening
    // needs. Rounding origin to a float moves the result by at most |origin| * scale * 2^-24 cells,
    // under 2^-8 with the bound below; the other roundings are relative, under 2^-22 of a position
    // within a few hundred cells, and keep a position far beyond the ring beyond it. Both numbers
    // must also be normal floats.
    static bool placedInFloats(double origin, double scale) {
        return std::fabs(origin) <= 0x1p100 && scale >= 0x1p-100 && scale <= 0x1p100 &&
               std::fabs(origin) * scale <= 0x1p16;
    }

    // Column (or row) of v from the grid's origin and scale. Every event beyond the ring is outside
    // and every ring cell is outside or a boundary cell, so an event beyond it may take any ring cell:
    // negative, huge and NaN positions all land on the last.
    static size_t cellOf(double v, double origin, double scale) {
        const double f = (v - origin) * scale;
#if defined(__SSE2__)
        const uint64_t cell = uint64_t(_mm_cvttsd_si64(_mm_set_sd(f)));  // 2^63 when out of range or NaN
#else
        const uint64_t cell = f >= 0 && f < double(kCells) ? uint64_t(f) : kCells;
#endif
        return size_t(std::min<uint64_t>(cell, kCells - 1));
    }

    // Where edge (i, j) may lie over the ordinates [ay, by] of a row of cells: the abscissas of its
    // part there, widened by the margin; none when it does not reach them. A cell of the row whose
    // abscissas meet the span is one the edge comes near. Away from every edge pointInPoly decides
    // each crossing as exact arithmetic would, and the even-odd count is then constant wherever no
    // edge passes (level edges included: the edges beside them carry the change), so a cell no edge
    // comes near has one answer.
    std::optional<std::pair<double, double>> edgeSpan(size_t i, size_t j, double ay, double by) const {
        const double xi = poly_[i][0], yi = poly_[i][1], xj = poly_[j][0], yj = poly_[j][1];
        const double lo = std::min(yi, yj), hi = std::max(yi, yj);
        if (hi < ay || lo > by) return std::nullopt;  // not within the row's ordinates at all
        const double dx = xj - xi, dy = yj - yi;
        double xa = std::min(xi, xj), xb = std::max(xi, xj);
        if (dy != 0) {
            xa = xi + (std::max(lo, ay) - yi) * dx / dy, xb = xi + (std::min(hi, by) - yi) * dx / dy;
            if (xa > xb) std::swap(xa, xb);
        }
        const double margin = (std::fabs(xi) + std::fabs(dx)) * 0x1p-30 + 0x1p-800;
        return std::pair{xa - margin, xb + margin};
    }

    void buildGrid() {
        const size_t n = poly_.size();
        if (n < 3) return;
        x0_ = x1_ = poly_[0][0], y0_ = y1_ = poly_[0][1];
        for (const auto& [vx, vy] : poly_) x0_ = std::min(x0_, vx), x1_ = std::max(x1_, vx), y0_ = std::min(y0_, vy), y1_ = std::max(y1_, vy);
        const double w = (x1_ - x0_) / kGrid, h = (y1_ - y0_) / kGrid;
        if (!(w > kTiny && h > kTiny)) return;
        for (size_t i = 0, j = n - 1; i < n; j = i++) {
            const double dx = poly_[j][0] - poly_[i][0], dy = poly_[j][1] - poly_[i][1];
            if (dy != 0 && (std::fabs(dy) < kTiny || (dx != 0 && std::fabs(dx) < kTiny))) return;  // minute edges
        }
        sx_ = double(kGrid) / (x1_ - x0_), sy_ = double(kGrid) / (y1_ - y0_);
        // From here on the origin is that of the ring.
        x0_ -= w, y0_ -= h;
        floatCells_ = placedInFloats(x0_, sx_) && placedInFloats(y0_, sy_);
        // Every cell starts clear; each edge marks the cells it comes near, found among a few cells
        // more on each side of its own span so no rounding of the span can miss one.
        constexpr uint8_t kClear = 3;
        grid_.assign(kCells * kCells, kClear);
        const auto firstCell = [](double at) { return size_t(std::clamp(std::floor(at) - 2, 0.0, double(kCells - 1))); };
        const auto lastCell = [](double at) { return size_t(std::clamp(std::floor(at) + 2, 0.0, double(kCells - 1))); };
        for (size_t i = 0, j = n - 1; i < n; j = i++) {
            const double xi = poly_[i][0], xj = poly_[j][0];
            const double lo = std::min(poly_[i][1], poly_[j][1]), hi = std::max(poly_[i][1], poly_[j][1]);
            const double margin = (std::fabs(xi) + std::fabs(xj - xi)) * 0x1p-30 + 0x1p-800;
            const size_t cx0 = firstCell((std::min(xi, xj) - margin - x0_) / w), cx1 = lastCell((std::max(xi, xj) + margin - x0_) / w);
            for (size_t cy = firstCell((lo - y0_) / h), cy1 = lastCell((hi - y0_) / h); cy <= cy1; ++cy) {
                const double ay = y0_ + (double(cy) - 0.0625) * h, by = y0_ + (double(cy) + 1.0625) * h;
                const auto span = edgeSpan(i, j, ay, by);
                if (!span) continue;
                // Only the cells about the span need the test, a few on each side for any rounding
                // (a slanted edge would otherwise test its whole bounding box).
                size_t from = cx0, to = cx1;
                if (std::isfinite(span->first) && std::isfinite(span->second)) {
                    from = std::max(cx0, firstCell((span->first - x0_) / w - 1.0625));
                    to = std::min(cx1, lastCell((span->second - x0_) / w + 0.0625));
                }
                for (size_t cx = from; cx <= to; ++cx) {
                    const double ax = x0_ + (double(cx) - 0.0625) * w, bx = x0_ + (double(cx) + 1.0625) * w;
                    if (!(bx < span->first || ax > span->second)) grid_[cy * kCells + cx] = kBoundary;
                }
            }
        }
        // Clear cells side by side in a row: their cells together are met by no edge either, so one
        // answer serves the whole run. Until its run is answered a cell is clear or a boundary cell, so
        // runs are found by searching for either (a search costs far less than a step per cell).
        for (size_t cy = 0; cy < kCells; ++cy) {
            uint8_t* const row = grid_.data() + cy * kCells;
            uint8_t* const rowEnd = row + kCells;
            for (uint8_t* at = row; (at = static_cast<uint8_t*>(std::memchr(at, kClear, size_t(rowEnd - at))));) {
                auto* const runEnd = static_cast<uint8_t*>(std::memchr(at, kBoundary, size_t(rowEnd - at)));
                uint8_t* const stop = runEnd ? runEnd : rowEnd;
                const double cx = double(at - row);
                std::memset(at, pointInPoly(x0_ + (cx + 0.5) * w, y0_ + (double(cy) + 0.5) * h, poly_), size_t(stop - at));
                if (stop == rowEnd) break;
                at = stop;
            }
        }
    }

    // Clear of the polygon, so pointInPoly says false: below the lowest ordinate or at or above the
    // highest (y < yi is then the same for every vertex, so no edge toggles; NaN alike), or beyond the
    // abscissas with a margin (every crossing lies on one side, and a closed outline crosses a line an
    // even number of times).
    bool outside(double x, double y) const {
        if (breaks_.empty() || !(y >= breaks_.front() && y < breaks_.back())) return true;
        return x < outsideLeft_ || x > outsideRight_;
    }

    // The number of ordinates at or below y; NaN lands in the last band, which crosses nothing.
    size_t bandOf(double y) const {
        if (breaks_.size() > 32) return size_t(std::upper_bound(breaks_.begin(), breaks_.end(), y) - breaks_.begin());
        if (y != y) return breaks_.size();
        size_t below = 0;
        for (const double b : breaks_) below += size_t(b <= y);
        return below;
    }

    struct Edge {
        double xi, yi, slope;
        bool fast;
    };
    const std::vector<Vertex>& poly_;
    bool banded_ = false;
    std::vector<double> breaks_;    // distinct vertex ordinates, ascending
    std::vector<size_t> bandStart_;  // band k's edges: [bandStart_[k], bandStart_[k + 1])
    std::vector<Edge> edges_;
    std::vector<uint8_t> grid_;   // row-major from (x0_, y0_): 0 outside, 1 inside, kBoundary: ask the bands
    double outsideLeft_ = 0, outsideRight_ = 0;  // abscissas clear of every crossing
    double x0_ = 0, x1_ = 0, y0_ = 0, y1_ = 0, sx_ = 0, sy_ = 0;  // x0_, y0_: the ring's corner once built
    bool floatCells_ = false;  // the grid's cells may be found in float arithmetic (placedInFloats)
};

// A whole pixel of the gate grid as an integer; none when it has none in 64 bits (NaN, infinite, huge).
std::optional<int64_t> pixelOf(double pixel) {
    if (!(pixel >= -9223372036854775808.0 && pixel < 9223372036854775808.0)) return std::nullopt;
    return int64_t(pixel);
}

// Limits in floats that give the double-precision test's verdicts on a column's values: a float x
// has lo <= x exactly when x >= atOrAbove(lo), x <= hi exactly when x <= atOrBelow(hi), and x < hi
// exactly when x <= below(hi). Not-a-number, as a limit or a value, passes no comparison either way.
float atOrAbove(double v) {
    constexpr double kMost = std::numeric_limits<float>::max();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    if (v > kMost) return kInf;
    if (v < -kMost) return v == -std::numeric_limits<double>::infinity() ? -kInf : -std::numeric_limits<float>::max();
    float f = float(v);  // within the floats' range, so rounded to a neighbour; NaN stays NaN
    if (double(f) < v) f = std::nextafter(f, kInf);
    return f;
}
float atOrBelow(double v) { return -atOrAbove(-v); }
float below(double v) {
    const float f = atOrBelow(v);
    if (double(f) != v) return f;  // NaN too
    // No float lies below minus infinity: the limit then passes nothing.
    return std::isinf(f) && f < 0 ? std::numeric_limits<float>::quiet_NaN() : std::nextafter(f, -std::numeric_limits<float>::infinity());
}

// A box with closed sides in floats (an open side: an infinite limit), y ignored without kWithY.
struct FloatBox {
    float x0, x1, y0, y1;
    template <bool kWithY>
    bool contains(float x, float y) const {
        return (x0 <= x) & (x <= x1) & (!kWithY || ((y0 <= y) & (y <= y1)));
    }
};

// The filter's keep step for a box over columns xs (and ys) whose first `valid` positions can be read;
// other indices are outside. A block whose indices all lie within the columns is tested four events
// at a time, a block of consecutive ones (a top gate's population, stretches of a dense one) reading
// its values straight from the columns; the rest go event by event.
template <bool kWithY>
void keepInBox(const FloatBox& box, const float* xs, const float* ys, uint64_t valid, const int32_t* begin,
               const int32_t* end, KeptIndices& kept) {
    if (valid == 0) return;
    int32_t block[kBlock + 4];  // consecutive packing writes up to 3 past its last kept index
    while (begin != end) {
        const size_t count = std::min<size_t>(kBlock, size_t(end - begin));
        size_t n = 0, b = 0;
#if defined(__SSE2__)
        const Layout layout = layoutOf(begin, count, valid);
        if (layout != Layout::mixed) {
            const __m128 x0 = _mm_set1_ps(box.x0), x1 = _mm_set1_ps(box.x1);
            const __m128 y0 = _mm_set1_ps(box.y0), y1 = _mm_set1_ps(box.y1);
            const int32_t start = begin[0];
            const auto four = [&](const float* column, size_t at) {
                if (layout == Layout::consecutive) return _mm_loadu_ps(column + start + at);
                return _mm_setr_ps(column[begin[at]], column[begin[at + 1]], column[begin[at + 2]], column[begin[at + 3]]);
            };
            for (; b + 4 <= count; b += 4) {
                const __m128 x = four(xs, b);
                __m128 in = _mm_and_ps(_mm_cmpge_ps(x, x0), _mm_cmple_ps(x, x1));
                if constexpr (kWithY) {
                    const __m128 y = four(ys, b);
                    in = _mm_and_ps(in, _mm_and_ps(_mm_cmpge_ps(y, y0), _mm_cmple_ps(y, y1)));
                }
                const unsigned marks = unsigned(_mm_movemask_ps(in));
                if (layout == Layout::consecutive) {
                    n += packConsecutive(marks, start + int32_t(b), block + n);
                } else {
                    for (size_t k = 0; k < 4; ++k) {
                        block[n] = begin[b + k];
                        n += (marks >> k) & 1;
                    }
                }
            }
        }
#endif
        for (; b < count; ++b) {
            const int32_t i = begin[b];
            const bool ok = uint64_t(int64_t(i)) < valid;  // negative: beyond every column
            const size_t at = ok ? size_t(i) : 0;
            block[n] = i;
            n += size_t(ok & box.contains<kWithY>(xs[at], kWithY ? ys[at] : 0.0f));
        }
        kept.append(block, n);
        begin += count;
    }
}

// The indices of pop inside the box; y is tested only with a y column. Indices outside a column are outside.
std::vector<int32_t> runBoxTest(const std::vector<int32_t>& pop, const FloatBox& box, const std::vector<float>& xd,
                                const std::vector<float>* yd, bool parallel) {
    const float* xs = xd.data();
    if (!yd) {
        return filterWith(
            pop,
            [&](const int32_t* begin, const int32_t* end, KeptIndices& kept) {
                keepInBox<false>(box, xs, nullptr, xd.size(), begin, end, kept);
            },
            parallel);
    }
    const float* ys = yd->data();
    const uint64_t valid = std::min(xd.size(), yd->size());
    return filterWith(
        pop,
        [&](const int32_t* begin, const int32_t* end, KeptIndices& kept) {
            keepInBox<true>(box, xs, ys, valid, begin, end, kept);
        },
        parallel);
}

// Runs inside(x, y) over pop; y is 0 without a y column. Indices outside a column are outside.
template <class Inside>
std::vector<int32_t> runPointTest(const std::vector<int32_t>& pop, const std::vector<float>& xd,
                                  const std::vector<float>* yd, bool parallel, const Inside& inside) {
    const float* xs = xd.data();
    const uint64_t nx = xd.size();
    if (!yd)
        return filterIndices(pop, [&](int64_t i) { return uint64_t(i) < nx && inside(double(xs[i]), 0.0); }, parallel);
    const float* ys = yd->data();
    const uint64_t ny = yd->size();
    return filterIndices(
        pop,
        [&](int64_t i) { return uint64_t(i) < nx && uint64_t(i) < ny && inside(double(xs[i]), double(ys[i])); },
        parallel);
}

std::vector<int32_t> applyPolygon(const GateDesc& g, const std::vector<int32_t>& pop, const std::vector<float>& xd,
                                  const std::vector<float>* yd, bool parallel) {
    if (!g.polyChan.empty() && g.fjChanX && g.fjChanY) {
        const auto& fx = g.fjChanX;
        const auto& fy = g.fjChanY;
        return runPointTest(pop, xd, yd, parallel, [&](double x, double y) {
            return pointInPolyOnEdge(fx(x), fy(y), g.polyChan);
        });
    }
    if (!g.polyDisp.empty() && g.xTrans && g.yTrans) {
        const auto& tx = g.xTrans->toDisp;
        const auto& ty = g.yTrans->toDisp;
        const PolygonTest inside(g.polyDisp, pop.size());
        return runPointTest(pop, xd, yd, parallel, [&](double x, double y) { return inside(tx(x), ty(y)); });
    }
    const PolygonTest inside(g.poly, pop.size());
    if (yd && inside.hasGrid()) {
        const float* xs = xd.data();
        const float* ys = yd->data();
        const uint64_t valid = std::min(xd.size(), yd->size());
        return filterWith(
            pop,
            [&](const int32_t* begin, const int32_t* end, KeptIndices& kept) {
                inside.keep(xs, ys, valid, begin, end, kept);
            },
            parallel);
    }
    return runPointTest(pop, xd, yd, parallel, inside);
}

std::vector<int32_t> applyEllipse(const GateDesc& g, const std::vector<int32_t>& pop, const std::vector<float>& xd,
                                  const std::vector<float>* yd, bool parallel) {
    if (g.ellRaster && g.fjChanX && g.fjChanY) {
        const FjEllipseRaster& raster = *g.ellRaster;
        const auto& fx = g.fjChanX;
        const auto& fy = g.fjChanY;
        return runPointTest(pop, xd, yd, parallel, [&](double x, double y) {
            const auto px = pixelOf(fx(x)), py = pixelOf(fy(y));
            return px && py && raster.contains(*px, *py);
        });
    }
    const EllipseTest inside(g);
    if (g.space == "disp" && g.xTrans && g.yTrans) {
        const auto& tx = g.xTrans->toDisp;
        const auto& ty = g.yTrans->toDisp;
        return runPointTest(pop, xd, yd, parallel, [&](double x, double y) { return inside(tx(x), ty(y)); });
    }
    return runPointTest(pop, xd, yd, parallel, inside);
}

// 0 ... tot - 1; none beyond what 32-bit indices hold.
Population allEvents(int64_t tot) {
    if (tot > kMaxEvents) return nullptr;
    auto all = std::make_shared<std::vector<int32_t>>(size_t(std::max<int64_t>(tot, 0)));
    for (size_t i = 0; i < all->size(); ++i) (*all)[i] = int32_t(i);
    return all;
}

}  // namespace

std::vector<int32_t> applyGate(const GateDesc& g, const std::vector<int32_t>& pop, const std::vector<float>& xd,
                               const std::vector<float>* yd, bool parallel) {
    const std::string& kind = g.type;
    const double x0 = g.x0, x1 = g.x1;
    constexpr float kInf = std::numeric_limits<float>::infinity();
    if (kind == "rect" || kind == "range") {
        return runBoxTest(pop, {atOrAbove(x0), atOrBelow(x1), atOrAbove(g.y0), atOrBelow(g.y1)}, xd,
                          kind == "rect" ? yd : nullptr, parallel);
    }
    if (kind == "quad") {
        // The cells of a quadrant share their dividers, so a divider belongs to the cell above or right
        // of it: the four cells partition their parent. Open sides stay closed.
        const float xTo = x1 >= kQuadrantOpenSide ? kInf : below(x1);
        const float yTo = g.y1 >= kQuadrantOpenSide ? kInf : below(g.y1);
        return runBoxTest(pop, {atOrAbove(x0), xTo, atOrAbove(g.y0), yTo}, xd, yd, parallel);
    }
    if (kind == "poly" || kind == "freehand") return applyPolygon(g, pop, xd, yd, parallel);
    if (kind == "ellipse") return applyEllipse(g, pop, xd, yd, parallel);
    if (kind == "bisector") {
        const FloatBox side = g.sideHi ? FloatBox{atOrAbove(g.c), kInf, 0, 0} : FloatBox{-kInf, below(g.c), 0, 0};
        return runBoxTest(pop, side, xd, nullptr, parallel);
    }
    return pop;
}

bool ellipseInsideUV(const GateDesc& gate, double u, double v) { return EllipseTest(gate)(u, v); }

// A column shorter than the sample's event count (a damaged or truncated file) cannot answer for every
// event: the population is absent rather than silently smaller.
static bool coversEvents(const Column& column, int64_t tot) {
    return !column || tot <= 0 || column->size() >= static_cast<uint64_t>(tot);
}

namespace {

// A gate whose y channel cannot be read gives no population to the counts and statistics: tested on
// x alone it would hold events that lie outside it (a quadrant's cells would add up to twice the parent).
bool lacksTestedY(const GateDesc& g, const Column& yd) {
    return g.yChan >= 0 && !yd && g.type != "range" && g.type != "bisector";
}

}  // namespace

Population population(int64_t tot, const std::vector<GateDesc>& chain, const ChannelReader& channel) {
    Population pop = allEvents(tot);
    if (!pop) return nullptr;
    for (const GateDesc& g : chain) {
        const Column xd = channel(g.xChan);
        if (!xd) return nullptr;
        const Column yd = g.yChan >= 0 ? channel(g.yChan) : nullptr;
        if (!coversEvents(xd, tot) || !coversEvents(yd, tot)) return nullptr;
        pop = std::make_shared<const std::vector<int32_t>>(applyGate(g, *pop, *xd, yd.get(), true));
    }
    return pop;
}

void PopulationMemo::bind(const std::string& fileId, int64_t ver, int64_t tot) {
    if (fileId_ == fileId && ver_ == ver && tot_ == tot) return;
    byGate.clear();
    fileId_ = fileId;
    ver_ = ver;
    tot_ = tot;
}

Population resolvePopulation(const std::unordered_map<std::string, GateDesc>& gatesById,
                             const std::optional<std::string>& popId, const std::string& fileId, int64_t ver,
                             int64_t tot, const ChannelReader& channel, PopulationMemo& memo, bool parallel) {
    memo.bind(fileId, ver, tot);
    // Walk up to a memoised ancestor or the top, then filter down; no recursion, so a deep tree
    // cannot exhaust the stack, and a parent link back onto the path ends the walk.
    std::vector<std::pair<const std::string*, const GateDesc*>> path;  // popId's gate first
    std::unordered_set<std::string_view> onPath;
    const std::string* key = popId ? &*popId : nullptr;
    Population pop;
    bool fromMemo = false;
    while (key) {
        if (auto hit = memo.byGate.find(*key); hit != memo.byGate.end()) {
            pop = hit->second;
            fromMemo = true;
            break;
        }
        const auto gate = gatesById.find(*key);
        if (gate == gatesById.end()) break;
        if (!onPath.insert(gate->first).second) return nullptr;
        path.emplace_back(&gate->first, &gate->second);
        key = gate->second.parentId ? &*gate->second.parentId : nullptr;
    }
    if (!fromMemo) pop = allEvents(tot);
    for (auto step = path.rbegin(); step != path.rend(); ++step) {
        if (!pop) return nullptr;
        const GateDesc& g = *step->second;
        const Column xd = channel(g.xChan);
        if (!xd) return nullptr;
        const Column yd = g.yChan >= 0 ? channel(g.yChan) : nullptr;
        if (lacksTestedY(g, yd) || !coversEvents(xd, tot) || !coversEvents(yd, tot)) return nullptr;
        pop = std::make_shared<const std::vector<int32_t>>(applyGate(g, *pop, *xd, yd.get(), parallel));
        memo.byGate[*step->first] = pop;
    }
    return pop;
}

ChannelReader channelReader(EventSource& events, std::string fileId, int64_t ver) {
    return [events = &events, fileId = std::move(fileId), ver](int64_t chan) { return events->channel(fileId, ver, chan); };
}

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
