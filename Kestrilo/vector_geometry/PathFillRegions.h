#pragma once
// Compound filled paths as separate fill regions (an outer ring with its holes), and one region as
// a single closed ring with every hole joined to the outline by a two-way bridge.
#include "vector_geometry/GeoTypes.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrilo::PathFillRegions {

struct Cmd {
    enum class Kind { line, curve };
    Kind kind = Kind::line;
    GeoPoint c1, c2;  // curve only
    GeoPoint end;
    static Cmd line(GeoPoint end) { return {Kind::line, {}, {}, end}; }
    static Cmd curve(GeoPoint c1, GeoPoint c2, GeoPoint end) { return {Kind::curve, c1, c2, end}; }
    friend bool operator==(const Cmd&, const Cmd&) = default;
};

struct Ring {
    GeoPoint start;
    std::vector<Cmd> commands;        // closed implicitly back to start
    std::vector<GeoPoint> flattened;  // outline polygon, no two consecutive points equal
};

struct Region {
    Ring outer;
    std::vector<Ring> holes;  // in input order
};

// The filled rings, each with the unfilled rings inside it as holes. Empty when the path would cost
// more than kMaxEdgeTests polygon edges to decide and bridge (rings nested many deep, or thousands of
// holes in one ring): the caller then fills the subpaths as they are.
inline constexpr uint64_t kMaxEdgeTests = uint64_t(1) << 24;
inline constexpr uint64_t kBridgeCandidates = 65;  // the bridge search's vertices tried per hole, and one more
std::vector<Region> buildRegions(const std::vector<Ring>& rings, bool evenOdd);
// The same, spending from a budget shared by many paths (a page's); an empty result when it runs out.
std::vector<Region> buildRegions(const std::vector<Ring>& rings, bool evenOdd, uint64_t& budget);
Ring regionGeometry(const Region& region);

// Building blocks, exposed for their tests.
std::optional<GeoPoint> interiorPoint(const std::vector<GeoPoint>& polygon);
std::optional<GeoPoint> scanlineInteriorPoint(const std::vector<GeoPoint>& polygon);
std::vector<GeoPoint> ringVertices(GeoPoint start, const std::vector<Cmd>& commands);
std::vector<GeoPoint> flatten(GeoPoint start, const std::vector<Cmd>& commands);
Ring oriented(const Ring& ring, bool positive);
size_t leftmostVertex(const std::vector<GeoPoint>& vertices);
std::optional<Ring> bridgeHole(const Ring& current, const Ring& hole);
std::optional<size_t> findHoleBridge(GeoPoint holePoint, const std::vector<GeoPoint>& vertices);
bool segmentClear(GeoPoint a, GeoPoint b, const std::vector<GeoPoint>& polygon);
std::vector<Cmd> rotatedHoleCommands(const Ring& hole, size_t vertex);
// Even-odd crossing test used throughout; an empty polygon contains nothing.
bool crossingContains(const std::vector<GeoPoint>& polygon, GeoPoint p);

}  // namespace kestrilo::PathFillRegions
