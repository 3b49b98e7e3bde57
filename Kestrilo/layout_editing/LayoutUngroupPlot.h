#pragma once
// A live plot item turned into plain annotations that look like it: the histogram outlines or the
// cloud as one image, the frame, ticks and tick labels, the gates drawn on it and its labels. Only
// values in and out: everything that needs the session comes in as arguments or callbacks.
#include "gating/GateModel.h"
#include "plot_axes/PlotAxis.h"
#include "plot_axes/PlotValue.h"
#include "plots/HistVectorize.h"
#include "plots/PlotLabels.h"
#include "workspace_model/Annotation.h"
#include "workspace_model/PlotItem.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrilo {

struct FCSChannel;
struct FlowWorkspace;

namespace LayoutUngroupPlot {

// The plot area, relative to the item origin.
struct Area {
    double x = 0, y = 0, w = 0, h = 0;
};
struct CloudImage {
    std::string dataUrl;
    double pxW = 0, pxH = 0;
};
struct TickText {
    std::string text;
    std::optional<std::string> html;
    bool operator==(const TickText&) const = default;
};
struct TickFont {
    double sizePt = 0, off = 0;
    bool operator==(const TickFont&) const = default;
};

using MakeId = std::function<std::string()>;
using GateLineWidth = std::function<double(const GateObj&, const std::string& gateId)>;
using HistPolygons = std::function<std::optional<std::vector<Annotation>>()>;
using RasterizeCloud = std::function<std::optional<CloudImage>()>;
using SeriesPayload = std::function<std::optional<PlotValue::List>(const PlotItem&, const FlowWorkspace&)>;

std::vector<Annotation> ungroupPlotItem(const PlotItem& item, const PlotAxis& tx, const PlotAxis* ty, bool isScatter,
                                        double ox, double oy, Area area, const FileWs& fileWs,
                                        std::optional<double> siblingZ, bool gateColorBlack,
                                        const GateLineWidth& gateLineWidth, const HistPolygons& histPolygonAnnots,
                                        const RasterizeCloud& rasterizeCloud,
                                        const std::vector<PlotLabels::Label>& labels, const MakeId& mkId);

std::optional<std::vector<Annotation>> histPolygonAnnots(
    const PlotItem& item, const FlowWorkspace& ws, const FileWs& fileWs, const std::vector<FCSChannel>& chans,
    const std::string& fileId, int64_t ver, int64_t tot, double ox, double oy, Area area,
    const SeriesPayload& seriesPayload, const HistVectorize::PrepareChannels& prepareChannels,
    const HistVectorize::ChannelSource& channel, std::optional<double> z, const MakeId& mkId);

Annotation gateEllipseToAnnot(const GateObj& gate, const std::string& gcol, double gsz, double ox, double oy, Area a,
                              const PlotAxis& tx, const PlotAxis& ty, const MakeId& mkId);
TickText tickTextParts(const PlotAxis& axis, double value);
TickFont tickFontMetrics(Area area);

}  // namespace LayoutUngroupPlot
}  // namespace kestrilo
