#include "pptx_import/PptxGeometryCurved.h"

#include "pptx_import/PptxGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrilo {

namespace pptx_geometry_curved {

constexpr double kCircleConstant = 0.5522847498;
constexpr double kTwoPi = 2 * std::numbers::pi;

// 1/60000 degree to radians.
double presetAngle(double value) { return value / 60000 * std::numbers::pi / 180; }

struct FrameEllipse {
    double cx, cy, rx, ry;
    explicit FrameEllipse(const ShapeFrame& f)
        : cx(f.x + f.width / 2), cy(f.y + f.height / 2), rx(f.width / 2), ry(f.height / 2) {}
    GeoPoint at(double angle, double scale = 1) const {
        return {cx + scale * rx * std::cos(angle), cy + scale * ry * std::sin(angle)};
    }
};

}  // namespace pptx_geometry_curved

JSONValue::Object ellipseBezierOutline(const ShapeFrame& frame, const PlacementTransform& transform,
                                       const std::string& strokeColor, const std::string& fillColor,
                                       double lineWidth) {
    const pptx_geometry_curved::FrameEllipse e(frame);
    const double k = pptx_geometry_curved::kCircleConstant;
    FrameBezier path(frame, transform);
    path.move({e.cx + e.rx, e.cy});
    path.curve({e.cx + e.rx, e.cy + k * e.ry}, {e.cx + k * e.rx, e.cy + e.ry}, {e.cx, e.cy + e.ry});
    path.curve({e.cx - k * e.rx, e.cy + e.ry}, {e.cx - e.rx, e.cy + k * e.ry}, {e.cx - e.rx, e.cy});
    path.curve({e.cx - e.rx, e.cy - k * e.ry}, {e.cx - k * e.rx, e.cy - e.ry}, {e.cx, e.cy - e.ry});
    path.curve({e.cx + k * e.rx, e.cy - e.ry}, {e.cx + e.rx, e.cy - k * e.ry}, {e.cx + e.rx, e.cy});
    return path.finish(true, strokeColor, fillColor, lineWidth);
}

JSONValue::Object roundRectOutline(const ShapeFrame& frame, const PlacementTransform& transform,
                                   const std::string& strokeColor, const std::string& fillColor,
                                   const AdjustValues& adjust, double lineWidth) {
    std::optional<double> ratio = adjustValue(adjust, "adj");
    if (!ratio) ratio = adjustValue(adjust, "adj1");
    const double q = ratio ? std::clamp(*ratio / 100000, 0.0, 0.5) : 0.16667;
    const double x = frame.x, y = frame.y, w = frame.width, h = frame.height;
    const double r = q * std::min(w, h);
    const double kr = pptx_geometry_curved::kCircleConstant * r;
    FrameBezier path(frame, transform);
    path.move({x + r, y});
    path.line({x + w - r, y});
    path.curve({x + w - r + kr, y}, {x + w, y + r - kr}, {x + w, y + r});
    path.line({x + w, y + h - r});
    path.curve({x + w, y + h - r + kr}, {x + w - r + kr, y + h}, {x + w - r, y + h});
    path.line({x + r, y + h});
    path.curve({x + r - kr, y + h}, {x, y + h - r + kr}, {x, y + h - r});
    path.line({x, y + r});
    path.curve({x, y + r - kr}, {x + r - kr, y}, {x + r, y});
    return path.finish(true, strokeColor, fillColor, lineWidth);
}

JSONValue::Object arcOutline(std::string_view name, const ShapeFrame& frame, const PlacementTransform& transform,
                             const AdjustValues& adjust, const std::string& strokeColor,
                             const std::string& fillColor, double lineWidth) {
    const double st = pptx_geometry_curved::presetAngle(adjustValue(adjust, "adj1").value_or(16200000));
    double en = pptx_geometry_curved::presetAngle(adjustValue(adjust, "adj2").value_or(0));
    if (en < st) en += pptx_geometry_curved::kTwoPi;
    if (std::abs(en - st) < 1e-9) en = st + pptx_geometry_curved::kTwoPi;
    const pptx_geometry_curved::FrameEllipse e(frame);
    FrameBezier path(frame, transform);
    path.move(e.at(st));
    path.arc(e.cx, e.cy, e.rx, e.ry, st, en - st);
    if (name == "pie") {
        path.line({e.cx, e.cy});
        return path.finish(true, strokeColor, fillColor, lineWidth);
    }
    if (name == "chord") return path.finish(true, strokeColor, fillColor, lineWidth);
    return path.finish(false, strokeColor, "transparent", lineWidth);
}

