/*
 * Cuts strokes into the straight pieces to be drawn, and maps between style keys, dash arrays and
 * DrawingML names. pattern turns a key into lengths, dashSegments lays such lengths along a line
 * or polyline, and classify goes back from lengths to a key. Lengths alternate between drawn and
 * skipped, beginning with drawn. Both cutters check the pattern, raise its entries to kMinEntry
 * and estimate the piece count before they loop, which bounds the work.
 */
#include "render_records/LineDashStyle.h"

#include "sample_data/Localization.h"

#include <algorithm>
#include <cmath>

namespace kestrilo::LineDashStyle {
namespace {

// std::max that ignores a value that is not a number, as the styles' floors do.
double floorMax(double v, double floor) { return std::isnan(v) ? floor : std::max(v, floor); }

// NaN entries fail the comparison too, so a pattern that passes has positive lengths throughout.
bool usable(const std::vector<double>& pattern) {
    if (pattern.size() < 2) return false;
    return std::all_of(pattern.begin(), pattern.end(), [](double e) { return e > 0; });
}

std::vector<double> floored(const std::vector<double>& pattern) {
    std::vector<double> out = pattern;
    for (double& e : out) e = std::max(e, kMinEntry);
    return out;
}

// Upper bound of the pieces a length of line yields: one per on-entry per pattern period.
bool tooManyPieces(double length, const std::vector<double>& pattern) {
    double period = 0;
    for (double e : pattern) period += e;
    const double onsPerPeriod = double((pattern.size() + 1) / 2);
    // Negated so that a NaN quotient also counts as too many. A line of 1000 with {0.05, 0.05} has
    // a period of 0.1 and about 10000 pieces, which is within the limit.
    return !(length / period * onsPerPeriod <= double(kMaxPieces));
}

Point along(Point a, Point u, double t) { return {a.x + u.x * t, a.y + u.y * t}; }

}  // namespace

const std::vector<Name>& names() {
    static const std::vector<Name> list = {
        {"fineDot", Loc("細かい点線")}, {"dot", Loc("点線")},          {"shortDash", Loc("短い破線")},
        {"longDash", Loc("長い破線")},  {"dashDot", Loc("一点鎖線")},
    };
    return list;
}

std::optional<std::vector<double>> pattern(const std::optional<std::string>& key, double w) {
    if (!key || !(w > 0)) return std::nullopt;
    if (*key == "fineDot") return std::vector<double>{floorMax(0.9 * w, 1), floorMax(1.6 * w, 1.6)};
    // The floor keeps dots visible on thin strokes: at width 0.5 a dot is 1.4 long, not 0.7. The
    // short and long dashes have no such floor.
    if (*key == "dot") return std::vector<double>{floorMax(1.4 * w, 1.4), floorMax(2.2 * w, 2.2)};
    if (*key == "shortDash") return std::vector<double>{3 * w, 2.2 * w};
    if (*key == "longDash") return std::vector<double>{7 * w, 3 * w};
    if (*key == "dashDot") return std::vector<double>{6 * w, 2.2 * w, floorMax(1.4 * w, 1.4), 2.2 * w};
    return std::nullopt;
}

std::vector<Piece> dashSegments(Point from, Point to, const std::vector<double>& rawPattern) {
    // An unusable pattern means a solid line here, whereas the polyline version returns nothing.
    if (!usable(rawPattern)) return {{from, to}};
    const double len = std::hypot(to.x - from.x, to.y - from.y);
    if (!(len > 0.0001)) return {};
    const std::vector<double> pat = floored(rawPattern);
    if (tooManyPieces(len, pat)) return {{from, to}};
    const Point u{(to.x - from.x) / len, (to.y - from.y) / len};
    std::vector<Piece> out;
    double p = 0;
    // k counts entries across periods, even ones drawn and odd ones skipped, so a pattern of odd
    // length swaps roles at each repetition. Length 10 with {3, 2} draws 0 to 3 and 5 to 8.
    for (size_t k = 0;; ++k) {
        const double e = std::min(p + pat[k % pat.size()], len);
        if (k % 2 == 0 && p < e) out.push_back({along(from, u, p), along(from, u, e)});
        if (!(e < len)) break;
        p = e;
    }
    return out;
}

std::vector<Piece> dashSegments(const std::vector<Point>& pts, bool closed, const std::vector<double>& rawPattern) {
    if (pts.size() < 2 || !usable(rawPattern)) return {};
    const std::vector<double> pat = floored(rawPattern);
    const size_t edges = closed ? pts.size() : pts.size() - 1;
    double total = 0;
    for (size_t i = 0; i < edges; ++i) {
        const Point a = pts[i], b = pts[(i + 1) % pts.size()];
        total += std::hypot(b.x - a.x, b.y - a.y);
    }
    if (tooManyPieces(total, pat)) {  // solid: each edge whole
        std::vector<Piece> out;
        for (size_t i = 0; i < edges; ++i) {
            const Point a = pts[i], b = pts[(i + 1) % pts.size()];
            if (std::hypot(b.x - a.x, b.y - a.y) > 1e-9) out.push_back({a, b});
        }
        return out;
    }
    std::vector<Piece> out;
    // r is what remains of the current entry and k its running number. Both live outside the edge
    // loop so that the pattern continues round corners: with {3, 2} and two edges of 4, the first
    // draws 0 to 3 and the second 1 to 4.
    double r = pat[0];
    size_t k = 0;
    for (size_t i = 0; i < edges; ++i) {
        const Point a = pts[i], b = pts[(i + 1) % pts.size()];
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        if (!(len > 1e-9)) continue;
        const Point u{(b.x - a.x) / len, (b.y - a.y) / len};
        double t = 0;
        while (t < len) {
            const double step = std::min(len - t, r);
            if (k % 2 == 0 && step > 1e-9) out.push_back({along(a, u, t), along(a, u, t + step)});
            t += step;
            r -= step;
            // Repeated subtraction may leave a tiny rest instead of 0; without the tolerance that
            // rest would take a step of its own.
            if (r <= 1e-9) {
                ++k;
                r = pat[k % pat.size()];
            }
        }
    }
    return out;
}

std::optional<std::string> classify(const std::vector<double>& dashes, double w) {
    const auto firstPositive = std::find_if(dashes.begin(), dashes.end(), [](double e) { return e > 0; });
    if (firstPositive == dashes.end() || !(w > 0)) return std::nullopt;
    const auto positives = std::count_if(dashes.begin(), dashes.end(), [](double e) { return e > 0; });
    if (dashes.size() >= 4 && positives > 2) return "dashDot";
    const double r = *firstPositive / w;
    // The limits lie between the first lengths that pattern uses per unit of width: 0.9, 1.4, 3
    // and 7.
    if (r <= 1.15) return "fineDot";
    if (r <= 2) return "dot";
    if (r <= 5) return "shortDash";
    return "longDash";
}

std::optional<std::string> ooxmlPresetName(const std::optional<std::string>& key) {
    if (!key) return std::nullopt;
    if (*key == "fineDot") return "sysDot";
    if (*key == "dot") return "dot";
    if (*key == "shortDash") return "sysDash";
    if (*key == "longDash") return "lgDash";
    if (*key == "dashDot") return "dashDot";
    return std::nullopt;
}

std::optional<std::string> fromOoxmlPresetName(const std::optional<std::string>& name) {
    if (!name) return std::nullopt;
    const std::string& n = *name;
    if (n == "sysDot") return "fineDot";
    if (n == "dot") return "dot";
    // Several names share a key, so a name can change on the way back: "dash" becomes shortDash,
    // which is written as "sysDash".
    if (n == "sysDash" || n == "dash") return "shortDash";
    if (n == "lgDash") return "longDash";
    if (n == "dashDot" || n == "sysDashDot" || n == "lgDashDot" || n == "sysDashDotDot" || n == "lgDashDotDot")
        return "dashDot";
    return std::nullopt;
}

}  // namespace kestrilo::LineDashStyle
