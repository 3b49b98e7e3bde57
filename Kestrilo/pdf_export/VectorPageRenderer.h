#pragma once
// Stateless drawing of a layout page into a vector drawing target: the page walk, plot items (frame,
// ticks, gate outlines, histogram curves, labels; the event cloud comes from the caller as an image)
// and annotations. Layout coordinates are pixels with y downwards; every y handed to the sink is
// pageH - y, and the conversion to points is the sink's page scale. Whatever the sink cannot draw is
// handed back whole, for the caller to rasterise.
#include "annotations/SelectionExportBounds.h"
#include "pdf_export/VectorDrawSink.h"
#include "vector_common/PDFVectorExport.h"
#include "vector_common/VectorPageRendererColor.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrilo {

struct Annotation;
struct FCSChannel;
struct FileWs;
struct FlowWorkspace;
struct Layout;
struct PlotAxis;
struct PlotItem;
struct PlotTransform;
class TextMetricsProvider;

namespace PlotLabels {
struct Label;
}

namespace VectorPageRenderer {

inline constexpr double kPxPerPt = 1.3333333333333333;

struct Area {
    double x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Area&) const = default;
};

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct Matrix {
    double a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
};

// Pixels from a caller: RGBA, rows from the top, no padding.
struct Pixels {
    std::vector<uint8_t> rgba;
    int64_t width = 0, height = 0;
};
// A rendered piece of text and the page rectangle (layout pixels, top-left origin) it is shown in.
struct PlacedPixels {
    std::vector<uint8_t> rgba;
    double x = 0, y = 0, w = 0, h = 0;
    int64_t pxW = 0, pxH = 0;
};

using RasterizeCloud = std::function<std::optional<Pixels>(const PlotItem&, const Area&)>;
using RasterizeAnnot = std::function<std::optional<PlacedPixels>(const Annotation&)>;
using DecodeImagePixels = std::function<std::optional<Pixels>(const Annotation&)>;

// White page of the bounds' extent, then each object in paint order through the callbacks;
// isCancelled is asked before each one.
void drawLayoutContent(VectorDrawSink& sink, double pageH, const Layout& layout,
                       const SelectionExportGeometry::Bounds& bounds,
                       const std::function<void(const PlotItem&)>& drawItem,
                       const std::function<void(const Annotation&)>& drawAnnot,
                       const std::function<bool()>& isCancelled);

// The item's data rectangle on the page, offset applied.
Area plotItemArea(const PlotItem& item, double offsetX, double offsetY);

void drawPlotItem(VectorDrawSink& sink, double pageH, const PlotItem& srcIt, double offsetX, double offsetY,
                  const FlowWorkspace& ws, const FileWs& fileWs, const std::vector<FCSChannel>& chans,
                  const std::vector<PlotLabels::Label>& labels, bool forceBlack,
                  const std::vector<PDFVectorExport::HistSeriesInput>& histSeries,
                  const RasterizeCloud& rasterizeCloud, const RasterizeAnnot& rasterizeAnnot);

// The annotations not drawn (moved by the offset), for the caller to rasterise.
std::vector<Annotation> drawAnnotation(VectorDrawSink& sink, TextMetricsProvider& metrics, double pageH,
                                       const Annotation& annotation, double offsetX, double offsetY,
                                       const DecodeImagePixels& decodeImagePixels);

// Images: corners TL, TR, BR, BL of the (flipped, turned) box, and the matrix of its unit square.
std::array<Point, 4> imageCorners(bool flipH, bool flipV, double x, double y, double w, double h, double rotation,
                                  double cx, double cy);
Matrix imageMatrix(const std::array<Point, 4>& corners, double pageH);
// `annotation` is already moved to the page.
std::vector<Annotation> drawImageAnnotation(VectorDrawSink& sink, double pageH, const Annotation& annotation,
                                            const DecodeImagePixels& decodeImagePixels);

// Six strokes of the outline under the annotation, widest and faintest first.
void drawGlossHalo(VectorDrawSink& sink, double pageH, const Annotation& annotation);
// The annotation's outline as the sink's current path, unpainted; false when its kind has none.
bool appendOutlinePath(const Annotation& annotation, VectorDrawSink& sink, double pageH);

// Plot parts, all in "#333333" but the background.
void fillBackground(VectorDrawSink& sink, double pageH, double w, double h, std::string_view hex);
void drawFrame(VectorDrawSink& sink, double pageH, const Area& area, double thick);
void drawXTicks(VectorDrawSink& sink, TextMetricsProvider& metrics, double pageH, const Area& area, const PlotAxis& tx,
                bool showLabels, double thick);
void drawYTicks(VectorDrawSink& sink, TextMetricsProvider& metrics, double pageH, const Area& area, const PlotAxis& ty,
                bool showLabels, double thick);
void drawXMinorTicks(VectorDrawSink& sink, double pageH, const Area& area, const PlotAxis& tx, double thick);
void drawYMinorTicks(VectorDrawSink& sink, double pageH, const Area& area, const PlotAxis& ty, double thick);
// The label text of a major tick.
std::string tickLabelText(const PlotAxis& axis, double value);

// Gate outlines as the page strokes them: the item's gate style, else the gate's own colour at 1 px
// (black when forced, unknown or unset).
void drawGateOutlinesForItem(VectorDrawSink& sink, double pageH, const PlotItem& item, const FileWs& fileWs,
                             const std::vector<FCSChannel>& chans, const FlowWorkspace& ws, const Area& area,
                             const PlotAxis& tx, const std::optional<PlotAxis>& ty, bool isHist, bool forceBlack);
void strokeGateOutline(VectorDrawSink& sink, double pageH, const std::vector<double>& pts, bool closed,
                       const std::optional<std::string>& color, double lineWidth);
// The frame, then each series' filled area and outline over 200 bins.
void drawHistItem(VectorDrawSink& sink, double pageH, const Area& area, const PlotTransform& xTrans,
                  const std::vector<PDFVectorExport::HistSeriesInput>& series, double heightScale,
                  std::string_view norm, int64_t smoothRadius, double thick);

}  // namespace VectorPageRenderer
}  // namespace kestrilo
