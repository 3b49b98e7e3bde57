/*
 * Draws pages and plots off-screen with GL and hands the pixels back as BGRA images, which can
 * then become straight RGBA or PNG. For a layout, passesFor turns the stacked objects into ordered
 * passes, renderPageTiled splits a large page into tiles, and renderPage draws each tile into a
 * fresh target and reads it back. Standalone plot pictures skip the first two steps and reach
 * renderPage in batches through renderPlotImages. GL work must run on the GUI thread:
 * renderPlotImages and renderLayoutImage switch to it themselves, while passesFor and the two page
 * renderers run on the thread that calls them.
 */
#include "export_ui/LayoutExporter.h"

#include "annotations/SelectionExportBounds.h"
#include "foundation/Dispatch.h"
#include "gpu/GLPlotPipelines.h"
#include "gpu/OffscreenTarget.h"
#include "gpu/PlotGLView.h"
#include "image/PNGWriter.h"
#include "export_ui/ExportHost.h"
#include "page/LayoutCanvas.h"
#include "page/LayoutSurfaces.h"
#include "render_records/LayoutZOrder.h"
#include "session/SorvaneApp.h"
#include "vector_common/ExportJobControl.h"

#include <QOpenGLFunctions_4_3_Core>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace sorvane::LayoutExporter {
namespace {

constexpr int64_t kMaxSide = 0x7FFFFFFF;

// Pixel edges of page positions: a tile's shift by whole pixels, divided and multiplied again by the
// scale, must land on the same pixel as the unshifted position.
double snapped(double v) {
    // A product of 2047.9999999999998 becomes 2048 here; truncated as it stands, it would land on
    // pixel 2047 and shift the plot by one.
    const double nearest = std::round(v);
    return std::abs(v - nearest) < 1e-6 ? nearest : v;
}

void drawPlots(GL& gl, ContextObjects& objects, const GLPlotPipelines& pipelines, const std::vector<PlotInput>& plots,
               double scale, int width, int height) {
    for (const PlotInput& plot : plots) {
        const double sx = snapped(plot.x * scale), sy = snapped(plot.y * scale);
        // The size is the distance between two snapped edges, not a scaled width, so plots that
        // share an edge on the page share it in pixels too.
        const double sw = snapped((plot.x + plot.w) * scale) - sx, sh = snapped((plot.y + plot.h) * scale) - sy;
        // The negated comparisons also reject NaN, and the sum is not finite as soon as one of its
        // terms is not; the integer casts below need finite values.
        if (!(sw > 0) || !(sh > 0) || !std::isfinite(sx + sy + sw + sh)) continue;
        // The target counts y down from the top, GL from the bottom.
        const int64_t x0 = std::clamp<int64_t>(int64_t(std::trunc(sx)), 0, width);
        const int64_t y0 = std::clamp<int64_t>(int64_t(std::trunc(sy)), 0, height);
        if (width - x0 < 1 || height - y0 < 1) continue;  // wholly right of or below the target
        const int64_t cw = std::min<int64_t>(std::max<int64_t>(int64_t(std::ceil(snapped(sw))), 1), width - x0);
        const int64_t ch = std::min<int64_t>(std::max<int64_t>(int64_t(std::ceil(snapped(sh))), 1), height - y0);
        if (sx + sw <= 0 || sy + sh <= 0) continue;  // wholly left of or above it
        gl.glEnable(GL_SCISSOR_TEST);
        // GL wants the lower edge: in a target 100 high, a box 30 high starting 10 from the top
        // begins at 100 - 10 - 30 = 60.
        gl.glScissor(GLint(x0), GLint(height - y0 - ch), GLsizei(cw), GLsizei(ch));
        if (plot.data.opaqueBg) {
            // The plot's own white ground, as its tile is cleared on the page.
            const int64_t px0 = std::clamp<int64_t>(int64_t(std::floor(sx)), 0, width);
            // The ground is rounded outwards, so pixels the plot covers in part turn white as
            // well: edges at 10.6 and 30.6 clear pixels 10 up to 31. The plot's own scissor is set
            // again afterwards.
            const int64_t py0 = std::clamp<int64_t>(int64_t(std::floor(sy)), 0, height);
            const int64_t px1 = std::clamp<int64_t>(int64_t(std::ceil(snapped(sx + sw))), 0, width);
            const int64_t py1 = std::clamp<int64_t>(int64_t(std::ceil(snapped(sy + sh))), 0, height);
            gl.glScissor(GLint(px0), GLint(height - py1), GLsizei(px1 - px0), GLsizei(py1 - py0));
            gl.glClearColor(1, 1, 1, 1);
            gl.glClear(GL_COLOR_BUFFER_BIT);
            gl.glScissor(GLint(x0), GLint(height - y0 - ch), GLsizei(cw), GLsizei(ch));
        }
        // The viewport takes fractions and may start outside the target, so a plot cut by a tile
        // edge keeps its true position and size, and the neighbouring tile continues it.
        gl.glViewportIndexedf(0, float(sx), float(double(height) - sy - sh), float(sw), float(sh));
        PlotRenderPass pass{gl, objects};
        PlotGLView::encodePlot(plot.data, pass, pipelines, float(sw));
        // Left on, the scissor would also clip the passes that follow and the clear of a later
        // target.
        gl.glDisable(GL_SCISSOR_TEST);
    }
    // Later passes expect a viewport over the whole target, not the last plot's frame.
    gl.glViewport(0, 0, width, height);
}

template <typename Work>
auto onMainThread(Work work) -> decltype(work()) {
    if (kestrilo::isMainThread()) return work();
    // The result type needs a default value, which the queued work then replaces; capturing it by
    // reference is sound because sync returns after the work has run.
    decltype(work()) result;
    kestrilo::DispatchQueue::main().sync([&] { result = work(); });
    return result;
}

}  // namespace

