/*
 * Turns event coordinates into density images and vertex records on the CPU. A position passes
 * through a PlotTransform, is clamped to 0...1 and falls into a grid cell; the cell counts give a
 * reference maximum, and count and maximum together pick a ramp colour. Images take that colour
 * per cell, from the raw counts or after three box blurs, and pseudocolour dots take it per event,
 * so counting must be complete before colouring starts. No state is kept between calls.
 */
#include "plots/MetalDensityCompute.h"

#include "foundation/Base64.h"
#include "foundation/HugePages.h"
#include "plot_axes/PlotTransform.h"
#include "plots/EventBlocks.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>

namespace kestrilo::MetalDensityCompute {

namespace {

// Blur radii beyond this change nothing a plot could show, and keep the index sums in range.
constexpr int64_t kMaxBlurRadius = int64_t{1} << 40;

// The negated comparison sends not-a-number to 0 along with the negatives, before a cast that has
// no defined result for them. 0.5 gives round(127.5) = 128.
uint8_t rampChannel(double v) {
    if (!(v >= 0)) return 0;
    return static_cast<uint8_t>(std::round(std::min(v, 1.0) * 255.0));
}

// Three tents centred on s = 1 (blue), 2 (green) and 3 (red), cut off at full brightness. s = 0
// gives (0, 0, 128), s = 2 gives (128, 255, 128) and s = 4 gives (128, 0, 0).
RGB8 rampAt(double s) {
    return {rampChannel(1.5 - std::fabs(s - 3)), rampChannel(1.5 - std::fabs(s - 2)),
            rampChannel(1.5 - std::fabs(s - 1))};
}

// Position 1 lies on the far edge and is pulled back into the last cell: with res = 256, f = 1
// gives 256 and then 255.
int64_t cellOf(double f, int64_t res) {
    return std::clamp(static_cast<int64_t>(std::floor(f * static_cast<double>(res))), int64_t{0}, res - 1);
}

// cellOf for a position already clamped to 0...1: the product is never negative, so truncation is
// the floor.
int64_t clampedCellOf(double f, int64_t res) {
    return std::min(static_cast<int64_t>(f * static_cast<double>(res)), res - 1);
}

size_t cellCount(int64_t res) { return static_cast<size_t>(res) * static_cast<size_t>(res); }

// A maximum of 10 over 20000 events becomes 40, while 10 over 250 events would be 0.5 and is
// raised to 1. Without scaling mx is returned as it came, so callers pass at least 1.
double normalisedMax(double mx, int64_t events, bool normalizeByCount) {
    if (normalizeByCount && events > 0) return std::max(mx * static_cast<double>(events) / 5000.0, 1.0);
    return mx;
}

// Sum of the 2r + 1 window values around index 0 of a line read through at(k), indices outside
// 0...res − 1 repeating the edge: r + 1 copies of the first value, the next ones, and copies of the
// last when the window reaches past the far edge.
template <class At>
double firstWindow(At at, int64_t res, int64_t r) {
    // The weights add up to 2r + 1 even when the window is wider than the line. With res = 3 and r
    // = 5 they are 6, 1 and 1 + 3, which is 11.
    double sum = static_cast<double>(r + 1) * at(0);
    for (int64_t k = 1; k <= std::min(r, res - 1); ++k) sum += at(k);
    if (r > res - 1) sum += static_cast<double>(r - (res - 1)) * at(res - 1);
    return sum;
}

// Box blur along each row with a running sum.
void horizontalPass(const std::vector<double>& in, std::vector<double>& out, int64_t res, int64_t r) {
    const double width = static_cast<double>(2 * r + 1);
    for (int64_t row = 0; row < res; ++row) {
        const double* line = &in[static_cast<size_t>(row * res)];
        auto at = [&](int64_t k) { return line[std::clamp(k, int64_t{0}, res - 1)]; };
        double sum = firstWindow(at, res, r);
        for (int64_t c = 0; c < res; ++c) {
            out[static_cast<size_t>(row * res + c)] = sum / width;
            // Moves the window from c to c + 1 by adding the value that enters and dropping the
            // one that leaves, so the cost per cell does not grow with r. The leaving value is
            // read after out has been written, so in and out must be different grids.
            sum += at(c + r + 1) - at(c - r);
        }
    }
}

// The same along each column, all columns at once so the grid is read row by row.
void verticalPass(const std::vector<double>& in, std::vector<double>& out, int64_t res, int64_t r) {
    const double width = static_cast<double>(2 * r + 1);
    auto row = [&](int64_t k) { return &in[static_cast<size_t>(std::clamp(k, int64_t{0}, res - 1) * res)]; };
    std::vector<double> sums(static_cast<size_t>(res));
    for (int64_t col = 0; col < res; ++col)
        sums[col] = firstWindow([&](int64_t k) { return row(k)[col]; }, res, r);
    for (int64_t c = 0; c < res; ++c) {
        const double* enter = row(c + r + 1);
        const double* leave = row(c - r);
        double* target = &out[static_cast<size_t>(c * res)];
        for (int64_t col = 0; col < res; ++col) {
            target[col] = sums[col] / width;
            sums[col] += enter[col] - leave[col];
        }
    }
}

// A horizontal and then a vertical pass give the same mean as the full (2r + 1) × (2r + 1) window.
// grid must hold res × res values, since neither pass checks its size.
std::vector<double> boxBlur(const std::vector<double>& grid, int64_t res, int64_t r) {
    if (r < 1 || res < 1) return grid;
    std::vector<double> horizontal(grid.size()), vertical(grid.size());
    horizontalPass(grid, horizontal, res, r);
    verticalPass(horizontal, vertical, res, r);
    return vertical;
}

}  // namespace

EventCell eventCell(float x, float y, const PlotTransform& xTrans, const PlotTransform& yTrans, int64_t res) {
    EventCell cell;
    cell.fx = clampedDisplay(xTrans.toDisp(static_cast<double>(x)));
    cell.fy = clampedDisplay(yTrans.toDisp(static_cast<double>(y)));
    cell.index = cellOf(cell.fy, res) * res + cellOf(cell.fx, res);
    return cell;
}

BinnedGrid bin(std::span<const float> x, std::span<const float> y, const PlotTransform& xTrans,
               const PlotTransform& yTrans, int64_t res, bool normalizeByCount) {
    BinnedGrid result;
    if (!usableResolution(res)) return result;
    const size_t cells = cellCount(res);
    result.grid.assign(cells, 0);
    const size_t n = std::min(x.size(), y.size());
    // Parts after the first count into grids of their own, added at the end; only worth it where each
    // part brings several events per cell.
    const size_t parts = detail::partCount(n, std::max<size_t>(size_t{1} << 18, 4 * cells));
    std::vector<std::vector<int32_t>> partGrids(parts - 1);
    detail::forEachPart(parts, [&](size_t p) {
        if (p > 0) partGrids[p - 1].assign(cells, 0);
        // Part 0 counts straight into the result and each other part into its own grid, so no cell
        // is written by two parts and the increments need no lock.
        int32_t* grid = p == 0 ? result.grid.data() : partGrids[p - 1].data();
        const detail::PartRange range = detail::partRange(n, parts, p);
        detail::forDisplayBlocks(x, y, xTrans, yTrans, range.begin, range.end,
                                 [&](const double* dx, const double* dy, size_t count) {
                                     for (size_t i = 0; i < count; ++i) {
                                         const int64_t row = clampedCellOf(clampedDisplay(dy[i]), res);
                                         const int64_t col = clampedCellOf(clampedDisplay(dx[i]), res);
                                         ++grid[static_cast<size_t>(row * res + col)];
                                     }
                                 });
    });
    for (const std::vector<int32_t>& part : partGrids) {
        for (size_t c = 0; c < cells; ++c) {
            // Added in 64 bits because the sum of two counts can exceed int32_t; such a cell stays
            // at INT32_MAX.
            const int64_t sum = int64_t{result.grid[c]} + part[c];
            result.grid[c] = static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX));
        }
    }
    int32_t largest = 0;
    for (int32_t count : result.grid) largest = std::max(largest, count);
    result.mx = normalisedMax(std::max(static_cast<double>(largest), 1.0), static_cast<int64_t>(n), normalizeByCount);
    return result;
}

