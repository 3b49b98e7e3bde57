#pragma once
// What the renderer derives from layout annotations, without the GPU: the text model of a text box,
// the single-precision page bounds and handle geometry, the gradient payload of a filled shape with
// its 256-entry ramp, stop lists for the exporters, and the small colour texts the gradient editor
// and the exporters share.
#include "text/TextLayout.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace kestrilo {

struct Annotation;
struct GradientStop;
struct ParaSpacing;

// A gradient's 256 RGBA entries (entry i the colour at position i / 255), held apart and shared by
// copies: the payload's variant rides in every draw record and composed entry, and a kilobyte of ramp
// in each would cost a plain shape's record more than the shape. Reads as the array it holds (all
// zero while none is stored); a write unshares it first, so each copy reads as a value.
class GradRamp {
public:
    using Bytes = std::array<uint8_t, 1024>;

    GradRamp() = default;
    GradRamp(const Bytes& bytes) : bytes_(std::make_shared<Bytes>(bytes)) {}  // NOLINT: reads as the array

    static constexpr size_t size() { return std::tuple_size_v<Bytes>; }
    const Bytes& bytes() const { return bytes_ ? *bytes_ : zeros(); }
    uint8_t operator[](size_t i) const { return bytes()[i]; }
    uint8_t& operator[](size_t i) { return edit()[i]; }
    const uint8_t* begin() const { return bytes().data(); }
    const uint8_t* end() const { return bytes().data() + size(); }

    friend bool operator==(const GradRamp& a, const GradRamp& b) { return a.bytes_ == b.bytes_ || a.bytes() == b.bytes(); }

private:
    static const Bytes& zeros() {
        static const Bytes none{};
        return none;
    }
    Bytes& edit() {
        if (!bytes_) bytes_ = std::make_shared<Bytes>();
        else if (bytes_.use_count() > 1) bytes_ = std::make_shared<Bytes>(*bytes_);
        return *bytes_;
    }
    std::shared_ptr<Bytes> bytes_;  // null: all zero
};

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
    GradRamp ramp;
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
// How many texts textMetrics has laid out in this process, on every thread.
int64_t textsMeasured();

// Bounds on the page with rotation and (rectangles, ellipses) the stroke; none for kinds without a box.
std::optional<LocalBounds> annotBBox(const Annotation& annotation);
// The same with a text box's lines measured beforehand (what textMetrics gives for it), so a caller
// that keeps them lays nothing out; other kinds ignore `measured`.
std::optional<LocalBounds> annotBBox(const Annotation& annotation, const std::optional<TextMetrics>& measured);
// The same, rectangles and ellipses without their stroke when `stroked` is false.
std::optional<LocalBounds> annotBBox(const Annotation& annotation, const std::optional<TextMetrics>& measured, bool stroked);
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
