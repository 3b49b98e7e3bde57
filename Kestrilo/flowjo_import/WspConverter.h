#pragma once
// A whole FlowJo .wsp workspace as the system's own workspace JSON: samples converted one per worker,
// then merged in sample order so that ids, colours and unique flags never depend on thread timing.
#include "flowjo_import/WspLayout.h"
#include "flowjo_import/WspTransforms.h"
#include "workspace_model/JSONValue.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrilo {

class WXNode;

// Called with the fraction done, on the converting thread; empty for none.
using ConversionProgress = std::function<void(double)>;

// The failures of the .wsp conversion (domain "WspConverter"); the message is localised.
class WspConverterError : public std::exception {
public:
    // olderFormat: a workspace of an earlier FlowJo (version 2.0 and below, gates without the Gating-ML
    // namespace), whose gates this converter does not read.
    enum class Code : int64_t { xmlParse = 1, utf8 = 2, olderFormat = 3 };

    explicit WspConverterError(Code code);
    static constexpr const char* domain() { return "WspConverter"; }
    Code code() const { return code_; }
    const std::string& localizedDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    Code code_;
    std::string description_;
};

// Throws WspConverterError, or the JSON writer's own error unchanged.
std::string convertWspToVlox(std::string_view wspText, const ConversionProgress& progress = {});

namespace WspConvert {

// The 13 keys of the converted workspace, and "_flowJoCurGroup" (FlowJo's current group) when the workspace
// names one. Each population left out is named once on standard output.
JSONValue::Object buildVloxFromWspTree(const WXNode& root, const ConversionProgress& progress = {});

struct SampleResult {
    JSONValue::Object gates;
    std::vector<std::string> gateOrder;
    std::vector<std::string> fileChans;
    PathToGateId pathToGateId;
    std::vector<std::string> forceKeepChannels;
    std::vector<std::string> droppedLines;  // repair-log texts of the populations left out, untagged
};

using GroupIndexByName = std::unordered_map<std::string, int64_t>;
using PopPathToGroup = std::unordered_map<std::string, int64_t>;

// Reads only its arguments, so samples may be converted at once on several threads.
SampleResult convertWspSample(const WXNode& sample, int64_t sampleIndex, const ChannelScaleMap& scales,
                              const PopPathToGroup& popPathToGroup, const GroupIndexByName& groupIndexByName,
                              const std::set<std::string>& layoutAxisChannels);

std::string wspFileName(std::string_view uri);
std::optional<std::string> wspFolder(std::string_view uri);
std::set<std::string> groupPopulationPaths(const WXNode& groupNode);
std::unordered_map<std::string, std::set<std::string>> layoutAxisChannels(const WXNode& root,
                                                                          const FileBySampleID& fileBySampleID);

// One colour per link id for the life of the process, handed out round the palette in first-seen order.
std::string linkColor(const std::string& linkId);
// Gate geometries alike within 0.0001, "space" aside; nullptr stands for a missing value.
bool geometriesEqual(const JSONValue* a, const JSONValue* b);

}  // namespace WspConvert
}  // namespace kestrilo
