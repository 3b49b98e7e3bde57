/*
 * Helpers that move annotations, write colours as hexadecimal and turn plot value lists into plain
 * numbers. They are independent of one another and keep no state: each builds a new value and
 * leaves its input as it was.
 */
#include "pptx_svg/ExportShared.h"

#include <algorithm>
#include <cmath>

namespace kestrilo::ExportShared {

Annotation shifted(const Annotation& in, double ox, double oy, bool presentXY) {
    Annotation a = in;
    // With presentXY an absent x counts as 0, so an offset of 10 makes it −10; otherwise it stays
    // absent.
    if (presentXY || a.x) a.x = in.x.value_or(0) - ox;
    if (presentXY || a.y) a.y = in.y.value_or(0) - oy;
    if (a.x2) *a.x2 -= ox;
    if (a.y2) *a.y2 -= oy;
    if (a.points) {
        std::vector<std::vector<double>> pts;
        for (const auto& p : *a.points)
            if (p.size() >= 2) pts.push_back({p[0] - ox, p[1] - oy});  // shorter points take no part
        a.points = std::move(pts);
    }
    if (a.commands)
        for (BezierCmd2& c : *a.commands) {
            for (OptionalNumber* v : {&c.x, &c.x1, &c.x2})
                if (*v) **v -= ox;
            for (OptionalNumber* v : {&c.y, &c.y1, &c.y2})
                if (*v) **v -= oy;
        }
    return a;
}

std::string lowerHex(const TextLayout::RGBA& c) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out = "#";
    for (float v : {c.r, c.g, c.b}) {
        const double r = std::round(double(v) * 255);
        // NaN is caught before the clamp because converting it to int is undefined. A channel of
        // 0.5 gives 127.5, rounds to 128 and is written as 80.
        const int byte = std::isnan(r) ? 255 : int(std::clamp(r, 0.0, 255.0));
        out += kDigits[byte >> 4];
        out += kDigits[byte & 15];
    }
    return out;
}

std::optional<std::vector<double>> numbers(const PlotValue::List& list) {
    std::vector<double> out;
    out.reserve(list.size());
    for (const PlotValue& v : list) {
        auto n = v.number();
        if (!n || v.asBool()) return std::nullopt;
        out.push_back(*n);
    }
    return out;
}

}  // namespace kestrilo::ExportShared
