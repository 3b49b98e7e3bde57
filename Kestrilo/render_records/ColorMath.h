#pragma once
// Colour texts as the editor, the importers and the gate labels read and write them, and the colour
// picker's swatches. Pure; safe from any thread.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrilo {

namespace ColorMath {

struct HSB {
    double h = 0, s = 0, b = 0;
    bool operator==(const HSB&) const = default;
};

// Trimmed (spaces, tabs) and lower-cased; empty, "none" or "transparent" give "transparent"; "#abc"
// becomes "#aabbcc"; anything else comes back trimmed and lower-cased.
std::string norm(std::string_view color);
// Red, green and blue (0 … 255) of "#" and six digits after norm; (0, 0, 0) for any other text, and 0
// for a pair that does not read.
std::array<int, 3> hexToRGB(std::string_view color);
// "#RRGGBB" with each component clamped to 0 … 255.
std::string rgbToHex(int r, int g, int b);
// "#rrggbb"; a component that is not a number counts as 0.
std::string hexFromUnitRGB(float r, float g, float b);
std::array<float, 3> hexToRGB01(std::string_view color, std::array<float, 3> fallback);
// "255r 128g 0b"; empty for no colour.
std::string rgbStr(std::string_view color);
HSB rgbToHSB(std::array<int, 3> rgb);
// Upper-case digits; a component that is not a number counts as 0.
std::string hsbToHex(double h, double s, double b);
std::vector<std::string> trackGradientHex(bool isHSB, int channel, const std::vector<double>& comps);

}  // namespace ColorMath

namespace ColorPickerPalette {

inline constexpr int cols = 12;
// 45 swatches; entry 0 (no colour) is absent.
const std::vector<std::optional<std::string>>& colors();

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};
struct Size {
    double w = 0, h = 0;
    bool operator==(const Size&) const = default;
};
Point gridPosition(int index, double swatchSize, double gap);
Size gridSize(int itemCount, double swatchSize, double gap);

}  // namespace ColorPickerPalette
}  // namespace kestrilo
