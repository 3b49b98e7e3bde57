/*
 * Reads gate dictionaries, cuts their segments to the plot area and expands the resulting strokes
 * into triangles. appendOutline handles one gate in one role, halo or outline, and buildStrokes
 * runs it over the whole list per role. A gate whose points cannot be read adds nothing and leaves
 * the others alone. The colour reader is independent of the rest and works on any text.
 */
#include "plots/PlotGateBuilder.h"

#include "plots/MetalDensityCompute.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace kestrilo::PlotGateBuilder {

namespace {

constexpr ColorRGBA kFallbackRed{0.9f, 0.07f, 0.07f, 1};
constexpr ColorRGBA kHaloWhite{1, 1, 1, 1};
// Used when a gate has no color text; a text that is there but cannot be read gives kFallbackRed
// instead. The two reds differ slightly: 0xee is 238 / 255, about 0.933, against 0.9.
constexpr std::string_view kDefaultColor = "#ee1111";

std::optional<uint32_t> hexDigit(char c) {
    if (c >= '0' && c <= '9') return uint32_t(c - '0');
    if (c >= 'a' && c <= 'f') return uint32_t(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return uint32_t(c - 'A' + 10);
    return std::nullopt;
}

// An unsigned hexadecimal number with an optional leading "+" and nothing else; six characters at
// most, so it cannot overflow.
std::optional<uint32_t> parseHex(std::string_view digits) {
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    // Catches an empty text and a lone "+", which would otherwise read as 0.
    if (digits.empty()) return std::nullopt;
    uint32_t value = 0;
    for (char c : digits) {
        const std::optional<uint32_t> digit = hexDigit(c);
        if (!digit) return std::nullopt;
        // Each digit shifts the earlier ones up by four bits: "1f" goes from 1 to 16 + 15 = 31.
        value = value << 4 | *digit;
    }
    return value;
}

// "pts" when it is a list of reals only.
const PlotValue::List* pointList(const PlotValue::Dict& gate) {
    const PlotValue::List* pts = plotvalue::list(gate, "pts");
    if (!pts) return nullptr;
    for (const PlotValue& value : *pts)
        if (!value.asDouble()) return nullptr;
    return pts;
}

// Liang-Barsky against the plot area; false when nothing of the segment is inside. An edge the
// segment runs parallel to (|p| below 1e-6) drops it only when it lies outside that edge.
bool clipSegment(Float2 p0, Float2 p1, PlotAreaGPU area, Float2& a, Float2& b) {
    // t runs from 0 at p0 to 1 at p1, and t0 to t1 is the part still inside. Negative p means the
    // segment enters across that edge and raises t0; positive p means it leaves and lowers t1. For
    // an area from x 0 to 10 and a level segment from x -5 to 15, the left edge gives -5 / -20 =
    // 0.25 and the right 15 / 20 = 0.75, so the ends become x 0 and 10.
    const float dx = p1.x - p0.x, dy = p1.y - p0.y;
    float t0 = 0, t1 = 1;
    const float p[4] = {-dx, dx, -dy, dy};
    const float q[4] = {p0.x - area.x, area.x + area.w - p0.x, p0.y - area.y, area.y + area.h - p0.y};
    for (int edge = 0; edge < 4; ++edge) {
        if (std::fabs(p[edge]) < 1e-6f) {
            if (q[edge] < 0) return false;
            continue;
        }
        const float r = q[edge] / p[edge];
        if (p[edge] < 0) {
            if (r > t1) return false;
            t0 = std::max(t0, r);
        } else {
            if (r < t0) return false;
            t1 = std::min(t1, r);
        }
    }
    if (t1 < t0) return false;
    // A segment that merely touches the area has t0 equal to t1: it comes back as a single point
    // and still counts as inside.
    a = {p0.x + t0 * dx, p0.y + t0 * dy};
    b = {p0.x + t1 * dx, p0.y + t1 * dy};
    return true;
}

void appendOutline(const PlotValue& entry, PlotAreaGPU area, float thickness, float extra, bool halo,
                   std::vector<MetalDensityCompute::LineStroke>& into) {
    const PlotValue::Dict* gate = entry.asDict();
    if (!gate || gate->empty()) return;
    const PlotValue::List* pts = pointList(*gate);
    // Four numbers are two points, the least that makes a segment; this also keeps n - 1 below
    // from wrapping around.
    if (!pts || pts->size() < 4) return;

    ColorRGBA color = kHaloWhite;
    if (!halo) {
        const std::string* text = plotvalue::text(*gate, "color");
        color = parseHexColor(text ? std::string_view(*text) : kDefaultColor);
    }
    const PlotValue* lineWidth = plotvalue::get(*gate, "lineWidth");
    // The halo pass uses the same width as the outline pass, so a halo follows its gate's own
    // lineWidth. An integer lineWidth falls back to thickness.
    const float width = lineWidth && lineWidth->asDouble() ? static_cast<float>(*lineWidth->asDouble()) : thickness;

    // An odd last number is ignored: five numbers make two points.
    const size_t n = pts->size() / 2;
    auto point = [&](size_t k) {
        return Float2{static_cast<float>(*(*pts)[2 * k].asDouble()), static_cast<float>(*(*pts)[2 * k + 1].asDouble())};
    };
    // Segments are clipped one by one, so a gate that leaves the area and returns is left open
    // there, with no line along the area's edge.
    auto segment = [&](size_t from, size_t to) {
        Float2 a, b;
        if (clipSegment(point(from), point(to), area, a, b))
            into.push_back({a, b, width, extra, color});
    };
    for (size_t k = 0; k + 1 < n; ++k) segment(k, k + 1);
    if (plotvalue::boolean(*gate, "closed").value_or(false)) segment(n - 1, 0);
}

}  // namespace

std::optional<ColorRGBA> readHexColor(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    std::string digits(text);
    // The braced list copies the characters before the assignment replaces them. "#0f8" becomes
    // "00ff88", which reads as 0, 1 and about 0.533.
    if (digits.size() == 3) digits = {digits[0], digits[0], digits[1], digits[1], digits[2], digits[2]};
    // Four or five digits are refused rather than padded.
    if (digits.size() < 6) return std::nullopt;
    const std::optional<uint32_t> value = parseHex(std::string_view(digits).substr(0, 6));
    if (!value) return std::nullopt;
    // Shifts bind tighter than the mask, so each channel is moved down to the low byte first and
    // then cut out.
    return ColorRGBA{float(*value >> 16 & 0xFF) / 255.0f, float(*value >> 8 & 0xFF) / 255.0f,
                     float(*value & 0xFF) / 255.0f, 1};
}

ColorRGBA parseHexColor(std::string_view text) { return readHexColor(text).value_or(kFallbackRed); }

std::vector<MetalDensityCompute::LineStroke> buildStrokes(const PlotValue::List& gates, PlotAreaGPU plotArea,
                                                          float thickness, float haloWidth) {
    std::vector<MetalDensityCompute::LineStroke> strokes;
    // The extra width is split over both sides: a haloWidth of 1.5 around a line of width 1 makes
    // a white line of width 4. Zero or a negative value skips this pass.
    if (haloWidth > 0)
        for (const PlotValue& gate : gates) appendOutline(gate, plotArea, thickness, 2 * haloWidth, true, strokes);
    for (const PlotValue& gate : gates) appendOutline(gate, plotArea, thickness, 0, false, strokes);
    return strokes;
}

std::vector<GeomVertexGPU> buildVertices(const PlotValue::List& gates, PlotAreaGPU plotArea, float thickness,
                                         float haloWidth) {
    std::vector<GeomVertexGPU> vertices;
    MetalDensityCompute::strokeQuads(buildStrokes(gates, plotArea, thickness, haloWidth), 0, vertices);
    return vertices;
}

Built build(const PlotValue::List& gates, RenderBackend& backend, PlotAreaGPU plotArea, float thickness,
            float haloWidth) {
    // The strokes are kept by name because they are used twice: expanded into vertices first, then
    // moved into the result.
    std::vector<MetalDensityCompute::LineStroke> strokes = buildStrokes(gates, plotArea, thickness, haloWidth);
    std::vector<GeomVertexGPU> vertices;
    MetalDensityCompute::strokeQuads(strokes, 0, vertices);
    // Gates lying wholly outside the area end here too, and the strokes pointer is then null.
    if (vertices.empty()) return {};
    return {backend.makeBuffer(vertices), static_cast<int64_t>(vertices.size()),
            std::make_shared<const std::vector<MetalDensityCompute::LineStroke>>(std::move(strokes))};
}

}  // namespace kestrilo::PlotGateBuilder
