/*
 * Converts colours between preset names, hex text, RGB and HSL, estimates text width, and cuts
 * annotation dictionaries down to a rectangle. The clipping meets in clipAnnotToRect, which reads
 * a dictionary through the small typed getters and turns bezier commands into points. Filled
 * closed shapes then go to sutherlandHodgman, which keeps an area, and outlines go to
 * clipPolyline, which cuts them segment by segment with clipSegmentLB. Results are new values and
 * the inputs stay as they were. The one shared state is the preset table, built on first use and
 * only read afterwards.
 */
#include "vector_common/PPTXVectorMath.h"

#include "foundation/Unicode.h"
#include "vector_common/NamedColors.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace kestrilo::PPTXVectorMath {
namespace {

// Changes ASCII letters only and ignores the locale, so the bytes of multi-byte UTF-8 characters
// pass untouched.
std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

// The function-local static is initialised once even when several threads make the first call
// together; later calls only read it.
const std::unordered_map<std::string, std::string>& presetColorTable() {
    static const std::unordered_map<std::string, std::string> table = [] {
        std::unordered_map<std::string, std::string> t;
        for (const auto& e : NamedColors::kKeywords) t.emplace(std::string(e.camelName), upper(e.hex));
        // The gray spellings must already be in the table, since at() throws for a missing key;
        // this is why the keywords go in first.
        for (const auto& [grey, gray] : NamedColors::kGreyTwins) t.emplace(std::string(grey), t.at(std::string(gray)));
        static constexpr std::string_view kMedium[] = {"Aquamarine", "Blue",        "Orchid",
                                                        "Purple",     "SeaGreen",    "SlateBlue",
                                                        "SpringGreen", "Turquoise", "VioletRed"};
        // Short forms copy the colour of the long one: "medBlue" gets the value of "mediumBlue",
        // which must exist or at() throws.
        for (std::string_view rest : kMedium)
            t.emplace("med" + std::string(rest), t.at("medium" + std::string(rest)));
        return t;
    }();
    return table;
}

// x and y of a point, none for a point of fewer than two numbers.
std::optional<std::pair<double, double>> xy(const Point& p) {
    if (p.size() < 2) return std::nullopt;
    return std::pair{p[0], p[1]};
}

// A missing key and a value of another kind both give none, so callers need a single test for
// unusable input.
std::optional<double> number(const JSONValue::Object& dict, std::string_view key) {
    auto it = dict.find(key);
    if (it == dict.end() || it->second.kind() != JSONValue::Kind::Number) return std::nullopt;
    return it->second.asDouble();
}

// Null for a missing key lets each caller choose its own default.
const std::string* text(const JSONValue::Object& dict, std::string_view key) {
    auto it = dict.find(key);
    return it == dict.end() ? nullptr : it->second.asString();
}

std::optional<bool> flag(const JSONValue::Object& dict, std::string_view key) {
    auto it = dict.find(key);
    if (it == dict.end() || it->second.kind() != JSONValue::Kind::Bool) return std::nullopt;
    return it->second.asBool();
}

// The points of a "points" entry; entries that are not arrays of at least two numbers are skipped.
std::vector<Point> points(const JSONValue::Object& dict) {
    std::vector<Point> out;
    auto it = dict.find("points");
    if (it == dict.end() || !it->second.asArray()) return out;
    for (const JSONValue& p : *it->second.asArray()) {
        const JSONValue::Array* a = p.asArray();
        if (!a || a->size() < 2) continue;
        Point point;
        bool ok = true;
        for (const JSONValue& n : *a) {
            // One bad entry drops the whole point: [1, 2, "a"] is skipped although its x and y are
            // numbers.
            if (n.kind() != JSONValue::Kind::Number) { ok = false; break; }
            point.push_back(*n.asDouble());
        }
        if (ok) out.push_back(std::move(point));
    }
    return out;
}

JSONValue pointsValue(const std::vector<Point>& pts) {
    JSONValue::Array out;
    out.reserve(pts.size());
    for (const Point& p : pts) {
        JSONValue::Array a;
        for (double v : p) a.emplace_back(v);
        out.emplace_back(std::move(a));
    }
    return JSONValue(std::move(out));
}

}  // namespace

std::string prstColorHex(std::string_view name) {
    const auto& table = presetColorTable();
    auto it = table.find(std::string(name));
    return it == table.end() ? "000000" : it->second;
}