void runOnMainThread(const std::function<void()>& work) {
    if (kestrilo::isMainThread()) return work();
    kestrilo::DispatchQueue::main().sync(work);
}

std::optional<std::pair<int64_t, int64_t>> pixelSize(double pageW, double pageH, double scale) {
    const double w = std::round(pageW * scale), h = std::round(pageH * scale);
    // Tested before the casts, since converting a double that does not fit the integer type is
    // undefined.
    if (!std::isfinite(w) || !std::isfinite(h) || w > double(kMaxSide) || h > double(kMaxSide)) return std::nullopt;
    // A page of 612 × 792 at scale 1.5 gives 918 × 1188 pixels; a side that rounds to 0 becomes 1,
    // so a target is never empty.
    return std::pair<int64_t, int64_t>{std::max<int64_t>(int64_t(w), 1), std::max<int64_t>(int64_t(h), 1)};
}

std::optional<Image> renderPage(const std::vector<RenderPass>& passes, bool transparentBackground, double pageW,
                                double pageH, double scale, double originX, double originY) {
    const std::optional<std::pair<int64_t, int64_t>> size = pixelSize(pageW, pageH, scale);
    // Written as a negation so that a NaN scale is refused together with zero and negative ones.
    if (!size || !(scale > 0)) return std::nullopt;
    // The plot picture limit applies when no pass carries annotations, which includes an empty
    // list of passes; other sizes are left to the target's creation to accept or refuse.
    const bool plotsOnly = std::none_of(passes.begin(), passes.end(), [](const RenderPass& p) { return bool(p.annots); });
    if (plotsOnly && (size->first > kMaxPlotImageSide || size->second > kMaxPlotImageSide)) return std::nullopt;
    const GLPlotPipelines& pipelines = GLPlotPipelines::shared();
    if (!pipelines.device || !pipelines.commandQueue) return std::nullopt;
    const int width = int(std::min<int64_t>(size->first, INT32_MAX)), height = int(std::min<int64_t>(size->second, INT32_MAX));
    // Makes the device's context current for the rest of the function; each GL call below depends
    // on it.
    DeviceContextScope scope(*pipelines.device);
    if (!scope.ok()) return std::nullopt;
    GL& gl = scope.gl();
    GpuDevice::drainDeletions(gl);
    ContextObjects* objects = ContextObjects::current(gl);
    // One sample: the same pixels whatever the tiling.
    std::optional<OffscreenTarget> target = OffscreenTarget::make(gl, width, height, 1);
    if (!objects || !target) return std::nullopt;
    target->bind();
    // Transparent ground is zero in all four channels, colour included, as premultiplied pixels
    // require.
    const float ground = transparentBackground ? 0.f : 1.f;
    // glClear obeys the colour and stencil masks, so both are opened first; a mask left by earlier
    // drawing would leave old values in the target.
    gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.glStencilMask(0xFF);
    gl.glClearColor(ground, ground, ground, ground);
    gl.glClearStencil(0);
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    for (const RenderPass& pass : passes) {
        if (pass.annots) {
            BandTransform transform;
            // Two shifts add up: the tile's corner on the page and the page's own corner in
            // annotation coordinates. A tile at 1024 of a page starting at 50 shows annotations
            // from 1074 on.
            transform.pageOriginX = originX + pass.annotsOriginX;
            transform.pageOriginY = originY + pass.annotsOriginY;
            transform.scale = scale;
            transform.targetW = width;
            transform.targetH = height;
            (void)pass.annots->draw(gl, transform);
            // Plots in the next pass must not be stencilled or culled by state the annotations
            // used, and must land in this target, so it is bound again.
            gl.glDisable(GL_STENCIL_TEST);
            gl.glDisable(GL_CULL_FACE);
            target->bind();
            continue;
        }
        drawPlots(gl, *objects, pipelines, pass.plots, scale, width, height);
    }
    gl.glBindVertexArray(0);
    gl.glUseProgram(0);
    std::optional<std::vector<uint8_t>> bgra = target->readBGRA();
    if (!bgra || bgra->size() != size_t(width) * size_t(height) * 4) return std::nullopt;
    Image image{width, height, std::move(*bgra), transparentBackground};
    // Blending can leave alpha below 255 even over white, so an opaque image has it set in each
    // pixel, at every fourth byte from index 3.
    if (!transparentBackground)
        for (size_t i = 3; i < image.bgra.size(); i += 4) image.bgra[i] = 255;
    return image;
}

