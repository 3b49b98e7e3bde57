/*
 * Counts events into equal bins across the display axis, optionally smooths the counts, scales
 * them to heights between 0 and 1 and draws the result as GPU triangles or as outline points. Both
 * forms take their bin positions from the same function and their heights from the same scaling,
 * so they coincide for the same input. Curves of one call are normalised together, which is why
 * all are binned before any is scaled.
 */
#include "plots/HistogramSeries.h"

#include "plot_axes/PlotTransform.h"
#include "plots/EventBlocks.h"
#include "plots/MetalDensityCompute.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kestrilo::MetalDensityCompute {

namespace {

const ColorRGBA kHistFill{47 / 255.0f, 111 / 255.0f, 237 / 255.0f, 0.3f};
const ColorRGBA kHistStroke{47 / 255.0f, 111 / 255.0f, 237 / 255.0f, 1.0f};

// Starting at 1 keeps an empty histogram from dividing by zero and a sparse one from being blown
// up: one event smoothed to 1/3 stays at a third of the height scale.
double peakOf(const HistHeights& bins) {
    double peak = 1;
    for (double v : bins) peak = std::max(peak, v);
    return peak;
}

// The left edge of bin k, so the last bin, 199 of 200, lies at 0.995 of the width and not at the
// right edge.
double binX(PlotAreaGPU area, int k) { return area.x + (static_cast<double>(k) / kHistBins) * area.w; }

// Fill triangles and outline quads of one curve of heights.
void appendCurve(const HistHeights& heights, PlotAreaGPU area, ColorRGBA fill, ColorRGBA stroke, float thickness,
                 std::vector<GeomVertexGPU>& into) {
    // y grows downwards, so the base line is the area's bottom edge and heights are subtracted
    // from it.
    const double base = static_cast<double>(area.y) + area.h;
    auto top = [&](int k) { return static_cast<float>(base - heights[k] * area.h); };
    auto at = [](double x, double y) { return Float2{static_cast<float>(x), static_cast<float>(y)}; };
    // Packed once for the curve; the colour constructor would repeat the conversion for every fill
    // vertex.
    const uint32_t fillColor = packColor(fill);
    auto vertex = [&](Float2 p) {
        GeomVertexGPU v;
        v.position = p;
        v.packedColor = fillColor;
        into.push_back(v);
    };
    // Each step joins two neighbouring bins, hence 199 quads for 200 bins; going on to the last
    // bin would read past the heights.
    for (int k = 0; k + 1 < kHistBins; ++k) {
        const Float2 bottomK = at(binX(area, k), base), bottomNext = at(binX(area, k + 1), base);
        const Float2 topK{bottomK.x, top(k)}, topNext{bottomNext.x, top(k + 1)};
        vertex(bottomK);
        vertex(bottomNext);
        vertex(topNext);
        vertex(bottomK);
        vertex(topNext);
        vertex(topK);
    }
    // A second pass, so that the whole line comes after the fill in the buffer and is drawn over
    // it.
    for (int k = 0; k + 1 < kHistBins; ++k) {
        lineQuad({static_cast<float>(binX(area, k)), top(k)}, {static_cast<float>(binX(area, k + 1)), top(k + 1)},
                 thickness, stroke, into);
    }
}

HistHeights scaled(const HistHeights& values, double heightScale, double reference) {
    // Written as a negation so that not-a-number is replaced as well as zero and negative
    // references.
    if (!(reference > 0)) reference = 1;
    HistHeights heights;
    // Capped at 1 so a curve cannot rise above the plot area. With heightScale 0.85 and reference
    // 100, a count of 50 gives 0.425.
    for (int k = 0; k < kHistBins; ++k) heights[k] = std::min(heightScale * values[k] / reference, 1.0);
    return heights;
}

std::vector<std::span<const float>> columnsOf(const std::vector<HistSeries>& series) {
    std::vector<std::span<const float>> columns;
    columns.reserve(series.size());
    // No events are copied; the spans refer to the storage behind each s.x, which must outlive
    // their use.
    for (const HistSeries& s : series) columns.emplace_back(s.x);
    return columns;
}

}  // namespace

HistHeights histBins(std::span<const float> x, const PlotTransform& xTrans, int64_t smoothRadius) {
    // Whole counts per part, added at the end: the same numbers as adding one event at a time.
    struct alignas(64) Tally {
        // Every part counts into its own tally, so no locking is needed; the 64-byte alignment
        // keeps two parts from writing to the same 64-byte block.
        std::array<int64_t, kHistBins> bins{};
    };
    // At least 262144 events per part: a million events make at most three parts, and small
    // columns are counted on the calling thread.
    const size_t parts = detail::partCount(x.size(), size_t{1} << 18);
    std::vector<Tally> tallies(parts);
    detail::forEachPart(parts, [&](size_t p) {
        std::array<int64_t, kHistBins>& bins = tallies[p].bins;
        const detail::PartRange range = detail::partRange(x.size(), parts, p);
        detail::forDisplayBlocks(x, xTrans, range.begin, range.end, [&](const double* d, size_t count) {
            // Every event lands in some bin. Negative positions and not-a-number go to bin 0, and
            // the limit of 0.999 puts everything from there up in bin 199, since 0.999 * 200 =
            // 199.8; position 0.5 gives bin 100.
            for (size_t i = 0; i < count; ++i)
                ++bins[d[i] >= 0 ? static_cast<int>(std::min(d[i], 0.999) * kHistBins) : 0];
        });
    });
    HistHeights counts{};
    for (const Tally& tally : tallies)
        for (int k = 0; k < kHistBins; ++k) counts[k] += static_cast<double>(tally.bins[k]);
    if (smoothRadius < 1) return counts;
    // Counts are whole numbers, so prefix sums give the same means as adding each window, at a cost
    // that does not grow with the radius.
    std::array<double, kHistBins + 1> prefix{};
    // prefix[k] is the sum of the bins before k, so bins lo to hi add up to prefix[hi + 1] -
    // prefix[lo].
    for (int k = 0; k < kHistBins; ++k) prefix[k + 1] = prefix[k] + counts[k];
    // A radius of 200 already spans all bins from anywhere; limiting it there also keeps k + r
    // from overflowing.
    const int64_t r = std::min<int64_t>(smoothRadius, kHistBins);
    HistHeights smoothed;
    for (int64_t k = 0; k < kHistBins; ++k) {
        // At the ends the window is cut short and the mean taken over the bins that remain: with
        // radius 1 and counts 4, 2, 0 at the start, bin 0 becomes (4 + 2) / 2 = 3 and bin 1
        // becomes 2.
        const int64_t lo = std::max<int64_t>(k - r, 0), hi = std::min<int64_t>(k + r, kHistBins - 1);
        smoothed[k] = (prefix[hi + 1] - prefix[lo]) / static_cast<double>(hi - lo + 1);
    }
    return smoothed;
}

