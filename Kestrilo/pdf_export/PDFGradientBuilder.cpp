/*
 * Turns a gradient described relative to a box into PDF shading objects, in two steps. The first,
 * resolve, settles defaults, sorts and expands the stops and places the geometry in page
 * coordinates with y pointing up. The second, buildPatternObject, writes the colour pattern and,
 * when a stop is not opaque, a soft mask. Colour and mask use the same positions and coordinates,
 * so opacity changes exactly where the stops say.
 */
#include "pdf_export/PDFGradientBuilder.h"

#include "render_records/LayoutRender.h"
#include "text/TextLayout.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrilo {

// One stop below the threshold is enough to need a mask; an empty list counts as opaque.
bool ResolvedGradient::isFullyOpaque() const {
    return std::all_of(stops.begin(), stops.end(), [](const Stop& s) { return s.opacity >= 0.999; });
}

namespace PDFGradientBuilder {

namespace {

// A value from the file, limited to 0...1; a missing or non-finite one gives the fallback.
double limited(const std::optional<double>& v, double fallback) {
    return v && std::isfinite(*v) ? std::clamp(*v, 0.0, 1.0) : fallback;
}

PDFValue num(double v) { return PDFValue::number(v); }

PDFValue numbers(std::initializer_list<double> values) {
    PDFValue::Array a;
    for (const double v : values) a.push_back(num(v));
    return PDFValue::array(std::move(a));
}

// One function over 0...1 through the stops' values: a stop at 0 and one at 1 are one Type 2
// function; otherwise Type 2 pieces stitched by a Type 3 function, with constant pieces before the
// first stop and after the last so the end values never stretch over the whole axis.
int64_t rampFunction(const std::vector<double>& positions, const std::vector<std::vector<double>>& values,
                     PDFWriter& writer) {
    // With N = 1 the function runs linearly from C0 to C1. The length of the arrays sets the
    // number of outputs: three for a colour, one for an opacity.
    const auto piece = [&writer](const std::vector<double>& from, const std::vector<double>& to) {
        PDFValue::Array c0, c1;
        for (const double v : from) c0.push_back(num(v));
        for (const double v : to) c1.push_back(num(v));
        return writer.addObject(PDFValue::dict({{"FunctionType", PDFValue::integer(2)},
                                                {"Domain", numbers({0, 1})},
                                                {"C0", PDFValue::array(std::move(c0))},
                                                {"C1", PDFValue::array(std::move(c1))},
                                                {"N", PDFValue::integer(1)}}));
    };
    // Needs at least one position, in ascending order, with one value list for each; front and
    // back are read unchecked.
    const size_t n = positions.size();
    if (n == 2 && positions[0] == 0 && positions[1] == 1) return piece(values[0], values[1]);
    PDFValue::Array functions, bounds, encode;
    // Each piece has the domain 0 to 1, so each needs its own 0, 1 pair in Encode to map its
    // stretch of the axis onto that domain.
    const auto addPiece = [&](int64_t id) {
        functions.push_back(PDFValue::ref(id));
        encode.push_back(num(0));
        encode.push_back(num(1));
    };
    if (positions.front() > 0) {
        addPiece(piece(values.front(), values.front()));
        bounds.push_back(num(positions.front()));
    }
    for (size_t i = 0; i + 1 < n; ++i) {
        addPiece(piece(values[i], values[i + 1]));
        // A Type 3 function takes one bound fewer than it has pieces. Stops at 0.2, 0.5 and 0.8
        // give four pieces (constant, two ramps, constant) and the bounds 0.2, 0.5, 0.8. The last
        // stop is left to the step below, which adds it only when a constant piece follows.
        if (i + 2 < n) bounds.push_back(num(positions[i + 1]));
    }
    if (positions.back() < 1) {
        bounds.push_back(num(positions.back()));
        addPiece(piece(values.back(), values.back()));
    }
    return writer.addObject(PDFValue::dict({{"FunctionType", PDFValue::integer(3)},
                                            {"Domain", numbers({0, 1})},
                                            {"Functions", PDFValue::array(std::move(functions))},
                                            {"Bounds", PDFValue::array(std::move(bounds))},
                                            {"Encode", PDFValue::array(std::move(encode))}}));
}

}  // namespace

std::optional<ResolvedGradient> resolve(const Gradient& gradient, const Box& box, double rotationDeg, double pageH) {
    const bool radial = gradient.type && *gradient.type == "radial";
    const double cx = limited(gradient.cx, 0.5), cy = limited(gradient.cy, 0.5);
    // The focus falls back to the resolved centre, so without fx and fy the circles are
    // concentric.
    const double fx = limited(gradient.fx, cx), fy = limited(gradient.fy, cy);
    // Zero, negative and non-finite values are replaced here, because the radius and the aspect
    // are used as scale factors later.
    const double radius = gradient.radius && *gradient.radius > 0 && std::isfinite(*gradient.radius) ? *gradient.radius : 0.75;
    const double aspect = gradient.aspect && *gradient.aspect > 0 && std::isfinite(*gradient.aspect) ? *gradient.aspect : 1;

    std::vector<LayoutRender::StopInput> inputs;
    if (gradient.stops)
        for (const GradientStop& s : *gradient.stops)
            inputs.push_back({limited(s.pos, 0), s.color.value_or("#000000"), limited(s.opacity, 1), limited(s.mid, 0.5)});
    // Stable, so stops at one position keep their file order; a hard colour edge would otherwise
    // be able to swap sides.
    std::stable_sort(inputs.begin(), inputs.end(), [](const LayoutRender::StopInput& a, const LayoutRender::StopInput& b) { return a.position < b.position; });
    // A single stop is not enough for a ramp: it is discarded and the white to blue default takes
    // over.
    if (inputs.size() < 2) inputs = {{0, "#ffffff", 1, 0.5}, {1, "#1565c0", 1, 0.5}};

    ResolvedGradient out;
    for (const LayoutRender::ExpandedStop& e : LayoutRender::expandGradientMidpoints(std::move(inputs))) {
        const TextLayout::RGBA c = TextLayout::cssColor(e.color, 1);
        // Just r, g and b are taken from the parsed colour; the opacity is the stop's own.
        out.stops.push_back({e.position, double(c.r), double(c.g), double(c.b), e.opacity});
    }
    if (out.stops.size() < 2) return std::nullopt;

    double w = box.r - box.l, h = box.b - box.t;
    // Written as a negated test so that NaN is caught as well as zero and negative sizes.
    if (!(w > 1e-6)) w = 1e-6;
    if (!(h > 1e-6)) h = 1e-6;
    const double mx = (box.l + box.r) / 2, my = (box.t + box.b) / 2;
    const double turn = rotationDeg * std::numbers::pi / 180, sinT = std::sin(turn), cosT = std::cos(turn);
    // Rotates about the box centre while y still points down, then flips y for PDF. With a
    // rotation of 90, a point 10 to the right of the centre moves to 10 below it, a clockwise turn
    // as seen on the page; with pageH 800, y = 100 becomes 700.
    const auto place = [&](double px, double py) {
        if (rotationDeg != 0) {
            const double dx = px - mx, dy = py - my;
            px = mx + cosT * dx - sinT * dy;
            py = my + sinT * dx + cosT * dy;
        }
        return std::pair{px, pageH - py};
    };
    if (radial) {
        const auto [ccx, ccy] = place(box.l + cx * w, box.t + cy * h);
        const auto [ffx, ffy] = place(box.l + fx * w, box.t + fy * h);
        // The radius is a share of half the longer side: 0.75 in a 200 by 100 box gives 75. The
        // circle is kept round here and the aspect is carried along for the pattern matrix.
        out.geometry = ResolvedGradient::Radial{ffx, ffy, ccx, ccy, radius * std::max(w, h) / 2, aspect, rotationDeg};
    } else {
        // Absent, the angle is 90 (top to bottom), as the editor, the screen and the other exports draw it.
        const double angle = gradient.angle && std::isfinite(*gradient.angle) ? *gradient.angle : 90;
        const double s = std::sin(angle * std::numbers::pi / 180), c = std::cos(angle * std::numbers::pi / 180);
        // Half the box's extent along the gradient direction, so the axis spans the box from
        // corner to corner at slanted angles. A 200 by 100 box gives 100 at angle 0, 50 at 90 and
        // about 106 at 45. At 90 the axis runs from 50 above the centre to 50 below it.
        double half = (w * std::fabs(c) + h * std::fabs(s)) / 2;
        if (!(half > 0)) half = 1;
        const auto [x1, y1] = place(mx - c * half, my - s * half);
        const auto [x2, y2] = place(mx + c * half, my + s * half);
        out.geometry = ResolvedGradient::Linear{x1, y1, x2, y2};
    }
    return out;
}

// Objects are written from the inside out, since each dictionary needs the number of the one it
// refers to. The scale sx, sy goes into the pattern's matrix because a pattern in page content is
// placed in the page's default space, not through the current matrix.
PatternObjects buildPatternObject(const ResolvedGradient& gradient, double sx, double sy, PDFWriter& writer) {
    const auto* radial = std::get_if<ResolvedGradient::Radial>(&gradient.geometry);
    const int64_t shadingType = radial ? 3 : 2;
    // Used for both colour and mask so the two can't drift apart. The radial form starts as a
    // circle of radius 0 at the focus and grows to the full radius at the centre.
    const auto coords = [&] {
        if (radial) return numbers({radial->fx, radial->fy, 0, radial->cx, radial->cy, radial->r});
        const auto& l = std::get<ResolvedGradient::Linear>(gradient.geometry);
        return numbers({l.x1, l.y1, l.x2, l.y2});
    };
    const bool squashed = radial && std::fabs(radial->aspect - 1) > 1e-6;

    std::vector<double> positions;
    std::vector<std::vector<double>> colours, opacities;
    for (const auto& s : gradient.stops) {
        positions.push_back(s.pos);
        colours.push_back({s.r, s.g, s.b});
        opacities.push_back({s.opacity});
    }
    const int64_t colourFunction = rampFunction(positions, colours, writer);
    // Extend continues the end colours past both ends of the axis, so areas beyond it are painted
    // too.
    const int64_t shading = writer.addObject(PDFValue::dict({{"ShadingType", PDFValue::integer(shadingType)},
                                                             {"ColorSpace", PDFValue::name("DeviceRGB")},
                                                             {"Coords", coords()},
                                                             {"Function", PDFValue::ref(colourFunction)},
                                                             {"Extend", PDFValue::array({PDFValue::boolean(true), PDFValue::boolean(true)})}}));
    // The offset keeps the centre still while y is squashed about it. With aspect 0.5, cy 400 and
    // sy 1 it is 200, so y = 400 maps to 400 and y = 500 to 450.
    const PDFValue matrix = squashed ? numbers({sx, 0, 0, radial->aspect * sy, 0, radial->cy * (1 - radial->aspect) * sy})
                                     : numbers({sx, 0, 0, sy, 0, 0});
    PatternObjects out;
    out.patternId = writer.addObject(PDFValue::dict({{"Type", PDFValue::name("Pattern")},
                                                     {"PatternType", PDFValue::integer(2)},
                                                     {"Shading", PDFValue::ref(shading)},
                                                     {"Matrix", matrix}}));
    if (gradient.isFullyOpaque()) return out;

    const int64_t opacityFunction = rampFunction(positions, opacities, writer);
    // The mask reads luminosity, so the opacity is painted as grey: 0 hides, 1 shows fully and 0.5
    // lets half through.
    const int64_t grey = writer.addObject(PDFValue::dict({{"ShadingType", PDFValue::integer(shadingType)},
                                                          {"ColorSpace", PDFValue::name("DeviceGray")},
                                                          {"Coords", coords()},
                                                          {"Function", PDFValue::ref(opacityFunction)},
                                                          {"Extend", PDFValue::array({PDFValue::boolean(true), PDFValue::boolean(true)})}}));
    // BBox clips the form, and sh paints everything inside the clip, so the bounds are very wide
    // to avoid cutting the mask. The group is grey to match the shading.
    PDFDict form{{"Type", PDFValue::name("XObject")},
                 {"Subtype", PDFValue::name("Form")},
                 {"FormType", PDFValue::integer(1)},
                 {"BBox", numbers({-10000000, -10000000, 10000000, 10000000})},
                 {"Group", PDFValue::dict({{"Type", PDFValue::name("Group")},
                                           {"S", PDFValue::name("Transparency")},
                                           {"CS", PDFValue::name("DeviceGray")},
                                           {"I", PDFValue::boolean(true)}})},
                 {"Resources", PDFValue::dict({{"Shading", PDFValue::dict({{"ShA", PDFValue::ref(grey)}})}})}};
    // The same squash as the pattern but without sx and sy, because a soft mask takes the current
    // matrix at the moment its graphics state is set. That matrix has to supply the same scale, or
    // mask and colour will not line up.
    if (squashed) form.emplace_back("Matrix", numbers({1, 0, 0, radial->aspect, 0, radial->cy * (1 - radial->aspect)}));
    const std::string body = "/ShA sh\n";
    const int64_t formId = writer.addObject(PDFValue::stream(std::move(form), std::vector<uint8_t>(body.begin(), body.end())));
    out.smaskGStateId = writer.addObject(PDFValue::dict(
        {{"Type", PDFValue::name("ExtGState")},
         {"SMask", PDFValue::dict({{"Type", PDFValue::name("Mask")}, {"S", PDFValue::name("Luminosity")}, {"G", PDFValue::ref(formId)}})}}));
    return out;
}

}  // namespace PDFGradientBuilder

}  // namespace kestrilo
