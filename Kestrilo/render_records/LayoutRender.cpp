#include "render_records/LayoutRender.h"

#include "text/TextLayout.h"
#include "workspace_model/Annotation.h"

#include <algorithm>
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

template <class T, class Key>
void stableSortBy(std::vector<T>& items, Key key) {
    std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) { return key(a) < key(b); });
}

void rotateAbout(float& x, float& y, float mx, float my, float rho) {
    const float c = std::cos(rho), s = std::sin(rho);
    const float dx = x - mx, dy = y - my;
    x = mx + dx * c - dy * s;
    y = my + dx * s + dy * c;
}

}  // namespace

std::optional<LocalBounds> shapeLocalBounds(const Annotation& a) {
    const std::string type = a.type.value_or("");
    if (type == "rect" || type == "ellipse") {
        const float x = float(a.x.value_or(0)), y = float(a.y.value_or(0));
        return LocalBounds{x, y, x + float(a.w.value_or(0)), y + float(a.h.value_or(0))};
    }
    if (type == "polygon") {
        if (!a.points || a.points->empty() || a.points->front().size() < 2) return std::nullopt;
        LocalBounds box{INFINITY, INFINITY, -INFINITY, -INFINITY};
        for (const std::vector<double>& p : *a.points) {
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
                take(c.x1, c.y1);
                take(c.x2, c.y2);
            }
        }
        return box;
    }
    return std::nullopt;
}

std::optional<GradPayload> gradientPayload(const Annotation& a) {
    if (!a.fillGradient || !a.fillGradient->stops || a.fillGradient->stops->empty()) return std::nullopt;
    const std::optional<LocalBounds> bounds = shapeLocalBounds(a);
    if (!bounds) return std::nullopt;
    const Gradient& g = *a.fillGradient;
    const float w = std::max(bounds->r - bounds->l, 0.000001f), h = std::max(bounds->b - bounds->t, 0.000001f);
    const float mx = (bounds->l + bounds->r) * 0.5f, my = (bounds->t + bounds->b) * 0.5f;

    GradPayload p;
    p.alpha = float(a.fillOpacity.value_or(1) * a.opacity.value_or(1));
    p.ramp = rampFromStops(*g.stops);
    const float rho = radiansOf(a.rotation.value_or(0));

    if (g.type.value_or("linear") != "radial") {
        const float theta = radiansOf(g.angle.value_or(90));
        const float s = std::sin(theta), c = std::cos(theta);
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
    p.radius = std::max(w, h) * float(g.radius.value_or(0.75)) * 0.5f;
    p.aspect = float(g.aspect.value_or(1));
    return p;
}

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
        if (!biasApplies(stops[i].mid, a.position, b.position)) continue;
        for (int k = 1; k <= 7; ++k) {
            const double wgt = biasWeight(stops[i].mid, k);
            auto channel = [wgt](float from, float to) { return float(clampByte(from + (to - from) * wgt)); };
            out.push_back({a.position + (b.position - a.position) * (double(k) / 8.0), channel(a.r, b.r),
                           channel(a.g, b.g), channel(a.b, b.b), a.opacity + (b.opacity - a.opacity) * wgt});
        }
    }
    return out;
}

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

int lerpChannel(float a, float b, float t) {
    const float v = std::round((a + (b - a) * t) * 255.0f);
    return int(std::clamp(v, 0.0f, 255.0f));
}

ColorAndOpacity colorAtGradientPos(std::vector<EditorStop> stops, double pos) {
    stableSortBy(stops, [](const EditorStop& s) { return s.pos; });
    if (stops.empty()) return {"#808080", 1};
    if (pos <= stops.front().pos) return {stops.front().color, stops.front().opacity};
    if (stops.back().pos <= pos) return {stops.back().color, stops.back().opacity};
    size_t i = 0;
    while (i + 1 < stops.size() && !(stops[i].pos <= pos && pos <= stops[i + 1].pos)) ++i;
    const EditorStop& a = stops[i];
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
    auto channel = [](float c) { return c >= 1 ? 255 : int(std::round(std::fmax(c, 0.0f) * 255.0f)); };
    const float alpha = rgba[3];
    const double opacity = std::isnan(alpha) ? 0.0 : std::clamp(double(alpha), 0.0, 1.0);
    return {hexText(channel(rgba[0]), channel(rgba[1]), channel(rgba[2]), false), opacity};
}

}  // namespace kestrilo::LayoutRender
