#pragma once
// Union and decomposition of selected shape annotations: exactly on a shape pair, analytically on a
// rectangle and an ellipse, and by rasterising and tracing otherwise. Every operation is a pure
// function of its arguments; failure is an absent or empty result, never an exception.
#include "vector_geometry/GeoTypes.h"
#include "vector_geometry/ShapeConversion.h"
#include "workspace_model/Annotation.h"
#include "workspace_model/Layout.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kestrilo::VectorBoolean {

using Style = ShapeConversion::Style;

// --- Segments and pieces ----------------------------------------------------------------------

// One outline segment: a line p0 -> p1, or a cubic p0, c1, c2, p1. `owner` is 'a' or 'b' and
// travels with every piece cut from it.
struct GSeg {
    enum class Kind { line, cubic };
    Kind kind = Kind::line;
    GeoPoint p0, c1, c2, p1;
    char owner = 'a';

    static GSeg line(GeoPoint p0, GeoPoint p1, char owner) { return {Kind::line, p0, p0, p1, p1, owner}; }
    static GSeg cubic(GeoPoint p0, GeoPoint c1, GeoPoint c2, GeoPoint p1, char owner) {
        return {Kind::cubic, p0, c1, c2, p1, owner};
    }
    bool isCubic() const { return kind == Kind::cubic; }
};

struct Crossing {
    double ta = 0;  // on the first segment, 0...1
    double tb = 0;  // on the second
    GeoPoint point;
};

// A chord of a flattened segment standing for its part between t0 and t1.
struct FlatPiece {
    GeoPoint a, b;
    double t0 = 0, t1 = 1;
};

struct Ref {
    size_t segIndex = 0;
    bool isP0 = true;
    GeoPoint point;
};

struct Box {
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
};

struct RectShapeData {
    double x = 0, y = 0, w = 0, h = 0;
    std::array<GeoPoint, 4> corners{};
    double cx = 0, cy = 0, cosr = 1, sinr = 0;
};

struct EllipseShapeData {
    double cx = 0, cy = 0, rx = 0, ry = 0, rot = 0, cosr = 1, sinr = 0;
};

struct EllipseHit {
    double t = 0;
    GeoPoint point;
    double angle = 0;  // parametric, [0, 2pi)
};

struct RectEllipseHit {
    double t = 0;
    GeoPoint point;
    double angle = 0;
    int side = 0;
};

struct RectEllipseData {
    RectShapeData rect;
    EllipseShapeData ellipse;
    std::vector<RectEllipseHit> hits;
};

// A boundary piece of the rectangle-and-ellipse path: a line, or the arc of `ellipse` from angle a0
// to a1 (decreasing angle when a1 < a0).
struct Piece {
    enum class Kind { line, arc };
    Kind kind = Kind::line;
    GeoPoint p0, p1;
    double a0 = 0, a1 = 0;
    EllipseShapeData ellipse;
    bool isArc() const { return kind == Kind::arc; }
};

// --- Operations on a selection (the layout document's steps) ----------------------------------

bool isClosed(const Annotation& annotation);
std::vector<Annotation> vectorCandidates(const std::vector<Annotation>& annotations,
                                         const std::set<std::string>& selectedIds);
bool vectorBooleanEligible(const std::vector<Annotation>& annotations, const std::set<std::string>& selectedIds);
bool supportsBezierExactPair(const std::vector<Annotation>& candidates);

// Above this many shapes a decomposition cannot tell the shapes apart in one label, so it is refused.
inline constexpr size_t kMaxDecomposeShapes = 32;

struct VectorBooleanResult {
    enum class Kind { committed, bezierPairFailed, ineligible, noContourFound };
    Kind kind = Kind::ineligible;
    int64_t count = 0;  // committed only
    friend bool operator==(const VectorBooleanResult&, const VectorBooleanResult&) = default;
};

