/*
 * Replaces an annotation's points with the seven corners of a right-pointing block arrow that
 * fills a box. The ratios come from the old points when those parse as an arrow, so they must be
 * read before being overwritten.
 */
#include "layout_document/VectorPointGeometry.h"

#include "annotations/BlockArrowGeometry.h"

#include <algorithm>
#include <cmath>

namespace kestrilo {

void blockArrowPoints(Annotation& a, double x, double y, double w, double h) {
    double shaft = 0.5, head = 0.4;
    if (const auto params = BlockArrowGeometry::parse(a.points)) {
        shaft = params->shaftRatio;
        head = params->headRatio;
    }
    blockArrowPointsWithRatios(a, x, y, w, h, shaft, head);
}

void blockArrowPointsWithRatios(Annotation& a, double x, double y, double w, double h, double shaft, double head) {
    const double W = w >= 1 ? w : 1, H = h >= 1 ? h : 1;  // NaN fails the test too
    const auto clampRatio = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.02, 1.0) : 0.5; };
    shaft = clampRatio(shaft);
    head = clampRatio(head);
    // A 100 × 40 box at the origin with shaft 0.5 and head 0.4 gives g = 10, L = 40 and xh = 60.
    const double g = (H - H * shaft) / 2, L = W * head, xh = x + W - L;
    a.points = std::vector<std::vector<double>>{{x, y + g},      {xh, y + g},         {xh, y}, {x + W, y + H / 2},
                                                {xh, y + H},     {xh, y + H - g},     {x, y + H - g}};
}

}  // namespace kestrilo