std::vector<HistHeights> histSeriesHeights01(const std::vector<std::span<const float>>& x,
                                             const PlotTransform& xTrans, double heightScale, std::string_view norm,
                                             int64_t smoothRadius) {
    std::vector<HistHeights> curves;
    curves.reserve(x.size());
    for (std::span<const float> column : x) curves.push_back(histBins(column, xTrans, smoothRadius));
    if (curves.empty()) return curves;

    // Each curve reaches the same top height, so their relative event counts no longer show.
    if (norm == "own-peak") {
        for (HistHeights& curve : curves) curve = scaled(curve, heightScale, peakOf(curve));
        return curves;
    }
    if (norm == "area") {
        // A small positive floor, so that curves without events come out flat at zero.
        double reference = 1e-9;
        for (HistHeights& curve : curves) {
            double total = 0;
            for (double v : curve) total += v;
            // Counts become fractions of the curve's total, which makes populations of different
            // size comparable: 10 of 100 events and 100 of 1000 both give 0.1.
            for (double& v : curve) v = total > 0 ? v / total : 0;
            for (double v : curve) reference = std::max(reference, v);
        }
        // Needs its own loop, because the reference is the largest fraction over all curves and is
        // known only once the last one is done.
        for (HistHeights& curve : curves) curve = scaled(curve, heightScale, reference);
        return curves;
    }
    // One divisor for all curves keeps their sizes in proportion: peaks of 100 and 50 at
    // heightScale 0.85 reach 0.85 and 0.425.
    double common = 1;
    for (const HistHeights& curve : curves) common = std::max(common, peakOf(curve));
    for (HistHeights& curve : curves) curve = scaled(curve, heightScale, common);
    return curves;
}

std::vector<GeomVertexGPU> histGeometry(std::span<const float> x, const PlotTransform& xTrans, PlotAreaGPU plotArea,
                                        double heightScale, int64_t smoothRadius) {
    const HistHeights bins = histBins(x, xTrans, smoothRadius);
    std::vector<GeomVertexGPU> vertices;
    vertices.reserve(2 * (kHistBins - 1) * 6);
    // Scaled by its own peak, the same as a lone curve under "own-peak" or the shared peak.
    appendCurve(scaled(bins, heightScale, peakOf(bins)), plotArea, kHistFill, kHistStroke, 1.4f, vertices);
    return vertices;
}

std::vector<GeomVertexGPU> histSeriesGeometry(const std::vector<HistSeries>& series, const PlotTransform& xTrans,
                                              PlotAreaGPU plotArea, double heightScale, std::string_view norm,
                                              int64_t smoothRadius) {
    const std::vector<HistHeights> heights =
        histSeriesHeights01(columnsOf(series), xTrans, heightScale, norm, smoothRadius);
    std::vector<GeomVertexGPU> vertices;
    vertices.reserve(series.size() * 2 * (kHistBins - 1) * 6);
    for (size_t i = 0; i < series.size(); ++i) {
        // A width of zero, below zero or not-a-number falls back to 1.6.
        const float width = series[i].lineWidth > 0 ? series[i].lineWidth : 1.6f;
        // Curves are appended in series order, so later ones are drawn over earlier ones.
        appendCurve(heights[i], plotArea, series[i].fill, series[i].stroke, width, vertices);
    }
    return vertices;
}

std::vector<std::vector<HistPoint>> histSeriesOutlines(const std::vector<HistSeries>& series,
                                                       const PlotTransform& xTrans, PlotAreaGPU plotArea,
                                                       double heightScale, std::string_view norm,
                                                       int64_t smoothRadius) {
    const std::vector<HistHeights> heights =
        histSeriesHeights01(columnsOf(series), xTrans, heightScale, norm, smoothRadius);
    const double base = static_cast<double>(plotArea.y) + plotArea.h;
    std::vector<std::vector<HistPoint>> outlines;
    outlines.reserve(heights.size());
    for (const HistHeights& curve : heights) {
        std::vector<HistPoint> points;
        // The bin tops plus one base point at either end.
        points.reserve(kHistBins + 2);
        points.push_back({static_cast<double>(plotArea.x), base});
        for (int k = 0; k < kHistBins; ++k) points.push_back({binX(plotArea, k), base - curve[k] * plotArea.h});
        // 0.995 is 199/200, the x of the last bin, so the outline drops straight down to the base
        // line there.
        points.push_back({plotArea.x + 0.995 * plotArea.w, base});
        outlines.push_back(std::move(points));
    }
    return outlines;
}

}  // namespace kestrilo::MetalDensityCompute