RGB8 rainbowRGB(double t) { return rampAt(4.0 * t); }

// Count 1, not 0, is the bottom of the ramp and mx the top. With mx = 101 and gamma 1, a count of
// 51 gives t = 0.5 and ramp position 2; with gamma 0.5 a count of 26 gets there, since sqrt(0.25)
// = 0.5.
RGB8 densityColor(double count, double mx, double gamma) {
    double t = 0;
    // At mx = 1 the division would be by zero, so t stays 0.
    if (mx > 1) {
        const double q = (count - 1) / (mx - 1);
        if (q >= 0) t = std::min(q, 1.0);
    }
    return rampAt(4.0 * std::pow(t, gamma));
}

std::vector<uint8_t> densityRGBAFromGrid(std::span<const int32_t> grid, int64_t res, double mx, double gamma) {
    if (!usableResolution(res)) return {};
    std::vector<uint8_t> rgba(cellCount(res) * 4, 255);
    for (int64_t r = 0; r < res; ++r) {
        for (int64_t c = 0; c < res; ++c) {
            // Flips the grid vertically, because image rows run from the top and grid rows from
            // the bottom: with res = 4, image row 0 reads cells 12 to 15.
            const size_t cell = static_cast<size_t>((res - 1 - r) * res + c);
            const int32_t count = cell < grid.size() ? grid[cell] : 0;  // a short grid reads as empty
            if (count < 1) continue;
            const RGB8 color = densityColor(count, mx, gamma);
            uint8_t* pixel = &rgba[static_cast<size_t>(r * res + c) * 4];
            pixel[0] = color.r;
            pixel[1] = color.g;
            pixel[2] = color.b;
        }
    }
    return rgba;
}

