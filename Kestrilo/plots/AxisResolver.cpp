/*
 * Picks plot axes by trying sources in falling order of preference and returning the first that
 * answers. resolveAxesForPop climbs the parent chain, while axesForDroppedPop stays with the
 * population and its direct sub-gates, which it reads through axesForViewingPop. Both fall back on
 * defaultAxes, but only the dropped path fits that pair to the channel count.
 */
#include "plots/AxisResolver.h"

#include "foundation/Unicode.h"
#include "gating/GateModel.h"
#include "sample_data/FCSChannel.h"

#include <algorithm>
#include <unordered_set>

namespace kestrilo::AxisResolver {
namespace {

// Only the channel's names are put in upper case, so wanted must already be in upper case. The
// first channel that matches by either name wins.
std::optional<int64_t> findChannel(const std::vector<FCSChannel>& chans, std::string_view wanted) {
    for (size_t i = 0; i < chans.size(); ++i) {
        if (Unicode::uppercased(chans[i].n) == wanted || Unicode::uppercased(chans[i].name) == wanted)
            return static_cast<int64_t>(i);
    }
    return std::nullopt;
}

std::optional<int64_t> findEither(const std::vector<FCSChannel>& chans, std::string_view first,
                                  std::string_view second) {
    // The whole list is searched for the first name before the second is tried, so a late FSC-A
    // beats an early FSC-H.
    if (auto found = findChannel(chans, first)) return found;
    return findChannel(chans, second);
}

}  // namespace

std::pair<int64_t, int64_t> defaultAxes(const std::vector<FCSChannel>& chans) {
    const int64_t count = static_cast<int64_t>(chans.size());
    const int64_t x = findEither(chans, "FSC-A", "FSC-H").value_or(1);
    // The fallback is 2 for three or more channels, 1 for two, 0 for one and -1 for an empty list.
    const int64_t y = findEither(chans, "SSC-A", "SSC-H").value_or(std::min<int64_t>(count, 3) - 1);
    return {x, y};
}

std::optional<AxesForViewingPop> axesForViewingPop(const std::vector<GateObj>& gatesInOrder,
                                                   const std::optional<std::string>& popId) {
    for (const GateObj& gate : gatesInOrder) {
        // An absent popId equals an absent parentId, so for the whole sample this picks the first
        // root gate. List order decides between several sub-gates.
        if (gate.parentId == popId) return AxesForViewingPop{gate.xChan, gate.yChan, !gate.yChan};
    }
    if (!popId) return std::nullopt;
    for (const GateObj& gate : gatesInOrder) {
        if (gate.id != *popId) continue;
        if (gate.lastAxes) return AxesForViewingPop{gate.lastAxes->x, gate.lastAxes->y, !gate.lastAxes->y};
        return AxesForViewingPop{gate.xChan, gate.yChan, !gate.yChan};
    }
    return std::nullopt;
}

AxisResolution resolveAxesForPop(const std::string& fileId, const std::optional<std::string>& popId,
                                 const FileWs& fileWs, const std::vector<FCSChannel>& chans,
                                 const LiveAxes& liveAxes) {
    std::optional<std::string> current = popId;
    std::unordered_set<std::string> visited;
    // insert reports false for an id already seen, which ends a looping chain. An absent parent
    // ends it too, so liveAxes is not asked about the whole sample here.
    while (current && visited.insert(*current).second) {
        if (liveAxes) {
            if (std::optional<AxisResolution> live = liveAxes(fileId, current)) return *live;
        }
        const auto gate = fileWs.gates.find(*current);
        if (gate == fileWs.gates.end()) break;
        if (const auto& last = gate->second.lastAxes) return AxisResolution{last->x, last->y, last->type};
        current = gate->second.parentId;
    }
    const auto [x, y] = defaultAxes(chans);
    return AxisResolution{x, y, "pseudo"};
}

AxisResolution axesForDroppedPop(const std::string& fileId, const std::optional<std::string>& popId,
                                 const FileWs& fileWs, const std::vector<FCSChannel>& chans,
                                 const LiveAxes& liveAxes) {
    if (popId) {
        if (liveAxes)
            if (std::optional<AxisResolution> live = liveAxes(fileId, popId)) return *live;
        const auto gate = fileWs.gates.find(*popId);
        if (gate != fileWs.gates.end() && gate->second.lastAxes) {
            const GateObj::LastAxes& last = *gate->second.lastAxes;
            return AxisResolution{last.x, last.y, last.type};
        }
    }
    // The gates are gathered in gateOrder because the first sub-gate found decides the axes; ids
    // without a gate are skipped.
    std::vector<GateObj> ordered;
    ordered.reserve(fileWs.gateOrder.size());
    for (const std::string& id : fileWs.gateOrder)
        if (const auto gate = fileWs.gates.find(id); gate != fileWs.gates.end()) ordered.push_back(gate->second);
    if (const std::optional<AxesForViewingPop> viewing = axesForViewingPop(ordered, popId)) {
        if (viewing->yNil) return AxisResolution{viewing->x, std::nullopt, "hist"};
        return AxisResolution{viewing->x, viewing->y, "pseudo"};
    }
    const int64_t count = static_cast<int64_t>(chans.size());
    auto [x, y] = defaultAxes(chans);
    // With a single channel the default x could be 1, beyond the list, so channel 0 is shown as a
    // histogram.
    if (count == 1) return AxisResolution{0, std::nullopt, "hist"};
    if (count >= 2) {
        if (x >= count) x = 0;
        // Two channels without scatter names give x = 1 and y = min(2, 3) - 1 = 1; y then becomes
        // 0, so that the axes differ.
        if (y == x || y < 0 || y >= count) y = x == 0 ? 1 : 0;
    }
    return AxisResolution{x, y, "pseudo"};
}

}  // namespace kestrilo::AxisResolver
