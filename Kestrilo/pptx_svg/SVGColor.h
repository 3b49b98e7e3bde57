#pragma once
// One SVG colour value (a fill or stroke) as annotations carry colours: "#" and six hexadecimal
// digits, or "transparent" for no paint. Never fails: what it does not know is "#000000". Pure; the
// named table is built once; any thread.
#include <optional>
#include <string>
#include <string_view>

namespace kestrilo::SVGColor {

std::string toHex(const std::optional<std::string_view>& text);
// The alpha of an rgba() or hsla() colour (a number or a percentage), none for every other form.
std::optional<double> alpha(std::string_view text);
std::optional<std::string> parseHex(std::string_view text);
std::optional<std::string> parseRGB(std::string_view text);
std::optional<std::string> parseHSL(std::string_view text);
// The 148 CSS keywords, lower case, to "#rrggbb".
std::optional<std::string_view> named(std::string_view lowerKeyword);

}  // namespace kestrilo::SVGColor