bool isKnownPrstColor(std::string_view name) { return presetColorTable().contains(std::string(name)); }

// Two digits per channel, each rounded to the nearest of 256 levels: 0.5 gives 127.5, rounded to
// 128, written "80".
std::string hex(const RGB& c) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (double v : {c.r, c.g, c.b}) {
        double scaled = std::round(v * 255);
        // The clamp comes before the cast because converting a double outside int's range is
        // undefined. So 1.2 gives FF and -0.1 gives 00; NaN and both infinities give 00.
        int byte = std::isfinite(scaled) ? int(std::clamp(scaled, 0.0, 255.0)) : 0;
        out += kDigits[byte >> 4];
        out += kDigits[byte & 15];
    }
    return out;
}

// Reads a signed hexadecimal integer and not a fixed six digits. "FF" is pure blue, "80FF0000" is
// red because the top byte is ignored, and "-1" has all bits set and gives white. A leading '#' is
// no digit, so it gives none.
std::optional<RGB> rgb(std::string_view text) {
    if (text.empty()) return std::nullopt;
    size_t i = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    if (i == text.size()) return std::nullopt;
    // Magnitude up to 2^63 so that -2^63 still reads; the bits used are the low 24 either way.
    uint64_t v = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return std::nullopt;
        // Tested before the multiplication: with v at most 2^59 the next step reaches at most 2^63
        // + 15, which still fits 64 bits. The exact limit is checked after the loop.
        if (v > (uint64_t(1) << 63) >> 4) return std::nullopt;
        v = v * 16 + uint64_t(d);
    }
    if (v > (uint64_t(1) << 63) || (!negative && v == (uint64_t(1) << 63))) return std::nullopt;
    // Two's complement of a negative value, as a signed integer's shifts and masks would see it.
    uint64_t bits = negative ? ~v + 1 : v;
    return RGB{double((bits >> 16) & 255) / 255, double((bits >> 8) & 255) / 255, double(bits & 255) / 255};
}

HSL rgbToHsl(const RGB& c) {
    double mx = std::max({c.r, c.g, c.b}), mn = std::min({c.r, c.g, c.b});
    double l = (mx + mn) / 2;
    // Equal channels are a grey without a hue; leaving here also keeps the divisions by d below
    // away from zero.
    if (mx == mn) return {0, 0, l};
    double d = mx - mn;
    // Two denominators keep s within 0...1 for channels within 0...1: the spread is measured
    // against the largest one possible at this lightness.
    double s = l > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
    double h;
    // Adding 6 when green is below blue keeps the hue from going negative: r 1, g 0, b 0.5 gives
    // -0.5 + 6 = 5.5, and 5.5 / 6 is about 0.917 of a turn.
    if (mx == c.r) h = (c.g - c.b) / d + (c.g < c.b ? 6 : 0);
    else if (mx == c.g) h = (c.b - c.r) / d + 2;
    else h = (c.r - c.g) / d + 4;
    return {h / 6, s, l};
}

RGB hslToRgb(const HSL& c) {
    if (c.s == 0) return {c.l, c.l, c.l};
    // q is the highest channel level and p the lowest, with l halfway between them. For l 0.25 and
    // s 1, q is 0.5 and p is 0.
    double q = c.l < 0.5 ? c.l * (1 + c.s) : c.l + c.s - c.l * c.s;
    double p = 2 * c.l - q;
    // Red, green and blue read the same curve a third of a turn apart.
    return {hueToRgb(p, q, c.h + 1.0 / 3), hueToRgb(p, q, c.h), hueToRgb(p, q, c.h - 1.0 / 3)};
}

// One channel's level at position t: it climbs from p to q in the first sixth of the turn, holds q
// until one half, falls back to p by two thirds and stays there. Only one turn is added or taken
// away, so t must lie within -1...2; a hue within 0...1 keeps it there.
double hueToRgb(double p, double q, double t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0 / 6) return p + (q - p) * 6 * t;
    if (t < 1.0 / 2) return q;
    if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
}

// Adds a fixed width per character class without consulting a font: "Hi" is 0.52 + 0.3 = 0.82.
// Each scalar counts on its own, so a combining mark adds 0.52 as well.
double estimatedEmWidth(std::string_view text) {
    double sum = 0;
    for (size_t pos = 0; pos < text.size();) {
        // nextScalar moves pos forward; the loop has no other step.
        char32_t c = Unicode::nextScalar(text, pos);
        // Blocks of mostly full-width East Asian characters, counted as one em each.
        bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
                    (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) ||
                    (c >= 0x20000 && c <= 0x3FFFD);
        if (wide) sum += 1.0;
        else if (c == U' ') sum += 0.28;
        else if (std::u32string_view(U"iIl.,:;'!|").find(c) != std::u32string_view::npos) sum += 0.3;
        else sum += 0.52;
    }
    return sum;
}

