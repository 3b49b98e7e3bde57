/*
 * Turns optional text into step and annotation counts, builds generated annotations on a
 * near-square grid, and derives picture sizes, byte orders, point sweeps and summaries. The
 * functions are pure and share no state. They meet in the grid, where stressColumns returns at
 * least 1, which makes its result a valid divisor for makeStressAnnotation.
 */
#include "selfcheck/PerfProbeParts.h"

#include "foundation/NumberText.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace sorvane::selfcheck::perf {

int64_t stepCount(const std::optional<std::string>& text, int64_t fallback) {
    if (!text) return fallback;
    const std::optional<int64_t> value = kestrilo::NumberText::parseInt64(*text);
    return value && *value >= 1 ? *value : fallback;
}

std::optional<int64_t> stressCount(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const std::optional<int64_t> value = kestrilo::NumberText::parseInt64(*text);
    if (!value || *value <= 0) return std::nullopt;
    return std::min(*value, kMaxStressAnnotations);
}

int64_t stressColumns(int64_t n) {
    // For n = 10 the root 3.16 rounds up to 4, and both loops leave it, since 3 * 3 is below 10
    // and 4 * 4 is not.
    int64_t c = n > 0 ? int64_t(std::ceil(std::sqrt(double(n)))) : 1;
    // The square root of a double can land a hair off for large squares.
    while (c > 1 && (c - 1) * (c - 1) >= n) --c;
    while (c * c < n) ++c;
    return std::max<int64_t>(1, c);
}

kestrilo::Annotation makeStressAnnotation(int64_t index, int64_t columns) {
    kestrilo::Annotation a;
    a.id = "stress" + kestrilo::NumberText::integer(index);
    a.type = std::string(index % 7 == 0 ? "ellipse" : "rect");
    a.z = double(index);
    a.color = std::string("#000000");
    a.size = 1.0;
    a.fillColor = std::string("#3366cc");
    a.fillOpacity = 1.0;
    // Cells fill row by row, so index 7 in 3 columns lands in column 1, row 2, at (24, 48). Zero
    // columns would divide by zero.
    a.x = double(index % columns) * 24;
    a.y = double(index / columns) * 24;
    a.w = 18.0;
    a.h = 18.0;
    return a;
}

PictureSize pictureSize(double boxWidth, double boxHeight) {
    const double longer = boxWidth > boxHeight ? boxWidth : boxHeight;
    const double scale = std::min(1400.0 / longer, 1.0);
    const auto side = [scale](double v) {
        const double scaled = std::trunc(v * scale);
        // The finite test comes before the cast because converting an infinity or NaN to an
        // integer is undefined.
        return std::isfinite(scaled) && scaled >= 1 ? int64_t(scaled) : int64_t(1);
    };
    return {side(boxWidth), side(boxHeight)};
}

std::vector<uint8_t> swapRedAndBlue(std::vector<uint8_t> pixels) {
    // Adding 3 to i, not subtracting it from the unsigned size, keeps short buffers from wrapping
    // around.
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
    return pixels;
}

std::vector<std::pair<double, double>> hitSweep200Points() {
    std::vector<std::pair<double, double>> points;
    // The last point, i = 199, is column 19 of row 3, at (277, 81).
    for (int i = 0; i < 200; ++i) points.emplace_back(30 + 13 * (i % 60), 30 + 17 * (i / 60));
    return points;
}

std::vector<std::pair<double, double>> hitSweep50Points() {
    std::vector<std::pair<double, double>> points;
    for (int i = 0; i < 50; ++i) points.emplace_back(30 + 7 * i, 30 + 5 * i);
    return points;
}

Summary summarize(const std::vector<double>& values) {
    if (values.empty()) return {};
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return {*low, std::accumulate(values.begin(), values.end(), 0.0) / double(values.size()), *high};
}

}  // namespace sorvane::selfcheck::perf
