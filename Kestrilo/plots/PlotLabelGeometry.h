#pragma once
// The bridge from plot labels to the text layout: a label's text model, the four corners of its
// turned box, and the cheap test that a point lies on the side of the label's origin where its box
// can be. Drawing, exporting and hit-testing labels all start here.
#include "plots/PlotLabels.h"
#include "text/TextLayout.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace kestrilo {

struct FCSChannel;
struct FileWs;
struct FlowWorkspace;
struct PlotItem;

namespace PlotLabels {

using QuadPoint = std::pair<double, double>;

TextLayout::Model textModel(const Label& label);
// Top-left, top-right, bottom-right, bottom-left of (0, 0)–(w, h) turned by rotateDeg about (ox, oy).
std::array<QuadPoint, 4> rotatedQuad(double ox, double oy, double w, double h, double rotateDeg);
// On or right of the box's left edge line and on or below its top edge line, within 1e-6.
bool anchorQuadrantAccepts(double px, double py, double ox, double oy, double rotateDeg);
// Every label of the plot at its final place, with placeholder statistics: no event data is read.
std::vector<Label> hitPrefilterLabels(const PlotItem& item, const FlowWorkspace& ws, const FileWs& fileWs,
                                      const std::vector<FCSChannel>& chans, const std::string& fileName);

}  // namespace PlotLabels
}  // namespace kestrilo
