#pragma once
// Which parameters of an FCS file are dropped on load: imaging parameters, and height, width, time
// and peak parameters whose detector also has an area parameter.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kestrilo::FCSChannelPolicy {

struct DetectorSuffix {
    std::string base;    // the lower-cased name without its suffix
    std::string suffix;  // "-a", "-h", "-w", "-t" or "-p"
    bool operator==(const DetectorSuffix&) const = default;
};

bool isImaging(std::string_view name);
bool isScatter(std::string_view name);
std::optional<DetectorSuffix> detectorSuffix(std::string_view name);
std::unordered_set<std::string> areaBases(const std::vector<std::string>& names);
bool shouldExclude(std::string_view name, const std::unordered_set<std::string>& areaBases,
                   const std::unordered_set<std::string>& forceKeep);

}  // namespace kestrilo::FCSChannelPolicy
