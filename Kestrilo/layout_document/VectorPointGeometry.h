#pragma once
// Geometry of the points of polygons and beziers that the document's edits share: nodes from
// commands (commands from nodes is bezierCommandsFromNodes in vector_geometry/BezierPaths.h),
// bounds, rescaling, moving, tidying a drawn shape, splitting a cubic and the block arrow's points.
// Pure: nothing here writes the document.
#include "vector_geometry/BezierPaths.h"  // bezierCommandsFromNodes
#include "workspace_model/Annotation.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrilo {

// One node per command end point ("M" always); modes and handles from `previous` by position
// (shifted by one from `insertedIndex` on) when `keepPrevious`, else "free"; handles from the
// neighbouring "C" controls replace them; the node at `insertedIndex` takes `insertedMode`.
std::vector<BezierNode> bezierNodesFromCommands(const std::vector<BezierCmd2>& commands,
                                                const std::vector<BezierNode>& previous, bool keepPrevious,
                                                std::optional<size_t> insertedIndex, const std::string& insertedMode);

struct VectorPointBounds {
    double l = 0, t = 0, r = 0, b = 0;
    bool operator==(const VectorPointBounds&) const = default;
};
std::optional<VectorPointBounds> vectorPointsBounds(const Annotation& annotation);

// Maps `source`'s points (bounds l, t, r, b) into newW × newH anchored at (l, t), into `target`;
// parametric shapes are rebuilt for the new box instead.
void rescaleVectorPoints(Annotation& target, const Annotation& source, double l, double t, double r, double b,
                         double newW, double newH);
void translateVectorPoints(Annotation& annotation, double dx, double dy);
// Drops a last point (or bezier node) that repeats the one before it.
void finishDraftBezier(Annotation& annotation);
// The cubic of `command` from (sx, sy) split at t: the two halves, the second ending where it did.
std::pair<BezierCmd2, BezierCmd2> insertBezierCommandPoint(const BezierCmd2& command, double sx, double sy, double t);
void blockArrowPoints(Annotation& annotation, double x, double y, double w, double h);
void blockArrowPointsWithRatios(Annotation& annotation, double x, double y, double w, double h, double shaft,
                                double head);

}  // namespace kestrilo
