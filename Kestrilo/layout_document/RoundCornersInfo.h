#pragma once
// The arithmetic and the info line of the round-corners dialog.
#include <string>

namespace kestrilo::RoundCornersInfo {

struct Result {
    double clampedPct = 0, halfPx = 0, radiusPx = 0;
    bool operator==(const Result&) const = default;
};

// The percent clamped to 0...100; half the shorter side (the radius at 100 %); the radius.
Result compute(double w, double h, double pct);
// "半径: …px（100% = 短辺の1/2 = …px）", localised, one decimal each.
std::string infoText(double w, double h, double pct);

}  // namespace kestrilo::RoundCornersInfo