std::vector<uint8_t> densityRGBA(std::span<const float> x, std::span<const float> y, const PlotTransform& xTrans,
                                 const PlotTransform& yTrans, int64_t res, double gamma, bool normalizeByCount) {
    const BinnedGrid binned = bin(x, y, xTrans, yTrans, res, normalizeByCount);
    return densityRGBAFromGrid(binned.grid, res, binned.mx, gamma);
}

// One sixty-fourth of the grid's side, at least one cell: 256 gives 4, while 32 would give 0.5 and
// is raised to 1.
double densitySmoothSigma(int64_t res) { return std::max(static_cast<double>(res) * 0.015625, 1.0); }

std::vector<double> smoothGrid(std::span<const int32_t> grid, int64_t res, double sigma) {
    if (!usableResolution(res)) return {};
    std::vector<double> values(cellCount(res), 0.0);
    std::copy_n(grid.begin(), std::min(grid.size(), values.size()), values.begin());
    const double rounded = std::round(sigma);
    // The cap is applied while the value is still a double, because casting a huge or infinite one
    // to int64_t is undefined. A sigma that is not a number fails the comparison and gets radius
    // 1.
    const int64_t radius =
        rounded >= 1 ? static_cast<int64_t>(std::min(rounded, static_cast<double>(kMaxBlurRadius))) : 1;
    for (int pass = 0; pass < 3; ++pass) values = boxBlur(values, res, radius);
    return values;
}

double smoothedMax(std::span<const double> smoothed, int64_t eventCount, bool normalizeByCount) {
    double m = 1;
    for (double v : smoothed) m = std::max(m, v);  // a not-a-number value never wins
    return normalisedMax(m, eventCount, normalizeByCount);
}

