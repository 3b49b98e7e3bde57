#pragma once
// Stateless gate operations over event indices: the index filter, the membership tests of one gate
// and population resolution through the gate tree. Everything runs on the CPU; the name is historic.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace kestrilo::MetalGating {

using Vertex = std::array<double, 2>;  // [x, y]

// The indices of pop for which pred holds, in pop's order; pred is called once per index. Serial below
// 30000 indices or without parallel; otherwise contiguous chunks on 2 to 8 workers.
std::vector<int32_t> filterParallel(const std::vector<int32_t>& pop, const std::function<bool(int64_t)>& pred,
                                    bool parallel);

// Even-odd test; the edge from the last vertex back to the first is included. Empty: false.
bool pointInPoly(double x, double y, const std::vector<Vertex>& poly);
// True for a point exactly on an edge (meant for whole-number pixel coordinates), else pointInPoly.
bool pointInPolyOnEdge(double x, double y, const std::vector<Vertex>& poly);

}  // namespace kestrilo::MetalGating
