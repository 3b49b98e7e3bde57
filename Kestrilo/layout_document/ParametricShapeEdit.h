#pragma once
// Editing parametric shapes in a layout document: creating one at the pointer, fitting it to the
// rectangle dragged so far, turning a drag of one of its adjust handles into a new parameter, and
// which plain-shape conversion the context menu offers. No undo step here; the editor takes one per
// gesture.
#include "annotations/ParametricShape.h"

#include <optional>
#include <string>
#include <utility>

namespace kestrilo {

class LayoutDoc;

namespace ParametricShapeEdit {

// The new annotation's id; none for a key that is not a parametric kind.
std::optional<std::string> create(LayoutDoc& doc, const std::string& kind, double x, double y,
                                  const std::string& color, double size, std::optional<std::string> fillColor);
// True for every parametric kind (fitted, or no such id); false for any other key.
bool updateRect(LayoutDoc& doc, const std::string& id, const std::string& kind, double x, double y, double w, double h);
// (localX, localY): the drag in the annotation's unrotated coordinates. True when the document changed.
bool applyDrag(LayoutDoc& doc, const std::string& id, const std::string& role, double localX, double localY);
// "polygon", "bezier" or none, by the first selected annotation of a polygon kind, then of a bezier kind.
std::optional<std::string> convertMenuKind(LayoutDoc& doc);

}  // namespace ParametricShapeEdit

// Widths of the bands along a box's vertical and horizontal edges, each at most a quarter of its side.
namespace EditEdgeBand {
inline constexpr double maxFraction = 0.25;
std::pair<double, double> bands(double width, double height, double band);
}  // namespace EditEdgeBand

}  // namespace kestrilo
