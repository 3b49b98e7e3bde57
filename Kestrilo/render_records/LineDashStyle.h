#pragma once
// The dash styles of strokes: the dash array of a style key at a stroke width, dashes cut from
// segments and polylines, the nearest key of a dash array read from a PDF, and the DrawingML preset
// names. Pure; safe from any thread.
#include <optional>
#include <string>
#include <vector>

namespace kestrilo::LineDashStyle {

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};
struct Piece {
    Point start, end;
    bool operator==(const Piece&) const = default;
};
struct Name {
    std::string key;
    std::string label;
};

// Dash entries below this are raised to it, and a stroke that would need more pieces than
// kMaxPieces is drawn solid: a width from a file can be tiny while the line is long.
inline constexpr double kMinEntry = 0.05;
inline constexpr size_t kMaxPieces = 100000;

// The five styles in menu order, labels localised once.
const std::vector<Name>& names();
std::optional<std::vector<double>> pattern(const std::optional<std::string>& key, double lineWidthPx);
std::vector<Piece> dashSegments(Point from, Point to, const std::vector<double>& pattern);
std::vector<Piece> dashSegments(const std::vector<Point>& alongPolyline, bool closed, const std::vector<double>& pattern);
std::optional<std::string> classify(const std::vector<double>& dashes, double lineWidthPx);
std::optional<std::string> ooxmlPresetName(const std::optional<std::string>& key);
std::optional<std::string> fromOoxmlPresetName(const std::optional<std::string>& name);

}  // namespace kestrilo::LineDashStyle
