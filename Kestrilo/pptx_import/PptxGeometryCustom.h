#pragma once
// Custom shape geometry of the PowerPoint import: the literal paths of a "custGeom" as polygon or
// bezier dictionaries. Guide formulas are not evaluated; a command naming a guide is skipped.
#include "foundation/XmlDocument.h"
#include "pptx_import/PptxGeometryTypes.h"
#include "workspace_model/JSONValue.h"

#include <optional>
#include <string>
#include <vector>

namespace kestrilo {

// One dictionary per usable path, in document order; nothing when no path is usable (the shape
// then has no outline).
std::optional<std::vector<JSONValue::Object>> customGeometryOutline(XmlElement custGeom, const ShapeFrame& frame,
                                                                    const PlacementTransform& transform,
                                                                    const std::string& strokeColor,
                                                                    const std::string& fillColor,
                                                                    double lineWidth);

}  // namespace kestrilo
