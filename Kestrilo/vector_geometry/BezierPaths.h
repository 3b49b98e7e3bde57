#pragma once
// The bezier path helpers the geometry shares with the annotation geometry and the layout document:
// nodes from commands, commands from nodes and the raw centres that rotations turn about.
#include "vector_geometry/GeoTypes.h"
#include "workspace_model/StyleRecords.h"

#include <optional>
#include <string>
#include <vector>

namespace kestrilo {

namespace BezierNodeBuilder {

// One node per command end point (its coordinates as the command has them, absent where it has
// none), in order. With at least 3 commands whose last has both coordinates within 1e-9 of the
// first command's point, the last merges into the first node (which then takes its in-handle from
// the last command). Node i takes modes[i] ("corner" past the list's end). Only the upper-case
// letters "C" and "L" give handles: the in-handle is the arriving "C"'s (x2, y2) when it has both,
// or the node's own point after an "L" (none for node 0 of an open path); the out-handle is the
// next "C"'s (x1, y1) when it has both, or the node's own point before an "L". No commands, or a
// first command without both coordinates: no nodes.
std::vector<BezierNode> nodes(const std::vector<BezierCmd2>& commands, const std::vector<std::string>& modes);

}  // namespace BezierNodeBuilder

// The commands of a path through the nodes that have both coordinates: "M" at the first, one "C"
// per segment, and for a closed path of at least 3 nodes a final "C" back to the first (no "Z").
// Controls: the node's handle when present, else its own point for a "corner", else the point
// moved by a sixth of the neighbours' difference (neighbours wrap on a closed path of 3 or more,
// and stop at the end points otherwise).
std::vector<BezierCmd2> bezierCommandsFromNodes(const std::vector<BezierNode>& nodes, bool closed);

// Centre of the box of every end point and, for "C" commands, both controls, each counted only with
// both coordinates; none without such a point.
std::optional<GeoPoint> rawBezierCenter(const std::vector<BezierCmd2>& commands);
// Centre of the box of the points with at least two coordinates; none when the list is empty or
// its first point has fewer than two.
std::optional<GeoPoint> rawPointsCenter(const std::vector<std::vector<double>>& points);

// A command to (x, y) with the given letter ("M", "L"), and a "C" command with its two controls.
BezierCmd2 pointCommand(const char* letter, double x, double y);
BezierCmd2 cubicCommand(double x1, double y1, double x2, double y2, double x, double y);
inline BezierCmd2 pointCommand(const char* letter, GeoPoint p) { return pointCommand(letter, p.x, p.y); }

// Box (min x, min y, max x, max y) of every complete point of the commands, (x, y), (x1, y1) and
// (x2, y2), each taken only with both coordinates; none without such a point.
struct PointBox {
    double minX, minY, maxX, maxY;
};
std::optional<PointBox> commandPointBounds(const std::vector<BezierCmd2>& commands);

// Upper-cased command letter ("c" reads as "C"); empty when absent.
std::string commandLetter(const BezierCmd2& command);

}  // namespace kestrilo