std::optional<Image> renderPageTiled(const std::vector<RenderPass>& passes, bool transparentBackground, int64_t tileSize,
                                     double pageW, double pageH, double scale) {
    const std::optional<std::pair<int64_t, int64_t>> size = pixelSize(pageW, pageH, scale);
    if (!size || !(scale > 0)) return std::nullopt;
    const auto [W, H] = *size;
    // Dividing is enough because pixelSize never gives a side below 1: 20,000 × 10,000 passes,
    // 20,001 × 10,000 does not.
    if (W > kMaxPagePixels / H) return std::nullopt;  // more than kMaxPagePixels (exactly it passes)
    // A tile size of zero or less would keep the loops below from advancing.
    tileSize = std::max<int64_t>(tileSize, 1);
    if (tileSize >= W && tileSize >= H) return renderPage(passes, transparentBackground, pageW, pageH, scale);
    Image out{W, H, std::vector<uint8_t>(size_t(W) * size_t(H) * 4, transparentBackground ? 0 : 255), transparentBackground};
    for (int64_t y0 = 0; y0 < H; y0 += tileSize)
        for (int64_t x0 = 0; x0 < W; x0 += tileSize) {
            // The last column and row take what is left: a width of 5000 in tiles of 2048 gives
            // 2048, 2048 and 904.
            const int64_t tw = std::min(W - x0, tileSize), th = std::min(H - y0, tileSize);
            const double ox = double(x0) / scale, oy = double(y0) / scale;
            const double tileW = double(tw) / scale, tileH = double(th) / scale;
            std::vector<RenderPass> tilePasses;
            for (const RenderPass& pass : passes) {
                // Annotation passes go in unchanged, because renderPage moves them by the tile
                // origin it is given. It does not move plots, so those are shifted here.
                if (pass.annots) {
                    tilePasses.push_back(pass);
                    continue;
                }
                RenderPass moved;
                for (const PlotInput& plot : pass.plots) {
                    // Plots that miss the tile, or merely touch its edge, are dropped before their
                    // data is copied.
                    if (plot.x >= ox + tileW || plot.x + plot.w <= ox || plot.y >= oy + tileH || plot.y + plot.h <= oy) continue;
                    PlotInput shifted = plot;
                    shifted.x -= ox;
                    shifted.y -= oy;
                    moved.plots.push_back(std::move(shifted));
                }
                tilePasses.push_back(std::move(moved));
            }
            std::optional<Image> tile = renderPage(tilePasses, transparentBackground, tileW, tileH, scale, ox, oy);
            // The row copy relies on these exact sizes, so a tile whose size came back different
            // after the division by the scale fails the page, as a failed tile does.
            if (!tile || tile->width != tw || tile->height != th) return std::nullopt;
            // Tile rows are tw pixels long but page rows are W, so each row is copied to its own
            // offset.
            for (int64_t r = 0; r < th; ++r)
                std::memcpy(out.bgra.data() + size_t(((y0 + r) * W + x0) * 4), tile->bgra.data() + size_t(r * tw * 4),
                            size_t(tw * 4));
        }
    return out;
}

