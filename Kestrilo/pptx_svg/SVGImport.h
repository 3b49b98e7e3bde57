#pragma once
// SVG bytes into layout annotations the user can edit, as the document looks: shapes (paths with
// their curves, subpaths and fill rule), text with its runs, embedded pictures, through use,
// symbols, style sheets, clip paths, markers, gradients and transforms. Coordinates are CSS pixels
// of the document at its own size (the root's viewBox mapped onto its width and height); stroke
// widths and font sizes are stored in points. Nothing is fetched: references reach only into the
// document, pictures only from data URLs. Pure; any thread.
#include "workspace_model/Annotation.h"

#include <string_view>
#include <vector>

namespace kestrilo::SVGImport {

std::vector<Annotation> parseAnnotations(std::string_view bytes);

}  // namespace kestrilo::SVGImport