// Treats the segment as p0 + t * (p1 - p0) and narrows the range t0...t1 edge by edge. For x from
// -5 to 15 against 0...10, the left edge raises t0 to 5/20 = 0.25 and the right edge lowers t1 to
// 15/20 = 0.75, which gives x from 0 to 10.
std::optional<std::pair<Point, Point>> clipSegmentLB(const Point& p0, const Point& p1, double minX, double minY,
                                                     double maxX, double maxY) {
    auto a = xy(p0), b = xy(p1);
    if (!a || !b) return std::nullopt;
    auto [x0, y0] = *a;
    double dx = b->first - x0, dy = b->second - y0;
    double t0 = 0, t1 = 1;
    // Each pair holds p, negative where the segment heads inward across that edge, and q, the
    // distance from p0 to the edge, negative when p0 lies outside it. The two x edges must come
    // first, as the loop picks dx for i below 2.
    const std::pair<double, double> edges[] = {{-dx, x0 - minX}, {dx, maxX - x0}, {-dy, y0 - minY}, {dy, maxY - y0}};
    for (int i = 0; i < 4; ++i) {
        auto [p, q] = edges[i];
        double dir = i < 2 ? dx : dy;
        // Nearly parallel to the edge: the division would blow up, so only the side on which p0
        // lies decides. On the edge itself, q is 0 and the segment stays.
        if (std::abs(dir) < 1e-12) {
            if (q < 0) return std::nullopt;
            continue;
        }
        double r = q / p;
        if (p < 0) {
            if (r > t0) t0 = r;
        } else if (r < t1) {
            t1 = r;
        }
    }
    // Equal values pass, so a segment that just touches a corner comes back as two equal points
    // rather than none.
    if (t1 < t0) return std::nullopt;
    // The ends are built from x and y alone; further numbers in the input points are not carried
    // over.
    return std::pair{Point{x0 + t0 * dx, y0 + t0 * dy}, Point{x0 + t1 * dx, y0 + t1 * dy}};
}

// Cuts the ring against one edge after another, each pass working on the output of the one before.
// The result is always a single ring: a concave shape cut into separate parts stays joined by
// sides running along the rectangle's border. A shape wholly outside one edge gives an empty list.
std::vector<Point> sutherlandHodgman(const std::vector<Point>& polygon, double minX, double minY, double maxX,
                                     double maxY) {
    std::vector<Point> list;
    // Short points go first because everything below reads p[0] and p[1] unchecked.
    for (const Point& p : polygon)
        if (p.size() >= 2) list.push_back(p);
    for (int edge = 0; edge < 4 && !list.empty(); ++edge) {
        const bool vertical = edge < 2;
        const double e = edge == 0 ? minX : edge == 1 ? maxX : edge == 2 ? minY : maxY;
        auto inside = [&](const Point& p) {
            switch (edge) {
                case 0: return minX <= p[0];
                case 1: return p[0] <= maxX;
                case 2: return minY <= p[1];
                default: return p[1] <= maxY;
            }
        };
        // Where the side from P to C crosses the edge. The clipped coordinate is set to e itself
        // rather than computed, so rounding cannot leave the new point slightly outside.
        auto cut = [&](const Point& P, const Point& C) {
            if (vertical) {
                double span = C[0] - P[0];
                double t = std::abs(span) < 1e-12 ? 0 : (e - P[0]) / span;
                return Point{e, P[1] + t * (C[1] - P[1])};
            }
            double span = C[1] - P[1];
            double t = std::abs(span) < 1e-12 ? 0 : (e - P[1]) / span;
            return Point{P[0] + t * (C[0] - P[0]), e};
        };
        std::vector<Point> out;
        for (size_t i = 0; i < list.size(); ++i) {
            const Point& C = list[i];
            // The first point's predecessor is the last one, which closes the ring; the input need
            // not repeat its first point.
            const Point& P = list[i == 0 ? list.size() - 1 : i - 1];
            if (inside(C)) {
                // The crossing must go in before C to keep the ring's order. A side that leaves
                // adds just its crossing, and one with both ends outside adds nothing.
                if (!inside(P)) out.push_back(cut(P, C));
                out.push_back(C);
            } else if (inside(P)) {
                out.push_back(cut(P, C));
            }
        }
        list = std::move(out);
    }
    return list;
}