std::vector<uint8_t> smoothDensityRGBA(std::span<const double> smoothed, int64_t res, double mx, double gamma,
                                       bool mono) {
    if (!usableResolution(res)) return {};
    std::vector<uint8_t> rgba(cellCount(res) * 4, 255);
    const double m = mx > 0 ? mx : 1;
    for (int64_t r = 0; r < res; ++r) {
        for (int64_t c = 0; c < res; ++c) {
            const size_t cell = static_cast<size_t>((res - 1 - r) * res + c);
            double t = (cell < smoothed.size() ? smoothed[cell] : 0.0) / m;
            if (!(t >= 0)) t = 0;
            if (t > 1) t = 1;
            const double p = std::pow(t, gamma);
            uint8_t* pixel = &rgba[static_cast<size_t>(r * res + c) * 4];
            if (mono) {
                const auto grey = static_cast<uint8_t>(std::round((1 - p) * 255));
                pixel[0] = pixel[1] = pixel[2] = grey;
                continue;
            }
            const RGB8 color = rampAt(4.0 * p);
            // Taken from t before gamma, so the faded band stays the lowest 5% of the maximum
            // whatever gamma is. At t = 0.025, w is 0.5 and a channel of 0 is drawn as 128; at t =
            // 0 the pixel is white, so empty cells need no test of their own.
            const double w = std::min(t / 0.05, 1.0);  // faint density fades into the white paper
            auto fade = [w](uint8_t channel) {
                return static_cast<uint8_t>(std::round((1 - w) * 255 + w * channel));
            };
            pixel[0] = fade(color.r);
            pixel[1] = fade(color.g);
            pixel[2] = fade(color.b);
        }
    }
    return rgba;
}

namespace {

// A part of the dots is worth a task of the pool from this many events on.
constexpr size_t kMinDotsPerPart = size_t{1} << 15;

// Positions of events [0, n) written to out[0, n), in parts on the pool and a block of transforms at a
// time; cellOf(i, fx, fy) gives each vertex's colour slot.
template <class Slot>
void placeDots(std::span<const float> x, std::span<const float> y, const PlotTransform& xTrans,
               const PlotTransform& yTrans, PlotAreaGPU area, size_t n, PointVertexGPU* out, const Slot& slot) {
    // slot runs in several parts at once, so it must not change shared state.
    const size_t parts = detail::partCount(n, kMinDotsPerPart);
    detail::forEachPart(parts, [&](size_t p) {
        const detail::PartRange range = detail::partRange(n, parts, p);
        // Each part starts its own index at range.begin and carries it across blocks, so it writes
        // only its own records; this relies on the blocks arriving in event order.
        size_t i = range.begin;
        detail::forDisplayBlocks(x, y, xTrans, yTrans, range.begin, range.end,
                                 [&](const double* dx, const double* dy, size_t count) {
                                     for (size_t k = 0; k < count; ++k, ++i) {
                                         const double fx = clampedDisplay(dx[k]), fy = clampedDisplay(dy[k]);
                                         // Whole records: out may be fresh storage, the unused bytes too.
                                         out[i] = PointVertexGPU(areaPoint(area, fx, fy), slot(fx, fy));
                                     }
                                 });
    });
}

// body(begin, end) over [0, n) in parts on the pool.
template <class Body>
void forRanges(size_t n, const Body& body) {
    const size_t parts = detail::partCount(n, kMinDotsPerPart);
    detail::forEachPart(parts, [&](size_t p) {
        const detail::PartRange range = detail::partRange(n, parts, p);
        body(range.begin, range.end);
    });
}

}  // namespace

size_t pointVertexCount(std::span<const float> x, std::span<const float> y, int64_t res, bool dot) {
    const size_t n = std::min(x.size(), y.size());
    return dot || usableResolution(res) ? n : 0;
}

