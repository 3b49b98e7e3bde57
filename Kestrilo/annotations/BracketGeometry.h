#pragma once
// The rounded rectangle, the bracket "[" and the brace "{": bezier paths from a box and a radius
// (and the brace's tip height), read back from the stored commands.
#include "annotations/ParametricTypes.h"

#include <optional>

namespace kestrilo {

struct Annotation;

namespace BracketGeometry {

inline constexpr double defaultRoundRectRatio = 0.15;
inline constexpr double defaultBracketRatio = 0.4;
inline constexpr double defaultBraceRatio = 0.4;
inline constexpr double defaultBraceMiddle = 0.5;

struct BoxRadius {
    double x = 0, y = 0, w = 0, h = 0, radius = 0;
};
struct BraceParams {
    double x = 0, y = 0, w = 0, h = 0, radius = 0, middle = 0;
};

double clampRoundRectRadius(double radius, double w, double h);
PathGeometry roundRectGeometry(double x, double y, double w, double h, double radius);
std::optional<BoxRadius> parseRoundRect(const std::optional<std::vector<BezierCmd2>>& commands);
std::vector<AdjustHandle> roundRectHandles(double x, double y, double w, double h, double radius);

double clampBracketRadius(double radius, double w, double h);
PathGeometry bracketGeometry(double x, double y, double w, double h, double radius);
std::optional<BoxRadius> parseBracket(const std::optional<std::vector<BezierCmd2>>& commands);
std::vector<AdjustHandle> bracketHandles(double x, double y, double w, double h, double radius);

double clampBraceMiddle(double middle, double h, double radius);
double clampBraceRadius(double radius, double w, double h, double middle);
PathGeometry braceGeometry(double x, double y, double w, double h, double radius, double middle);
std::optional<BraceParams> parseBrace(const std::optional<std::vector<BezierCmd2>>& commands);
std::vector<AdjustHandle> braceHandles(double x, double y, double w, double h, double radius, double middle);
inline double braceMiddle(double draggedTo, double y, double h) { return (draggedTo - y) / (h > 1 ? h : 1); }
inline double braceRadius(double draggedTo, double y) { return draggedTo - y; }

// Same count, equal letters, and each coordinate absent in both or within 0.5.
bool commandsMatch(const std::vector<BezierCmd2>& a, const std::vector<BezierCmd2>& b);

std::optional<BoxRadius> roundRectParams(const Annotation& annotation);
std::optional<BoxRadius> bracketParams(const Annotation& annotation);
std::optional<BraceParams> braceParams(const Annotation& annotation);

}  // namespace BracketGeometry
}  // namespace kestrilo
