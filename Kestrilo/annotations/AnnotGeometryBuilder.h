#pragma once
// Vertex lists of annotation geometry for the GPU: stencil-then-cover paths, round joins and caps,
// ear-clipped fills, baked gradient textures, plain triangles of shapes and glow bands. Pure; safe
// from any thread.
#include "plots/GPUVertexRecords.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kestrilo::AnnotGeometryBuilder {

using Point = Float2;
using Color = ColorRGBA;

struct AnnotPath {
    std::vector<GeomVertexGPU> fillStencil;
    std::vector<GeomVertexGPU> fillCover;
    std::vector<GeomVertexGPU> strokeStencil;
    std::vector<GeomVertexGPU> strokeCover;
    bool hasFill = false;
    bool hasStroke = false;
};

AnnotPath polygonPath(const std::vector<Point>& pts, bool closed, Color fill, Color stroke, float strokeW);
void roundStrokeJoins(const std::vector<Point>& pts, bool closed, float radius, Color color,
                      std::vector<GeomVertexGPU>& into);

struct EarcutResult {
    std::vector<std::array<int64_t, 3>> triangles;
    bool usedFanFallback = false;
};
// Indices into pts, in clipping order.
std::vector<std::array<int64_t, 3>> earcut(const std::vector<Point>& pts);
EarcutResult earcutWithFlag(const std::vector<Point>& pts);

// The heights of the points where two edges of the ring pts (closing edge included) cross; none
// when work (one step per pair of edges compared) runs out. Empty for a ring that does not cross itself.
std::optional<std::vector<double>> selfCrossingHeights(const std::vector<Point>& pts, int64_t& work);
// Appends triangles in the packed colour that cover once every point the ring pts winds around
// (non-zero rule), given the crossing heights above; false, with nothing appended, when work runs out
// or the triangles would take more than kMaxNonZeroFillVertices vertices (a comb of many long teeth
// cut into slabs grows with the square of its corners).
constexpr size_t kMaxNonZeroFillVertices = size_t(1) << 22;
bool fillNonZero(const std::vector<Point>& pts, const std::vector<double>& crossings, uint32_t packed, int64_t& work,
                 std::vector<GeomVertexGPU>& out);

struct GradientInput {
    bool radial = false;
    float ax = 0, ay = 0, bx = 0, by = 0;
    float cx = 0, cy = 0, fx = 0, fy = 0;
    float radius = 0, aspect = 1, alpha = 1;
};
// max(texW, 1) × max(texH, 1) RGBA texels, top row first; transparent when the ramp is short.
std::vector<uint8_t> bakeGradient(const GradientInput& gradient, const std::vector<uint8_t>& ramp, float bboxX, float bboxY,
                                  float bboxW, float bboxH, int64_t texW, int64_t texH);

// Kind 0 rectangle, 1 ellipse, 2 line, 3 arrow, 4 polygon; any other draws nothing.
struct AnnotShape {
    int64_t kind = 0;
    float x = 0, y = 0, w = 0, h = 0;
    float ax = 0, ay = 0, bx = 0, by = 0;
    std::vector<float> head;
    std::vector<float> pts;
    bool closed = false;
    Color fill;
    Color stroke;
    float strokeW = 0;
    int64_t segs = 0;
};

const std::vector<Point>& unitCircleCached(int n);
std::vector<Point> unitCircle(int n);
std::vector<GeomVertexGPU> build(const std::vector<AnnotShape>& shapes);
// Appends into out instead of returning a new list.
void buildInto(const std::vector<AnnotShape>& shapes, std::vector<GeomVertexGPU>& out);

std::vector<GeomVertexGPU> glossBand(const std::vector<Point>& pts, bool closed, float ownStrokeW, float glossWidth,
                                     float feather, Color color);

}  // namespace kestrilo::AnnotGeometryBuilder
