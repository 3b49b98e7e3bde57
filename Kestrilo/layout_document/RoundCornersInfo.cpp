/*
 * Takes half the shorter side of a box as 100 % and works out the corner radius from that, once as
 * numbers in compute and once as localised text in infoText. Both limit the percentage to 0...100
 * by themselves, so the limits must stay the same in the two.
 */
#include "layout_document/RoundCornersInfo.h"

#include "foundation/NumberText.h"
#include "sample_data/Localization.h"

#include <algorithm>

namespace kestrilo::RoundCornersInfo {

Result compute(double w, double h, double pct) {
    double clamped = std::min(pct, 100.0);
    if (clamped < 0) clamped = 0;
    const double half = std::min(w, h) * 0.5;
    // For a 200 × 80 box at 25 %, half is 40 and the radius 10.
    return {clamped, half, half * clamped / 100};
}

namespace {

// The format's "%.1f" directives filled in order and "%%" made one "%", with a point in every locale.
std::string fillFormat(const std::string& format, double first, double second) {
    std::string out;
    const double values[] = {first, second};
    size_t used = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        // Once both values are used, a further directive is copied as plain characters, so
        // `values` is not read past its end.
        if (format.compare(i, 4, "%.1f") == 0 && used < 2) {
            out += NumberText::fixed(values[used++], 1);
            i += 3;
        } else if (format.compare(i, 2, "%%") == 0) {
            out += '%';
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

}  // namespace

std::string infoText(double w, double h, double pct) {
    const double half = std::min(w, h) * 0.5;
    const double share = pct < 0 ? 0 : pct >= 100 ? 1 : pct / 100;
    return fillFormat(Loc("半径: %.1fpx（100%% = 短辺の1/2 = %.1fpx）"), half * share, half);
}

}  // namespace kestrilo::RoundCornersInfo