// Steps 1 to 7 of the operation: the outcome and, when it is `committed`, the annotations that
// replace the candidates (without ids).
struct VectorBooleanComputation {
    VectorBooleanResult::Kind kind = VectorBooleanResult::Kind::ineligible;
    std::vector<Annotation> results;
    std::vector<std::string> candidateIds;
};
VectorBooleanComputation computeSelected(std::string_view mode, const std::vector<Annotation>& annotations,
                                         const std::set<std::string>& selectedIds);

// The whole operation on one layout page: on success the candidates are removed, the results get
// ids from nextId and are appended, and the selection becomes the results (the last primary). Only a
// `committed` computation changes the page, so the caller takes its undo checkpoint just for those.
VectorBooleanResult commitSelected(Layout& layout, const VectorBooleanComputation& computation,
                                   const std::function<std::string()>& nextId);

// --- The three paths ---------------------------------------------------------------------------

std::optional<std::vector<Annotation>> exactBezierPairBoolean(std::string_view mode,
                                                              const std::vector<Annotation>& annots);
std::optional<std::vector<Annotation>> rectEllipseBoolean(std::string_view mode,
                                                          const std::vector<Annotation>& annots);
std::vector<Annotation> vectorBooleanRasterFallback(std::string_view mode, const std::vector<Annotation>& annots);

// The result of an exact path by region, in region order ("union": one; otherwise A without B,
// A and B, B without A). When the shapes do not cross, `crossed` is false and the one list holds the
// shapes passed through as beziers.
struct RegionResult {
    bool crossed = false;
    std::vector<std::vector<Annotation>> regions;
};
std::optional<RegionResult> exactBezierPairRegions(std::string_view mode, const std::vector<Annotation>& annots);
std::optional<RegionResult> rectEllipseRegions(std::string_view mode, const std::vector<Annotation>& annots);

// --- Exact pair ---------------------------------------------------------------------------------

std::vector<Crossing> intersectSegments(const GSeg& a, const GSeg& b);
void flattenSegment(const GSeg& segment, int depth, std::vector<FlatPiece>& into, double t0, double t1);
Box segmentBounds(const GSeg& segment);
double flatness(const GSeg& segment);
std::optional<std::pair<GSeg, GSeg>> splitCubic(const GSeg& segment, double at);
std::vector<GSeg> splitSegment(const GSeg& segment, const std::vector<double>& splits);
std::vector<GSeg> snapEndpoints(std::vector<GSeg> pieces, double tolerance);

// Chord tests the crossing search of one pair may make; beyond it the pair counts as failed.
inline constexpr uint64_t kCrossingTestBudget = 200'000'000;

// --- Rectangle and ellipse ----------------------------------------------------------------------

RectEllipseData rectEllipseData(const Annotation& rect, const Annotation& ellipse);
std::vector<EllipseHit> lineEllipseHits(const EllipseShapeData& e, GeoPoint from, GeoPoint to);
std::vector<Piece> rectPieces(const RectShapeData& r, const std::vector<RectEllipseHit>& hits);
std::vector<Piece> ellipsePieces(const EllipseShapeData& e, const std::vector<RectEllipseHit>& hits);

// --- Shape geometry -----------------------------------------------------------------------------

RectShapeData rectShapeData(const Annotation& rect);
EllipseShapeData ellipseShapeData(const Annotation& ellipse);
std::vector<BezierCmd2> rotatedCommands(const Annotation& bezier);
std::vector<GSeg> segments(const Annotation& annotation, char owner);
std::vector<BezierCmd2> arcCommands(const EllipseShapeData& e, double from, double to);
GeoPoint ellipsePoint(const EllipseShapeData& e, double angle);
// (u, v) of p in the frame of a shape centred at c and turned by (cosr, sinr).
GeoPoint frameCoordinates(GeoPoint p, double cx, double cy, double cosr, double sinr);
bool pointInShape(const Annotation& annotation, double x, double y);
std::vector<GeoPoint> bezierOutlinePoints(const Annotation& bezier);
bool windingContains(const std::vector<GeoPoint>& points, double x, double y);
std::vector<double> sortedUnique(std::vector<double> values, double tolerance);
std::optional<Annotation> ensureBezierOutput(const Annotation& annotation, const Style& style,
                                             const std::function<std::string()>& nextId);
