/*
 * Derives geometry and colour data from annotations: text models and metrics, bounds, handle
 * boxes, and gradients as 256-entry colour ramps. Text goes from textModel through
 * TextLayout::layout to textMetrics, whose result the bounds functions take. Polygons and curves
 * go through shapeLocalBounds, which ignores rotation; annotBBox and gradientPayload then turn
 * about the same centre, so a fill stays with its shape. Gradient stops are sorted, given extra
 * stops where the mid-point is off centre, and sampled. The only shared state is a counter of text
 * measurements.
 */
#include "render_records/LayoutRender.h"

#include "text/TextLayout.h"
#include "text/UnderlineStyle.h"
#include "workspace_model/Annotation.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>

namespace kestrilo::LayoutRender {
namespace {

constexpr float kPiAsWritten = 3.1415925f;  // the system's own constant, not the float nearest to π

float radiansOf(double degrees) { return float(degrees) * kPiAsWritten / 180.0f; }

uint8_t clampByte(double value) { return uint8_t(std::clamp(std::round(value), 0.0, 255.0)); }

// The bias applies only to a mid-point clearly away from the ends and from the plain half.
bool biasApplies(double mid, double fromPos, double toPos) {
    return mid > 0.02 && mid < 0.98 && std::fabs(mid - 0.5) > 0.02 && std::fabs(toPos - fromPos) > 0.0001;
}

// A curve that passes one half at mid, because mid to the power e is 0.5. For mid = 0.25, e is
// 0.5, and at k = 2 the weight is the root of 0.25, one half. Needs mid strictly between 0 and 1,
// since log(1) would be a zero divisor; callers ask biasApplies first.
double biasWeight(double mid, int k) {
    const double e = -std::log(2.0) / std::log(mid);
    return std::pow(double(k) / 8.0, e);
}

void appendHexByte(std::string& out, int value, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    out += digits[(value >> 4) & 0xf];
    out += digits[value & 0xf];
}

std::string hexText(int r, int g, int b, bool upper) {
    std::string out = "#";
    appendHexByte(out, r, upper);
    appendHexByte(out, g, upper);
    appendHexByte(out, b, upper);
    return out;
}

TextLayout::RGBA opaqueColor(const std::string& text) { return TextLayout::cssColor(text, 1.0); }

// Stable, so stops that share a position keep their given order and a hard edge does not swap its
// two sides.
template <class T, class Key>
void stableSortBy(std::vector<T>& items, Key key) {
    std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) { return key(a) < key(b); });
}

void rotateAbout(float& x, float& y, float mx, float my, float rho) {
    const float c = std::cos(rho), s = std::sin(rho);
    // Both offsets are taken before x is overwritten, since y needs the old x too.
    const float dx = x - mx, dy = y - my;
    x = mx + dx * c - dy * s;
    y = my + dx * s + dy * c;
}

// The extent of the four corners of a box turned about (mx, my).
LocalBounds rotatedBox(const LocalBounds& box, float mx, float my, float rho) {
    LocalBounds out{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (auto [x, y] : {std::pair{box.l, box.t}, {box.r, box.t}, {box.r, box.b}, {box.l, box.b}}) {
        rotateAbout(x, y, mx, my, rho);
        out = {std::min(out.l, x), std::min(out.t, y), std::max(out.r, x), std::max(out.b, y)};
    }
    return out;
}

LocalBounds centredTurn(const LocalBounds& box, float rho) {
    return rotatedBox(box, (box.l + box.r) * 0.5f, (box.t + box.b) * 0.5f, rho);
}

float ptToPx(double pt) { return float(pt * (4.0 / 3.0)); }

// A text box as laid out; without a layout, its stored width and one line of its size.
struct TextBox {
    float x = 0, y = 0, w = 0, h = 0, inset = 0;
};

TextBox textBox(const Annotation& a, const std::optional<TextMetrics>& laid) {
    TextBox box{float(a.x.value_or(0)), float(a.y.value_or(0))};
    if (laid) {
        box.w = float(laid->w), box.h = float(laid->bh), box.inset = float(laid->topInset);
        return box;
    }
    box.w = float(a.w.value_or(0));
    // 16 px is the 12 pt that textModel assumes for a missing size.
    box.h = a.size ? ptToPx(*a.size) : 16.0f;
    return box;
}

// The stroke allowance of rectangles and ellipses: only a stored size counts.
float strokeAllowance(const Annotation& a) {
    const float s = a.size ? ptToPx(*a.size) : 0.0f;
    return s >= 0 ? s : 0.0f;
}

}  // namespace

