/*
 * Decides from names alone which parameters to drop. areaBases has to run first over the whole
 * name list, because shouldExclude needs its set to tell whether a detector also has an area
 * parameter.
 */
#include "sample_data/FCSChannelPolicy.h"

#include "sample_data/FCSParserDetail.h"

namespace kestrilo::FCSChannelPolicy {

using FCSParser::detail::lowerCased;
using FCSParser::detail::upperCased;

bool isImaging(std::string_view name) { return lowerCased(name).find("imaging") != std::string::npos; }

bool isScatter(std::string_view name) {
    if (isImaging(name)) return false;
    const std::string upper = upperCased(name);
    return upper.starts_with("FSC") || upper.starts_with("SSC");
}

std::optional<DetectorSuffix> detectorSuffix(std::string_view name) {
    std::string lower = lowerCased(name);
    // "FL1-H" gives base "fl1" and suffix "-h", so names differing only in case share a base.
    for (const char* suffix : {"-a", "-h", "-w", "-t", "-p"}) {
        if (!lower.ends_with(suffix)) continue;
        lower.resize(lower.size() - 2);  // two ASCII characters
        return DetectorSuffix{std::move(lower), suffix};
    }
    return std::nullopt;
}

std::unordered_set<std::string> areaBases(const std::vector<std::string>& names) {
    std::unordered_set<std::string> bases;
    for (const std::string& name : names) {
        auto detector = detectorSuffix(name);
        if (detector && detector->suffix == "-a") bases.insert(std::move(detector->base));
    }
    return bases;
}

bool shouldExclude(std::string_view name, const std::unordered_set<std::string>& areaBases,
                   const std::unordered_set<std::string>& forceKeep) {
    // The order of these tests matters: a forced name, matched with its exact case, beats the
    // imaging rule, and scatter is kept before suffixes are looked at, so "FSC-H" stays beside
    // "FSC-A".
    if (forceKeep.contains(std::string(name))) return false;
    if (isImaging(name)) return true;
    if (isScatter(name)) return false;
    const auto detector = detectorSuffix(name);
    if (!detector || detector->suffix == "-a") return false;
    // "FL1-H" is dropped if "FL1-A" was listed and kept otherwise.
    return areaBases.contains(detector->base);
}

}  // namespace kestrilo::FCSChannelPolicy
