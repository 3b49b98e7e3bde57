#pragma once
// An old FlowJo .jo workspace as the system's own workspace JSON text: one file entry per sample with
// its kept channels and its gates as one chain, the axis kinds, and one layout per layout page found.
// Nothing else is taken from the file (no compensation, no transform parameters, one sample group).
#include "flowjo_import/JoWorkspace.h"
#include "foundation/ByteReader.h"
#include "workspace_model/JSONValue.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrilo {

// Called with the fraction done (0.05, 0.2, 0.4, 0.6, 0.9, 1.0) on the converting thread.
using JoProgress = std::function<void(double)>;

// Throws JoImportError (notJoFile; unsupported when no sample is found or the text is not UTF-8) or
// the JSON writer's own error. Keeps no state.
std::string convertJoToVlox(ByteView data, const JoProgress& progress = {});

namespace JoConvert {

struct AxisParams {
    double decades = 0;
    double offset = 1;
    double range = 1024;
    bool operator==(const AxisParams&) const = default;
};

// From a channel's $PnE ("decades,offset"; "0,0" when absent) and $PnR (1024 when absent or unreadable).
AxisParams joAxisParams(std::optional<std::string_view> pnE, std::optional<std::string_view> pnR);
// A gate coordinate on the channel's display scale: log-scaled channels map v to range·log10(v/offset)/decades.
double joConvertCoordinate(double v, const AxisParams& params);
// Exactly two distinct x and two distinct y values, each rounded to a millionth.
bool isJoRectGate(std::span<const std::pair<double, double>> pts);
// The one scale that fits every page's item box onto A4 in its own orientation.
double joLayoutScale(const std::vector<std::vector<JoLayoutItem>>& pages);
// A layout for page k; plot and annotation ids take the counter, which runs on across pages.
JSONValue::Object joLayoutJSON(int64_t pageIndex, const std::optional<std::string>& pageName,
                               const std::vector<JoLayoutItem>& items, const JSONValue::Object& files,
                               int64_t& counter, double scale);
// The position of name in chans, else in chansS.
std::optional<int64_t> joChannelIndex(std::string_view name, std::span<const std::string> chans,
                                      std::span<const std::string> chansS);

}  // namespace JoConvert
}  // namespace kestrilo