// textMetrics and normalizedOrigin both start from this model, so a default changed here can move
// bounds as well as origins. Properties copied as optionals stay unset when the annotation lacks
// them.
TextLayout::Model textModel(const Annotation& a) {
    TextLayout::Model m;
    m.text = a.text.value_or("");
    m.html = a.html;
    m.sizePt = a.size.value_or(12);
    m.color = a.color.value_or("#000000");
    m.bold = a.bold.value_or(false);
    m.italic = a.italic.value_or(false);
    m.mono = a.mono.value_or(false);
    m.serif = !m.mono && a.fontName && TextLayout::serifFontName(*a.fontName);
    if (a.fontName) m.fontName = std::string(*a.fontName);
    if (a.underline) m.underline = UnderlineStyle::normalized(std::string_view(*a.underline));
    m.script = a.script;
    m.align = a.textAlign.value_or("left");
    m.autoWidth = a.autoWidth.value_or(true);
    m.w = a.w.value_or(0);
    m.noWrap = a.noWrap.value_or(false);
    m.kern = a.kern.value_or(false);
    m.opacity = a.opacity.value_or(1);
    m.fillColor = a.fillColor;
    m.lineSpacingMode = a.lineSpacingMode;
    const AnnotationTextSpacing& spacing = a.spacing();
    m.lineSpacingPt = spacing.lineSpacingPt;
    m.lineSpacing = a.lineSpacing;
    if (spacing.paraLineSpacing) {
        std::map<int64_t, TextLayout::ParaLineSpacing> byPara;
        for (size_t i = 0; i < spacing.paraLineSpacing->size(); ++i) {
            const ParaSpacing& p = (*spacing.paraLineSpacing)[i];
            // Keyed by paragraph index, so skipped entries do not shift later ones. An entry needs
            // both mode and value; if none qualifies, the model's field is left alone rather than
            // given an empty map.
            if (p.mode && p.value) byPara[int64_t(i)] = {*p.mode, *p.value};
        }
        if (!byPara.empty()) m.paraLineSpacing = std::move(byPara);
    }
    m.paraSpaceBefore = paraSpacingPx(spacing.paraSpaceBefore);
    m.paraSpaceAfter = paraSpacingPx(spacing.paraSpaceAfter);
    m.fitWidth = a.fitWidth.value_or(false);
    m.fitWidthExact = a.fitWidthExact.value_or(false);
    if (a.gloss) m.gloss = TextLayout::GlossSpec{a.gloss->color.value_or("#fff"), a.gloss->sizePt, a.gloss->opacity};
    m.embeddedFontId = a.embeddedFontId;
    return m;
}

std::optional<std::pair<double, double>> normalizedOrigin(const Annotation& annotation) {
    if (annotation.type != "text" || !annotation.spacing().baselineX || !annotation.spacing().baselineY) return std::nullopt;
    return TextLayout::normalizedOrigin(annotation, textModel(annotation));
}

std::optional<std::map<int64_t, double>> paraSpacingPx(const std::optional<std::vector<ParaSpacing>>& list) {
    if (!list) return std::nullopt;
    std::map<int64_t, double> byPara;
    for (size_t i = 0; i < list->size(); ++i) {
        const std::optional<double> value = (*list)[i].value;
        // Points to pixels: 6 pt becomes 8. Zero, negative and NaN values leave the paragraph out
        // of the map, and a list without a usable value gives the same answer as no list.
        if (value && *value > 0) byPara[int64_t(i)] = *value * (4.0 / 3.0);
    }
    if (byPara.empty()) return std::nullopt;
    return byPara;
}

namespace {
std::atomic<int64_t> textsMeasuredSoFar{0};
}  // namespace

int64_t textsMeasured() { return textsMeasuredSoFar.load(std::memory_order_relaxed); }

// Runs a text layout on each call and counts it even when no layout results. A caller that already
// holds the numbers can hand them to annotBBox and avoid a second run.
std::optional<TextMetrics> textMetrics(const Annotation& a) {
    textsMeasuredSoFar.fetch_add(1, std::memory_order_relaxed);
    const std::optional<TextLayout::Result> laid = TextLayout::layout(textModel(a));
    if (!laid) return std::nullopt;
    return TextMetrics{laid->w, laid->bh, laid->topInset};
}

