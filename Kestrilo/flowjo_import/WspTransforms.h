#pragma once
// Axis scales and compensation of a .wsp workspace: the channel scale of each raw parameter (the
// dictionary form of FjChanDef) for gate conversion, the workspace's axis settings by channel label,
// and the spillover matrix every emitted file receives.
#include "gating/FjChanDef.h"
#include "workspace_model/JSONValue.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kestrilo {

class WXNode;

namespace WspConvert {

using ChannelScale = JSONValue::Object;
using ChannelScaleMap = std::unordered_map<std::string, ChannelScale>;  // raw parameter name → scale
using LabelByPnN = std::unordered_map<std::string, std::string>;

// FlowJo writes many fluorescence scales as "transforms:logicle" (T, W, M, A): the biexponential scale
// under other names, read as one with top T, pos M, neg A and width basis -10^(2W).
struct LogicleAsBiex {
    double max = 262144, pos = 0, neg = 0, width = -1;
    int64_t length = 256;
};
LogicleAsBiex logicleAsBiex(const WXNode& element);

// Biexponential definitions ("transforms:biex", then "transforms:logicle") beat linear ones, which
// beat log ones, for the same parameter.
ChannelScaleMap collectChannelScales(const WXNode& root);
void scanTransformElements(const WXNode& node, ChannelScaleMap& scales);
void addChannelScale(const WXNode& element, std::string_view kind, const ChannelScale& extras,
                     ChannelScaleMap& scales);
// {"kind": "linear", "maxRange": 1048576, "minRange": 0}
const ChannelScale& defaultChannelScale();
// The name's own scale, else that of the name without "Comp-", else the default.
const ChannelScale& channelScale(std::string_view name, const ChannelScaleMap& scales);
// The name without "Comp-", the name as written, then "Comp-" and the name.
std::optional<int64_t> channelIndex(std::string_view name, std::span<const std::string> channels);

struct DisplayMappings {
    std::function<double(double)> fromData;  // data value → display fraction
    std::function<double(double)> fromGate;  // FlowJo gate coordinate → display fraction
};
DisplayMappings channelToDisplay(const ChannelScale* scale);

// The channel label of a transform element's parameter; nothing when it names none.
std::optional<std::string> transformParamLabel(const WXNode& element, const LabelByPnN& labelByPnN);

struct AxisSettings {
    JSONValue::Object axisTrans, linParams, logParams, biexParams;  // keyed by channel label
};
AxisSettings workspaceAxisSettings(const WXNode& root, const LabelByPnN& labelByPnN);

// {"names": [...], "mat": [[...]...]} without the "-H" and "-W" channels; nothing when the workspace
// has no usable matrix.
std::optional<JSONValue> spilloverObject(const WXNode& root);

}  // namespace WspConvert
}  // namespace kestrilo
