#pragma once
// FlowJo layout editor pages of a .wsp workspace as layouts of the workspace JSON: paper and print
// scale, one plot item per graph of a known sample (channels, population, graph type, geometry,
// fonts, statistic switches, overlays) and the text boxes as text annotations.
#include "workspace_model/JSONValue.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrilo {

class WXNode;

namespace WspConvert {

using FileBySampleID = std::unordered_map<std::string, std::string>;              // sampleID → file name
using FileChansByFile = std::unordered_map<std::string, std::vector<std::string>>;  // file → channels
using PathToGateId = std::unordered_map<std::string, std::string>;                // population path → gate id
using PathToGateIdByFile = std::unordered_map<std::string, PathToGateId>;

// One layout object per page that gives plot items or annotations, in document order; empty when
// none does. Plot and annotation ids run on across the pages of the one call.
std::vector<JSONValue::Object> wspLayoutPages(const WXNode& root, const FileBySampleID& fileBySampleID,
                                              const FileChansByFile& fileChansByFile,
                                              const PathToGateIdByFile& pathToGateIdByFile);

// The orientation the workspace prints in: the table editor's, else the experiment's.
bool experimentIsLandscape(const WXNode& root);
// The file channel an axis names, by the channel matching of the transforms.
std::optional<int64_t> axisChannelIndex(const WXNode* axis, std::span<const std::string> fileChans);
// Records the channel of the statistic field in the text under its statistic name ("mean",
// "geoMean", "median"), unless that name already has one.
void collectStatisticChannel(std::string_view text, std::map<std::string, std::string>& channels);

}  // namespace WspConvert
}  // namespace kestrilo