std::vector<std::optional<Image>> renderPlotImages(std::vector<PlotImageRequest> requests, int64_t batchSize,
                                                   kestrilo::ExportJobControl* job,
                                                   std::optional<std::pair<double, double>> progressRange,
                                                   const std::string& message) {
    // Every slot starts empty, so returning early on cancellation leaves the undrawn ones empty
    // and keeps the finished ones.
    std::vector<std::optional<Image>> out(requests.size());
    const size_t count = requests.size(), batch = size_t(std::max<int64_t>(batchSize, 1));
    for (size_t start = 0; start < count;) {
        if (job && job->isCancelled()) return out;
        const size_t end = std::min(start + batch, count);
        runOnMainThread([&] {
            for (size_t i = start; i < end; ++i) {
                PlotImageRequest& request = requests[i];
                RenderPass pass;
                // The requests were taken by value, so the plot data can be moved out instead of
                // copied.
                pass.plots = std::move(request.plots);
                out[i] = renderPage({std::move(pass)}, request.transparentBackground, request.pageW, request.pageH,
                                    request.scale);
            }
        });
        if (job && progressRange) {
            const auto [lower, upper] = *progressRange;
            // With a range of 0.2 to 0.6 and 3 of 12 pictures done, this reports 0.3. A refusal
            // stops the loop but keeps the batch just drawn.
            if (!job->report(lower + (upper - lower) * double(end) / double(count), message)) return out;
        }
        start = end;
    }
    return out;
}

std::vector<uint8_t> rgbaPixels(const Image& image) {
    std::vector<uint8_t> rgba(image.bgra.size());
    for (size_t i = 0; i + 3 < image.bgra.size(); i += 4) {
        const uint8_t a = image.bgra[i + 3];
        uint8_t r = image.bgra[i + 2], g = image.bgra[i + 1], b = image.bgra[i];
        // Alpha 0 has no colour to recover and would divide by zero; at 255 nothing would change.
        if (image.transparent && a > 0 && a < 255) {
            // Divides by alpha with rounding: 64 at alpha 128 gives (64 × 255 + 64) / 128 = 128.
            // The cap holds channels that blending left larger than alpha.
            const auto straight = [a](uint8_t c) { return uint8_t(std::min(255, (int(c) * 255 + a / 2) / a)); };
            r = straight(r), g = straight(g), b = straight(b);
        }
        rgba[i] = r, rgba[i + 1] = g, rgba[i + 2] = b, rgba[i + 3] = a;
    }
    return rgba;
}

std::optional<std::vector<uint8_t>> pngData(const Image& image, std::optional<double> dpi) {
    if (image.width < 1 || image.height < 1) return std::nullopt;
    return kestrilo::encodePNG(rgbaPixels(image), image.width, image.height, dpi);
}

