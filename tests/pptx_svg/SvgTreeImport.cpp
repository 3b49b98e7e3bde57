/*
 * Turns SVG bytes into annotations, in the order the collected elements come. One viewBox shift is
 * taken from the root and goes into the transform of each element that is converted. Bytes that do
 * not parse give an empty list, and an element that converts to nothing is passed over.
 */
#include "SvgTreeImport.h"

#include "pptx_svg/SVGElement.h"
#include "pptx_svg/SVGImport.h"

#include <cmath>
#include <set>
#include <string>

namespace kestrilo::svg_tree_import {
namespace {

// An unset value passes. One NaN or infinity among the set values or the points makes the caller
// drop the whole record, not just that value.
bool finiteRecord(const Annotation& a) {
    for (const auto& v : {a.x, a.y, a.w, a.h, a.x2, a.y2, a.rotation, a.size})
        if (v && !std::isfinite(*v)) return false;
    if (a.points)
        for (const auto& p : *a.points)
            for (double v : p)
                if (!std::isfinite(v)) return false;
    return true;
}

}  // namespace

std::vector<Annotation> annotationsByTree(std::string_view bytes) {
    static const std::set<std::string, std::less<>> converted{"rect",     "circle",  "ellipse", "line",
                                                              "polyline", "polygon", "path",    "text"};
    static const std::set<std::string, std::less<>> excluded{"defs", "clipPath", "mask", "pattern", "symbol", "marker"};
    std::vector<Annotation> out;
    const auto root = SVGDOMParser::parse(bytes);
    if (!root) return out;
    const Affine shift = SVGImport::viewBoxShift(*root);
    for (const auto& element : SVGDOMParser::collectElements(root, converted)) {
        if (SVGDOMParser::isExcluded(*element, excluded) || SVGStyleResolver::isHidden(*element)) continue;
        auto a = SVGImport::convertElement(*element, SVGImport::elementTransform(*element, *root, shift));
        if (a && finiteRecord(*a)) out.push_back(std::move(*a));
    }
    return out;
}

}  // namespace kestrilo::svg_tree_import
