#pragma once
// Preset shape geometry of the PowerPoint import: the preset name decides which plain layout
// annotations (rectangle, ellipse, line, polygon or bezier) stand for the shape's outline.
#include "foundation/XmlDocument.h"
#include "pptx_import/PptxGeometry.h"
#include "pptx_import/PptxGeometryTypes.h"
#include "workspace_model/JSONValue.h"

#include <string>
#include <string_view>
#include <vector>

namespace kestrilo {

// Two dictionaries for "bracketPair" and "bracePair", one for every other name; a name the table
// does not hold is drawn as "rect". A dictionary whose coordinates are not finite is left out, so a
// frame or transform holding NaN or an overflow gives no outline.
std::vector<JSONValue::Object> presetGeometryOutline(std::string_view name, const ShapeFrame& frame,
                                                     const PlacementTransform& transform,
                                                     const std::string& strokeColor, const std::string& fillColor,
                                                     const AdjustValues& adjust, double lineWidth);

// The "val N" guides of the first "avLst" of a "prstGeom"; a null element gives none.
AdjustValues readAdjustValues(XmlElement prstGeom);

// name: "upArrow", "downArrow", "leftArrow" or "rightArrow"; seven frame-space points.
std::vector<GeoPoint> presetBlockArrowPoints(std::string_view name, const ShapeFrame& frame,
                                               const AdjustValues& adjust);

JSONValue::Object starPolygon(int points, const ShapeFrame& frame, const PlacementTransform& transform,
                              const AdjustValues& adjust, const std::string& strokeColor,
                              const std::string& fillColor, double lineWidth);

}  // namespace kestrilo
