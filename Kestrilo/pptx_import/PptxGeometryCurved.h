#pragma once
// The curved preset outlines of the PowerPoint import, each one bezier dictionary of cubic segments.
#include "pptx_import/PptxGeometryTypes.h"
#include "workspace_model/JSONValue.h"

#include <string>
#include <string_view>
#include <vector>

namespace kestrilo {

JSONValue::Object ellipseBezierOutline(const ShapeFrame& frame, const PlacementTransform& transform,
                                       const std::string& strokeColor, const std::string& fillColor,
                                       double lineWidth);

JSONValue::Object roundRectOutline(const ShapeFrame& frame, const PlacementTransform& transform,
                                   const std::string& strokeColor, const std::string& fillColor,
                                   const AdjustValues& adjust, double lineWidth);

// name: "arc", "pie" or "chord".
JSONValue::Object arcOutline(std::string_view name, const ShapeFrame& frame, const PlacementTransform& transform,
                             const AdjustValues& adjust, const std::string& strokeColor,
                             const std::string& fillColor, double lineWidth);

// name: "blockArc", "donut" or "noSmoking".
JSONValue::Object ringOutline(std::string_view name, const ShapeFrame& frame, const PlacementTransform& transform,
                              const AdjustValues& adjust, const std::string& strokeColor,
                              const std::string& fillColor, double lineWidth);

JSONValue::Object heartOutline(const ShapeFrame& frame, const PlacementTransform& transform,
                               const std::string& strokeColor, const std::string& fillColor, double lineWidth);

JSONValue::Object waveOutline(const ShapeFrame& frame, const PlacementTransform& transform, const AdjustValues& adjust,
                              const std::string& strokeColor, const std::string& fillColor, double lineWidth);

// The body of a cylinder and its top face, in that order.
std::vector<JSONValue::Object> canOutline(const ShapeFrame& frame, const PlacementTransform& transform,
                                          const AdjustValues& adjust, const std::string& strokeColor,
                                          const std::string& fillColor, double lineWidth);

// The format's cloud: its filled outline of eleven puffs, then the strokes of the puffs' inner edges.
std::vector<JSONValue::Object> cloudOutline(const ShapeFrame& frame, const PlacementTransform& transform,
                                            const std::string& strokeColor, const std::string& fillColor,
                                            double lineWidth);

}  // namespace kestrilo
