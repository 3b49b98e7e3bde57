/*
 * Builds contour lines from a smoothed density grid, and dots for the events in its sparse cells.
 * contourLineGeometry runs marching squares: for each level it takes every block of four
 * neighbouring cell centres, classes the corners as inside or outside, and emits line quads where
 * the level crosses the block's edges. contourOutlierVertices looks up the same grid at each
 * event's cell. Both return nothing if the grid holds fewer than res * res values.
 */
#include "plots/DensityContours.h"

#include "plots/MetalDensityCompute.h"

#include <cmath>

namespace kestrilo::MetalDensityCompute {

namespace {

double crossing(double threshold, double p, double q) {
    // Nearly equal ends would mean dividing by almost zero, so the midpoint is used.
    if (std::fabs(q - p) < 1e-12) return 0.5;
    // Gives the fraction of the way from p to q: threshold 5 between 2 and 8 gives 0.5. The caller
    // also asks for edges the level does not cross, hence the limits to 0 and 1 below.
    const double t = (threshold - p) / (q - p);
    if (!(t >= 0)) return 0;  // negative or undefined
    return t > 1 ? 1 : t;
}

ColorRGBA levelColor(size_t k, size_t levels, bool mono) {
    if (mono) return {0, 0, 0, 1};
    // A single level has no spacing to divide by and takes the start of the ramp. Of six levels, k
    // = 2 gives s = 1.6 and so 0.4 along the ramp.
    const double s = levels == 1 ? 0.0 : 4.0 * static_cast<double>(k) / static_cast<double>(levels - 1);
    const RGB8 ramp = rainbowRGB(s / 4.0);
    return {ramp.r / 255.0f, ramp.g / 255.0f, ramp.b / 255.0f, 1.0f};
}

}  // namespace

const std::vector<double>& contourLevels() {
    static const std::vector<double> levels = {0.05, 0.15, 0.3, 0.5, 0.7, 0.9};
    return levels;
}

std::vector<double> contourLevels(int64_t count) {
    if (count == 6) return contourLevels();
    // At least two levels are made, so the division by n - 1 below is never by zero.
    const int64_t n = std::max<int64_t>(count, 2);
    if (n > 1'000'000) return contourLevels(1'000'000);  // a count from a file must not exhaust memory
    std::vector<double> levels(static_cast<size_t>(n));
    // Even steps from 0.05 to 0.9; a count of 3 gives 0.05, 0.475 and 0.9.
    for (int64_t k = 0; k < n; ++k) levels[k] = 0.05 + 0.85 * static_cast<double>(k) / static_cast<double>(n - 1);
    return levels;
}

std::vector<GeomVertexGPU> contourLineGeometry(std::span<const double> smoothed, int64_t res, double mx,
                                               PlotAreaGPU plotArea, std::span<const double> levels, float lineWidth,
                                               bool mono) {
    std::vector<GeomVertexGPU> vertices;
    if (res < 2 || !usableResolution(res) || smoothed.size() < static_cast<size_t>(res * res) || levels.empty())
        return vertices;
    const double cellW = static_cast<double>(plotArea.w) / static_cast<double>(res);
    const double cellH = static_cast<double>(plotArea.h) / static_cast<double>(res);
    const double bottom = static_cast<double>(plotArea.y) + plotArea.h;
    // Grid rows count upward from the bottom of the plot while y grows downward, so the height is
    // subtracted from the bottom edge.
    auto point = [&](double i, double j) {
        return Float2{static_cast<float>(plotArea.x + cellW * i), static_cast<float>(bottom - cellH * j)};
    };
    auto value = [&](int64_t i, int64_t j) { return smoothed[static_cast<size_t>(j * res + i)]; };

    for (size_t k = 0; k < levels.size(); ++k) {
        const ColorRGBA color = levelColor(k, levels.size(), mono);
        const double threshold = mx * levels[k];
        auto segment = [&](Float2 from, Float2 to) { lineQuad(from, to, lineWidth, color, vertices); };
        for (int64_t j = 0; j + 1 < res; ++j) {
            for (int64_t i = 0; i + 1 < res; ++i) {
                const double a = value(i, j), b = value(i + 1, j), c = value(i + 1, j + 1), d = value(i, j + 1);
                // One bit for each corner at or above the threshold: a is 1, b is 2, c is 4 and d
                // is 8. If only a and b are inside, kind is 3 and the line runs from the left edge
                // to the right.
                const int kind = (a >= threshold) | (b >= threshold) << 1 | (c >= threshold) << 2 |
                                 (d >= threshold) << 3;
                if (kind == 0 || kind == 15) continue;
                const double fi = static_cast<double>(i), fj = static_cast<double>(j);
                // Densities belong to cell centres, hence the offsets of 0.5. e0 lies between a
                // and b, e1 between b and c, e2 between d and c, e3 between a and d.
                const Float2 e0 = point(fi + 0.5 + crossing(threshold, a, b), fj + 0.5);
                const Float2 e1 = point(fi + 1.5, fj + 0.5 + crossing(threshold, b, c));
                const Float2 e2 = point(fi + 0.5 + crossing(threshold, d, c), fj + 1.5);
                const Float2 e3 = point(fi + 0.5, fj + 0.5 + crossing(threshold, a, d));
                const bool centreInside = threshold <= (a + b + c + d) / 4;
                switch (kind) {
                // Kinds that add up to 15 swap inside and outside but cross the same edges, so
                // they share a segment.
                case 1: case 14: segment(e3, e0); break;
                case 2: case 13: segment(e0, e1); break;
                case 3: case 12: segment(e3, e1); break;
                case 4: case 11: segment(e1, e2); break;
                case 6: case 9: segment(e0, e2); break;
                case 7: case 8: segment(e3, e2); break;
                case 5:
                    // Opposite corners a and c are inside, which fits two drawings. If the mean of
                    // the corners is inside too, a and c are joined and the lines cut off d and b;
                    // otherwise they cut off a and c.
                    if (centreInside) {
                        segment(e3, e2);
                        segment(e0, e1);
                    } else {
                        segment(e3, e0);
                        segment(e1, e2);
                    }
                    break;
                case 10:
                    // The mirrored case with b and d inside: a mean inside joins them and cuts off
                    // a and c, otherwise b and d are cut off.
                    if (centreInside) {
                        segment(e0, e3);
                        segment(e1, e2);
                    } else {
                        segment(e0, e1);
                        segment(e3, e2);
                    }
                    break;
                default: break;
                }
            }
        }
    }
    return vertices;
}

std::vector<PointVertexGPU> contourOutlierVertices(std::span<const float> x, std::span<const float> y,
                                                   const PlotTransform& xTrans, const PlotTransform& yTrans,
                                                   PlotAreaGPU plotArea, int64_t res, std::span<const double> smoothed,
                                                   double threshold) {
    std::vector<PointVertexGPU> dots;
    const size_t n = std::min(x.size(), y.size());
    if (n == 0 || !usableResolution(res) || smoothed.size() < static_cast<size_t>(res * res)) return dots;
    for (size_t i = 0; i < n; ++i) {
        const EventCell cell = eventCell(x[i], y[i], xTrans, yTrans, res);
        // An event in a cell exactly at the threshold gets no dot, in line with the contour test,
        // which counts equality as inside.
        if (smoothed[static_cast<size_t>(cell.index)] < threshold)
            dots.emplace_back(areaPoint(plotArea, cell.fx, cell.fy), ColorRGBA{0, 0, 0, 1});
    }
    return dots;
}

}  // namespace kestrilo::MetalDensityCompute
