#pragma once
// SVG bytes into layout annotations the user can edit, as the document looks: shapes (paths with
// their curves, subpaths and fill rule), text with its runs, embedded pictures, through use,
// symbols, style sheets, clip paths, markers, gradients and transforms. Coordinates are CSS pixels
// of the document at its own size (the root's viewBox mapped onto its width and height); stroke
// widths and font sizes are stored in points. Nothing is fetched: references reach only into the
// document, pictures only from data URLs. Pure; any thread.
#include "foundation/XmlError.h"
#include "workspace_model/Annotation.h"

#include <map>
#include <optional>

#include <string_view>
#include <vector>

namespace kestrilo::SVGImport {

// Why a document gave nothing at all: it is not well-formed XML (the parser's error, with its line),
// or its root element is not svg.
struct ReadFailure {
    std::optional<XmlError> xml;  // none: well-formed, but no svg document
};

// With `groupOpacity`, a group of several elements at an opacity below 1 comes in as a group of
// its own (its members at full strength, tagged with its id) whose opacity lands there; without it,
// each member carries the group's opacity.
std::vector<Annotation> parseAnnotations(std::string_view bytes, std::optional<ReadFailure>* failure = nullptr,
                                         std::map<std::string, double>* groupOpacity = nullptr);

}  // namespace kestrilo::SVGImport
