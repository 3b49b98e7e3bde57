#pragma once
// The session's analysis state as workspace keys: one gate, one sample entry, the sample groups and
// the workspace-wide axis and style keys. Pure; numbers that are not finite pass through, and the
// document's writer refuses them.
#include "gating/GateModel.h"
#include "workspace_model/JSONValue.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrilo::VloxWrite {

struct Group {
    std::string name;
    bool all = false;  // the built-in "All Samples" group
    std::vector<std::string> fileNames;
    std::optional<std::string> color;
};

struct TextStyleDefaults {
    bool bold = false;
    bool italic = false;
    std::optional<std::string> script;
};

JSONValue gateJSON(const GateObj& gate);

JSONValue fileEntryJSON(const GateTable& gates,
                        const std::vector<std::string>& gateOrder,
                        const std::optional<std::vector<std::string>>& spilloverNames,
                        const std::optional<std::vector<std::vector<double>>>& spilloverMat,
                        const std::optional<std::vector<int64_t>>& compHiddenChans,
                        const std::optional<std::vector<std::string>>& forceKeepChannels);

JSONValue groupsJSON(const std::vector<Group>& groups);

// "axisTrans", "biexParams", "logParams", "compAxisRedScale", "layoutDefaults".
JSONValue::Object globalExtrasJSON(
    const std::unordered_map<std::string, std::string>& axisTrans,
    const std::unordered_map<std::string, std::unordered_map<std::string, double>>& biexParams,
    const std::unordered_map<std::string, std::unordered_map<std::string, double>>& logParams,
    double compAxisRedScale, const TextStyleDefaults& textStyleDefaults);

}  // namespace kestrilo::VloxWrite
