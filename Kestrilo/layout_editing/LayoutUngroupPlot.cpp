/*
 * Takes a plot apart into separate annotations in page coordinates, added in a fixed order:
 * content, frame, ticks, gates, labels. Each axis turns a data value into a fraction of the plot
 * area with toDisp, and Frame turns that fraction into a page position. The content comes from
 * callbacks: histogram outlines are asked for first, and the cloud image is the fallback.
 * histPolygonAnnots builds such outlines from the plot's payload and returns the type that
 * callback needs. Ids come from the caller's mkId throughout.
 */
#include "layout_editing/LayoutUngroupPlot.h"

#include "foundation/NumberText.h"
#include "foundation/Unicode.h"
#include "gating/FlowWorkspace.h"
#include "gating/GateCtx.h"
#include "plots/PlotGateStyles.h"
#include "plots/PlotPayloadBuilder.h"
#include "render_records/ColorMath.h"
#include "render_records/LayoutRender.h"
#include "sample_data/FCSChannel.h"

#include <cmath>

namespace kestrilo::LayoutUngroupPlot {
namespace {

constexpr const char* kInk = "#333333";

// The margin keeps ticks that rounding pushes just past an edge. Gates are not put through this
// test.
bool inPlot(double d) { return d >= -0.01 && d <= 1.01; }  // false for not-a-number

// The plot area on the page. Fractions count upwards from the bottom edge, page y downwards: with
// T 100 and h 200, a fraction of 0.25 lies at y 250.
struct Frame {
    double L, T, B, w, h;
    double X(double d) const { return L + w * d; }
    double Y(double d) const { return T + h * (1 - d); }
};

Annotation line(double x, double y, double x2, double y2, const std::string& color, double size) {
    Annotation a;
    a.type = "line";
    a.x = x, a.y = y, a.x2 = x2, a.y2 = y2;
    a.color = color;
    a.size = size;
    return a;
}

Annotation text(const std::string& body, std::optional<SharedText> html, double x, double y, double rotation,
                double size, const std::string& color) {
    Annotation a;
    a.type = "text";
    a.text = body;
    a.html = std::move(html);
    a.x = x, a.y = y, a.w = 2;
    a.autoWidth = true;
    a.rotation = rotation;
    a.color = color;
    a.size = size;
    a.fillColor = "transparent";
    a.textAlign = "left";
    return a;
}

Annotation box(double x, double y, double w, double h, const std::string& color, double size) {
    Annotation a;
    a.type = "rect";
    a.x = x, a.y = y, a.w = w, a.h = h;
    a.color = color;
    a.size = size;
    a.fillColor = "transparent";
    return a;
}

// A gate whose y channel is -1 counts as having none and fits a plot without a y channel. A gate
// with no y channel set at all fits such a plot too.
bool yChanMatches(const GateObj& gate, const PlotItem& item) {
    if (!gate.yChan) return !item.yChan;
    if (item.yChan) return *item.yChan == *gate.yChan;
    return *gate.yChan == -1;
}

}  // namespace

TickFont tickFontMetrics(Area area) {
    // The font is 8 pixels once the shorter side reaches 126, and shrinks in tenths of a pixel
    // down to 5. A shorter side of 100 gives 6.3 pixels, which is 4.725 points. The second result
    // scales the label shifts in ungroupPlotItem along with the font.
    const double fontPx = std::max(std::round(std::min(std::min(area.w, area.h) / 126, 1.0) * 80) / 10, 5.0);
    return {fontPx * 0.75, fontPx / 10.666666666666666};
}

TickText tickTextParts(const PlotAxis& axis, double v) {
    // Values within one percent of a power of ten are written as 10 with an exponent: 1000 gives
    // exponent 3, while 2000 is twice its nearest power and goes to fmtTick. The first two tests
    // keep log10 away from zero, negative and infinite values.
    if (axis.expTicks && v > 0 && std::isfinite(v)) {
        const double e = std::round(std::log10(v));
        if (std::fabs(v / std::pow(10.0, e) - 1) < 0.01) {
            const auto n = static_cast<int64_t>(e);
            return {"10" + PlotAxis::superscript(n), "10<sup>" + NumberText::integer(n) + "</sup>"};
        }
    }
    return {axis.fmtTick(v), std::nullopt};
}

// Carries the centre and the two half-axis vectors over to the page. The vector lengths become
// half the width and half the height, and the first vector alone sets the rotation.
Annotation gateEllipseToAnnot(const GateObj& gate, const std::string& gcol, double gsz, double ox, double oy, Area a,
                              const PlotAxis& tx, const PlotAxis& ty, const MakeId& mkId) {
    const GateGeom& g = gate.geom;
    const double cx = g.cx.value_or(0), cy = g.cy.value_or(0), rx = g.rx.value_or(0), ry = g.ry.value_or(0);
    const double th = g.angle.value_or(0), L = ox + a.x, T = oy + a.y;
    double Cx, Cy, v1x, v1y, v2x, v2y;
    if (g.space == "disp") {
        Cx = L + a.w * cx, Cy = T + a.h * (1 - cy);
        // In this space the geometry is already in fractions of the plot area. The y parts are
        // negated because page y grows downwards: a quarter turn makes the first vector point
        // straight up, and the rotation comes out as -90.
        v1x = a.w * rx * std::cos(th), v1y = -a.h * rx * std::sin(th);
        v2x = -a.w * ry * std::sin(th), v2y = -a.h * ry * std::cos(th);
    } else {
        // An axis need not be linear, so a length cannot be converted by itself. The ends of the
        // half-axes are converted as points, and the centre is subtracted afterwards.
        const auto page = [&](double x, double y) {
            return std::pair{L + a.w * tx.toDisp(x), T + a.h * (1 - ty.toDisp(y))};
        };
        std::tie(Cx, Cy) = page(cx, cy);
        const auto [p1x, p1y] = page(cx + rx * std::cos(th), cy + rx * std::sin(th));
        const auto [p2x, p2y] = page(cx - ry * std::sin(th), cy + ry * std::cos(th));
        v1x = p1x - Cx, v1y = p1y - Cy, v2x = p2x - Cx, v2y = p2y - Cy;
    }
    const double r1 = std::hypot(v1x, v1y), r2 = std::hypot(v2x, v2y);
    // The unrotated box is centred on the ellipse: half-axes of 50 and 20 give a box of 100 by 40.
    Annotation e = box(Cx - r1, Cy - r2, 2 * r1, 2 * r2, gcol, gsz);
    e.id = mkId();
    e.type = "ellipse";
    e.rotation = std::atan2(v1y, v1x) * 180 / 3.141592653589793;
    return e;
}

// ty may be null, but histPolygonAnnotsOf, rasterizeCloud, gateLineWidth and mkId are called
// without a check and must hold a function when their step is reached.
std::vector<Annotation> ungroupPlotItem(const PlotItem& item, const PlotAxis& tx, const PlotAxis* ty, bool isScatter,
                                        double ox, double oy, Area area, const FileWs& fileWs,
                                        std::optional<double> siblingZ, bool gateColorBlack,
                                        const GateLineWidth& gateLineWidth, const HistPolygons& histPolygonAnnotsOf,
                                        const RasterizeCloud& rasterizeCloud,
                                        const std::vector<PlotLabels::Label>& labels, const MakeId& mkId) {
    std::vector<Annotation> out;
    // Gives each annotation its id and, if there is one, the sibling's z. The cloud image opts out
    // to keep its own z of 1, and histogram outlines bypass this and arrive with id and z already
    // set.
    const auto add = [&](Annotation a, bool followsSibling = true) {
        a.id = mkId();
        if (followsSibling && siblingZ) a.z = siblingZ;
        out.push_back(std::move(a));
    };
    const Frame f{ox + area.x, oy + area.y, oy + area.y + area.h, area.w, area.h};

    // 1. The content: histogram outlines, else the cloud as one image under everything.
    bool content = false;
    // No result here leads on to the cloud image. An empty list would count as content and
    // suppress the image, which is why histPolygonAnnots returns nullopt instead of an empty list.
    if (item.graphType == "hist")
        if (std::optional<std::vector<Annotation>> outlines = histPolygonAnnotsOf()) {
            for (Annotation& a : *outlines) out.push_back(std::move(a));
            content = true;
        }
    if (!content)
        if (const std::optional<CloudImage> cloud = rasterizeCloud()) {
            Annotation img;
            img.type = "image";
            img.z = 1;
            img.x = f.L, img.y = f.T, img.w = area.w, img.h = area.h;
            // The current and original image data start out equal. The pixel sizes describe the
            // bitmap, while w and h are its size on the page.
            img.dataUrl = cloud->dataUrl, img.editImage().originalDataUrl = cloud->dataUrl;
            img.editImage().imgPxW = cloud->pxW, img.editImage().originalPxW = cloud->pxW;
            img.editImage().imgPxH = cloud->pxH, img.editImage().originalPxH = cloud->pxH;
            add(std::move(img), false);
        }

    // 2. The frame.
    const double W = item.frameLineWidth.value_or(1);
    add(box(f.L, f.T, area.w, area.h, kInk, W));

    // 3, 4. Major ticks and their labels.
    const TickFont font = tickFontMetrics(area);
    const bool tickLabels = item.tickLabelsVisible.value_or(true);
    // Without both a scatter plot and a y axis, the y ticks are left out and the gates are treated
    // as one-dimensional.
    const bool withY = isScatter && ty;
    for (double v : tx.ticks) {
        const double d = tx.toDisp(v);
        if (!inPlot(d)) continue;
        const double X = f.X(d);
        add(line(X, f.B, X, f.B + 3, kInk, W));
        if (!tickLabels) continue;
        const TickText t = tickTextParts(tx, v);
        // Counts characters of the plain text, so bytes of superscript digits and html tags do not
        // widen the estimate. Half the estimated width is then taken off to centre the label: 4
        // characters at a factor of 0.75 shift it by 7.5.
        const double n = double(Unicode::characterCount(t.text));
        add(text(t.text, t.html ? std::optional<SharedText>(*t.html) : std::nullopt, X - 2.5 * n * font.off, f.B + 4, 0,
                 font.sizePt, kInk));
    }
    if (withY)
        for (double v : ty->ticks) {
            const double d = ty->toDisp(v);
            if (!inPlot(d)) continue;
            const double Y = f.Y(d);
            add(line(f.L - 3, Y, f.L, Y, kInk, W));
            if (!tickLabels) continue;
            const TickText t = tickTextParts(*ty, v);
            const double n = double(Unicode::characterCount(t.text));
            // Moves the label left by its estimated width plus a gap of 6, and up by about half a
            // line. Three characters at a factor of 0.75 start 15 left of the frame and 3 above
            // the tick.
            add(text(t.text, t.html ? std::optional<SharedText>(*t.html) : std::nullopt, f.L - 6 - 4 * n * font.off,
                     Y - 4 * font.off, 0, font.sizePt, kInk));
        }

    // 5. Minor ticks.
    if (item.minorTicksVisible.value_or(false)) {
        for (const PlotAxis::MinorTick& m : tx.minorTicks) {
            const double d = tx.toDisp(m.value);
            if (!inPlot(d)) continue;
            // Minor ticks stay shorter than the major length of 3, with those marked isFive
            // standing out a little, and are drawn at half the frame's line width.
            const double X = f.X(d), len = m.isFive ? 2.25 : 1.5;
            add(line(X, f.B, X, f.B + len, kInk, W * 0.5));
        }
        if (withY)
            for (const PlotAxis::MinorTick& m : ty->minorTicks) {
                const double d = ty->toDisp(m.value);
                if (!inPlot(d)) continue;
                const double Y = f.Y(d), len = m.isFive ? 2.25 : 1.5;
                add(line(f.L - len, Y, f.L, Y, kInk, W * 0.5));
            }
    }

    // 6. The gates of this population drawn on this plot.
    const int64_t itemX = item.xChan.value_or(0);
    // Follows gateOrder, passing over ids that have no gate and gates whose parent is not the
    // plotted population.
    for (const std::string& gid : fileWs.gateOrder) {
        const auto found = fileWs.gates.find(gid);
        if (found == fileWs.gates.end()) continue;
        const GateObj& gate = found->second;
        if (gate.parentId != item.popId) continue;
        std::string colour = PlotPayloadBuilder::effGateStyle(item, gid, gate).color;
        if (gateColorBlack) colour = "#000000";
        colour = ColorMath::norm(colour);
        const double width = gateLineWidth(gate, gid);
        const GateGeom& g = gate.geom;
        // On a one-dimensional plot a range becomes a box of full height and a bisector a vertical
        // line; other gate types add nothing.
        if (!withY) {
            if (gate.xChan != itemX) continue;
            if (gate.type == "range") {
                const double x = f.X(tx.toDisp(g.x0.value_or(0)));
                add(box(x, f.T, f.X(tx.toDisp(g.x1.value_or(0))) - x, area.h, colour, width));
            } else if (gate.type == "bisector") {
                const double x = f.X(tx.toDisp(g.c.value_or(0)));
                add(line(x, f.T, x, f.B, colour, width));
            }
            continue;
        }
        if (gate.type == "range" || gate.type == "bisector") continue;
        if (gate.xChan != itemX || !yChanMatches(gate, item)) continue;
        if (gate.type == "rect" || gate.type == "quad") {
            // The upper data bound y1 gives the top of the box because page y runs downwards. In a
            // 100 high area at T 0, fractions of 0.8 and 0.3 give y 20 and height 50.
            const double x = f.X(tx.toDisp(g.x0.value_or(0))), y = f.Y(ty->toDisp(g.y1.value_or(0)));
            add(box(x, y, f.X(tx.toDisp(g.x1.value_or(0))) - x, f.Y(ty->toDisp(g.y0.value_or(0))) - y, colour, width));
        } else if (gate.type == "ellipse") {
            // The id maker passed here returns a blank, since add assigns the real id; passing
            // mkId would use up two ids for one gate.
            Annotation e = gateEllipseToAnnot(gate, colour, width, ox, oy, area, tx, *ty, [] { return std::string(); });
            add(std::move(e));
        } else if (gate.type == "poly" || gate.type == "freehand") {
            Annotation p;
            p.type = "polygon";
            std::vector<std::vector<double>> points;
            for (const GateVertex& v : g.poly.value_or(std::vector<GateVertex>{}))
                points.push_back({f.X(tx.toDisp(v[0])), f.Y(ty->toDisp(v[1]))});
            p.points = std::move(points);
            p.closed = true;
            p.color = colour;
            p.size = width;
            add(std::move(p));
        }
    }

    // 8. The labels, with their own colour and size.
    for (const PlotLabels::Label& l : labels) add(text(l.text, std::nullopt, ox + l.x, oy + l.y, l.rotate, l.fontPt, l.color));
    // The labels are placed from the item origin rather than the plot area, hence ox and oy above
    // instead of the frame.
    return out;
}

std::optional<std::vector<Annotation>> histPolygonAnnots(
    const PlotItem& item, const FlowWorkspace& ws, const FileWs& fileWs, const std::vector<FCSChannel>& chans,
    const std::string& fileId, int64_t ver, int64_t tot, double ox, double oy, Area area,
    const SeriesPayload& seriesPayload, const HistVectorize::PrepareChannels& prepareChannels,
    const HistVectorize::ChannelSource& channel, std::optional<double> z, const MakeId& mkId) {
    PlotValue::Dict payload = PlotPayloadBuilder::body(item, ws, fileWs, chans, fileId, ver, tot, GateCtx::all());
    // The callback is optional. If it is unset or returns nothing, the payload keeps whatever
    // series the builder gave it.
    if (seriesPayload)
        if (std::optional<PlotValue::List> series = seriesPayload(item, ws)) payload["series"] = PlotValue(std::move(*series));
    const std::optional<std::vector<HistVectorize::SeriesOutline>> outlines = HistVectorize::resolve(
        payload, prepareChannels, channel, {float(area.x), float(area.y), float(area.w), float(area.h)});
    if (!outlines || outlines->empty()) return std::nullopt;
    std::vector<Annotation> out;
    for (const HistVectorize::SeriesOutline& o : *outlines) {
        Annotation p;
        p.id = mkId();
        p.type = "polygon";
        std::vector<std::vector<double>> points;
        points.reserve(o.points.size());
        // The area was passed relative to the item, so the points still lack the item origin but
        // already include the area's offset.
        for (const auto& pt : o.points) points.push_back({ox + pt.x, oy + pt.y});
        p.points = std::move(points);
        p.closed = true;
        // An annotation holds colour and opacity in separate fields, so each colour with alpha is
        // split in two.
        const LayoutRender::HexAndOpacity stroke = LayoutRender::hexAndOpacity({o.stroke.r, o.stroke.g, o.stroke.b, o.stroke.a});
        const LayoutRender::HexAndOpacity fill = LayoutRender::hexAndOpacity({o.fill.r, o.fill.g, o.fill.b, o.fill.a});
        p.color = stroke.hex, p.strokeOpacity = stroke.opacity;
        p.fillColor = fill.hex, p.fillOpacity = fill.opacity;
        // Pixels to points: a 2 pixel stroke becomes 1.5.
        p.size = o.strokeWidthPx * 0.75;
        if (z) p.z = z;
        out.push_back(std::move(p));
    }
    return out;
}

}  // namespace kestrilo::LayoutUngroupPlot
