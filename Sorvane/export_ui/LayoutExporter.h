#pragma once
// Off-screen rendering of pages and plots: the renderer behind every raster output (page PNGs,
// thumbnails, selection PNGs, the plot pictures of PPTX files and SVG copies). Each call makes its
// own target, draws the passes in order, reads the pixels back and returns them. GL lives on the
// GUI thread only: every call runs there (a call from another thread waits for the GUI thread,
// which itself never waits for an export queue).
#include "plots/PlotGPUData.h"
#include "workspace_model/Layout.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <map>
#include <vector>

namespace kestrilo {
class ExportJobControl;
}

namespace sorvane {

class AnnotSurface;
class ExportHost;

namespace LayoutExporter {

// One plot, its frame at (x, y, w, h) page units from the target's top-left corner (never moved by
// a pass origin).
struct PlotInput {
    kestrilo::PlotGPUData data;
    double x = 0, y = 0, w = 0, h = 0;
};

// Drawn in order, each over the ones before: the plots, or (when set) an annotation surface whose
// display list the caller installed in page units.
struct RenderPass {
    std::vector<PlotInput> plots;
    std::shared_ptr<AnnotSurface> annots;
    double annotsOriginX = 0, annotsOriginY = 0;  // the annotations' page point at the page's corner
};

// Pixels as read back: BGRA, rows from the top, width × 4 bytes a row; premultiplied by alpha when
// the background was transparent, alpha 255 everywhere over an opaque one.
struct Image {
    int64_t width = 0, height = 0;
    std::vector<uint8_t> bgra;
    bool transparent = false;
};

constexpr int64_t kMaxPlotImageSide = 16384;
constexpr int64_t kMaxPagePixels = 200'000'000;
constexpr int64_t kDefaultTileSize = 2048;

// max(round(page × scale), 1) a side, halves away from zero; none when not finite or beyond 2^31 - 1.
std::optional<std::pair<int64_t, int64_t>> pixelSize(double pageW, double pageH, double scale);

// The passes into one image; origin is the page point at the target's top-left corner (it moves the
// annotation passes only). None without a GPU, beyond the device's limits, or when GL failed.
std::optional<Image> renderPage(const std::vector<RenderPass>& passes, bool transparentBackground, double pageW,
                                double pageH, double scale, double originX = 0, double originY = 0);
// The same image as renderPage at origin (0, 0), drawn in tiles of at most tileSize pixels a side
// and stitched; none beyond kMaxPagePixels or when any tile fails.
std::optional<Image> renderPageTiled(const std::vector<RenderPass>& passes, bool transparentBackground, int64_t tileSize,
                                     double pageW, double pageH, double scale);

// One plot picture: its plots on a target of pageW × pageH page units at scale pixels a unit.
struct PlotImageRequest {
    double pageW = 0, pageH = 0, scale = 1;
    std::vector<PlotInput> plots;
    bool transparentBackground = true;
};
// One slot per request, in order; empty where the picture failed or was not rendered (cancelled).
// Any thread: each batch is drawn in one turn of the GUI thread, where GL lives, so the GUI thread
// runs between batches; cancellation is seen before each batch and in each progress answer, which
// goes to lower + (upper − lower) × done / count when a job and a range are given.
std::vector<std::optional<Image>> renderPlotImages(std::vector<PlotImageRequest> requests, int64_t batchSize,
                                                   kestrilo::ExportJobControl* job,
                                                   std::optional<std::pair<double, double>> progressRange,
                                                   const std::string& message);

// Straight RGBA rows of the image (alpha unpremultiplied where it was premultiplied).
std::vector<uint8_t> rgbaPixels(const Image& image);
// PNG through libpng; with a resolution, exactly one pHYs. Any thread.
std::optional<std::vector<uint8_t>> pngData(const Image& image, std::optional<double> dpi = std::nullopt);

// --- Passes of layout objects (GUI thread) -----------------------------------------------------------
// The page's passes in paint order: each run of plot items (their GPU data from the host) followed
// by their labels, each run of annotations one pass (a translucent group one layer in it, as on the
// canvas); objects moved by (−originX, −originY).
std::vector<RenderPass> passesFor(const kestrilo::CowList<kestrilo::PlotItem>& items,
                                  const kestrilo::CowList<kestrilo::Annotation>& annots, ExportHost& host,
                                  double originX, double originY, double pageW, double pageH, double scale,
                                  const std::map<std::string, double>* groupOpacity = nullptr);

// One layout page, white, at scale pixels per layout pixel, tiled. Any thread: off the GUI thread it
// waits for the GUI thread to draw it.
std::optional<Image> renderLayoutImage(const kestrilo::Layout& layout, ExportHost& host, double scale);

}  // namespace LayoutExporter
}  // namespace sorvane

namespace sorvane::LayoutExporter {
// Runs work on the GUI thread and waits for it (at once when called there).
void runOnMainThread(const std::function<void()>& work);
}  // namespace sorvane::LayoutExporter