void writePointVertices(std::span<const float> x, std::span<const float> y, const PlotTransform& xTrans,
                        const PlotTransform& yTrans, PlotAreaGPU plotArea, int64_t res, double gamma,
                        bool normalizeByCount, bool dot, std::span<PointVertexGPU> out) {
    const size_t n = out.size();
    assert(n == pointVertexCount(x, y, res, dot) && "writePointVertices: room for another count");
    PointVertexGPU* dots = out.data();
    if (dot) {
        placeDots(x, y, xTrans, yTrans, plotArea, n, dots, [](double, double) { return ColorRGBA{0, 0, 0, 1}; });
        return;
    }
    // Also ends the call for an unusable res, whose expected count is 0, before any grid is sized
    // from it.
    if (n == 0) return;
    // Positions first, each vertex's colour slot holding its cell until every count is known.
    placeDots(x, y, xTrans, yTrans, plotArea, n, dots, [res](double fx, double fy) {
        // At the largest res, 4096, the highest index is 16777215, which fits in 32 bits and lies
        // below the bit patterns of not-a-number floats.
        const auto cell = static_cast<uint32_t>(clampedCellOf(fy, res) * res + clampedCellOf(fx, res));
        return ColorRGBA{std::bit_cast<float>(cell), 0, 0, 0};
    });
    // Reads the stored index back. It is valid for a dot only until its final colour is written,
    // so the loops below read it once, before the assignment.
    const auto cellAt = [&](size_t i) { return std::bit_cast<uint32_t>(dots[i].color.r); };
    const size_t cells = cellCount(res);
    std::vector<int32_t> grid(cells, 0);
    // Parts after the first count into grids of their own, as bin() does; counts stop at INT32_MAX.
    const size_t parts = detail::partCount(n, std::max<size_t>(size_t{1} << 18, 4 * cells));
    std::vector<std::vector<int32_t>> partGrids(parts > 1 ? parts - 1 : 0);
    detail::forEachPart(parts, [&](size_t p) {
        std::vector<int32_t>& counts = p == 0 ? grid : (partGrids[p - 1] = std::vector<int32_t>(cells, 0));
        const detail::PartRange range = detail::partRange(n, parts, p);
        for (size_t i = range.begin; i < range.end; ++i) {
            int32_t& count = counts[cellAt(i)];
            if (count < INT32_MAX) ++count;
        }
    });
    int32_t largest = 0;
    for (size_t c = 0; c < cells; ++c) {
        // Sums all parts in 64 bits before capping. The maximum is taken from these totals, since
        // a part's own maximum says nothing about them.
        int64_t total = grid[c];
        for (const std::vector<int32_t>& other : partGrids) total += other[c];
        grid[c] = static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
        largest = std::max(largest, grid[c]);
    }
    const double mx = normalisedMax(std::max(static_cast<double>(largest), 1.0), static_cast<int64_t>(n),
                                    normalizeByCount);
    auto colorOf = [&](int32_t count) {
        const RGB8 color = densityColor(count, mx, gamma);
        return ColorRGBA{color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, 1.0f};
    };
    // With few events a colour per dot costs less than a table of all cells. At res = 256 the
    // limit is 65536 events; both ways give the same colours.
    if (n <= cells) {
        forRanges(n, [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i) dots[i].color = colorOf(grid[cellAt(i)]);
        });
        return;
    }
    // More events than cells: colour each occupied cell once.
    std::vector<ColorRGBA> cellColors(cells);
    for (size_t c = 0; c < cells; ++c)
        if (grid[c] > 0) cellColors[c] = colorOf(grid[c]);
    forRanges(n, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) dots[i].color = cellColors[cellAt(i)];
    });
}

