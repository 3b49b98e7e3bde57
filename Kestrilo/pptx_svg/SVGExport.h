#pragma once
// Layout annotations drawn into an SVG document: fill then stroke paths per kind, dashes as
// separate segments, arrows with solid shafts, pictures, gloss rings under the shape, and text as
// one element per laid-out run. An annotation's overall opacity multiplies every paint it writes.
// No shared state; any thread with its own context.
#include "annotations/SVGExportGeometry.h"
#include "pptx_svg/SvgCtx.h"

#include "text/TextLayout.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrilo {

struct Annotation;

namespace SVGExport {

struct SingleMarkup {
    std::string svg;
    double x = 0, y = 0, w = 0, h = 0;  // the layout rectangle the document shows
};

// Draws the annotation shifted by (−offsetX, −offsetY).
void drawAnnot(SvgCtx& ctx, const Annotation& annotation, double offsetX, double offsetY);
// A picture's data URL as other readers show it: the raw-pixel form as PNG, every other one as it is.
std::string portableImageURL(const std::string& dataURL);
// A standalone document of one annotation, without background; none when it has no bounds.
std::optional<SingleMarkup> singleAnnotMarkup(const Annotation& annotation);
// The underlines of laid-out runs as one filled path a run, after the glyphs; `place` maps a point
// of the text box into the document.
void fillUnderlines(SvgCtx& ctx, const std::vector<TextLayout::Run>& runs,
                    const std::function<std::pair<double, double>(double, double)>& place);
// A text annotation (already shifted) as one text element per run, underlines after.
void drawTextAnnot(SvgCtx& ctx, const Annotation& annotation);

}  // namespace SVGExport
}  // namespace kestrilo