Annotation ellipseToBezier(const Annotation& ellipse, const std::string& color, double size);
Style styleFrom(const std::vector<Annotation>& annotations);
// A fresh random UUID string, the provisional id of a shape passed through unchanged.
std::string randomUuid();

// --- Loops --------------------------------------------------------------------------------------

// The point key: each coordinate rounded to thousandths (halves away from zero), shortest text.
std::string pointKey(GeoPoint p);
std::vector<std::vector<GSeg>> buildLoops(const std::vector<GSeg>& pieces, double tolerance);
Annotation bezierFromLoop(const std::vector<GSeg>& loop, const std::string& color, double size);
std::vector<std::vector<Piece>> buildPieceLoops(const std::vector<Piece>& pieces, double tolerance);
Annotation bezierFromPieceLoop(const std::vector<Piece>& loop, const std::string& color, double size);

// --- Raster fallback and bounds -----------------------------------------------------------------

struct Bounds {
    double l = 0, t = 0, r = 0, b = 0;
    friend bool operator==(const Bounds&, const Bounds&) = default;
};
struct SelectedBounds {
    double l = 0, t = 0, r = 0, b = 0, w = 0, h = 0;
};
using Ring = std::vector<GeoPoint>;
using Contour = std::vector<std::pair<int64_t, int64_t>>;

std::optional<Bounds> shapeBounds(const Annotation& annotation);
std::optional<SelectedBounds> selectedBounds(const std::vector<Annotation>& annotations);
Bounds rotatedRectBounds(double l, double t, double r, double b, double degrees);
std::optional<Bounds> commandControlBounds(const std::vector<BezierCmd2>& commands);
std::vector<Ring> shapeRings(const Annotation& annotation, double originX, double originY, double scale);
std::vector<uint8_t> shapeMask(const Annotation& annotation, int64_t width, int64_t height, double originX,
                               double originY, double scale);
// Scan conversion of rings (non-zero winding, pixel centres) calling span(row, first, last) for
// every covered run.
void scanRings(const std::vector<Ring>& rings, int64_t width, int64_t height,
               const std::function<void(int64_t, int64_t, int64_t)>& span);
std::vector<uint32_t> coverageLabels(int64_t width, int64_t height, const std::vector<std::vector<uint8_t>>& masks,
                                     std::string_view mode);
std::vector<Contour> traceContours(const std::vector<uint32_t>& labels, int64_t width, int64_t height, uint32_t label);
std::vector<GeoPoint> contourToLayout(const Contour& contour, double originX, double originY, double scale,
                                      double eps);

struct RasterFrame {
    double originX = 0, originY = 0, scale = 1;
    int64_t width = 0, height = 0;
};
// The raster of a selection's bounds: 4 px per unit, squeezed to 2200 px up to 2200 units, then
// 1 px per unit, but never more than kMaxRasterPixels in all (the scale may then go below 1).
std::optional<RasterFrame> rasterFrame(const SelectedBounds& bounds);
inline constexpr int64_t kMaxRasterPixels = int64_t(1) << 24;

struct FilledImage {
    std::vector<uint8_t> rgba;
    int64_t width = 0, height = 0;
};
// Black on white: the shapes with a visible fill, for text recognition. Refused (empty, 0 x 0) when
// the image would exceed kMaxRasterPixels.
FilledImage filledShapesImage(const std::vector<Annotation>& annotations, double originX, double originY,
                              double width, double height, double scale);

}  // namespace kestrilo::VectorBoolean
