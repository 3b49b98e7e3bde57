#pragma once
// What a click of the polygon or bezier tool means while drawing: begin, add a point, close on the
// first point, end open on a double click, or nothing.
#include <optional>
#include <string>
#include <utility>

namespace kestrilo {

// The previous click of a drafting tool: its kind, the point used (after axis locking) and its time
// in seconds since 1970.
struct DraftClickInfo {
    std::string kind;
    double x = 0, y = 0, t = 0;
    bool operator==(const DraftClickInfo&) const = default;
};

namespace LayoutDraftClick {

inline constexpr double doubleClickSeconds = 0.36;
inline constexpr double doubleClickScreenPx = 14;
inline constexpr double closeScreenPx = 12;

struct Action {
    enum class Kind { begin, addPoint, finishClosed, finishOpen, ignore };
    Kind kind = Kind::ignore;
    double x = 0, y = 0;  // addPoint only
    static Action addPoint(double x, double y) { return {Kind::addPoint, x, y}; }
    bool operator==(const Action& o) const {
        return kind == o.kind && (kind != Kind::addPoint || (x == o.x && y == o.y));
    }
};

using Point = std::pair<double, double>;

// With Shift, the point locked to the nearer axis through the last point (a tie is horizontal).
Point axisLocked(double x, double y, bool shift, std::optional<Point> lastPoint);
// `now` is the time of this click in seconds since 1970.
Action decide(const std::string& kind, double x, double y, bool shift, double zoom, bool isDrafting,
              int64_t pointCount, std::optional<Point> firstPoint, std::optional<Point> lastPoint,
              bool blockedByObject, const std::optional<DraftClickInfo>& info, double now);
// The same at the wall clock's time.
Action decide(const std::string& kind, double x, double y, bool shift, double zoom, bool isDrafting,
              int64_t pointCount, std::optional<Point> firstPoint, std::optional<Point> lastPoint,
              bool blockedByObject, const std::optional<DraftClickInfo>& info);

}  // namespace LayoutDraftClick
}  // namespace kestrilo