std::vector<RenderPass> passesFor(const kestrilo::CowList<kestrilo::PlotItem>& items,
                                  const kestrilo::CowList<kestrilo::Annotation>& annots, ExportHost& host,
                                  double originX, double originY, double pageW, double pageH, double scale,
                                  const std::map<std::string, double>* groupOpacity) {
    // First object of an id wins wherever the id is drawn.
    std::unordered_map<std::string, const kestrilo::PlotItem*> itemById;
    std::unordered_map<std::string, const kestrilo::Annotation*> annotById;
    // Objects without an id get no entry, so no run can draw them. The maps point into the
    // caller's lists, which must stay unchanged during the call.
    for (const kestrilo::PlotItem& item : items)
        if (item.id) itemById.emplace(*item.id, &item);
    for (const kestrilo::Annotation& a : annots)
        if (a.id) annotById.emplace(*a.id, &a);
    std::vector<RenderPass> passes;
    for (const kestrilo::LayoutZOrder::Run& run : kestrilo::LayoutZOrder::runs(items, annots)) {
        if (run.kind == kestrilo::LayoutZOrder::Ref::Kind::annot) {
            std::vector<kestrilo::Annotation> moved;
            for (const std::string& id : run.ids) {
                auto found = annotById.find(id);
                if (found != annotById.end()) moved.push_back(*found->second);
            }
            if (moved.empty()) continue;
            RenderPass pass;
            // Despite the name, the copies keep their page coordinates; the pass origin does the
            // shifting. The surface is measured from page zero, so it must reach origin plus page:
            // 100 + 600 makes it 700 wide.
            pass.annots = host.offscreenSurface(moved, {}, pageW + originX, pageH + originY, scale, groupOpacity);
            pass.annotsOriginX = originX, pass.annotsOriginY = originY;
            passes.push_back(std::move(pass));
            continue;
        }
        RenderPass plots;
        std::vector<const kestrilo::PlotItem*> labelled;
        for (const std::string& id : run.ids) {
            auto found = itemById.find(id);
            if (found == itemById.end()) continue;
            const kestrilo::PlotItem& item = *found->second;
            std::optional<kestrilo::PlotGPUData> data = host.buildPlotRenderPayload(item, false, false, false);
            // A plot without data is left out of the label list too, so no titles float over an
            // empty place.
            if (!data) continue;
            data->subPixelDotShares = true;
            // Unlike annotations, plots are moved here, into coordinates from the exported corner.
            // A missing width or height counts as 0, and drawPlots then skips the plot.
            plots.plots.push_back({std::move(*data), item.x.value_or(0) - originX, item.y.value_or(0) - originY,
                                   item.w.value_or(0), item.h.value_or(0)});
            labelled.push_back(&item);
        }
        passes.push_back(std::move(plots));
        if (labelled.empty()) continue;
        RenderPass labels;  // a plot's titles and axis names lie over it, under what stacks above
        labels.annots = host.offscreenSurface({}, labelled, pageW + originX, pageH + originY, scale, nullptr);
        labels.annotsOriginX = originX, labels.annotsOriginY = originY;
        passes.push_back(std::move(labels));
    }
    return passes;
}

std::optional<Image> renderLayoutImage(const kestrilo::Layout& layout, ExportHost& host, double scale) {
    // Building the passes calls the host and drawing them needs GL, so both happen in one turn of
    // the GUI thread and the page cannot change in between.
    return onMainThread([&]() -> std::optional<Image> {
        const kestrilo::SelectionExportGeometry::Bounds page =
            kestrilo::SelectionExportGeometry::layoutPaperBounds(layout.paper, layout.printScale);
        const double W = page.W(), H = page.H();
        // The paper's left and top become the origin, so content starts at the image's corner even
        // when the paper does not start at zero.
        const std::vector<RenderPass> passes = passesFor(layout.itemsv(), layout.annotsv(), host, page.L, page.T, W, H, scale,
                                                         layout.groupOpacity ? &*layout.groupOpacity : nullptr);
        return renderPageTiled(passes, false, kDefaultTileSize, W, H, scale);
    });
}

}  // namespace sorvane::LayoutExporter
