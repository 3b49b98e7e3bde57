// The page walk and everything of a plot item: frame, ticks, gate outlines, histogram curves, labels.
#include "pdf_export/VectorPageRenderer.h"

#include "gating/FlowWorkspace.h"
#include "gating/GateClip.h"
#include "gating/GateCtx.h"
#include "gating/GateModel.h"
#include "pdf_export/TickLabelText.h"
#include "pdf_export/VectorTextRuns.h"
#include "plot_axes/PlotAxis.h"
#include "plot_axes/PlotTransform.h"
#include "plots/GateDefaultLineWidth.h"
#include "plots/HistogramSeries.h"
#include "plots/PlotGateGeometry.h"
#include "plots/PlotLabels.h"
#include "plots/PlotPayloadBuilder.h"
#include "render_records/LayoutGroupOpacity.h"
#include "render_records/LayoutZOrder.h"
#include "sample_data/FCSChannel.h"
#include "text/AnnotFontResolver.h"
#include "workspace_model/Layout.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <unordered_map>

namespace kestrilo::VectorPageRenderer {

namespace {

// Turns one layout into paths, text and images for a drawing sink whose y axis runs upward, while
// layout positions run downward from the top edge, so a y is flipped as pageH minus the layout
// value. The page walk paints the white page, then hands objects to the callbacks in paint order
// and keeps group layers balanced around them. For a plot item, one plot area is worked out first,
// and frame, ticks, curves and gate outlines are all placed from it. Axes map data values to a
// display fraction from 0 to 1, which is then scaled to that area.
constexpr std::string_view kAxisColor = "#333333";

// Both ends must already be flipped to sink coordinates; this helper knows no page height.
void strokeSegment(VectorDrawSink& sink, double x0, double y0, double x1, double y1, RGB c, double width) {
    sink.moveTo(x0, y0);
    sink.lineTo(x1, y1);
    sink.strokePath(c.r, c.g, c.b, 1, width);
}

bool tickVisible(double d) { return d >= -0.01 && d <= 1.01; }

}  // namespace

// Either draw callback may be empty; its objects are then skipped while the layers still advance.
// Cancelling is asked before each object, so one already started is finished and what was painted
// stays in the sink.
void drawLayoutContent(VectorDrawSink& sink, double pageH, const Layout& layout,
                       const SelectionExportGeometry::Bounds& bounds,
                       const std::function<void(const PlotItem&)>& drawItem,
                       const std::function<void(const Annotation&)>& drawAnnot,
                       const std::function<bool()>& isCancelled) {
    // Only the extent counts: the page's own rectangle starts at its top-left corner.
    const double W = bounds.W(), H = bounds.H();
    // The rectangle hangs from the top of the page: with pageH 800 and H 600 it covers y from 200
    // to 800.
    sink.moveTo(0, pageH - H);
    sink.lineTo(W, pageH - H);
    sink.lineTo(W, pageH);
    sink.lineTo(0, pageH);
    sink.closeSubpath();
    const RGB white = hexRGB("#ffffff");
    sink.fillPath(white.r, white.g, white.b, 1, false);

    // The first object of an id wins, wherever the paint order names that id.
    std::unordered_map<std::string, const PlotItem*> items;
    // Plots and annotations have separate maps, so the same id in both does not clash. The maps
    // hold pointers into the layout, which must therefore stay unchanged while the callbacks run.
    std::unordered_map<std::string, const Annotation*> annots;
    for (const PlotItem& item : layout.items)
        if (item.id) items.try_emplace(*item.id, &item);
    for (const Annotation& annot : layout.annots)
        if (annot.id) annots.try_emplace(*annot.id, &annot);

    // Translucent groups as layers; each layer the sink opened is closed again, also on a cancel.
    LayoutGroupOpacity::Layers layers(layout.groupOpacity ? &*layout.groupOpacity : nullptr);
    // One entry per requested layer, true only if the sink really opened it. Refused layers are
    // kept as false so that the close counts from the layer plan still match this stack.
    std::vector<bool> opened;
    // Closes before it opens, innermost first. With the stack {true, false} and a close count of
    // 2, the false entry is popped silently and only the true one ends a layer in the sink.
    const auto apply = [&](const LayoutGroupOpacity::Layers::Step& step) {
        for (size_t i = 0; i < step.close && !opened.empty(); ++i) {
            if (opened.back()) sink.endGroupLayer();
            opened.pop_back();
        }
        for (const auto& layer : step.open) opened.push_back(sink.beginGroupLayer(layer.second));
    };
    for (const LayoutZOrder::Ref& ref : LayoutZOrder::compute(layout.items, layout.annots)) {
        // Leaves the loop instead of returning, so the closing step after it still runs.
        if (isCancelled && isCancelled()) break;
        if (ref.kind == LayoutZOrder::Ref::Kind::annot) {
            const auto it = annots.find(ref.id);
            if (it == annots.end()) continue;
            // The layer change has to come before the draw call, or the object would land in the
            // layers of the previous one.
            if (layers.any()) apply(layers.next(it->second));
            if (drawAnnot) drawAnnot(*it->second);
        } else {
            const auto it = items.find(ref.id);
            if (it == items.end()) continue;
            // Plot items are announced as null. They must go through the layer plan as well, since
            // the step may close layers left open by an earlier annotation.
            if (layers.any()) apply(layers.next(nullptr));
            if (drawItem) drawItem(*it->second);
        }
    }
    // Closes whatever remains and opens nothing, which also covers a walk stopped half way.
    apply({layers.finish(), {}});
}

// --- Plot parts ---------------------------------------------------------------------------------

void fillBackground(VectorDrawSink& sink, double pageH, double w, double h, std::string_view hex) {
    // Opaque and anchored at the top edge, so it must come before any content it should lie
    // behind.
    sink.moveTo(0, pageH - h);
    sink.lineTo(w, pageH - h);
    sink.lineTo(w, pageH);
    sink.lineTo(0, pageH);
    sink.closeSubpath();
    const RGB c = hexRGB(hex);
    sink.fillPath(c.r, c.g, c.b, 1, false);
}

void drawFrame(VectorDrawSink& sink, double pageH, const Area& a, double thick) {
    sink.moveTo(a.x, pageH - (a.y + a.h));
    sink.lineTo(a.x + a.w, pageH - (a.y + a.h));
    sink.lineTo(a.x + a.w, pageH - a.y);
    sink.lineTo(a.x, pageH - a.y);
    sink.closeSubpath();
    const RGB c = hexRGB(kAxisColor);
    sink.strokePath(c.r, c.g, c.b, 1, thick);
}

// An exponential axis can also have ticks at zero or below, where a logarithm does not exist; -100
// therefore gets the plain format even with expTicks set.
std::string tickLabelText(const PlotAxis& axis, double value) {
    return axis.expTicks && value > 0 ? PlotAxis::fmtLogTick(value) : PlotAxis::fmtTickPlain(value);
}

void drawXTicks(VectorDrawSink& sink, TextMetricsProvider& metrics, double pageH, const Area& a, const PlotAxis& tx,
                bool showLabels, double thick) {
    const RGB c = hexRGB(kAxisColor);
    const double bottom = a.y + a.h;
    for (double v : tx.ticks) {
        const double d = tx.toDisp(v);
        if (!tickVisible(d)) continue;
        // With a.x 60, a.w 200 and d 0.25 the tick stands at 110.
        const double px = a.x + a.w * d;
        strokeSegment(sink, px, pageH - bottom, px, pageH - (bottom + 3), c, thick);
        // Checked after the mark is stroked, so hiding labels leaves the ticks in place.
        if (!showLabels) continue;
        const std::string label = tickLabelText(tx, v);
        // Measured with the same size and metrics as the drawing call; otherwise subtracting half
        // the width would not centre the label on its tick.
        const double W = VectorPageRenderer::tickLabelWidth(label, 8, metrics);
        // The y passed here is still a layout value, with pageH handed along, unlike the already
        // flipped values given to the stroke helper.
        VectorPageRenderer::drawTickLabel(sink, label, 8, px - W / 2, bottom + 5 + 6.4, pageH, c.r, c.g, c.b, metrics);
    }
}

void drawYTicks(VectorDrawSink& sink, TextMetricsProvider& metrics, double pageH, const Area& a, const PlotAxis& ty,
                bool showLabels, double thick) {
    const RGB c = hexRGB(kAxisColor);
    for (double v : ty.ticks) {
        const double d = ty.toDisp(v);
        if (!tickVisible(d)) continue;
        // Display fraction 0 is the bottom of the plot, hence 1 - d: with a.y 8, a.h 200 and d
        // 0.25 the tick lies at y 158.
        const double py = a.y + a.h * (1 - d);
        strokeSegment(sink, a.x - 3, pageH - py, a.x, pageH - py, c, thick);
        if (!showLabels) continue;
        const std::string label = tickLabelText(ty, v);
        const double W = VectorPageRenderer::tickLabelWidth(label, 8, metrics);
        // Right-aligned: the text ends 5 units left of the plot area. With a.x 60 and a width of
        // 20 it starts at 35.
        VectorPageRenderer::drawTickLabel(sink, label, 8, (a.x - 5) - W, (py - 3) + 6.4, pageH, c.r, c.g, c.b, metrics);
    }
}

void drawXMinorTicks(VectorDrawSink& sink, double pageH, const Area& a, const PlotAxis& tx, double thick) {
    const RGB c = hexRGB(kAxisColor);
    const double bottom = a.y + a.h;
    for (const PlotAxis::MinorTick& t : tx.minorTicks) {
        const double d = tx.toDisp(t.value);
        if (!tickVisible(d)) continue;
        // Minor ticks stay shorter than the 3 units of a major one, with the isFive ones the
        // longer of the two kinds, and are stroked at half the thickness.
        const double px = a.x + a.w * d, len = t.isFive ? 2.25 : 1.5;
        strokeSegment(sink, px, pageH - bottom, px, pageH - (bottom + len), c, thick * 0.5);
    }
}

void drawYMinorTicks(VectorDrawSink& sink, double pageH, const Area& a, const PlotAxis& ty, double thick) {
    const RGB c = hexRGB(kAxisColor);
    for (const PlotAxis::MinorTick& t : ty.minorTicks) {
        const double d = ty.toDisp(t.value);
        if (!tickVisible(d)) continue;
        const double py = a.y + a.h * (1 - d), len = t.isFive ? 2.25 : 1.5;
        strokeSegment(sink, a.x - len, pageH - py, a.x, pageH - py, c, thick * 0.5);
    }
}

// --- Gate outlines and histogram curves ------------------------------------------------------------

namespace {

// The polyline of a flat list; false (nothing built) below two points. A lone last value is ignored.
bool appendPolyline(VectorDrawSink& sink, double pageH, const std::vector<double>& p, bool closed) {
    // Returns before the sink is touched, so no unfinished path is left to leak into the next
    // stroke.
    if (p.size() < 4) return false;
    sink.moveTo(p[0], pageH - p[1]);
    // Seven values give line points at i = 2 and i = 4; at i = 6 there is no y partner, so the
    // loop ends.
    for (size_t i = 2; i + 1 < p.size(); i += 2) sink.lineTo(p[i], pageH - p[i + 1]);
    if (closed) sink.closeSubpath();
    return true;
}

// The item's gate style holds here as on the page; black when forced or the gate is unknown.
GateDefaultLineWidth::PageStroke gateStroke(const PlotItem& item, const FileWs& fileWs, const std::string& id,
                                            bool forceBlack) {
    const auto it = fileWs.gates.find(id);
    if (it == fileWs.gates.end()) return {};
    GateDefaultLineWidth::PageStroke stroke = GateDefaultLineWidth::pageStroke(item, it->second, id);
    // Only the colour is cleared; the gate's line width is kept. The stroking function reads a
    // missing colour as black.
    if (forceBlack) stroke.color.reset();
    return stroke;
}

}  // namespace

// Takes flat x, y pairs in layout coordinates and flips them itself, so callers must not flip them
// first.
void strokeGateOutline(VectorDrawSink& sink, double pageH, const std::vector<double>& pts, bool closed,
                       const std::optional<std::string>& color, double lineWidth) {
    if (!appendPolyline(sink, pageH, pts, closed)) return;
    const RGB c = hexRGB(color.value_or("#000000"));
    sink.strokePath(c.r, c.g, c.b, 1, lineWidth);
}

// Strokes the outlines that the payload builder returns for this area. An entry with a missing or
// wrongly typed field is skipped alone and does not stop the others.
void drawGateOutlinesForItem(VectorDrawSink& sink, double pageH, const PlotItem& item, const FileWs& fileWs,
                             const std::vector<FCSChannel>& chans, const FlowWorkspace& ws, const Area& area,
                             const PlotAxis& tx, const std::optional<PlotAxis>& ty, bool isHist, bool forceBlack) {
    const std::vector<PlotValue::Dict> outlines = PlotPayloadBuilder::gateOutlines(
        item, fileWs, chans, ws, ViewRect{area.x, area.y, area.w, area.h}, tx, ty, isHist, GateCtx::all());
    for (const PlotValue::Dict& outline : outlines) {
        if (outline.empty()) continue;
        // Looked up with count first because at throws on a missing key. The pointers refer into
        // outlines and hold only as long as it lives.
        const PlotValue* id = outline.count("id") ? &outline.at("id") : nullptr;
        const PlotValue* pts = outline.count("pts") ? &outline.at("pts") : nullptr;
        const PlotValue* closed = outline.count("closed") ? &outline.at("closed") : nullptr;
        // For closed, this tests that a bool is present, not that it is true: an open outline with
        // closed set to false passes.
        if (!id || !id->asString() || !pts || !pts->asList() || !closed || !closed->asBool()) continue;
        std::vector<double> flat;
        bool numbers = true;
        for (const PlotValue& v : *pts->asList()) {
            const std::optional<double> n = v.number();
            // One value that is not a number rejects the whole outline; dropping just that value
            // would shift every later x, y pair.
            if (!n) { numbers = false; break; }
            flat.push_back(*n);
        }
        if (!numbers) continue;
        const GateDefaultLineWidth::PageStroke stroke = gateStroke(item, fileWs, *id->asString(), forceBlack);
        strokeGateOutline(sink, pageH, flat, *closed->asBool(), stroke.color, stroke.lineWidth);
    }
}

// The frame is painted first, so the curves lie over it, and a later series covers an earlier one.
void drawHistItem(VectorDrawSink& sink, double pageH, const Area& a, const PlotTransform& xTrans,
                  const std::vector<PDFVectorExport::HistSeriesInput>& series, double heightScale,
                  std::string_view norm, int64_t smoothRadius, double thick) {
    drawFrame(sink, pageH, a, thick);
    // Spans only view the samples, so the series must outlive the height calculation.
    std::vector<std::span<const float>> x;
    x.reserve(series.size());
    for (const auto& s : series) x.emplace_back(s.x);
    const std::vector<MetalDensityCompute::HistHeights> heights =
        MetalDensityCompute::histSeriesHeights01(x, xTrans, heightScale, norm, smoothRadius);
    const double b = a.y + a.h;
    const int bins = MetalDensityCompute::kHistBins;
    // Bounded by both lists, so a series without heights is skipped rather than read out of range.
    for (size_t i = 0; i < series.size() && i < heights.size(); ++i) {
        const auto& hk = heights[i];
        const RGB fill = hexRGB(series[i].fillColor), line = hexRGB(series[i].lineColor);
        // The filled shape starts and ends on the baseline. Each bin k sits at k / bins of the
        // width; multiplying a.w by k first keeps the division in floating point, where k / bins
        // on integers would be 0 throughout.
        sink.moveTo(a.x, pageH - b);
        for (int k = 0; k < bins; ++k) sink.lineTo(a.x + a.w * k / bins, pageH - (b - a.h * hk[size_t(k)]));
        sink.lineTo(a.x + a.w * 0.995, pageH - b);
        sink.closeSubpath();
        sink.fillPath(fill.r, fill.g, fill.b, series[i].fillAlpha, false);
        // The path is built again from the first bin without the baseline corners, so the stroke
        // follows the curve only and not the sides of the filled shape.
        sink.moveTo(a.x, pageH - (b - a.h * hk[0]));
        for (int k = 1; k < bins; ++k) sink.lineTo(a.x + a.w * k / bins, pageH - (b - a.h * hk[size_t(k)]));
        // A zero or negative width falls back to 1.5. The line is opaque whatever the alpha of the
        // fill.
        sink.strokePath(line.r, line.g, line.b, 1, series[i].lineWidth > 0 ? series[i].lineWidth : 1.5);
    }
}

// --- Plot items ------------------------------------------------------------------------------------

Area plotItemArea(const PlotItem& item, double offsetX, double offsetY) {
    const double px = item.x.value_or(0) - offsetX, py = item.y.value_or(0) - offsetY;
    const double rawW = item.w.value_or(0) - 60 - 10, rawH = item.h.value_or(0) - 8 - 52;
    if (item.freeAspect.value_or(false)) return {px + 60, py + 8, std::max(rawW, 10.0), std::max(rawH, 10.0)};
    const double side = std::max(std::min(rawW, rawH), 10.0);
    return {px + 60 + (rawW - side) / 2, py + 8 + (rawH - side) / 2, side, side};
}

namespace {

// Must be true before the optional is dereferenced: it rules out an unset, negative or too large
// index.
bool channelValid(const std::optional<int64_t>& chan, const std::vector<FCSChannel>& chans) {
    return chan && *chan >= 0 && *chan < int64_t(chans.size());
}

// A missing key and a value that is not a number both yield 0, which the caller cannot tell from a
// real 0.
double geomNumber(const PlotValue::Dict& geom, std::string_view key) {
    const auto it = geom.find(key);
    return it == geom.end() ? 0 : it->second.number().value_or(0);
}

// Range and bisector gates of the plotted population on the x channel, clipped to the plot area.
void drawHistGateOutlines(VectorDrawSink& sink, double pageH, const PlotItem& item, const FileWs& fileWs,
                          const std::vector<FCSChannel>& chans, const FlowWorkspace& ws, const Area& a,
                          const PlotAxis& tx, bool forceBlack) {
    struct Outline {
        std::string id;
        std::vector<double> pts;
        bool closed = false;
    };
    std::vector<Outline> outlines;
    const int64_t itemX = item.xChan.value_or(0);
    // Walks gateOrder rather than the map so that outlines are stroked in a fixed order, later
    // gates on top.
    for (const std::string& id : fileWs.gateOrder) {
        const auto it = fileWs.gates.find(id);
        if (it == fileWs.gates.end()) continue;
        const GateObj& gate = it->second;
        // Only direct children of the plotted population count; gates deeper in the tree are left
        // out.
        if (gate.parentId != item.popId) continue;
        if ((gate.type != "range" && gate.type != "bisector") || gate.xChan != itemX) continue;
        const std::optional<PlotAxis> gx = PlotPayloadBuilder::axis(gate.xChan, chans, ws);
        const std::optional<PlotAxis> gy =
            gate.yChan ? PlotPayloadBuilder::axis(*gate.yChan, chans, ws) : std::optional<PlotAxis>();
        const PlotValue::Dict geom = PlotPayloadBuilder::normalizedGeom(gate, gx, gy);
        if (gate.type == "range") {
            // A range becomes a rectangle over the full plot height between its two display
            // positions, which may lie outside the area until it is clipped.
            const double X0 = a.x + a.w * tx.toDisp(geomNumber(geom, "x0"));
            const double X1 = a.x + a.w * tx.toDisp(geomNumber(geom, "x1"));
            std::vector<double> clipped = GateClip::clipPolyToBox({X0, a.y, X1, a.y, X1, a.y + a.h, X0, a.y + a.h}, a.x,
                                                                  a.y, a.x + a.w, a.y + a.h);
            // Three points, or six values, are the least that form a closed shape; anything
            // shorter after clipping is dropped.
            if (clipped.size() > 5) outlines.push_back({id, std::move(clipped), true});
            continue;
        }
        const double X = a.x + a.w * tx.toDisp(geomNumber(geom, "c"));
        // A bisector is a vertical segment from the top edge down, written as start plus t times
        // (dx, dy).
        const double x0 = X, y0 = a.y, dx = 0, dy = a.h;
        // t0 and t1 bound the part of the segment inside the area. As dx is 0, the first two steps
        // only decide whether X lies between the left and right edges; a line inside keeps t from
        // 0 to 1, the full height.
        double t0 = 0, t1 = 1;
        if (GateClip::liangBarskyStep(t1, t0, -dx, x0 - a.x) && GateClip::liangBarskyStep(t1, t0, dx, a.x + a.w - x0) &&
            GateClip::liangBarskyStep(t1, t0, -dy, y0 - a.y) && GateClip::liangBarskyStep(t1, t0, dy, a.y + a.h - y0))
            outlines.push_back({id, {x0 + t0 * dx, y0 + t0 * dy, x0 + t1 * dx, y0 + t1 * dy}, false});
    }
    for (const Outline& o : outlines) {
        const GateDefaultLineWidth::PageStroke stroke = gateStroke(item, fileWs, o.id, forceBlack);
        strokeGateOutline(sink, pageH, o.pts, o.closed, stroke.color, stroke.lineWidth);
    }
}

}  // namespace

// Paints from back to front: cloud or curves, then ticks and gate outlines, with labels last.
// Every check that can reject the item comes before the first draw call, so a rejected item leaves
// no partial plot, and no labels either.
void drawPlotItem(VectorDrawSink& sink, double pageH, const PlotItem& it, double offsetX, double offsetY,
                  const FlowWorkspace& ws, const FileWs& fileWs, const std::vector<FCSChannel>& chans,
                  const std::vector<PlotLabels::Label>& labels, bool forceBlack,
                  const std::vector<PDFVectorExport::HistSeriesInput>& histSeries,
                  const RasterizeCloud& rasterizeCloud, const RasterizeAnnot& rasterizeAnnot) {
    if (!channelValid(it.xChan, chans)) return;
    const std::optional<PlotAxis> tx = PlotPayloadBuilder::axis(*it.xChan, chans, ws);
    if (!tx) return;
    const std::optional<PlotTransform> xTrans = PlotPayloadBuilder::xTransform(*it.xChan, chans, ws);
    if (!xTrans) return;
    const Area a = plotItemArea(it, offsetX, offsetY);
    // Labels are placed from the item's own corner, not from the plot area inside its margins.
    const double px = it.x.value_or(0) - offsetX, py = it.y.value_or(0) - offsetY;
    const double frameLW = it.frameLineWidth.value_or(1);
    const bool isHist = it.graphType == "hist";
    const bool showLabels = it.tickLabelsVisible.value_or(true);
    const bool minor = it.minorTicksVisible.value_or(false);
    AnnotFontResolver& metrics = AnnotFontResolver::shared();

    if (!isHist) {
        if (!channelValid(it.yChan, chans)) return;
        const std::optional<PlotAxis> ty = PlotPayloadBuilder::axis(*it.yChan, chans, ws);
        if (!ty) return;
        // Goes in before the frame and ticks so that they stay visible over the image. Without a
        // callback or a result the plot is still drawn, just without its cloud. The image is
        // placed by its lower edge, hence the flip of a.y + a.h.
        if (rasterizeCloud)
            if (const std::optional<Pixels> cloud = rasterizeCloud(it, a))
                sink.drawImage(cloud->rgba, cloud->width, cloud->height, a.x, pageH - (a.y + a.h), a.w, a.h);
        drawFrame(sink, pageH, a, frameLW);
        drawXTicks(sink, metrics, pageH, a, *tx, showLabels, frameLW);
        drawYTicks(sink, metrics, pageH, a, *ty, showLabels, frameLW);
        if (minor) {
            drawXMinorTicks(sink, pageH, a, *tx, frameLW);
            drawYMinorTicks(sink, pageH, a, *ty, frameLW);
        }
        drawGateOutlinesForItem(sink, pageH, it, fileWs, chans, ws, a, *tx, ty, false, forceBlack);
    } else {
        // Draws the frame itself, so this branch has no frame call of its own. It also has no y
        // axis, so y ticks are left out.
        drawHistItem(sink, pageH, a, *xTrans, histSeries, it.histHeightScale.value_or(0.85),
                     it.histNorm.value_or("group-peak"), PlotPayloadBuilder::histSmoothRadius(it), frameLW);
        drawXTicks(sink, metrics, pageH, a, *tx, showLabels, frameLW);
        if (minor) drawXMinorTicks(sink, pageH, a, *tx, frameLW);
        drawHistGateOutlines(sink, pageH, it, fileWs, chans, ws, a, *tx, forceBlack);
    }

    // Each label call draws into the sink and returns the pieces to be placed as images; without a
    // rasterizing callback, or when it gives no image, those pieces are left out.
    for (const PlotLabels::Label& label : labels)
        for (const Annotation& piece : VectorPageRenderer::drawLabel(sink, metrics, pageH, label, px, py)) {
            if (!rasterizeAnnot) continue;
            if (const std::optional<PlacedPixels> image = rasterizeAnnot(piece))
                sink.drawImage(image->rgba, image->pxW, image->pxH, image->x, pageH - (image->y + image->h), image->w,
                               image->h);
        }
}

}  // namespace kestrilo::VectorPageRenderer