std::vector<PointVertexGPU> pointVertices(std::span<const float> x, std::span<const float> y,
                                          const PlotTransform& xTrans, const PlotTransform& yTrans,
                                          PlotAreaGPU plotArea, int64_t res, double gamma, bool normalizeByCount,
                                          bool dot) {
    std::vector<PointVertexGPU> dots = hugePageVector<PointVertexGPU>(pointVertexCount(x, y, res, dot));
    writePointVertices(x, y, xTrans, yTrans, plotArea, res, gamma, normalizeByCount, dot, dots);
    return dots;
}


std::vector<PointVertexGPU> pointSeriesVertices(const std::vector<PointSeries>& series, const PlotTransform& xTrans,
                                                const PlotTransform& yTrans, PlotAreaGPU plotArea) {
    size_t total = 0;
    for (const PointSeries& s : series) total += std::min(s.x.size(), s.y.size());
    std::vector<PointVertexGPU> dots = hugePageVector<PointVertexGPU>(total);
    size_t at = 0;
    for (const PointSeries& s : series) {
        const size_t n = std::min(s.x.size(), s.y.size());
        placeDots(s.x, s.y, xTrans, yTrans, plotArea, n, dots.data() + at,
                  [&s](double, double) { return s.color; });
        at += n;
    }
    return dots;
}

void lineQuad(Float2 a, Float2 b, float thickness, ColorRGBA color, std::vector<GeomVertexGPU>& into) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    // The length is a divisor below; the negated test also drops segments whose length is not a
    // number.
    if (!(len > 0.0001f)) return;
    const float half = thickness * 0.5f;
    // The segment's direction turned by a right angle and scaled to half the thickness. From (0,
    // 0) to (10, 0) with thickness 2 it is (0, 1), giving corners at y = 1 and y = -1 at both
    // ends.
    const float nx = half * (-dy / len), ny = half * (dx / len);
    const uint32_t packed = packColor(color);
    auto vertex = [&](float px, float py) {
        GeomVertexGPU v;
        v.position = {px, py};
        v.packedColor = packed;
        into.push_back(v);
    };
    vertex(a.x + nx, a.y + ny);
    vertex(a.x - nx, a.y - ny);
    vertex(b.x + nx, b.y + ny);
    vertex(b.x + nx, b.y + ny);
    vertex(a.x - nx, a.y - ny);
    vertex(b.x - nx, b.y - ny);
}

// The minimum applies before the halo: a width of 0.4 with minWidth 1 and extra 2 is drawn 3 wide.
void strokeQuads(const std::vector<LineStroke>& strokes, float minWidth, std::vector<GeomVertexGPU>& into) {
    into.reserve(into.size() + strokes.size() * 6);
    // A stroke of no width stays unseen: it was asked for so.
    for (const LineStroke& s : strokes)
        lineQuad(s.a, s.b, (s.width > 0 ? std::max(s.width, minWidth) : s.width) + s.extra, s.color, into);
}

bool anyThinnerThan(const std::vector<LineStroke>& strokes, float minWidth) {
    // Strokes of width 0 or less are left out because strokeQuads does not widen them, so drawing
    // them again would change nothing.
    return std::any_of(strokes.begin(), strokes.end(), [&](const LineStroke& s) { return s.width > 0 && s.width < minWidth; });
}

std::vector<float> decodeFloat32(std::string_view text) {
    const std::optional<std::vector<uint8_t>> bytes = Base64::decode(text);
    if (!bytes || bytes->size() < 4) return {};
    // Integer division drops an incomplete last value: 10 bytes give 2 floats.
    std::vector<float> values(bytes->size() / 4);
    for (size_t i = 0; i < values.size(); ++i) {
        const uint8_t* p = bytes->data() + i * 4;
        // Assembled byte by byte, so the result does not depend on the machine's byte order. The
        // bytes 00 00 80 3F give 0x3F800000, which is 1.0.
        values[i] = std::bit_cast<float>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                         uint32_t(p[3]) << 24);
    }
    return values;
}

}  // namespace kestrilo::MetalDensityCompute
