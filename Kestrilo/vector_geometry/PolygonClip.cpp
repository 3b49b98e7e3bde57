/*
 * Measures polygons and cuts them, or the lines stroked along them, down to a clip area. A filled
 * polygon is cut by one clip edge after another, each pass working on the previous result, and
 * comes back as a single point list. A stroked line is split into segments that are clipped one by
 * one and joined again where they meet, so it can come back as several runs. The functions share
 * no state and leave their inputs unchanged.
 */
#include "vector_geometry/PolygonClip.h"

#include "vector_geometry/GeoDetail.h"

#include <cmath>
#include <limits>

namespace kestrilo::PolygonClip {

using geodetail::shoelaceSum;

GeoRect boundsOf(const std::vector<GeoPoint>& points) {
    if (points.empty()) return GeoRect::null();
    double minX = std::numeric_limits<double>::infinity(), minY = minX, maxX = -minX, maxY = -minX;
    for (const GeoPoint& p : points) {
        if (p.x < minX) minX = p.x;
        if (p.y < minY) minY = p.y;
        if (p.x > maxX) maxX = p.x;
        if (p.y > maxY) maxY = p.y;
    }
    return {minX, minY, maxX - minX, maxY - minY};
}

bool rectContains(const GeoRect& a, const GeoRect& b) {
    return a.minX() <= b.minX() && a.minY() <= b.minY() && b.maxX() <= a.maxX() && b.maxY() <= a.maxY();
}

// The bounds must be the polygon's own, since only areas are compared. A 10 by 5 box has area 50
// and may be off by less than 0.05; orientation and extra points along the sides do not matter.
bool isAxisAlignedRect(const std::vector<GeoPoint>& polygon, const GeoRect& bounds) {
    const double w = bounds.width, h = bounds.height;
    if (w <= 1e-6 || h <= 1e-6 || polygon.size() < 3) return false;
    return std::fabs(std::fabs(shoelaceSum(polygon)) / 2 - w * h) < w * h * 0.001;
}

std::vector<GeoPoint> sutherlandHodgman(const std::vector<GeoPoint>& subject, const std::vector<GeoPoint>& clip) {
    // With no usable clip area or subject, the subject comes back unclipped, not empty.
    if (clip.size() < 3 || subject.size() < 2) return subject;
    const bool positive = shoelaceSum(clip) > 0;
    std::vector<GeoPoint> output = subject;
    for (size_t i = 0; i < clip.size(); ++i) {
        if (output.empty()) return output;
        const GeoPoint a = clip[i], b = clip[(i + 1) % clip.size()];
        const auto inside = [&](GeoPoint p) {
            // The cross product tells the side of the edge: for the edge (0,0) to (10,0), the
            // point (5,2) gives 20, which is inside for a positive clip. Points on the edge count
            // as inside.
            const double side = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
            return positive ? side >= 0 : side <= 0;
        };
        const auto intersection = [&](GeoPoint p, GeoPoint q) {
            const double A1 = q.y - p.y, B1 = p.x - q.x, C1 = A1 * p.x + B1 * p.y;
            const double A2 = b.y - a.y, B2 = a.x - b.x, C2 = A2 * a.x + B2 * a.y;
            const double det = A1 * B2 - B1 * A2;
            // Nearly parallel lines have no stable crossing, so the segment's end is used instead
            // of dividing by almost zero.
            if (std::fabs(det) <= 1e-9) return q;
            return GeoPoint{(B2 * C1 - B1 * C2) / det, (A1 * C2 - A2 * C1) / det};
        };
        const std::vector<GeoPoint> input = std::move(output);
        output.clear();
        for (size_t k = 0; k < input.size(); ++k) {
            // The first point is preceded by the last, so the closing edge is clipped too.
            const GeoPoint cur = input[k], prev = input[k == 0 ? input.size() - 1 : k - 1];
            const bool curIn = inside(cur), prevIn = inside(prev);
            if (curIn) {
                // The entry point goes before the current one to keep the outline in order.
                if (!prevIn) output.push_back(intersection(prev, cur));
                output.push_back(cur);
            } else if (prevIn) {
                output.push_back(intersection(prev, cur));
            }
        }
    }
    return output;
}

std::optional<std::pair<GeoPoint, GeoPoint>> clipSegmentToRect(GeoPoint from, GeoPoint to, const GeoRect& rect) {
    const double dx = to.x - from.x, dy = to.y - from.y;
    // Negative p means the segment enters across that side, positive that it leaves. From (-5,5)
    // to (15,5) in a 0 to 10 square, entry is at 5/20 = 0.25 and exit at 15/20 = 0.75, which gives
    // (0,5) to (10,5).
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {from.x - rect.minX(), rect.maxX() - from.x, from.y - rect.minY(), rect.maxY() - from.y};
    double u1 = 0, u2 = 1;
    for (int k = 0; k < 4; ++k) {
        const bool parallel = k < 2 ? std::fabs(dx) < 1e-9 : std::fabs(dy) < 1e-9;
        if (parallel) {
            // A segment parallel to a side never crosses it, so it is either wholly outside or not
            // limited by that side.
            if (q[k] < 0) return std::nullopt;
            continue;
        }
        const double t = q[k] / p[k];
        if (p[k] < 0) {
            if (t > u2) return std::nullopt;
            u1 = std::max(u1, t);
        } else {
            if (t < u1) return std::nullopt;
            u2 = std::min(u2, t);
        }
    }
    if (u1 > u2) return std::nullopt;
    return std::pair{GeoPoint{from.x + u1 * dx, from.y + u1 * dy}, GeoPoint{from.x + u2 * dx, from.y + u2 * dy}};
}

std::vector<std::vector<GeoPoint>> clipStrokeRunsToRect(const std::vector<GeoPoint>& line, bool closed,
                                                        const GeoRect& rect) {
    std::vector<std::vector<GeoPoint>> runs;
    if (line.size() <= 1) return runs;
    std::vector<std::pair<GeoPoint, GeoPoint>> segs;
    for (size_t i = 0; i + 1 < line.size(); ++i) segs.push_back({line[i], line[i + 1]});
    // Skipped when the line already ends at its start, which would add a segment of no length.
    if (closed && distance(line.back(), line.front()) > 1e-6) segs.push_back({line.back(), line.front()});
    std::vector<GeoPoint> run;
    const auto flush = [&] {
        if (run.size() >= 2) runs.push_back(run);
        run.clear();
    };
    for (const auto& [a, b] : segs) {
        const auto piece = clipSegmentToRect(a, b, rect);
        if (!piece) {
            flush();
            continue;
        }
        // A piece that starts where the last one ended continues the run. After leaving and
        // re-entering the rectangle the points differ, and a new run begins.
        if (!run.empty() && distance(run.back(), piece->first) < 1e-6) {
            run.push_back(piece->second);
        } else {
            flush();
            run = {piece->first, piece->second};
        }
    }
    // Stores the run still open at the end. On a closed line it is not joined to the first run,
    // even if both meet at the start point.
    flush();
    return runs;
}

}  // namespace kestrilo::PolygonClip
