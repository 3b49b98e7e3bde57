#pragma once
// The one colour-string parser of vector page rendering: "#" and three or six hexadecimal digits;
// whatever else (names, "none", rgb(), a wrong length) is black. Opacity is never part of it.
#include <optional>
#include <string_view>

namespace kestrilo::VectorPageRenderer {

struct RGB {
    double r = 0, g = 0, b = 0;
    bool operator==(const RGB&) const = default;
};

RGB hexRGB(std::optional<std::string_view> hex);

}  // namespace kestrilo::VectorPageRenderer
