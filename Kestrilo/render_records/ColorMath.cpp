/*
 * Converts colours between hex text, 0 … 255 integers, 0 … 1 floats and hue, saturation and
 * brightness, and lays out the picker's swatch grid. Colour text goes through norm first, so the
 * readers test one spelling: seven characters starting with '#'. Numbers on their way out are
 * brought into range and then written by hexOf, which keeps only the low eight bits of each. The
 * swatch table is the one piece of shared state, built on first use and only read afterwards.
 */
#include "render_records/ColorMath.h"

#include "foundation/NumberText.h"

#include <algorithm>
#include <cmath>

namespace kestrilo {
namespace ColorMath {
namespace {

constexpr char kUpper[] = "0123456789ABCDEF";
constexpr char kLower[] = "0123456789abcdef";

std::string hexOf(int r, int g, int b, const char* digits) {
    std::string out = "#";
    for (int v : {r, g, b}) {
        out += digits[(v >> 4) & 0xF];
        out += digits[v & 0xF];
    }
    return out;
}

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Two characters read as a base-16 integer the way the standard parser does: an optional sign, then
// digits only; anything else does not read.
int pairValue(char a, char b) {
    if (a == '+' || a == '-') {
        const int d = digitValue(b);
        if (d < 0) return 0;
        return a == '-' ? -d : d;
    }
    const int hi = digitValue(a), lo = digitValue(b);
    if (hi < 0 || lo < 0) return 0;
    return hi * 16 + lo;
}

// NaN has no integer value; treat it as 0 rather than cast it.
double finiteOrZero(double v) { return std::isnan(v) ? 0.0 : v; }

// Halves go away from zero: 127.5 gives 128. The limits of ±1e9 fit an int, so the cast stays
// defined even for infinite input.
int roundHalfAway(double v) { return int(std::clamp(std::round(finiteOrZero(v)), -1.0e9, 1.0e9)); }

}  // namespace

std::string norm(std::string_view color) {
    size_t start = 0, end = color.size();
    while (start < end && (color[start] == ' ' || color[start] == '\t')) ++start;
    while (end > start && (color[end - 1] == ' ' || color[end - 1] == '\t')) --end;
    std::string s(color.substr(start, end - start));
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (s.empty() || s == "none" || s == "transparent") return "transparent";
    if (s.size() == 4 && s[0] == '#') return std::string{'#', s[1], s[1], s[2], s[2], s[3], s[3]};
    return s;
}

std::array<int, 3> hexToRGB(std::string_view color) {
    const std::string n = norm(color);
    if (n.size() != 7 || n[0] != '#') return {0, 0, 0};
    return {pairValue(n[1], n[2]), pairValue(n[3], n[4]), pairValue(n[5], n[6])};
}

std::string rgbToHex(int r, int g, int b) {
    return hexOf(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255), kUpper);
}

std::string hexFromUnitRGB(float r, float g, float b) {
    auto channel = [](float c) {
        // NaN passes through std::clamp unchanged and has no defined cast to int, so it is
        // replaced first. 0.5 gives 127.5, which rounds to 128 and is written "80".
        const float v = std::isnan(c) ? 0.0f : c;
        return int(std::clamp(std::round(v * 255.0f), 0.0f, 255.0f));
    };
    return hexOf(channel(r), channel(g), channel(b), kLower);
}

std::array<float, 3> hexToRGB01(std::string_view color, std::array<float, 3> fallback) {
    const std::string n = norm(color);
    if (n.size() != 7 || n[0] != '#') return fallback;
    // The fallback covers only text of the wrong shape; a pair of characters that does not read
    // still counts as 0.
    const std::array<int, 3> rgb = hexToRGB(n);
    return {float(rgb[0]) / 255.0f, float(rgb[1]) / 255.0f, float(rgb[2]) / 255.0f};
}

std::string rgbStr(std::string_view color) {
    if (norm(color) == "transparent") return "";
    const std::array<int, 3> rgb = hexToRGB(color);
    return NumberText::integer(rgb[0]) + "r " + NumberText::integer(rgb[1]) + "g " + NumberText::integer(rgb[2]) + "b";
}

HSB rgbToHSB(std::array<int, 3> rgb) {
    const double r = rgb[0] / 255.0, g = rgb[1] / 255.0, b = rgb[2] / 255.0;
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
    double h = 0;
    if (d != 0) {
        // fmod keeps the sign, so hues between magenta and red come out negative and are lifted by
        // 360 below: (255, 0, 128) gives about -0.5, then -30 degrees, then 330. Equal components
        // never get here, since d would be a zero divisor.
        if (mx == r) h = std::fmod((g - b) / d, 6.0);
        else if (mx == g) h = (b - r) / d + 2;
        else h = (r - g) / d + 4;
        h *= 60;
        if (h < 0) h += 360;
    }
    const double s = mx == 0 ? 0 : d / mx * 100;
    // Rounding can yield a hue of 360, as for (255, 0, 1); hsbToHex puts that in its last sector,
    // where x is 0, and gets red.
    return {std::round(h), std::round(s), std::round(mx * 100)};
}

std::string hsbToHex(double h, double s, double b) {
    h = finiteOrZero(h);
    s = finiteOrZero(s);
    b = finiteOrZero(b);
    if (!std::isfinite(h)) h = 0;  // an infinite hue has no sector
    const double c = (s / 100) * (b / 100);
    // c is the spread between the strongest and weakest component, x the middle one, m the amount
    // added to all three. Hue 30 at full saturation and brightness gives c = 1, x = 0.5, m = 0,
    // hence 255, 127.5 and 0, written "#FF8000".
    const double x = c * (1 - std::fabs(std::fmod(h / 60, 2.0) - 1));
    const double m = b / 100 - c;
    double r1 = 0, g1 = 0, b1 = 0;
    if (h < 60) r1 = c, g1 = x;
    else if (h < 120) r1 = x, g1 = c;
    else if (h < 180) g1 = c, b1 = x;
    else if (h < 240) g1 = x, b1 = c;
    else if (h < 300) r1 = x, b1 = c;
    else r1 = c, b1 = x;
    return rgbToHex(roundHalfAway((m + r1) * 255), roundHalfAway((m + g1) * 255), roundHalfAway((m + b1) * 255));
}

// The component chosen by channel runs from its lowest to its highest value while the others stay
// as in comps; missing entries count as 0.
std::vector<std::string> trackGradientHex(bool isHSB, int channel, const std::vector<double>& comps) {
    const double c0 = comps.size() > 0 ? comps[0] : 0, c1 = comps.size() > 1 ? comps[1] : 0,
                 c2 = comps.size() > 2 ? comps[2] : 0;
    if (!isHSB) {
        auto truncated = [](double v) { return int(std::clamp(std::trunc(finiteOrZero(v)), -1.0e9, 1.0e9)); };
        std::array<int, 3> lo = {truncated(c0), truncated(c1), truncated(c2)};
        std::array<int, 3> hi = lo;
        const int ch = std::clamp(channel, 0, 2);
        lo[ch] = 0;
        hi[ch] = 255;
        return {rgbToHex(lo[0], lo[1], lo[2]), rgbToHex(hi[0], hi[1], hi[2])};
    }
    if (channel == 0) {
        std::vector<std::string> out;
        // Hue needs seven stops, 60 degrees apart, because a straight blend between its two ends
        // would be red throughout.
        for (int hue = 0; hue <= 360; hue += 60) out.push_back(hsbToHex(hue, 100, 100));
        return out;
    }
    if (channel == 1) return {hsbToHex(c0, 0, c2), hsbToHex(c0, 100, c2)};
    return {hsbToHex(c0, c1, 0), hsbToHex(c0, c1, 100)};
}

}  // namespace ColorMath

