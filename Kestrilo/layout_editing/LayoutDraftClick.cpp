/*
 * Decides what a click means from the draft's state passed in, keeping none itself. The point is
 * axis-locked first, and the tests for closing and for a double click then use the locked point.
 * Closing comes first, so a quick second click on the start point closes the shape once it has
 * three points.
 */
#include "layout_editing/LayoutDraftClick.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace kestrilo::LayoutDraftClick {

Point axisLocked(double x, double y, bool shift, std::optional<Point> lastPoint) {
    if (!shift || !lastPoint) return {x, y};
    const auto [lx, ly] = *lastPoint;
    // From (0, 0), a click at (30, 10) becomes (30, 0).
    if (std::fabs(y - ly) <= std::fabs(x - lx)) return {x, ly};
    return {lx, y};
}

Action decide(const std::string& kind, double x, double y, bool shift, double zoom, bool isDrafting,
              int64_t pointCount, std::optional<Point> firstPoint, std::optional<Point> lastPoint,
              bool blockedByObject, const std::optional<DraftClickInfo>& info, double now) {
    if (!isDrafting) return {blockedByObject ? Action::Kind::ignore : Action::Kind::begin};
    const Point p = axisLocked(x, y, shift, lastPoint);
    // The floor keeps the division below finite at zoom 0.
    const double z = std::max(zoom, 0.01);
    // The reach is fixed on screen: at zoom 2 it is 6 page units.
    if (pointCount >= 3 && firstPoint &&
        std::hypot(p.first - firstPoint->first, p.second - firstPoint->second) < closeScreenPx / z)
        return {Action::Kind::finishClosed};
    if (info && info->kind == kind && now - info->t <= doubleClickSeconds &&
        std::hypot(info->x - p.first, info->y - p.second) * z < doubleClickScreenPx && pointCount >= 2)
        return {Action::Kind::finishOpen};
    return Action::addPoint(p.first, p.second);
}

Action decide(const std::string& kind, double x, double y, bool shift, double zoom, bool isDrafting,
              int64_t pointCount, std::optional<Point> firstPoint, std::optional<Point> lastPoint,
              bool blockedByObject, const std::optional<DraftClickInfo>& info) {
    // Must be on the same clock as the `t` of the previous click.
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    return decide(kind, x, y, shift, zoom, isDrafting, pointCount, firstPoint, lastPoint, blockedByObject, info, now);
}

}  // namespace kestrilo::LayoutDraftClick