// Splits a line wherever it leaves the rectangle. With 0...10 on both axes, (5,5) (15,5) (15,8)
// (5,8) gives two pieces: (5,5) (10,5) and (10,8) (5,8). The middle segment lies outside and ends
// the first piece.
std::vector<std::vector<Point>> clipPolyline(const std::vector<Point>& polyline, double minX, double minY,
                                             double maxX, double maxY) {
    std::vector<Point> pts;
    for (const Point& p : polyline)
        if (p.size() >= 2) pts.push_back(p);
    std::vector<std::vector<Point>> result;
    if (pts.size() < 2) return result;
    std::vector<Point> piece;
    for (size_t i = 1; i < pts.size(); ++i) {
        auto seg = clipSegmentLB(pts[i - 1], pts[i], minX, minY, maxX, maxY);
        if (!seg) {
            if (!piece.empty()) result.push_back(std::move(piece));
            // A moved-from vector has no guaranteed content, and the next segment relies on piece
            // being empty.
            piece.clear();
            continue;
        }
        auto& [A, B] = *seg;
        if (piece.empty()) {
            // Ends are recomputed as start + t * delta, so a shared corner can differ by rounding;
            // the small tolerance still joins the two segments.
            piece = {A, B};
        } else if (std::abs(piece.back()[0] - A[0]) <= 1e-6 && std::abs(piece.back()[1] - A[1]) <= 1e-6) {
            piece.push_back(B);
        } else {
            // The line left and came back at another spot, so a new piece begins.
            result.push_back(std::move(piece));
            piece = {A, B};
        }
    }
    if (!piece.empty()) result.push_back(std::move(piece));
    return result;
}

std::vector<Point> flattenBezierCommands(const JSONValue::Array& commands) {
    std::vector<Point> out;
    // The pen position, unset until a usable M or L; a curve before that has no start and is
    // skipped.
    std::optional<std::pair<double, double>> cur;
    for (const JSONValue& value : commands) {
        const JSONValue::Object* c = value.asObject();
        if (!c) continue;
        const std::string* cmdText = text(*c, "cmd");
        // Lower-case commands count as the upper-case ones, with the same absolute coordinates.
        std::string cmd = upper(cmdText ? *cmdText : std::string());
        auto x = number(*c, "x"), y = number(*c, "y");
        // M and L act alike, so several subpaths run on in one list of points.
        if (cmd == "M" || cmd == "L") {
            if (!x || !y) continue;
            out.push_back({*x, *y});
            cur = std::pair{*x, *y};
        } else if (cmd == "C") {
            auto x1 = number(*c, "x1"), y1 = number(*c, "y1"), x2 = number(*c, "x2"), y2 = number(*c, "y2");
            if (!cur || !x || !y || !x1 || !y1 || !x2 || !y2) continue;
            auto [px, py] = *cur;
            // Eight straight pieces per curve. k starts at 1 because the curve's start is already
            // in the list, and k = 8 lands on its end.
            for (int k = 1; k <= 8; ++k) {
                double t = k / 8.0, u = 1 - t;
                out.push_back({u * u * u * px + 3 * u * u * t * *x1 + 3 * u * t * t * *x2 + t * t * t * *x,
                               u * u * u * py + 3 * u * u * t * *y1 + 3 * u * t * t * *y2 + t * t * t * *y});
            }
            cur = std::pair{*x, *y};
        } else if (cmd == "Q") {
            auto x1 = number(*c, "x1"), y1 = number(*c, "y1");
            if (!cur || !x || !y || !x1 || !y1) continue;
            auto [px, py] = *cur;
            // With start (0,0), control (4,8) and end (8,0), k = 4 gives t = 0.5 and the point
            // (4,4).
            for (int k = 1; k <= 8; ++k) {
                double t = k / 8.0, u = 1 - t;
                out.push_back({u * u * px + 2 * u * t * *x1 + t * t * *x, u * u * py + 2 * u * t * *y1 + t * t * *y});
            }
            cur = std::pair{*x, *y};
        }
    }
    return out;
}

