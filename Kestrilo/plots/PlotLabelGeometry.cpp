/*
 * Turns a plot label into a text model, box corners and a quick point test. Rotation is in degrees
 * about the box's top-left corner, and rotatedQuad and anchorQuadrantAccepts must keep the same
 * sign convention.
 */
#include "plots/PlotLabelGeometry.h"

#include "plots/PlotLabelInputs.h"
#include "plots/PlotLabelList.h"

#include <cmath>
#include <numbers>

namespace kestrilo::PlotLabels {

namespace {

constexpr double kSlack = 1e-6;

}  // namespace

TextLayout::Model textModel(const Label& label) {
    TextLayout::Model m;
    m.text = label.text;
    m.sizePt = label.fontPt;
    m.color = label.color;
    m.bold = label.bold;
    m.align = "left";
    m.autoWidth = true;
    m.w = 0;
    m.noWrap = !label.box;
    m.opacity = 1;
    if (label.box) m.fillColor = "rgba(255,255,255,0.82)";
    return m;
}

// With y growing downwards, a positive angle turns clockwise: a 40 by 10 box at (100,50) turned by
// 90 degrees has corners (100,50), (100,90), (90,90), (90,50).
std::array<QuadPoint, 4> rotatedQuad(double ox, double oy, double w, double h, double rotateDeg) {
    if (rotateDeg == 0) return {{{ox, oy}, {ox + w, oy}, {ox + w, oy + h}, {ox, oy + h}}};
    const double a = rotateDeg * std::numbers::pi / 180;
    const double s = std::sin(a), c = std::cos(a);
    auto corner = [&](double u, double v) { return QuadPoint{ox + u * c - v * s, oy + u * s + v * c}; };
    return {corner(0, 0), corner(w, 0), corner(w, h), corner(0, h)};
}

bool anchorQuadrantAccepts(double px, double py, double ox, double oy, double rotateDeg) {
    const double dx = px - ox, dy = py - oy;
    if (rotateDeg == 0) return dx >= -kSlack && dy >= -kSlack;
    const double a = rotateDeg * std::numbers::pi / 180;
    const double s = std::sin(a), c = std::cos(a);
    // Turns the offset back into the box's own axes. No width or height is known here, so only the
    // left and top edges are tested.
    return dx * c + dy * s >= -kSlack && dy * c - dx * s >= -kSlack;
}

std::vector<Label> hitPrefilterLabels(const PlotItem& item, const FlowWorkspace& ws, const FileWs& fileWs,
                                      const std::vector<FCSChannel>& chans, const std::string& fileName) {
    return compose(item, chans, fileName, resolveInputsGeometryOnly(item, ws, fileWs, chans));
}

}  // namespace kestrilo::PlotLabels
