#pragma once
// SVG bytes into layout annotations the user can edit: shapes, paths (as polygons) and text, with
// their inline styles, presentation attributes and transforms, the root viewBox origin and nested
// viewports. Nothing is rejected below the XML level; what cannot be read is left out. Pure; any
// thread.
#include "pptx_svg/SVGTransform.h"
#include "workspace_model/Annotation.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrilo {

class SVGElement;

namespace SVGImport {

std::vector<Annotation> parseAnnotations(std::string_view bytes);

// The translation that moves the root viewBox origin to (0, 0); the identity without one.
Affine viewBoxShift(const SVGElement& root);
Affine elementTransform(const SVGElement& element, const SVGElement& root, const Affine& viewBoxShift);
Affine nestedViewport(const SVGElement& element);
std::optional<Annotation> convertElement(const SVGElement& element, const Affine& transform);
std::optional<Annotation> convertRect(const SVGElement& element, const Affine& transform);
std::optional<Annotation> convertEllipse(const SVGElement& element, const Affine& transform,
                                         std::string_view radiusKey1, std::string_view radiusKey2);
std::optional<Annotation> convertLine(const SVGElement& element, const Affine& transform);
std::optional<Annotation> convertPoly(const SVGElement& element, const Affine& transform, bool closed);
std::optional<Annotation> convertPath(const SVGElement& element, const Affine& transform);
std::optional<Annotation> convertText(const SVGElement& element, const Affine& transform);

}  // namespace SVGImport
}  // namespace kestrilo
