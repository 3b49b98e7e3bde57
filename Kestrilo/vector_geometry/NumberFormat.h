#pragma once
// Numbers as short texts for the panels, typed text as numbers, and the named interface colours.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrilo {

struct RGB01 {
    double r = 0, g = 0, b = 0;
    friend bool operator==(const RGB01&, const RGB01&) = default;
};

namespace SorPalette {
inline constexpr RGB01 bg{233 / 255.0, 237 / 255.0, 241 / 255.0};
inline constexpr RGB01 panel{247 / 255.0, 249 / 255.0, 251 / 255.0};
inline constexpr RGB01 line{197 / 255.0, 204 / 255.0, 214 / 255.0};
inline constexpr RGB01 line2{221 / 255.0, 227 / 255.0, 234 / 255.0};
inline constexpr RGB01 fg{29 / 255.0, 39 / 255.0, 51 / 255.0};
inline constexpr RGB01 muted{107 / 255.0, 120 / 255.0, 136 / 255.0};
inline constexpr RGB01 accent{47 / 255.0, 111 / 255.0, 237 / 255.0};
inline constexpr RGB01 accent2{26 / 255.0, 160 / 255.0, 109 / 255.0};
inline constexpr RGB01 sel{207 / 255.0, 224 / 255.0, 255 / 255.0};
inline constexpr RGB01 selBorder{169 / 255.0, 198 / 255.0, 255 / 255.0};
inline constexpr RGB01 hoverBg{238 / 255.0, 243 / 255.0, 251 / 255.0};
inline constexpr RGB01 mbtnHover{231 / 255.0, 238 / 255.0, 252 / 255.0};
inline constexpr RGB01 deskBg{238 / 255.0, 241 / 255.0, 245 / 255.0};
inline constexpr RGB01 grid{223 / 255.0, 228 / 255.0, 234 / 255.0};
inline constexpr RGB01 hint{149 / 255.0, 160 / 255.0, 174 / 255.0};
inline constexpr RGB01 white{255 / 255.0, 255 / 255.0, 255 / 255.0};
inline constexpr RGB01 dragBg{215 / 255.0, 255 / 255.0, 231 / 255.0};
inline constexpr RGB01 sliderHandle{0.65, 0.8, 0.96};
}  // namespace SorPalette

namespace NumberFormat {

// |x| in fixed notation with digits - (digits before the point) decimals (digits - 1 below 1, never
// negative), "-" in front for negative values; "0" for zero and non-finite values.
std::string significantFigures(double x, int64_t digits);
// Whole values below 9.2e18 as integers ("3", "-0.0" gives "0"); anything else as "%g" would write it.
std::string compact(double x);
// Decimals a slider step needs: 0 from 1 up, else the characters after the point of its "%g" text
// (1 when that has no point).
int64_t decimalsForStep(double step, double scale);
// A typed number as every field reads it (NumberText::parseTypedNumber): whole or nothing, since
// dropping what is not a digit turned "1,5" into 15 and "1e3" into 13.
std::optional<double> lenientParse(std::string_view text);

}  // namespace NumberFormat

}  // namespace kestrilo
