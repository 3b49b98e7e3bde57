#pragma once
// The fixed choices offered by the plot menus and tool bars: graph types, resolutions, axis transform
// kinds, tile size presets, gate tools and the statistics. Built once, read-only afterwards.
#include "plots/MetalStats.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kestrilo::PlotCatalog {

struct KeyLabel {
    std::string_view key;
    std::string_view label;
    bool operator==(const KeyLabel&) const = default;
};

struct SizePreset {
    std::string_view labelKey;  // a localisation key: shown through Loc
    double w = 0;
    double h = 0;
    bool operator==(const SizePreset&) const = default;
};

struct StatType {
    MetalStats::Kind key;
    std::string_view label;
    bool operator==(const StatType&) const = default;
};

const std::vector<KeyLabel>& graphTypes();
const std::vector<int64_t>& resolutions();
const std::vector<KeyLabel>& transKinds();
const std::vector<SizePreset>& sizePresets();
// Gate tool id to its tool-tip localisation key.
const std::map<std::string, std::string, std::less<>>& gateToolTooltipKeys();
// CV comes before SD here, unlike the order of the kinds.
const std::vector<StatType>& statTypes();

// The short label of a transform kind; "Linear" for any key not in transKinds.
std::string transLabel(std::string_view key);
// The tools a plot offers; "none" draws no gate.
std::vector<std::string> gateTools(bool isHist);

}  // namespace kestrilo::PlotCatalog
