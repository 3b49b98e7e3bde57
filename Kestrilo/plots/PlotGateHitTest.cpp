/*
 * Finds the gate whose drawn outline passes nearest to a point on a plot tile. hitTestGate builds
 * the item's outlines and hands them to nearestGateOutline, which vets each entry with
 * outlinePoints and measures its edges with segmentDistance. No state is kept between calls, so
 * the outlines are built anew for each test.
 */
#include "plots/PlotGateHitTest.h"

#include "plots/PlotGateGeometry.h"

#include <algorithm>
#include <cmath>

namespace kestrilo::PlotPayloadBuilder {
namespace {

double segmentDistance(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    const double lengthSquared = dx * dx + dy * dy;
    // A segment shorter than about 3e-5 pixels is treated as a point, which also keeps the
    // division below away from zero.
    if (lengthSquared < 1e-9) return std::hypot(px - ax, py - ay);
    // u is how far along the segment the nearest point lies, held to its ends. For (0,0) to
    // (10,0), the point (3,4) gives u 0.3 and distance 4; (13,4) gives 1.3, clamped to 1, and
    // distance 5.
    const double u = std::clamp(((px - ax) * dx + (py - ay) * dy) / lengthSquared, 0.0, 1.0);
    return std::hypot(px - (ax + u * dx), py - (ay + u * dy));
}

// The points of an outline entry when every part the hit test needs is there with its kind.
std::optional<std::vector<double>> outlinePoints(const PlotValue::Dict& entry) {
    // nearestGateOutline dereferences these fields without checking again, so each one it reads
    // has to be tested here.
    if (!plotvalue::text(entry, "id") || !plotvalue::text(entry, "color") || !plotvalue::boolean(entry, "closed"))
        return std::nullopt;
    const PlotValue* width = plotvalue::get(entry, "lineWidth");
    if (!width || !width->asDouble()) return std::nullopt;
    const PlotValue::List* pts = plotvalue::list(entry, "pts");
    if (!pts || pts->size() < 4) return std::nullopt;
    std::vector<double> numbers;
    numbers.reserve(pts->size());
    for (const PlotValue& value : *pts) {
        if (!value.asDouble()) return std::nullopt;
        numbers.push_back(*value.asDouble());
    }
    return numbers;
}

}  // namespace

std::optional<GateHitResult> nearestGateOutline(const std::vector<PlotValue::Dict>& outlines, double px, double py,
                                                double tolerance) {
    std::optional<GateHitResult> best;
    double bestDistance = tolerance;
    for (const PlotValue::Dict& entry : outlines) {
        const auto numbers = outlinePoints(entry);
        if (!numbers) continue;
        const size_t n = numbers->size() / 2;  // an odd trailing number is no point
        const auto& p = *numbers;
        const bool closed = *plotvalue::boolean(entry, "closed");
        // The closing edge wraps to point 0 through the modulo: four points give four segments
        // when closed, three when open.
        const size_t segments = closed ? n : n - 1;
        bool closer = false;
        for (size_t k = 0; k < segments; ++k) {
            const size_t next = (k + 1) % n;
            const double d = segmentDistance(px, py, p[2 * k], p[2 * k + 1], p[2 * next], p[2 * next + 1]);
            if (d < bestDistance) {
                bestDistance = d;
                closer = true;
            }
        }
        if (closer)
            best = GateHitResult(*plotvalue::text(entry, "id"), *plotvalue::text(entry, "color"),
                                 *plotvalue::get(entry, "lineWidth")->asDouble());
    }
    return best;
}

std::optional<GateHitResult> hitTestGate(const PlotItem& item, const FileWs& fileWs,
                                         const std::vector<FCSChannel>& chans, const FlowWorkspace& ws,
                                         const ViewRect& area, const PlotAxis& tx, const std::optional<PlotAxis>& ty,
                                         bool isHist, double px, double py, double tolerance) {
    // Every matching gate takes part, whatever group the view shows.
    const auto outlines = gateOutlines(item, fileWs, chans, ws, area, tx, ty, isHist, GateCtx::all());
    return nearestGateOutline(outlines, px, py, tolerance);
}

}  // namespace kestrilo::PlotPayloadBuilder
