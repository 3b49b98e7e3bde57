#pragma once
// What the renderer derives from layout annotations, without the GPU: the text model of a text box,
// the single-precision page bounds and handle geometry, the gradient payload of a filled shape with
// its 256-entry ramp, stop lists for the exporters, and the small colour texts the gradient editor
// and the exporters share.
#include "text/TextLayout.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrilo {

struct Annotation;
struct GradientStop;
struct ParaSpacing;

// The gradient of a filled shape as the GPU bakes it (the annotation store names it
// AnnotStore::GradPayload). Coordinates are layout pixels with the shape's rotation applied.
struct GradPayload {
    bool radial = false;
    float ax = 0, ay = 0;    // linear: ramp position 0
    float bx = 0, by = 0;    // linear: ramp position 1
    float cx = 0, cy = 0;    // radial centre
    float fx = 0, fy = 0;    // radial focal point
    float radius = 1;        // radial, pixels; 1 for linear
    float aspect = 1;
    float alpha = 1;         // multiplies the ramp
    std::array<uint8_t, 1024> ramp{};  // 256 × RGBA; entry i is the colour at position i / 255
    bool operator==(const GradPayload&) const = default;
};

namespace LayoutRender {

// A box (left, top, right, bottom) in layout pixels, y downwards: the unrotated box of a shape's
// geometry, or the page bounds of an annotation.
struct LocalBounds {
    float l = 0, t = 0, r = 0, b = 0;
    bool operator==(const LocalBounds&) const = default;
};

// Where the selection handles sit: the unrotated box, and the point its rotation turns it about.
struct HandleGeom {
    LocalBounds bbox;
    float cx = 0, cy = 0;
    bool operator==(const HandleGeom&) const = default;
};

// A stop as the ramp builder and the exporters read it.
struct StopInput {
    double position = 0;
    std::string color;
    double opacity = 1;
    double mid = 0.5;
};

// A prepared ramp stop: channels on the 0...255 scale.
struct RampStop {
    double position = 0;
    float r = 0, g = 0, b = 0;
    double opacity = 1;
    bool operator==(const RampStop&) const = default;
};

// An exporter's stop: the bias already written out as stops.
struct ExpandedStop {
    double position = 0;
    std::string color;
    double opacity = 1;
    bool operator==(const ExpandedStop&) const = default;
};

struct EditorStop {
    double pos = 0;
    std::string color;
    double opacity = 1;
};

struct ColorAndOpacity {
    std::string color;
    double opacity = 1;
    bool operator==(const ColorAndOpacity&) const = default;
};

struct HexAndOpacity {
    std::string hex;
    double opacity = 1;
    bool operator==(const HexAndOpacity&) const = default;
};

// The text model of an annotation's own text fields (a text box's), absent fields at their defaults.
TextLayout::Model textModel(const Annotation& annotation);
// TextLayout::normalizedOrigin for the annotation's own text model; none unless it is a text box with
// a baseline anchor.
std::optional<std::pair<double, double>> normalizedOrigin(const Annotation& annotation);
// Paragraph index to value × 4/3 for each element whose value is above 0; none when none is.
std::optional<std::map<int64_t, double>> paraSpacingPx(const std::optional<std::vector<ParaSpacing>>& list);

// What a text box's lines measure: the one part of its bounds read from more than its own numbers.
// None when it lays out no lines.
struct TextMetrics {
    double w = 0, bh = 0, topInset = 0;
    bool operator==(const TextMetrics&) const = default;
};
std::optional<TextMetrics> textMetrics(const Annotation& annotation);

// Bounds on the page with rotation and (rectangles, ellipses) the stroke; none for kinds without a box.
std::optional<LocalBounds> annotBBox(const Annotation& annotation);
// The same with a text box's lines measured beforehand (what textMetrics gives for it), so a caller
// that keeps them lays nothing out; other kinds ignore `measured`.
std::optional<LocalBounds> annotBBox(const Annotation& annotation, const std::optional<TextMetrics>& measured);
// Rectangles, ellipses, pictures, polygons, beziers and text boxes; none for lines, arrows and the rest.
std::optional<HandleGeom> handleLocalGeom(const Annotation& annotation);

std::optional<GradPayload> gradientPayload(const Annotation& annotation);
std::optional<LocalBounds> shapeLocalBounds(const Annotation& annotation);

std::array<uint8_t, 1024> rampFromStops(const std::vector<GradientStop>& stops);
// Sorted (stably), colours read, a lone stop doubled, mid-point bias written out as 7 stops a segment.
std::vector<RampStop> rampStops(std::vector<StopInput> stops);
std::vector<ExpandedStop> expandGradientMidpoints(std::vector<StopInput> stops);

ColorAndOpacity colorAtGradientPos(std::vector<EditorStop> stops, double pos);
// round((a + (b − a) × t) × 255) in single precision, clamped to 0...255.
int lerpChannel(float a, float b, float t);
// "#RRGGBB", upper-case digits.
std::string blendHex(const std::string& a, const std::string& b, double t);
// "#rrggbb", lower-case digits, and the alpha clamped to 0...1.
HexAndOpacity hexAndOpacity(const std::array<float, 4>& rgba);

}  // namespace LayoutRender
}  // namespace kestrilo
