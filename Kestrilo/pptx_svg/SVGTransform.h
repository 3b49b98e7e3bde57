#pragma once
// SVG "transform" lists read into one affine transform, and points mapped through it. A point
// (x, y) maps to (a·x + c·y + tx, b·x + d·y + ty); concat(A, B) applies A first. Pure; any thread.
#include <optional>
#include <string_view>
#include <vector>

namespace kestrilo {

struct Affine {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    static Affine translation(double u, double v) { return {1, 0, 0, 1, u, v}; }
    static Affine scaling(double s, double t) { return {s, 0, 0, t, 0, 0}; }
    static Affine rotation(double radians);
    // first, then second
    static Affine concat(const Affine& A, const Affine& B) {
        return {A.a * B.a + A.b * B.c,         A.a * B.b + A.b * B.d,         A.c * B.a + A.d * B.c,
                A.c * B.b + A.d * B.d,         A.tx * B.a + A.ty * B.c + B.tx, A.tx * B.b + A.ty * B.d + B.ty};
    }
    bool operator==(const Affine&) const = default;
};

struct SvgPoint {
    double x = 0, y = 0;
    bool operator==(const SvgPoint&) const = default;
};

namespace SVGTransform {

// Never missing: the identity stands in for nothing; reading stops silently at the first
// malformed spot, keeping what came before.
Affine parse(const std::optional<std::string_view>& text);
inline SvgPoint apply(const Affine& t, double x, double y) { return {t.a * x + t.c * y + t.tx, t.b * x + t.d * y + t.ty}; }
std::optional<Affine> transform(std::string_view name, const std::vector<double>& args);

}  // namespace SVGTransform
}  // namespace kestrilo
