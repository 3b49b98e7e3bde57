#pragma once
// Colour texts as the gate labels read them.
#include <array>
#include <string>
#include <string_view>

namespace sorvane::ColorMath {

// Trimmed and lower-cased; empty, "none" or "transparent" give "transparent"; "#abc" becomes
// "#aabbcc"; anything else is returned trimmed and lower-cased.
std::string norm(std::string_view color);
// Red, green and blue (0 … 255) of "#" and six hexadecimal digits; (0, 0, 0) for any other text.
std::array<int, 3> hexToRGB(std::string_view color);

}  // namespace sorvane::ColorMath
