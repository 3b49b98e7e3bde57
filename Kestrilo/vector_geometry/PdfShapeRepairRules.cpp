// Colour tests, frame fitting, merging and the shape matching tests of the PDF shape repair.
#include "foundation/Unicode.h"
#include "vector_geometry/PdfShapeRepair.h"

#include <algorithm>
#include <cmath>

namespace kestrilo::PdfShapeRepair {

namespace {

// A missing colour becomes "transparent", which lets isNoneColor treat absent and transparent
// alike.
std::string normalisedColor(const std::optional<std::string>& color) {
    std::string text(Unicode::trimWhitespacesAndNewlines(color.value_or("transparent")));
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

double widthOf(const Bounds& b) { return b.r - b.l; }
double heightOf(const Bounds& b) { return b.b - b.t; }
// Inverted bounds count as zero area, so two negative extents cannot multiply into a positive one.
double areaOf(const Bounds& b) { return std::max(widthOf(b), 0.0) * std::max(heightOf(b), 0.0); }

}  // namespace

// A missing, empty or whitespace-only colour is none as well. The rgba forms are matched by
// spelling, not parsed.
bool isNoneColor(const std::optional<std::string>& color) {
    const std::string n = normalisedColor(color);
    return n.empty() || n == "none" || n == "transparent" || n == "rgba(0, 0, 0, 0)" || n == "rgba(0,0,0,0)";
}

// Accepts near-white in six-digit hex, while three-digit hex counts only as #fff. A missing colour
// is not white, which keeps "no fill" apart from "white fill".
bool isWhiteColor(const std::optional<std::string>& color) {
    if (!color) return false;
    const std::string n = normalisedColor(color);
    if (n == "#fff" || n == "#ffffff" || n == "white") return true;
    if (n.size() != 7 || n[0] != '#') return false;
    // Six hex digits gather into 24 bits, so each channel can be shifted out below.
    uint32_t v = 0;
    for (size_t i = 1; i < 7; ++i) {
        const char c = n[i];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else return false;
        v = v * 16 + uint32_t(digit);
    }
    // Each channel must be at least 245: #f5f5f5 passes, #f4ffff does not because its red is 244.
    return ((v >> 16) & 0xFF) > 244 && ((v >> 8) & 0xFF) > 244 && (v & 0xFF) > 244;
}

bool isRealColor(const std::optional<std::string>& color) { return !isNoneColor(color) && !isWhiteColor(color); }

// Rectangles and ellipses take the bounds directly, and bezier geometry is scaled into them. Other
// types, polygons included, keep their geometry, so merging into a polygon changes its colours and
// width but not its outline.
void fitFrame(Annotation& T, const Bounds& to) {
    if (T.type == "rect" || T.type == "ellipse") {
        T.x = to.l;
        T.y = to.t;
        T.w = to.r - to.l;
        T.h = to.b - to.t;
        return;
    }
    if (T.type != "bezier") return;
    const auto current = VectorBoolean::shapeBounds(T);
    if (!current) return;
    // The divisors are at least 1, so a flat curve does not divide by zero.
    const double sx = (to.r - to.l) / std::max(current->r - current->l, 1.0);
    const double sy = (to.b - to.t) / std::max(current->b - current->t, 1.0);
    // Moves a point linearly from the current bounds to the target. With a left edge of 10 and
    // width 20 fitted to a left edge of 0 and width 40, x = 15 becomes 2 * 5 = 10. Pairs with a
    // missing coordinate are skipped, which covers commands without control points.
    const auto map = [&](auto& x, auto& y) {
        if (!x || !y) return;
        x = to.l + sx * (*x - current->l);
        y = to.t + sy * (*y - current->t);
    };
    if (T.commands)
        for (BezierCmd2& c : *T.commands) {
            map(c.x, c.y);
            map(c.x1, c.y1);
            map(c.x2, c.y2);
        }
    // Nodes get the same mapping as commands, so a curve that carries both keeps them in step.
    if (T.nodes)
        for (BezierNode& n : *T.nodes) {
            map(n.x, n.y);
            for (auto* handle : {&n.inCtrl, &n.outCtrl}) {
                if (!*handle || (*handle)->size() < 2) continue;
                // Lifted into optionals because the mapping tests its arguments for presence, then
                // written back.
                std::optional<double> hx = (**handle)[0], hy = (**handle)[1];
                map(hx, hy);
                (**handle)[0] = *hx;
                (**handle)[1] = *hy;
            }
        }
}

// T is the surviving shape, in this program a copy of a or b. The larger of the two supplies
// bounds and stroke, and the smaller is asked first for the fill. If either has no bounds, T is
// left as it is.
void mergeShapes(Annotation& T, const Annotation& a, const Annotation& b) {
    const auto ba = VectorBoolean::shapeBounds(a), bb = VectorBoolean::shapeBounds(b);
    if (!ba || !bb) return;
    // On equal areas a counts as the outer shape.
    const bool aOuter = areaOf(*ba) >= areaOf(*bb);
    const Annotation& outer = aOuter ? a : b;
    const Annotation& inner = aOuter ? b : a;
    const Bounds outerBounds = aOuter ? *ba : *bb;
    // The outer shape's fill stands in for a missing stroke, because a stroke imported as a filled
    // area carries its colour there. White is accepted, since only absent colours are passed over.
    const auto strokeRule = [&]() -> OptionalText {
        if (!isNoneColor(outer.color)) return outer.color;
        if (!isNoneColor(outer.fillColor)) return outer.fillColor;
        return T.color;
    };
    OptionalText S, F;
    // A rectangle with a real fill keeps it, and keeps its own stroke if that is real too.
    if (T.type == "rect" && isRealColor(T.fillColor)) {
        F = T.fillColor;
        S = isRealColor(T.color) ? T.color : strokeRule();
    } else {
        S = strokeRule();
        // Real fills come before white ones, and inner before outer within each group. A white
        // inner fill over a red outer one therefore gives red, and white wins only when neither
        // fill is real.
        if (isRealColor(inner.fillColor)) F = inner.fillColor;
        else if (isRealColor(outer.fillColor)) F = outer.fillColor;
        else if (!isNoneColor(inner.fillColor)) F = inner.fillColor;
        else if (!isNoneColor(outer.fillColor)) F = outer.fillColor;
        else if (!isNoneColor(inner.color)) F = inner.color;
        else F = T.fillColor;
    }
    fitFrame(T, outerBounds);
    if (!isNoneColor(S)) T.color = S;
    if (!isNoneColor(F)) T.fillColor = F;
    // If none of the three has a width, T stays without one. Otherwise the widest counts, with a
    // floor: 0.3 becomes 0.5 on a rectangle and 1.2 on other types.
    std::optional<double> largest;
    for (const auto& s : {a.size, b.size, T.size})
        if (s) largest = largest ? std::max(*largest, *s) : *s;
    if (largest) T.size = std::max(*largest, T.type == "rect" ? 0.5 : 1.2);
    if (T.type == "bezier") T.closed = true;
}

// Both sides must reach 2.5, which keeps specks and hairlines out of pairing. A bezier also needs
// a curve command, so one made only of straight segments does not count.
bool isSubstantialShape(const Annotation& a) {
    const auto b = VectorBoolean::shapeBounds(a);
    // Written as negated comparisons so that NaN extents are rejected too.
    if (!b || !(widthOf(*b) >= 2.5) || !(heightOf(*b) >= 2.5)) return false;
    if (a.type == "ellipse" || a.type == "rect") return true;
    if (a.type == "bezier") {
        if (!a.commands) return false;
        return std::any_of(a.commands->begin(), a.commands->end(), [](const BezierCmd2& c) { return c.cmd == "C"; });
    }
    if (a.type == "polygon") return a.points && a.points->size() > 2;
    return false;
}

// Returns the bounding box when each of the 4 to 8 vertices lies near at least one of its sides.
std::optional<Bounds> axisRectOfPolygon(const Annotation& a) {
    if (a.type != "polygon" || !a.closed.value_or(false) || !a.points || a.points->size() < 4 || a.points->size() > 8)
        return std::nullopt;
    const auto b = VectorBoolean::shapeBounds(a);
    if (!b) return std::nullopt;
    // 6 percent of the shorter side, at least 1: a 100 by 50 box tolerates 3, so a vertex 4 away
    // from every side rejects the polygon.
    const double tol = std::max(0.06 * std::min(widthOf(*b), heightOf(*b)), 1.0);
    for (const auto& p : *a.points) {
        if (p.size() < 2) return std::nullopt;
        const double x = p[0], y = p[1];
        if (!(std::fabs(x - b->l) <= tol || std::fabs(x - b->r) <= tol || std::fabs(y - b->t) <= tol ||
              std::fabs(y - b->b) <= tol))
            return std::nullopt;
    }
    return b;
}

// Lets a four-point polygon that passes the box test pair with real rectangles, and keeps
// triangles apart from other polygons. With five or more points the kind stays "polygon" even if
// the box test would pass.
std::string shapeKind(const Annotation& a) {
    if (!a.type) return "";
    const std::string& t = *a.type;
    if (t != "polygon") return t;
    if (a.points && a.points->size() == 3) return "triangle";
    if (a.points && a.points->size() == 4 && axisRectOfPolygon(a)) return "rect";
    return "polygon";
}

// The shared area as a fraction of the smaller box: 1 for full containment, 0.5 when half of the
// smaller box sticks out. Boxes that merely touch give 0.
double overlapOfSmaller(const Bounds& A, const Bounds& B) {
    const double il = std::max(A.l, B.l), it = std::max(A.t, B.t), ir = std::min(A.r, B.r), ib = std::min(A.b, B.b);
    if (!(ir > il && ib > it)) return 0;
    return (ir - il) * (ib - it) / std::max(std::min(areaOf(A), areaOf(B)), 1.0);
}

bool edgesNearlyEqual(const Bounds& A, const Bounds& B) {
    // 18 percent of the shortest side of either box, at least 3. For 100 by 50 against 90 by 40
    // that is 7.2, and all four edges must agree within it.
    const double tol = std::max(0.18 * std::min({std::max(widthOf(A), 1.0), std::max(heightOf(A), 1.0),
                                                 std::max(widthOf(B), 1.0), std::max(heightOf(B), 1.0)}),
                                3.0);
    return std::fabs(A.l - B.l) <= tol && std::fabs(A.t - B.t) <= tol && std::fabs(A.r - B.r) <= tol &&
           std::fabs(A.b - B.b) <= tol;
}

// Scores each candidate by overlap and edge agreement, less a penalty for unequal areas, and
// returns the best one if it reaches 0.84. Ids already removed are passed over.
std::optional<std::string> bestPartner(const std::string& id, const std::vector<std::string>& among, const Index& byId,
                                       const std::set<std::string>& removed) {
    const auto self = byId.find(id);
    if (self == byId.end() || among.empty()) return std::nullopt;
    const auto sb = VectorBoolean::shapeBounds(self->second);
    if (!sb) return std::nullopt;
    double bestScore = 0;
    std::optional<std::string> best;
    for (const std::string& c : among) {
        if (c == id || removed.count(c)) continue;
        const auto found = byId.find(c);
        if (found == byId.end()) continue;
        const auto cb = VectorBoolean::shapeBounds(found->second);
        if (!cb) continue;
        const double overlap = overlapOfSmaller(*sb, *cb);
        const bool close = edgesNearlyEqual(*sb, *cb);
        const double a1 = std::max(areaOf(*sb), 1.0), a2 = std::max(areaOf(*cb), 1.0);
        const double ratio = std::max(a1, a2) / std::min(a1, a2);
        // An area more than three times the other rules a candidate out, unless the edges agree,
        // which small boxes can do thanks to the fixed tolerance.
        if (!close && ratio > 3.0) continue;
        double score = overlap + (close ? 1.0 : 0.0);
        // Full overlap at twice the area scores 1 - 0.08 = 0.92. The cap of 0.4 matters only for
        // pairs with close edges, since others stop at ratio 3.
        if (ratio > 1) score -= std::min((ratio - 1) * 0.08, 0.4);
        // The strict comparison leaves a tie with the candidate listed first.
        if (score > bestScore) {
            bestScore = score;
            best = c;
        }
    }
    if (best && bestScore >= 0.84) return best;
    return std::nullopt;
}

// Two shapes pair when their kinds fit, their areas and proportions are similar and their centres
// are close. The result describes the single shape to draw; applyNestedPair writes it.
std::optional<NestedPair> nestedPair(const Annotation& a, const Annotation& b) {
    if (!isSubstantialShape(a) || !isSubstantialShape(b) || !a.id || !b.id) return std::nullopt;
    const std::string ka = shapeKind(a), kb = shapeKind(b);
    const auto curveWith = [](const std::string& x, const std::string& y) {
        return x == "bezier" && (y == "ellipse" || y == "polygon");
    };
    if (!(ka == kb || curveWith(ka, kb) || curveWith(kb, ka))) return std::nullopt;
    const auto ba = VectorBoolean::shapeBounds(a), bb = VectorBoolean::shapeBounds(b);
    if (!ba || !bb) return std::nullopt;
    const double areaA = areaOf(*ba), areaB = areaOf(*bb);
    if (!(std::max(areaA, areaB) / std::max(std::min(areaA, areaB), 1.0) <= 4.0)) return std::nullopt;
    const double aspA = std::max(widthOf(*ba), 1.0) / std::max(heightOf(*ba), 1.0);
    const double aspB = std::max(widthOf(*bb), 1.0) / std::max(heightOf(*bb), 1.0);
    const double hi = std::max(aspA, aspB), lo = std::max(std::min(aspA, aspB), 0.001);
    // Proportions may differ by a factor of 1.8: 40 by 20 against 30 by 30 gives 2 and is refused.
    if (!(hi / lo <= 1.8)) return std::nullopt;
    const double dx = (ba->l + ba->r) / 2 - (bb->l + bb->r) / 2, dy = (ba->t + ba->b) / 2 - (bb->t + bb->b) / 2;
    // For 40 by 40 and 30 by 30 the centres may lie 13.5 apart.
    const double limit = std::max(0.45 * std::min({widthOf(*ba), heightOf(*ba), widthOf(*bb), heightOf(*bb)}), 2.5);
    if (!(std::hypot(dx, dy) <= limit)) return std::nullopt;
    const bool aLarger = areaA >= areaB;
    const Annotation& larger = aLarger ? a : b;
    const Annotation& smaller = aLarger ? b : a;
    const Bounds largerBounds = aLarger ? *ba : *bb;
    const bool aBezier = a.type == "bezier", bBezier = b.type == "bezier";
    const Annotation* outer = &larger;
    const Annotation* inner = &smaller;
    // A lone bezier survives whatever its size, while bounds and stroke still come from the larger
    // shape. A 30 by 30 bezier paired with a 40 by 40 polygon is stretched to 40 by 40.
    if (aBezier != bBezier) {
        outer = aBezier ? &a : &b;
        inner = aBezier ? &b : &a;
    }
    NestedPair pair;
    pair.outerId = *outer->id;
    pair.innerId = *inner->id;
    pair.bounds = largerBounds;
    // The larger shape shows as the rim, so its colour becomes the stroke and the smaller one's
    // the fill. A black disc under a red one gives a black stroke with red fill.
    if (!isNoneColor(larger.color)) pair.stroke = *larger.color;
    else if (!isNoneColor(larger.fillColor)) pair.stroke = *larger.fillColor;
    else pair.stroke = "#000000";
    if (!isNoneColor(smaller.fillColor)) pair.fill = *smaller.fillColor;
    else if (!isNoneColor(smaller.color)) pair.fill = *smaller.color;
    else pair.fill = "transparent";
    const Bounds ob = outer == &a ? *ba : *bb, ib = outer == &a ? *bb : *ba;
    // Half the difference of the shorter sides is the visible rim: 40 against 30 gives 5. It is
    // held at zero when the surviving bezier is the smaller shape.
    const double gap = std::max(0.0, std::min(widthOf(ob), heightOf(ob)) - std::min(widthOf(ib), heightOf(ib)));
    pair.lineWidth = std::max({larger.size.value_or(0), smaller.size.value_or(0), gap * 0.5, 1.2});
    return pair;
}

// T must be the annotation named by outerId. Unlike mergeShapes, this overwrites both colours and
// the width unconditionally, even with a transparent fill.
void applyNestedPair(const NestedPair& pair, Annotation& T) {
    fitFrame(T, pair.bounds);
    T.color = pair.stroke;
    T.fillColor = pair.fill;
    T.size = pair.lineWidth;
    if (T.type == "bezier") T.closed = true;
}

bool isPairingCandidate(const std::string& id, const std::set<std::string>& removed, const Index& byId) {
    if (removed.count(id)) return false;
    const auto found = byId.find(id);
    return found != byId.end() && isSubstantialShape(found->second);
}

}  // namespace kestrilo::PdfShapeRepair
