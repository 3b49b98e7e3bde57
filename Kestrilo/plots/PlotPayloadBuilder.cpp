/*
 * Turns a plot item and its workspace into one nested dictionary that says what to draw and how.
 * The function body leads: it derives the plot area from the tile size, builds the axes from the
 * channels' scales, then writes the options, transforms, gate chain, frame and gate outlines.
 * Axes, transforms and the transform dictionaries read a channel's scale through the same lookup,
 * so ticks and data are placed by the same parameters. Values that can be absent are either
 * written with a default or have their key left out, and plotBodyForExport adjusts the finished
 * dictionary afterwards.
 */
#include "plots/PlotPayloadBuilder.h"

#include "gating/FlowWorkspace.h"
#include "gating/GateChannels.h"
#include "gating/GateModel.h"
#include "plots/GateDefaultLineWidth.h"
#include "plots/PlotGateGeometry.h"
#include "sample_data/FCSChannel.h"
#include "workspace_model/PlotItem.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>

namespace kestrilo::PlotPayloadBuilder {
namespace {

// What is needed to build a channel's axis or transform, gathered once so that its users cannot
// disagree on kind, parameters or range.
struct ChannelScale {
    std::string kind;
    std::unordered_map<std::string, double> params;
    double range = 0;
};

std::optional<ChannelScale> channelScale(int64_t index, const std::vector<FCSChannel>& chans,
                                         const FlowWorkspace& ws) {
    // The -1 that stands for "no channel" ends here too, so callers pass an unset channel on
    // without testing it first.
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

// With 200 × 150 left inside the margins, free aspect uses all of it; otherwise the area is a 150
// square, moved 25 px right to sit in the middle. When less than kMinAreaSide is left, the offset
// of the square turns negative and it spreads evenly over the margins, while the free area keeps
// its corner and grows right and down.
ViewRect plotMetrics(double w, double h, bool freeAspect) {
    const double availW = w - (kMarginLeft + kMarginRight);
    const double availH = h - (kMarginTop + kMarginBottom);
    if (freeAspect)
        return {kMarginLeft, kMarginTop, std::max(availW, kMinAreaSide), std::max(availH, kMinAreaSide)};
    const double side = std::max(std::min(availW, availH), kMinAreaSide);
    return {kMarginLeft + (availW - side) / 2, kMarginTop + (availH - side) / 2, side, side};
}

namespace {

// A real of the item as a size, truncated toward zero and kept within [lo, hi]: every reader of the
// payload allocates by these, and workspace files supply them. Absent or not finite: the fallback.
int64_t clampedSize(const std::optional<double>& value, int64_t fallback, int64_t lo, int64_t hi) {
    if (!value || !std::isfinite(*value)) return fallback;
    const double t = std::trunc(*value);
    // Both limits are compared as doubles before the cast, because converting a double outside the
    // integer's range, such as 1e30, is undefined in C++.
    if (t <= double(lo)) return lo;
    if (t >= double(hi)) return hi;
    return static_cast<int64_t>(t);
}

PlotValue::Dict rectDict(const ViewRect& r) {
    return PlotValue::Dict{{"x", r.x}, {"y", r.y}, {"w", r.w}, {"h", r.h}};
}

// Ticks a hair outside the axis still belong to it.
bool onAxis(double d) { return d >= -0.01 && d <= 1.01; }

// Tile pixel of a display position along the axis: x grows with d, y shrinks.
double tickPos(const ViewRect& area, bool vertical, double d) {
    // With area.y 10 and height 200, a y fraction of 0.25 lands at 10 + 200 × 0.75 = 160.
    return vertical ? area.y + area.h * (1 - d) : area.x + area.w * d;
}

PlotValue::List majorTicks(const PlotAxis& axis, const ViewRect& area, bool vertical, bool labels) {
    PlotValue::List list;
    for (double v : axis.ticks) {
        const double d = axis.toDisp(v);
        if (!onAxis(d)) continue;
        // With labels off the tick is still listed, with an empty text, so its mark keeps its
        // place.
        list.emplace_back(PlotValue::Dict{{"pos", tickPos(area, vertical, d)},
                                          {"label", labels ? axis.fmtTick(v) : std::string()}});
    }
    return list;
}

PlotValue::List minorTicks(const PlotAxis& axis, const ViewRect& area, bool vertical) {
    PlotValue::List list;
    for (const PlotAxis::MinorTick& tick : axis.minorTicks) {
        const double d = axis.toDisp(tick.value);
        if (!onAxis(d)) continue;
        list.emplace_back(PlotValue::Dict{{"pos", tickPos(area, vertical, d)}, {"isFive", tick.isFive}});
    }
    return list;
}

// 8 at 126 pixels and above, shrinking with the plot in steps of 0.1 down to 5.
double autoTickFont(const ViewRect& area) {
    // A shorter side of 100 gives 100 / 126 × 80 = 63.5, rounded to 63, so 6.3. The floor of 5 is
    // reached at about 79 pixels.
    const double s = std::min(std::min(area.w, area.h) / 126, 1.0);
    return std::max(std::round(s * 80) / 10, 5.0);
}

}  // namespace

PlotValue::Dict framePayload(const PlotItem& item, const PlotAxis& tx, const std::optional<PlotAxis>& ty,
                             const ViewRect& area) {
    const bool labels = item.tickLabelsVisible.value_or(true);
    const bool minor = item.minorTicksVisible.value_or(false);
    PlotValue::Dict frame;
    frame["border"] = rectDict(area);
    frame["tickLen"] = 3;
    frame["tickGap"] = 4;
    frame["yTickGap"] = 5;
    // A size set on the item is used as it is; the limits of 5 and 8 hold only for the automatic
    // one.
    frame["tickFont"] = item.tickFont ? *item.tickFont : autoTickFont(area);
    frame["frameLineWidth"] = item.frameLineWidth.value_or(1.0);
    frame["xTicks"] = majorTicks(tx, area, false, labels);
    // Without a y axis the tick lists are written empty rather than left out, so a reader finds
    // the same keys in every frame.
    frame["yTicks"] = ty ? majorTicks(*ty, area, true, labels) : PlotValue::List{};
    frame["xMinorTicks"] = minor ? minorTicks(tx, area, false) : PlotValue::List{};
    frame["yMinorTicks"] = minor && ty ? minorTicks(*ty, area, true) : PlotValue::List{};
    return frame;
}

int64_t histSmoothRadius(const PlotItem& item) {
    if (item.histSmooth == false) return 0;
    const double amount = item.histSmoothAmount.value_or(1.0);
    // Rounded first because clampedSize truncates: 1.6 becomes 2 and 0.4 becomes 0, which is no
    // smoothing. A negative amount gives 0, and one that is not finite gives 1.
    return clampedSize(std::round(amount), 1, 0, kMaxHistSmoothRadius);
}

std::vector<PlotValue::Dict> gateChain(const std::optional<std::string>& popId, const FileWs& fileWs,
                                       const std::vector<FCSChannel>& chans, const FlowWorkspace& ws) {
    // Walked from the population up, so the nearest gates are the ones kept; a loop in the parent links
    // ends at the cap.
    std::vector<const GateObj*> upward;
    std::optional<std::string> id = popId;
    while (id && upward.size() < kMaxGateChain) {
        const auto it = fileWs.gates.find(*id);
        // An id without a gate ends the walk and keeps the gates found so far. The pointers refer
        // into fileWs.gates, so they hold only while that map is unchanged.
        if (it == fileWs.gates.end()) break;
        upward.push_back(&it->second);
        id = it->second.parentId;
    }
    std::vector<PlotValue::Dict> chain;
    chain.reserve(upward.size());
    // Reversed so that the outermost gate comes first. For A > B > C and population C the walk
    // collects C, B, A and the chain is A, B, C; a cap of two would leave B, C.
    for (auto gate = upward.rbegin(); gate != upward.rend(); ++gate) chain.push_back(gateDescDict(**gate, chans, ws));
    return chain;
}

void setSeriesChannels(PlotValue::Dict& entry, const PlotItem& item, const std::vector<FCSChannel>& plotChans,
                       const std::vector<FCSChannel>& seriesChans, bool sameSample) {
    // A plot channel is an index into plotChans, so for another sample it must be translated to
    // the matching index in seriesChans. No channel and no counterpart both come out as -1. An
    // unset x channel is taken as 0, an unset y channel as none.
    const auto mapped = [&](int64_t chan) -> int64_t {
        if (chan < 0) return -1;
        if (sameSample) return chan;
        return GateChannels::counterpart(chan, plotChans, seriesChans).value_or(-1);
    };
    entry["xChan"] = mapped(item.xChan.value_or(0));
    entry["yChan"] = mapped(item.yChan.value_or(-1));
}

PlotValue::Dict body(const PlotItem& item, const FlowWorkspace& ws, const FileWs& fileWs,
                     const std::vector<FCSChannel>& chans, const std::string& fileId, int64_t ver, int64_t tot,
                     const GateCtx& ctx) {
    const std::string graphType = item.graphType.value_or("pseudo");
    const bool isHist = graphType == "hist";
    const int64_t xChan = item.xChan.value_or(0);
    const int64_t yChan = item.yChan.value_or(-1);
    // The plot size steps in for each missing side separately. When w and h are both set, the area
    // below equals the one PlotLabels::plotArea gives, which keeps the labels lined up with the
    // frame.
    const double tileW = item.w ? *item.w : item.plotW.value_or(0);
    const double tileH = item.h ? *item.h : item.plotH.value_or(0);
    const ViewRect area = plotMetrics(tileW, tileH, item.freeAspect.value_or(false));
    const std::optional<PlotAxis> tx = axis(xChan, chans, ws);
    // A histogram gets no y axis even when the item has a y channel; the "yChan" entry still
    // carries that channel.
    const std::optional<PlotAxis> ty = isHist ? std::nullopt : axis(yChan, chans, ws);

    PlotValue::Dict p;
    p["plotId"] = item.id.value_or("");
    // Any type other than "hist" and "dot", "pseudo" included, is sent as "density"; "graphType"
    // keeps the exact one.
    p["kind"] = isHist ? "hist" : graphType == "dot" ? "dot" : "density";
    p["graphType"] = graphType;
    p["tileW"] = tileW;
    p["tileH"] = tileH;
    p["opaqueBg"] = item.opaqueBg.value_or(false);
    p["plotArea"] = rectDict(area);
    p["fileId"] = fileId;
    p["ver"] = ver;
    p["tot"] = tot;
    p["xChan"] = xChan;
    p["yChan"] = yChan;
    // A missing resolution gives 128, 0 gives 1, and anything above kMaxResolution is cut to it.
    p["resolution"] = clampedSize(item.resolution, 128, 1, kMaxResolution);
    p["gamma"] = item.colorGamma.value_or(0.42);
    p["colorMode"] = item.colorMode.value_or("mono");
    p["contourShowDots"] = item.contourShowDots.value_or(true);
    p["contourLevelCount"] = clampedSize(item.contourLevelCount, 6, 2, kMaxContourLevels);
    p["normalizeByCount"] = int64_t{item.normalizeByCount.value_or(false) ? 1 : 0};
    p["histHeightScale"] = item.histHeightScale.value_or(0.85);
    p["histNorm"] = item.histNorm.value_or("group-peak");
    p["histSmoothRadius"] = histSmoothRadius(item);

    // An invalid channel leaves the key out instead of writing an empty transform, so a reader has
    // to test for "xTrans" and "yTrans".
    if (auto t = axisTransformDict(xChan, chans, ws)) p["xTrans"] = std::move(*t);
    if (!isHist) {
        if (auto t = axisTransformDict(yChan, chans, ws)) p["yTrans"] = std::move(*t);
    }
    PlotValue::List chain;
    for (PlotValue::Dict& desc : gateChain(item.popId, fileWs, chans, ws)) chain.emplace_back(std::move(desc));
    p["gateChain"] = std::move(chain);

    // Ticks and outlines cannot be placed without an x axis. The payload is then still returned,
    // but without "frame" and "gates"; "gates" is also absent when there are no outlines.
    if (tx) {
        p["frame"] = framePayload(item, *tx, ty, area);
        std::vector<PlotValue::Dict> outlines = gateOutlines(item, fileWs, chans, ws, area, *tx, ty, isHist, ctx);
        if (!outlines.empty()) {
            PlotValue::List gates;
            gates.reserve(outlines.size());
            for (PlotValue::Dict& outline : outlines) gates.emplace_back(std::move(outline));
            p["gates"] = std::move(gates);
        }
    }
    return p;
}

PlotValue::Dict plotBodyForExport(const PlotItem& item, const FlowWorkspace& ws, const FileWs& fileWs,
                                  const std::vector<FCSChannel>& chans, const std::string& fileId, int64_t ver,
                                  int64_t tot) {
    PlotValue::Dict p = body(item, ws, fileWs, chans, fileId, ver, tot, GateCtx::all());
    // Must follow body, because it works on the finished dictionary.
    GateDefaultLineWidth::applyTo(p, item, fileWs);
    return p;
}

}  // namespace kestrilo::PlotPayloadBuilder
