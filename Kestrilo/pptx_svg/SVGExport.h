#pragma once
// Layout annotations drawn into an SVG document: fill then stroke paths per kind, dashes as
// separate segments, arrows with solid shafts, pictures, gloss rings under the shape, and text as
// one element per laid-out run. An annotation's overall opacity multiplies every paint it writes.
// No shared state; any thread with its own context.
#include "annotations/SVGExportGeometry.h"
#include "pptx_svg/SvgCtx.h"

#include <optional>
#include <string>

namespace kestrilo {

struct Annotation;

namespace SVGExport {

struct SingleMarkup {
    std::string svg;
    double x = 0, y = 0, w = 0, h = 0;  // the layout rectangle the document shows
};

// Draws the annotation shifted by (−offsetX, −offsetY).
void drawAnnot(SvgCtx& ctx, const Annotation& annotation, double offsetX, double offsetY);
// A standalone document of one annotation, without background; none when it has no bounds.
std::optional<SingleMarkup> singleAnnotMarkup(const Annotation& annotation);
// A text annotation (already shifted) as one text element per run, underlines after.
void drawTextAnnot(SvgCtx& ctx, const Annotation& annotation);

}  // namespace SVGExport
}  // namespace kestrilo