// Picks the cut by "type". Missing or non-numeric coordinates give an empty result, as does a
// shape with nothing left inside; a type not handled here comes back unchanged, without clipping.
std::vector<JSONValue::Object> clipAnnotToRect(const JSONValue::Object& a, double minX, double minY, double maxX,
                                               double maxY) {
    const std::string* typeText = text(a, "type");
    const std::string type = typeText ? *typeText : std::string();
    if (type == "rect") {
        auto x = number(a, "x"), y = number(a, "y"), w = number(a, "w"), h = number(a, "h");
        if (!x || !y || !w || !h) return {};
        // The overlap of two rectangles: x -2 and w 5 against a left limit of 0 give l 0, r 3 and
        // a new w of 3.
        double l = std::max(*x, minX), t = std::max(*y, minY), r = std::min(*x + *w, maxX), b = std::min(*y + *h, maxY);
        // Equality counts as no overlap, so a rectangle that only touches the border, or has a
        // zero or negative size, is dropped.
        if (r <= l || b <= t) return {};
        JSONValue::Object out = a;
        out["x"] = l;
        out["y"] = t;
        out["w"] = r - l;
        out["h"] = b - t;
        return {out};
    }
    if (type == "line" || type == "arrow") {
        auto x = number(a, "x"), y = number(a, "y"), x2 = number(a, "x2"), y2 = number(a, "y2");
        if (!x || !y || !x2 || !y2) return {};
        auto seg = clipSegmentLB({*x, *y}, {*x2, *y2}, minX, minY, maxX, maxY);
        if (!seg) return {};
        JSONValue::Object out = a;
        out["x"] = seg->first[0];
        out["y"] = seg->first[1];
        out["x2"] = seg->second[0];
        out["y2"] = seg->second[1];
        // An arrow comes back as a plain line even when nothing was cut off it.
        if (type == "arrow") {
            out["type"] = "line";
            out.erase("arrowHead");
        }
        return {out};
    }
    if (type == "polygon" || type == "bezier") {
        const bool bezier = type == "bezier";
        std::vector<Point> pts;
        if (bezier) {
            auto it = a.find("commands");
            if (it != a.end() && it->second.asArray()) pts = flattenBezierCommands(*it->second.asArray());
        } else {
            pts = points(a);
        }
        if (pts.size() < 2) return {};
        const bool closed = flag(a, "closed").value_or(false);
        const std::string* fillText = text(a, "fillColor");
        // With no fill given, a bezier counts as "transparent" and a polygon as none; both take
        // the outline path below.
        const std::optional<std::string> fill =
            fillText ? std::optional<std::string>(*fillText) : bezier ? std::optional<std::string>("transparent") : std::nullopt;
        // A polygon piece is a copy of the annotation, so its other keys survive. A bezier piece
        // is built anew as a polygon with just the keys set here, since its commands no longer
        // describe the shape.
        auto make = [&](const std::vector<Point>& piece, bool pieceClosed, const std::string& pieceFill) {
            if (!bezier) {
                JSONValue::Object out = a;
                out["points"] = pointsValue(piece);
                // An open piece must not be closed or filled, or a side would be drawn between the
                // two places where the outline was cut.
                if (!pieceClosed) {
                    out["closed"] = false;
                    out["fillColor"] = "transparent";
                }
                return out;
            }
            const std::string* color = text(a, "color");
            JSONValue::Object out;
            out["type"] = "polygon";
            out["points"] = pointsValue(piece);
            out["color"] = color ? *color : std::string("#000000");
            out["size"] = number(a, "size").value_or(0);
            out["closed"] = pieceClosed;
            out["fillColor"] = pieceFill;
            return out;
        };
        // Only a closed shape with a visible fill is clipped as an area; an open one goes on as an
        // outline and loses its fill.
        if (closed && fill && *fill != "transparent") {
            auto clipped = sutherlandHodgman(pts, minX, minY, maxX, maxY);
            if (clipped.size() < 3) return {};
            return {make(clipped, true, *fill)};
        }
        // Repeats the first point so that the closing side is clipped like the others: a triangle
        // becomes four points and three segments.
        if (closed) pts.push_back(pts.front());
        std::vector<JSONValue::Object> out;
        for (const auto& piece : clipPolyline(pts, minX, minY, maxX, maxY))
            if (piece.size() >= 2) out.push_back(make(piece, false, "transparent"));
        return out;
    }
    return {a};
}

}  // namespace kestrilo::PPTXVectorMath
