#pragma once
// Geometry shared by the editing operations on polygons and bezier paths: nodes derived from
// commands, the bounds of the points, scaling and moving the points, tidying a just-drawn shape and
// splitting one cubic. Pure; they change only the annotation passed in.
#include "workspace_model/Annotation.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrilo {

struct PointsBounds {
    double l = 0, t = 0, r = 0, b = 0;
    bool operator==(const PointsBounds&) const = default;
};

// One node per command end point (command 0 always). With keepPrevious, a node takes the mode and
// handles of `previous` at its position (one back from insertedIndex on); handles found in the
// commands replace those; the node at insertedIndex takes insertedMode.
std::vector<BezierNode> bezierNodesFromCommands(const std::vector<BezierCmd2>& commands,
                                                const std::vector<BezierNode>& previous, bool keepPrevious,
                                                std::optional<size_t> insertedIndex = std::nullopt,
                                                const std::string& insertedMode = "free");
// A polygon's complete points, or every complete coordinate pair of a bezier's commands.
std::optional<PointsBounds> vectorPointsBounds(const Annotation& annotation);
// Maps the source's points into newW × newH anchored at the bounds' top-left; a parametric shape is
// rebuilt for the new size instead.
void rescaleVectorPoints(Annotation& target, const Annotation& source, PointsBounds bounds, double newW, double newH);
void translateVectorPoints(Annotation& annotation, double dx, double dy);
// Every present coordinate of the commands mapped (x, x1, x2 by X; y, y1, y2 by Y), letters kept;
// and each point of two or more numbers made the two-element [X(p0), Y(p1)].
void mapCommandCoordinates(std::vector<BezierCmd2>& commands, const std::function<double(double)>& X,
                           const std::function<double(double)>& Y);
void mapPolygonPoints(std::vector<std::vector<double>>& points, const std::function<double(double)>& X,
                      const std::function<double(double)>& Y);
// Drops a last point or node that repeats the one before it (within 0.001 on both axes).
void finishDraftBezier(Annotation& annotation);
// The cubic from (sx, sy) split at t by de Casteljau's construction: two "C" commands.
std::pair<BezierCmd2, BezierCmd2> insertBezierCommandPoint(const BezierCmd2& command, double sx, double sy, double t);

}  // namespace kestrilo