namespace ColorPickerPalette {

const std::vector<std::optional<std::string>>& colors() {
    static const std::vector<std::optional<std::string>> table = [] {
        std::vector<std::optional<std::string>> t{std::nullopt};
        for (const char* c :
             {"#FF3B30", "#FF9500", "#FFCC00", "#34C759", "#00C7BE", "#007AFF", "#5856D6", "#FF2D55", "#AF52DE",
              "#A2845E", "#000000", "#FFFFFF", "#F2F2F7", "#E5E5EA", "#D1D1D6", "#C7C7CC", "#AEAEB2", "#8E8E93",
              "#636366", "#48484A", "#3A3A3C", "#1C1C1E", "#FFD5D2", "#FFE8BB", "#FFF6B0", "#CDFFD8", "#B8F0F0",
              "#C8E4FF", "#DFD0FF", "#FFD0E8", "#F0DFC0", "#D0D0D0", "#EBEBEB", "#8B0000", "#7A3800", "#7A6B00",
              "#004D00", "#005050", "#003080", "#38007A", "#7A0032", "#5C3500", "#2A2A2A", "#555555"})
            t.emplace_back(c);
        return t;
    }();
    return table;
}

Point gridPosition(int index, double swatchSize, double gap) {
    // Fills row by row from the left: index 14 with swatches of 20 and a gap of 4 is row 1, column
    // 2, at (48, 24).
    const int row = index / cols, column = index - cols * row;
    return {(swatchSize + gap) * column, (swatchSize + gap) * row};
}

Size gridSize(int itemCount, double swatchSize, double gap) {
    const double w = (swatchSize + gap) * cols - gap;
    if (itemCount < 1) return {w, 0};
    // The last row and column carry no gap, hence the subtraction. 45 items of 20 with a gap of 4
    // need four rows: 284 wide, 92 high.
    return {w, (swatchSize + gap) * ((itemCount - 1) / cols + 1) - gap};
}

}  // namespace ColorPickerPalette
}  // namespace kestrilo
