#pragma once
// The stateless helpers of the painters: colour strings, curve flattening, the paint-time shape
// recognisers and gradient stop sorting.
#include "pdf_import/PDFImportRecords.h"
#include "pdf_import/VecState.h"
#include "workspace_model/JSONValue.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrilo {

// "#RRGGBB"; each component 255 when not below 1 (NaN included), else rounded, halves away.
std::string hexRGB(double r, double g, double b);
int colorByte(double component);
// Each curve after an earlier command as 12 points of the cubic; moves and lines as their point.
std::vector<PDFPoint> flattenSubpath(const std::vector<PDFPoint>& points,
                                     const std::vector<VecState::PathCommand>& commands);
bool isConvexPolygon(const std::vector<PDFPoint>& points);
bool hasCurve(const VecState::Subpath& sub);

// A move and two half-ellipse curves: the ellipse's box in page space.
std::optional<PDFRect> twoArcEllipseBounds(const std::vector<VecState::PathCommand>& commands);
// A move and four quarter-ellipse curves through the ends of unturned axes (their handles at the
// circle's 0.5523): the ellipse's box, in the commands' space.
std::optional<PDFRect> fourArcEllipseBounds(const std::vector<VecState::PathCommand>& commands);
struct RingRect {
    double x = 0, y = 0, w = 0, h = 0, size = 0;
};
// A rectangular frame drawn as one polygon (outer edge, then inner edge): its centre line and thickness.
std::optional<RingRect> ringRect(const std::vector<PDFPoint>& points);

std::vector<ImportedGradient::Stop> recolorStops(const std::vector<ImportedGradient::Stop>& stops, double r,
                                                 double g, double b);
// Stable ascending sorts by "pos"; the lenient one reads a missing or non-number "pos" as 0.
void sortGradientStopsByPos(JSONValue::Array& stops);
void sortGradientStopsByPosStrict(JSONValue::Array& stops);

// The layout's bounding box of mapped points: minX, minY, maxX, maxY (zeros for none).
struct Box {
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
};
Box boxOf(const std::vector<PDFPoint>& points);
JSONValue::Array pointList(const std::vector<PDFPoint>& points);

// A path's commands as the importer's dictionaries carry them under "commands": one flat list, each
// command's letter ("M", "L" or "C") followed by its numbers (x y, or x1 y1 x2 y2 x y for "C"), so a
// path costs one list instead of a dictionary a command. The readers below take either that list or
// a list of command dictionaries ("cmd", "x", "y", "x1", "y1", "x2", "y2").
struct FlatCommand {
    char cmd = 'M';
    double x = 0, y = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};
void appendFlatCommand(JSONValue::Array& list, const FlatCommand& c);
// Whether `commands` is the flat form (its first entry is a letter).
bool isFlatCommandList(const JSONValue::Array& commands);
// Hands each command of a flat list to `visit` in order; false at the first entry that is not a known
// letter followed by its numbers (the commands before it have been handed on). Numbers need not be
// finite: a value the dictionary form would hold reads the same here.
template <class Visit>
bool walkFlatCommands(const JSONValue::Array& commands, Visit&& visit) {
    size_t i = 0;
    const auto number = [&](double& out) {
        const double* v = i < commands.size() ? commands[i++].asNumber() : nullptr;
        if (v) out = *v;
        return v != nullptr;
    };
    while (i < commands.size()) {
        const std::string* letter = commands[i++].asString();
        if (!letter || letter->size() != 1) return false;
        FlatCommand c;
        c.cmd = (*letter)[0];
        if (c.cmd == 'C') {
            if (!number(c.x1) || !number(c.y1) || !number(c.x2) || !number(c.y2)) return false;
        } else if (c.cmd != 'M' && c.cmd != 'L') {
            return false;
        }
        if (!number(c.x) || !number(c.y)) return false;
        visit(c);
    }
    return true;
}
// The number of commands in either form: of a list of dictionaries only when every entry is one, of
// a flat list only when it reads whole; else 0.
size_t commandCount(const JSONValue::Array& commands);
// Each command's points whose coordinates are both numbers, in either form, end point first and
// then the control points (of a flat list as far as it reads).
template <class Point>
void forEachCommandPoint(const JSONValue::Array& commands, Point&& point) {
    if (isFlatCommandList(commands)) {
        walkFlatCommands(commands, [&](const FlatCommand& c) {
            point(c.x, c.y);
            if (c.cmd == 'C') {
                point(c.x1, c.y1);
                point(c.x2, c.y2);
            }
        });
        return;
    }
    const auto number = [](const JSONValue& d, std::string_view key) -> std::optional<double> {
        const JSONValue* v = d[key];
        if (!v || v->kind() != JSONValue::Kind::Number) return std::nullopt;
        return v->asDouble();
    };
    for (const JSONValue& cmd : commands) {
        for (auto [kx, ky] : {std::pair{"x", "y"}, std::pair{"x1", "y1"}, std::pair{"x2", "y2"}}) {
            const std::optional<double> x = number(cmd, kx), y = number(cmd, ky);
            if (x && y) point(*x, *y);
        }
    }
}
// The dictionary form of a flat list (for the workspace's JSON decoding); absent when it does not read.
std::optional<JSONValue::Array> commandDictionaries(const JSONValue::Array& flat);

// The pixels whose centres lie inside the polygons (pixel coordinates, non-zero winding over all of
// them together), as runs [x0, x1] of row y handed to `span`; no anti-aliasing.
void fillNonZeroSpans(const std::vector<std::vector<PDFPoint>>& polygons, int64_t width, int64_t height,
                      const std::function<void(int64_t y, int64_t x0, int64_t x1)>& span);

}  // namespace kestrilo