std::optional<LocalBounds> annotBBox(const Annotation& a) {
    return annotBBox(a, a.type == "text" ? textMetrics(a) : std::nullopt);
}

std::optional<LocalBounds> annotBBox(const Annotation& a, const std::optional<TextMetrics>& measured) {
    return annotBBox(a, measured, true);
}

// Axis-aligned extent after rotation. Nullopt means no type, an unhandled type, or a shape without
// usable geometry. stroked affects rectangles and ellipses alone; text without measurements falls
// back to its stored width.
std::optional<LocalBounds> annotBBox(const Annotation& a, const std::optional<TextMetrics>& measured, bool stroked) {
    if (!a.type) return std::nullopt;
    const std::string& type = *a.type;
    const float degrees = float(a.rotation.value_or(0));
    const bool turned = degrees != 0;
    const float rho = turned ? radiansOf(degrees) : 0.0f;
    const float x = float(a.x.value_or(0)), y = float(a.y.value_or(0));
    const float w = float(a.w.value_or(0)), h = float(a.h.value_or(0));
    const LocalBounds box{x, y, x + w, y + h};

    if (type == "line" || type == "arrow") {
        float x1 = x, y1 = y, x2 = float(a.x2.value_or(0)), y2 = float(a.y2.value_or(0));
        if (turned) {
            const float mx = (x1 + x2) * 0.5f, my = (y1 + y2) * 0.5f;
            rotateAbout(x1, y1, mx, my, rho);
            rotateAbout(x2, y2, mx, my, rho);
        }
        return LocalBounds{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    }
    if (type == "image" || type == "pdf") return turned ? centredTurn(box, rho) : box;
    if (type == "rect") {
        // Half the stroke lies outside the edge: a size of 12 pt is 16 px and grows each side by
        // 8.
        const float grow = stroked ? strokeAllowance(a) / 2 : 0.0f;
        const LocalBounds b = turned ? centredTurn(box, rho) : box;
        return LocalBounds{b.l - grow, b.t - grow, b.r + grow, b.b + grow};
    }
    if (type == "ellipse") {
        const float cx = x + w / 2, cy = y + h / 2, rx = w / 2, ry = h / 2;
        const float c = std::cos(rho), s = std::sin(rho), grow = stroked ? strokeAllowance(a) / 2 : 0.0f;
        // Half-extents of the turned ellipse itself, tighter than turning its box. With rx = 30,
        // ry = 10 and a quarter turn they come to about 10 and 30; with rho = 0 they are rx and
        // ry, so no separate unturned case is needed.
        const float ex = std::sqrt((c * rx) * (c * rx) + (s * ry) * (s * ry)) + grow;
        const float ey = std::sqrt((s * rx) * (s * rx) + (c * ry) * (c * ry)) + grow;
        return LocalBounds{cx - ex, cy - ey, cx + ex, cy + ey};
    }
    if (type == "polygon" || type == "bezier") {
        const std::optional<LocalBounds> local = shapeLocalBounds(a);
        if (!local || !turned) return local;
        return centredTurn(*local, rho);
    }
    if (type == "text") {
        const TextBox t = textBox(a, measured);
        if (!turned) return LocalBounds{t.x, t.y, t.x + t.w, t.y + t.h};
        // A text box turns about its origin, with the top inset taken off first.
        return rotatedBox({t.x, t.y + t.inset, t.x + t.w, t.y + t.h}, t.x, t.y, rho);
    }
    return std::nullopt;
}

// Gives the box before rotation and the point to turn it about, matching the pivots in annotBBox:
// the centre for shapes and images, the stored origin for text. Lines, arrows and unhandled types
// give nullopt. Text is laid out anew on each call.
std::optional<HandleGeom> handleLocalGeom(const Annotation& a) {
    const std::string type = a.type.value_or("");
    if (type == "rect" || type == "ellipse" || type == "image" || type == "pdf") {
        const float x = float(a.x.value_or(0)), y = float(a.y.value_or(0));
        const float w = float(a.w.value_or(0)), h = float(a.h.value_or(0));
        return HandleGeom{{x, y, x + w, y + h}, x + w * 0.5f, y + h * 0.5f};
    }
    if (type == "polygon" || type == "bezier") {
        const std::optional<LocalBounds> local = shapeLocalBounds(a);
        if (!local) return std::nullopt;
        return HandleGeom{*local, (local->l + local->r) * 0.5f, (local->t + local->b) * 0.5f};
    }
    if (type == "text") {
        const TextBox t = textBox(a, textMetrics(a));
        return HandleGeom{{t.x, t.y + t.inset, t.x + t.w, t.y + t.h}, t.x, t.y};
    }
    return std::nullopt;
}

// Box in the shape's own frame, without rotation or stroke. Callers add the turn themselves, so
// applying it here would rotate twice.
std::optional<LocalBounds> shapeLocalBounds(const Annotation& a) {
    const std::string type = a.type.value_or("");
    if (type == "rect" || type == "ellipse") {
        const float x = float(a.x.value_or(0)), y = float(a.y.value_or(0));
        return LocalBounds{x, y, x + float(a.w.value_or(0)), y + float(a.h.value_or(0))};
    }
    if (type == "polygon") {
        // The first point decides whether the polygon counts at all; short points after it are
        // skipped. This way at least one point reaches the box, which starts out inverted at
        // infinity.
        if (!a.points || a.points->empty() || a.points->front().size() < 2) return std::nullopt;
        LocalBounds box{INFINITY, INFINITY, -INFINITY, -INFINITY};
        for (const auto& p : *a.points) {
            if (p.size() < 2) continue;
            const float x = float(p[0]), y = float(p[1]);
            box = {std::min(box.l, x), std::min(box.t, y), std::max(box.r, x), std::max(box.b, y)};
        }
        return box;
    }
    if (type == "bezier") {
        if (!a.commands || a.commands->empty()) return std::nullopt;
        LocalBounds box{INFINITY, INFINITY, -INFINITY, -INFINITY};
        auto take = [&box](std::optional<double> px, std::optional<double> py) {
            const float x = float(px.value_or(0)), y = float(py.value_or(0));
            box = {std::min(box.l, x), std::min(box.t, y), std::max(box.r, x), std::max(box.b, y)};
        };
        for (const BezierCmd2& c : *a.commands) {
            take(c.x, c.y);
            std::string letter = c.cmd.value_or("");
            for (char& ch : letter) ch = char(std::toupper(static_cast<unsigned char>(ch)));
            if (letter == "C") {
                // A cubic curve stays within the hull of its end and control points, so including
                // the control points gives a box that holds the curve, possibly with room to
                // spare.
                take(c.x1, c.y1);
                take(c.x2, c.y2);
            }
        }
        return box;
    }
    return std::nullopt;
}

// Nullopt where there are no stops or no shape bounds. Points come out with the annotation's
// rotation already applied, for linear and radial gradients alike.
std::optional<GradPayload> gradientPayload(const Annotation& a) {
    if (!a.fillGradient || !a.fillGradient->stops || a.fillGradient->stops->empty()) return std::nullopt;
    const std::optional<LocalBounds> bounds = shapeLocalBounds(a);
    if (!bounds) return std::nullopt;
    const Gradient& g = *a.fillGradient;
    const float w = std::max(bounds->r - bounds->l, 0.000001f), h = std::max(bounds->b - bounds->t, 0.000001f);
    const float mx = (bounds->l + bounds->r) * 0.5f, my = (bounds->t + bounds->b) * 0.5f;

    GradPayload p;
    // Fill and annotation opacity multiply here; the opacities of the stops are separate, in the
    // ramp's alpha bytes.
    p.alpha = float(a.fillOpacity.value_or(1) * a.opacity.value_or(1));
    p.ramp = rampFromStops(*g.stops);
    const float rho = radiansOf(a.rotation.value_or(0));

    if (g.type.value_or("linear") != "radial") {
        const float theta = radiansOf(g.angle.value_or(90));
        const float s = std::sin(theta), c = std::cos(theta);
        // Half the box's extent along the gradient direction, so the line spans the box from
        // corner to corner. A box 100 wide and 50 high gives 25 at 90 degrees, from top edge to
        // bottom edge, and about 53 at 45 degrees.
        float half = (std::fabs(s) * h + std::fabs(c) * w) * 0.5f;
        if (!(half > 0)) half = 1;
        p.ax = mx - c * half, p.ay = my - s * half;
        p.bx = mx + c * half, p.by = my + s * half;
        if (rho != 0) {
            rotateAbout(p.ax, p.ay, mx, my, rho);
            rotateAbout(p.bx, p.by, mx, my, rho);
        }
        return p;
    }
    const double cxf = g.cx.value_or(0.5), cyf = g.cy.value_or(0.5);
    p.radial = true;
    p.cx = bounds->l + float(cxf) * w, p.cy = bounds->t + float(cyf) * h;
    p.fx = bounds->l + float(g.fx.value_or(cxf)) * w, p.fy = bounds->t + float(g.fy.value_or(cyf)) * h;
    if (rho != 0) {
        rotateAbout(p.cx, p.cy, mx, my, rho);
        rotateAbout(p.fx, p.fy, mx, my, rho);
    }
    // The stored radius is a share of half the longer side: 100 by 50 with the default 0.75 gives
    // 37.5.
    p.radius = std::max(w, h) * float(g.radius.value_or(0.75)) * 0.5f;
    p.aspect = float(g.aspect.value_or(1));
    return p;
}

// Returns at least two stops, in order of position, with colours on a 0 … 255 scale; rampFromStops
// relies on this. No input gives opaque black, and a single stop gives its colour at both ends.
std::vector<RampStop> rampStops(std::vector<StopInput> stops) {
    stableSortBy(stops, [](const StopInput& s) { return s.position; });
    if (stops.empty()) return {RampStop{0, 0, 0, 0, 1}, RampStop{1, 0, 0, 0, 1}};
    std::vector<RampStop> prepared;
    prepared.reserve(stops.size());
    for (const StopInput& s : stops) {
        const TextLayout::RGBA c = opaqueColor(s.color);
        prepared.push_back({s.position, 255 * c.r, 255 * c.g, 255 * c.b, s.opacity});
    }
    if (prepared.size() == 1) {
        RampStop first = prepared[0], last = prepared[0];
        first.position = 0, last.position = 1;
        return {first, last};
    }
    std::vector<RampStop> out;
    for (size_t i = 0; i < prepared.size(); ++i) {
        out.push_back(prepared[i]);
        if (i + 1 == prepared.size()) break;
        const RampStop& a = prepared[i];
        const RampStop& b = prepared[i + 1];
        // stops and prepared share indices because the sort ran first. A stop's mid belongs to the
        // stretch up to the next stop.
        if (!biasApplies(stops[i].mid, a.position, b.position)) continue;
        for (int k = 1; k <= 7; ++k) {
            // Seven extra stops at the eighths bend the straight blend into the curve. From black
            // at 0 to white at 1 with mid 0.25, k = 2 lands at position 0.25 with weight 0.5, so
            // its channels are 128.
            const double wgt = biasWeight(stops[i].mid, k);
            auto channel = [wgt](float from, float to) { return float(clampByte(from + (to - from) * wgt)); };
            out.push_back({a.position + (b.position - a.position) * (double(k) / 8.0), channel(a.r, b.r),
                           channel(a.g, b.g), channel(a.b, b.b), a.opacity + (b.opacity - a.opacity) * wgt});
        }
    }
    return out;
}

// Samples 256 RGBA entries, evenly spaced from 0 to 1. Colours are not multiplied by alpha.
std::array<uint8_t, 1024> rampFromStops(const std::vector<GradientStop>& stops) {
    std::vector<StopInput> inputs;
    inputs.reserve(stops.size());
    for (const GradientStop& s : stops)
        inputs.push_back({std::clamp(s.pos.value_or(0), 0.0, 1.0), s.color.value_or("#000000"), s.opacity.value_or(1),
                          std::clamp(s.mid.value_or(0.5), 0.0, 1.0)});
    const std::vector<RampStop> prepared = rampStops(std::move(inputs));
    std::array<uint8_t, 1024> ramp{};
    const size_t count = prepared.size();
    size_t j = 0;  // only moves forward, so the ramp costs 256 plus the stops
    for (int i = 0; i < 256; ++i) {
        const double t = double(i) / 255.0;
        while (j + 2 < count && prepared[j + 1].position < t) ++j;
        const RampStop& a = prepared[j];
        const RampStop& b = j + 1 < count ? prepared[j + 1] : a;
        const double span = b.position - a.position;
        // Clamping holds the end colours outside the stops: with the first stop at 0.2, t = 0
        // gives f = 0. Stops at practically the same position skip the division.
        const double f = span > 0.000001 ? std::clamp((t - a.position) / span, 0.0, 1.0) : 0.0;
        const float ff = float(f);
        auto channel = [ff](float from, float to) { return clampByte(std::round(from + (to - from) * ff)); };
        ramp[size_t(i) * 4 + 0] = channel(a.r, b.r);
        ramp[size_t(i) * 4 + 1] = channel(a.g, b.g);
        ramp[size_t(i) * 4 + 2] = channel(a.b, b.b);
        const double o = a.opacity + (b.opacity - a.opacity) * f;
        ramp[size_t(i) * 4 + 3] = o >= 1 ? 255 : clampByte(std::max(o, 0.0) * 255);
    }
    return ramp;
}

// The same expansion as in rampStops, but with colours as text. Given stops keep their text as
// written; the added ones are upper-case hex. Nothing is added for a mid near one half, and empty
// input gives an empty list.
std::vector<ExpandedStop> expandGradientMidpoints(std::vector<StopInput> stops) {
    stableSortBy(stops, [](const StopInput& s) { return s.position; });
    std::vector<ExpandedStop> out;
    for (size_t i = 0; i < stops.size(); ++i) {
        const StopInput& a = stops[i];
        out.push_back({a.position, a.color, a.opacity});
        if (i + 1 == stops.size()) break;
        const StopInput& b = stops[i + 1];
        if (!biasApplies(a.mid, a.position, b.position)) continue;
        const TextLayout::RGBA ca = opaqueColor(a.color), cb = opaqueColor(b.color);
        for (int k = 1; k <= 7; ++k) {
            const double wgt = biasWeight(a.mid, k);
            auto channel = [wgt](float from, float to) { return int(clampByte(255 * (from + (to - from) * wgt))); };
            out.push_back({a.position + (b.position - a.position) * (double(k) / 8.0),
                           hexText(channel(ca.r, cb.r), channel(ca.g, cb.g), channel(ca.b, cb.b), true),
                           a.opacity + (b.opacity - a.opacity) * wgt});
        }
    }
    return out;
}

// Takes components on a 0 … 1 scale and returns 0 … 255. Clamping comes after the blend, so t may
// lie outside 0 … 1.
int lerpChannel(float a, float b, float t) {
    const float v = std::round((a + (b - a) * t) * 255.0f);
    return int(std::clamp(v, 0.0f, 255.0f));
}

// Blends straight between the two stops around pos; at or beyond an end, that stop's colour text
// comes back unchanged. Black at 0.2 and white at 0.6 give a quarter at 0.3: 63.75 rounds to 64,
// "#404040". An empty list gives mid-grey.
ColorAndOpacity colorAtGradientPos(std::vector<EditorStop> stops, double pos) {
    stableSortBy(stops, [](const EditorStop& s) { return s.pos; });
    if (stops.empty()) return {"#808080", 1};
    if (pos <= stops.front().pos) return {stops.front().color, stops.front().opacity};
    if (stops.back().pos <= pos) return {stops.back().color, stops.back().opacity};
    size_t i = 0;
    while (i + 1 < stops.size() && !(stops[i].pos <= pos && pos <= stops[i + 1].pos)) ++i;
    const EditorStop& a = stops[i];
    // A NaN pos matches no pair and leaves i on the last stop; the limit then makes b the same
    // stop as a, and the span 0.
    const EditorStop& b = stops[std::min(i + 1, stops.size() - 1)];
    const double span = b.pos - a.pos;
    const float f = span > 0.000001 ? float((pos - a.pos) / span) : 0.0f;
    const TextLayout::RGBA ca = opaqueColor(a.color), cb = opaqueColor(b.color);
    return {hexText(lerpChannel(ca.r, cb.r, f), lerpChannel(ca.g, cb.g, f), lerpChannel(ca.b, cb.b, f), true),
            a.opacity + (b.opacity - a.opacity) * double(f)};
}

std::string blendHex(const std::string& a, const std::string& b, double t) {
    const TextLayout::RGBA ca = opaqueColor(a), cb = opaqueColor(b);
    const float tf = float(t);
    return hexText(lerpChannel(ca.r, cb.r, tf), lerpChannel(ca.g, cb.g, tf), lerpChannel(ca.b, cb.b, tf), true);
}

HexAndOpacity hexAndOpacity(const std::array<float, 4>& rgba) {
    // Testing c >= 1 first keeps infinity out of the cast, and fmax returns 0 for NaN, so each
    // result fits a byte.
    auto channel = [](float c) { return c >= 1 ? 255 : int(std::round(std::fmax(c, 0.0f) * 255.0f)); };
    const float alpha = rgba[3];
    const double opacity = std::isnan(alpha) ? 0.0 : std::clamp(double(alpha), 0.0, 1.0);
    return {hexText(channel(rgba[0]), channel(rgba[1]), channel(rgba[2]), false), opacity};
}

}  // namespace kestrilo::LayoutRender
