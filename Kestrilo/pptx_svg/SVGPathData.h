#pragma once
// SVG path data ("d") to a polyline: every command sampled into fine vertices with the running
// length of the outline, then resampled into points about 6 units apart (9 to 241 of them). Never
// rejects a text: reading stops at the first thing it cannot read. Pure; any thread.
#include "pptx_svg/SVGTransform.h"

#include <string_view>
#include <vector>

namespace kestrilo::SVGPathData {

struct FineVertex {
    SvgPoint pt;
    double len = 0;
};

std::vector<SvgPoint> flatten(std::string_view d);
// The same into out, with fine as its working space: a reader of many paths keeps both.
void flatten(std::string_view d, std::vector<FineVertex>& fine, std::vector<SvgPoint>& out);
bool endsClosed(std::string_view d);
std::vector<FineVertex> fineVertices(std::string_view d);
void fineVertices(std::string_view d, std::vector<FineVertex>& out);
std::vector<SvgPoint> arcPoints(bool largeArc, bool sweep, double x1, double y1, double rx, double ry, double phiDeg,
                                double x2, double y2);

}  // namespace kestrilo::SVGPathData
