#pragma once
// Outlines written as a bare name-keyed CFF (one font, a charset of glyph names, no hints), as the
// font service loads it inside a wrapped OpenType font.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrilo::BareCFF {

struct Point {
    double x = 0, y = 0;
};

struct Segment {
    enum class Kind { move, line, curve } kind;
    std::array<Point, 3> p;
};

// A Type 2 charstring: `advance` (font units), then the outline, its points taken to font units
// by 1000 · m.
std::vector<uint8_t> charString(const std::vector<Segment>& segments, double advance, const std::array<double, 6>& m);

// `names` and `charStrings` by glyph id, ".notdef" first; at most 65,535 glyphs (the caller keeps
// to it). `fontBBox` (font units, x0 y0 x1 y1), when given, is the Top DICT's FontBBox: renderers
// size their glyph caches and choose fractional placement by it.
std::vector<uint8_t> write(std::string_view fontName, const std::vector<std::string>& names,
                           const std::vector<std::vector<uint8_t>>& charStrings,
                           const std::optional<std::array<double, 4>>& fontBBox = std::nullopt);

}  // namespace kestrilo::BareCFF
