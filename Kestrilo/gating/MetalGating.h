#pragma once
// Stateless gate operations over event indices: the index filter, the membership tests of one gate
// and population resolution through the gate tree. Everything runs on the CPU.
#include "gating/GateDesc.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrilo {
class EventSource;
}

namespace kestrilo::MetalGating {

using Vertex = GateDesc::Vertex;
using Column = std::shared_ptr<const std::vector<float>>;  // one channel's events; the event store's columns
// Channel index to its column for one sample and data version; null when it cannot be supplied.
using ChannelReader = std::function<Column(int64_t)>;
// Event indices in ascending order, shared as they are passed on; null: a needed column was missing.
using Population = std::shared_ptr<const std::vector<int32_t>>;
// Populations by gate id, for the one sample, data version and event count they were computed for.
struct PopulationMemo {
    std::unordered_map<std::string, Population> byGate;
    // Ties the memo to a sample: populations held for another sample, version or count are dropped,
    // so a memo can never answer for them.
    void bind(const std::string& fileId, int64_t ver, int64_t tot);

private:
    std::optional<std::string> fileId_;
    int64_t ver_ = 0, tot_ = 0;
};

constexpr int64_t kMaxEvents = 2147483648;  // indices are 32-bit

// The indices of pop for which pred holds, in pop's order; pred is called once per index. Serial below
// gatingThresholds().parallelMinIndices (30000) or without parallel; otherwise contiguous pieces, three
// per worker, on 2 to 8 workers (at most gatingThresholds().parallelWorkers where that is set).
std::vector<int32_t> filterParallel(const std::vector<int32_t>& pop, const std::function<bool(int64_t)>& pred,
                                    bool parallel);

// The bound that stands for an open side of a quadrant cell.
inline constexpr double kQuadrantOpenSide = 1e12;

// The indices of pop whose events lie inside the gate, in pop's order. yd null: no y column (a box tests
// x alone, polygons and ellipses take y = 0). An index that is not a position of xd (or of yd when
// given) is outside. Unknown kinds return pop unchanged. parallel: through filterParallel's chunks.
std::vector<int32_t> applyGate(const GateDesc& gate, const std::vector<int32_t>& pop, const std::vector<float>& xd,
                               const std::vector<float>* yd, bool parallel);

// Whether (u, v), already in the space of the gate's ellipse numbers, lies inside its ellipse.
bool ellipseInsideUV(const GateDesc& gate, double u, double v);

// Even-odd test; the edge from the last vertex back to the first is included. Empty: false.
bool pointInPoly(double x, double y, const std::vector<Vertex>& poly);
// True for a point exactly on an edge (meant for whole-number pixel coordinates), else pointInPoly.
bool pointInPolyOnEdge(double x, double y, const std::vector<Vertex>& poly);

// The events inside every gate of chain (top gate first), all events for an empty chain; null when a
// gate's x column cannot be supplied, a column read holds fewer than tot events, or tot is beyond what
// 32-bit indices hold. Negative tot: no events.
Population population(int64_t tot, const std::vector<GateDesc>& chain, const ChannelReader& channel);

// The population of popId through the parent links of gatesById; absent popId, or one naming no gate,
// is all events (not memoised). Each gate computed is stored in memo, so siblings reuse their parent.
// Null when a column on the path cannot be supplied or holds fewer than tot events, or the path leads
// back to a gate already on it.
// fileId and ver name the sample and data version that channel reads; memo is bound to them first.
Population resolvePopulation(const std::unordered_map<std::string, GateDesc>& gatesById,
                             const std::optional<std::string>& popId, const std::string& fileId, int64_t ver,
                             int64_t tot, const ChannelReader& channel, PopulationMemo& memo, bool parallel);

// A reader over the columns of one file version of an event source (the registry loads the file on a miss).
ChannelReader channelReader(EventSource& events, std::string fileId, int64_t ver);

}  // namespace kestrilo::MetalGating
