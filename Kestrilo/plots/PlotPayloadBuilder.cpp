#include "plots/PlotPayloadBuilder.h"

#include "gating/FlowWorkspace.h"
#include "sample_data/FCSChannel.h"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace kestrilo::PlotPayloadBuilder {
namespace {

struct ChannelScale {
    std::string kind;
    std::unordered_map<std::string, double> params;
    double range = 0;
};

std::optional<ChannelScale> channelScale(int64_t index, const std::vector<FCSChannel>& chans,
                                         const FlowWorkspace& ws) {
    if (index < 0 || static_cast<uint64_t>(index) >= chans.size()) return std::nullopt;
    const FCSChannel& chan = chans[static_cast<size_t>(index)];
    return ChannelScale{ws.transformKind(chan.name), ws.axisParams(chan.name, chan.range), chan.range};
}

}  // namespace

std::optional<PlotAxis> axis(int64_t index, const std::vector<FCSChannel>& chans, const FlowWorkspace& ws) {
    const auto scale = channelScale(index, chans, ws);
    if (!scale) return std::nullopt;
    return PlotAxis::make(scale->kind, scale->params, scale->range);
}

std::optional<PlotTransform> xTransform(int64_t index, const std::vector<FCSChannel>& chans,
                                        const FlowWorkspace& ws) {
    const auto scale = channelScale(index, chans, ws);
    if (!scale) return std::nullopt;
    return PlotTransform::make(scale->kind, scale->params, scale->range);
}

std::optional<PlotValue::Dict> axisTransformDict(int64_t index, const std::vector<FCSChannel>& chans,
                                                 const FlowWorkspace& ws) {
    const auto scale = channelScale(index, chans, ws);
    if (!scale) return std::nullopt;
    PlotValue::Dict params;
    for (const auto& [key, value] : scale->params) params.emplace(key, value);
    PlotValue::Dict dict;
    dict.emplace("kind", scale->kind);
    dict.emplace("params", std::move(params));
    dict.emplace("range", scale->range);
    return dict;
}

ViewRect plotMetrics(double w, double h, bool freeAspect) {
    const double availW = w - (kMarginLeft + kMarginRight);
    const double availH = h - (kMarginTop + kMarginBottom);
    if (freeAspect)
        return {kMarginLeft, kMarginTop, std::max(availW, kMinAreaSide), std::max(availH, kMinAreaSide)};
    const double side = std::max(std::min(availW, availH), kMinAreaSide);
    return {kMarginLeft + (availW - side) / 2, kMarginTop + (availH - side) / 2, side, side};
}

}  // namespace kestrilo::PlotPayloadBuilder
