#pragma once
// The block arrow's points for a box, beside the point geometry the editing operations share
// (layout_editing/VectorPoints.h: nodes from commands, bounds, rescaling, moving, tidying, splitting;
// commands from nodes is bezierCommandsFromNodes in vector_geometry/BezierPaths.h).
// Pure: nothing here writes the document.
#include "layout_editing/VectorPoints.h"
#include "vector_geometry/BezierPaths.h"  // bezierCommandsFromNodes
#include "workspace_model/Annotation.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrilo {

void blockArrowPoints(Annotation& annotation, double x, double y, double w, double h);
void blockArrowPointsWithRatios(Annotation& annotation, double x, double y, double w, double h, double shaft,
                                double head);

}  // namespace kestrilo
