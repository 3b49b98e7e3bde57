#pragma once
// One sample's FlowJo gating tree (Population elements nested in Subpopulations) turned into the gate
// dictionaries of the workspace JSON: ids, parents, link ids by population path, group ids, and the
// rect, range, poly, quad and ellipse shapes.
#include "flowjo_import/WspTransforms.h"
#include "workspace_model/JSONValue.h"

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrilo {

class WXNode;

namespace WspConvert {

// What stays the same over one sample's walk.
struct PopulationContext {
    const std::unordered_map<std::string, int64_t>& groupIndexByName;
    const std::unordered_map<std::string, int64_t>& popPathToGroup;
    int64_t sampleIndex = 0;
    std::span<const std::string> channels;  // the sample's kept channel list
    const ChannelScaleMap& scales;
};

// What the walk fills in.
struct SampleGates {
    int64_t counter = 0;  // gate ids used so far, converted or not
    JSONValue::Object gates;
    std::vector<std::string> gateOrder;  // pre-order of the populations that produced gates
    // One repair-log text per population left out (the import adds the tag): boolean gates (And, Or,
    // Not nodes) and every population beneath them, which the system cannot gate.
    std::vector<std::string> droppedLines;
};

void convertPopulations(const WXNode& subpopulations, const std::optional<std::string>& parentId,
                        const std::string& parentPath, std::optional<int64_t> inheritedGroup,
                        const PopulationContext& context, SampleGates& out);

std::optional<JSONValue::Object> convertWspGate(const WXNode& gate, std::span<const std::string> channels,
                                                const ChannelScaleMap& scales,
                                                const std::optional<std::string>& parentId,
                                                const std::string& name, const std::string& id);

std::set<std::string> gateChannelsUsed(const WXNode& subpopulations);
std::vector<std::string> gateDimensionNames(const WXNode& node);
// Per "gating:vertex": its coordinates that read as numbers.
std::vector<std::vector<double>> vertexCoordinates(const WXNode& node);

enum class QuadrantSide { Upper, Lower, Undetermined };
QuadrantSide quadrantSide(double value, const std::string& dividerId, std::span<const WXNode* const> positions);

}  // namespace WspConvert
}  // namespace kestrilo
