#pragma once
// The stateless helpers of the painters: colour strings, curve flattening, the paint-time shape
// recognisers and gradient stop sorting.
#include "pdf_import/FlatCommands.h"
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

// The pixels whose centres lie inside the polygons (pixel coordinates, non-zero winding over all of
// them together), as runs [x0, x1] of row y handed to `span`; no anti-aliasing.
void fillNonZeroSpans(const std::vector<std::vector<PDFPoint>>& polygons, int64_t width, int64_t height,
                      const std::function<void(int64_t y, int64_t x0, int64_t x1)>& span);

}  // namespace kestrilo
