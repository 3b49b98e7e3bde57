#pragma once
// A gate's stored geometry in the three forms the plots work with: one canonical geometry dictionary
// per gate kind (old saved forms converted), the gate description that membership tests read, and the
// outlines drawn on a plot tile. Also the load-time rewrite of old geometry forms.
#include "gating/GateCtx.h"
#include "gating/ViewRect.h"
#include "plot_axes/PlotAxis.h"
#include "plot_axes/PlotValue.h"

#include <optional>
#include <vector>

namespace kestrilo {

struct FCSChannel;
struct FileWs;
struct FlowWorkspace;
struct GateObj;
struct PlotItem;

namespace PlotPayloadBuilder {

// Points of an ellipse outline.
inline constexpr int kEllipseOutlinePoints = 48;

// The geometry dictionary of the gate; gx and gy are the axes of the gate's own channels (absent when
// the channel has none), needed only to convert the old display-fraction forms.
PlotValue::Dict normalizedGeom(const GateObj& gate, const std::optional<PlotAxis>& gx,
                               const std::optional<PlotAxis>& gy);

// {"id", "parentId" (when the gate has one), "type", "xChan", "yChan", "geom"} and, for display-space
// ellipses and polygons, the axis transforms of the gate's channels: exactly what GateDesc::parse reads.
PlotValue::Dict gateDescDict(const GateObj& gate, const std::vector<FCSChannel>& chans, const FlowWorkspace& ws);

// Whether the gate is in the old centre form of rectangles or an old ellipse form.
bool hasLegacyGateGeom(const GateObj& gate);
// Rewrites the old centre form of rectangles and the old ellipse forms into what is saved today;
// anything it cannot convert is left as it is.
void migrateLegacyGateGeom(GateObj& gate, const std::vector<FCSChannel>& chans, const FlowWorkspace& ws);

// The outlines of the gates the item shows, in gate order, in tile pixels: each {"id", "color",
// "lineWidth", "closed", "pts"}. A quadrant gives up to two open segments; anything clipped away, none.
std::vector<PlotValue::Dict> gateOutlines(const PlotItem& item, const FileWs& fileWs,
                                          const std::vector<FCSChannel>& chans, const FlowWorkspace& ws,
                                          const ViewRect& area, const PlotAxis& tx,
                                          const std::optional<PlotAxis>& ty, bool isHist, const GateCtx& ctx);

}  // namespace PlotPayloadBuilder
}  // namespace kestrilo
