#pragma once
// The registry of parametric shapes (block, double, bent, elbow and U-turn arrows, rounded
// rectangle, bracket, brace): palette order, which are stored as polygons, localised tool names and
// hints, and for any annotation its adjust handles and which handle a point hits. Parameters are
// never stored: each comes from parsing the geometry, so a hand-edited outline has none.
#include "annotations/ParametricTypes.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrilo {

struct Annotation;

namespace ParametricShape {

inline constexpr const char* blockArrow = "blockarrow";
inline constexpr const char* doubleArrow = "doublearrow";
inline constexpr const char* bentArrow = "bentarrow";
inline constexpr const char* elbowArrow = "elbowarrow";
inline constexpr const char* uTurnArrow = "uturnarrow";
inline constexpr const char* roundRect = "roundrect";
inline constexpr const char* bracket = "bracket";
inline constexpr const char* brace = "brace";

const std::vector<std::string>& all();
const std::set<std::string>& polygonKinds();
// The kinds stored as bezier paths, in palette order.
const std::vector<std::string>& bezierKinds();
std::string label(const std::string& key);
std::string tip(const std::string& key);

struct RotatedHandle {
    double x = 0, y = 0;  // page coordinates after the annotation's rotation
    std::string role;
    bool operator==(const RotatedHandle&) const = default;
};

std::vector<AdjustHandle> parametricAdjustHandles(const Annotation& annotation);
bool isParametricShape(const Annotation& annotation);
std::vector<RotatedHandle> parametricAdjustHandlesRotated(const Annotation& annotation);
std::optional<std::string> parametricAdjustHit(const Annotation& annotation, double x, double y, double tol);

}  // namespace ParametricShape

namespace ParametricShapeEdit {

struct Box {
    double x = 0, y = 0, w = 0, h = 0;
};
// Rebuilds a parametric shape for a new size with its parameters scaled in proportion, placed at
// (box.x, box.y); box.w and box.h are the size the parameters were made for. False (and nothing
// changed) when the annotation is not a parametric shape whose geometry still parses.
bool rescale(Annotation& annotation, Box box, double newW, double newH);

}  // namespace ParametricShapeEdit
}  // namespace kestrilo