JSONValue::Object ringOutline(std::string_view name, const ShapeFrame& frame, const PlacementTransform& transform,
                              const AdjustValues& adjust, const std::string& strokeColor,
                              const std::string& fillColor, double lineWidth) {
    double st = 0;
    double en = pptx_geometry_curved::kTwoPi;
    double thickness = 25000;
    if (name == "blockArc") {
        st = pptx_geometry_curved::presetAngle(adjustValue(adjust, "adj1").value_or(10800000));
        en = pptx_geometry_curved::presetAngle(adjustValue(adjust, "adj2").value_or(0));
        if (en < st) en += pptx_geometry_curved::kTwoPi;
        thickness = adjustValue(adjust, "adj3").value_or(25000);
    } else {
        std::optional<double> g = adjustValue(adjust, "adj");
        if (!g) g = adjustValue(adjust, "adj1");
        thickness = g.value_or(25000);
    }
    const double t = std::clamp(1 - thickness / 100000, 0.0, 0.999);
    const pptx_geometry_curved::FrameEllipse e(frame);
    FrameBezier path(frame, transform);
    path.move(e.at(st));
    path.arc(e.cx, e.cy, e.rx, e.ry, st, en - st);
    path.line(e.at(en, t));
    path.arc(e.cx, e.cy, t * e.rx, t * e.ry, en, st - en);
    return path.finish(true, strokeColor, fillColor, lineWidth);
}

JSONValue::Object heartOutline(const ShapeFrame& frame, const PlacementTransform& transform,
                               const std::string& strokeColor, const std::string& fillColor, double lineWidth) {
    auto at = [&frame](double fx, double fy) {
        return GeoPoint{frame.x + fx * frame.width, frame.y + fy * frame.height};
    };
    FrameBezier path(frame, transform);
    path.move(at(0.5, 0.22));
    path.curve(at(0.42, 0.02), at(0, 0.06), at(0, 0.36));
    path.curve(at(0, 0.6), at(0.28, 0.78), at(0.5, 1));
    path.curve(at(0.72, 0.78), at(1, 0.6), at(1, 0.36));
    path.curve(at(1, 0.06), at(0.58, 0.02), at(0.5, 0.22));
    return path.finish(true, strokeColor, fillColor, lineWidth);
}

JSONValue::Object cloudOutline(const ShapeFrame& frame, const PlacementTransform& transform,
                               const std::string& strokeColor, const std::string& fillColor, double lineWidth) {
    const pptx_geometry_curved::FrameEllipse e(frame);
    auto base = [&e](double angle) { return e.at(angle, 0.72); };
    constexpr int kBulges = 9;
    FrameBezier path(frame, transform);
    path.move(base(-std::numbers::pi / 2));
    for (int i = 0; i < kBulges; ++i) {
        const double a0 = pptx_geometry_curved::kTwoPi * i / kBulges - std::numbers::pi / 2;
        const double a1 = pptx_geometry_curved::kTwoPi * (i + 1) / kBulges - std::numbers::pi / 2;
        const GeoPoint p0 = base(a0);
        const GeoPoint p1 = base(a1);
        const GeoPoint m = e.at((a0 + a1) / 2);
        // The quadratic control point that takes the bulge through m halfway, raised to a cubic.
        const GeoPoint q = 2 * m - 0.5 * (p0 + p1);
        path.curve(p0 + (2.0 / 3) * (q - p0), p1 + (2.0 / 3) * (q - p1), p1);
    }
    return path.finish(true, strokeColor, fillColor, lineWidth);
}

}  // namespace kestrilo
