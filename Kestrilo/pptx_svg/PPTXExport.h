#pragma once
// One layout annotation written into a slide: native DrawingML where the kind has one (shapes,
// paths, connectors, text boxes), else the image's own bytes as a picture, else its SVG with a PNG
// stand-by, else a PNG rendering. Rendering and media storage are the caller's, through callbacks
// called synchronously. No state of its own.
#include "pptx_svg/PptxSlideBuilder.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrilo {

struct Annotation;

namespace PPTXExport {

struct Raster {
    std::vector<uint8_t> png;
    double x = 0, y = 0, w = 0, h = 0;  // the page rectangle it covers, before the offsets
};

struct Callbacks {
    std::function<std::optional<Raster>(const Annotation&)> rasterizeAnnot;
    std::function<std::optional<std::vector<uint8_t>>(double x, double y, double w, double h)> rasterizeAtBounds;
    std::function<std::string(const std::vector<uint8_t>& png)> addPng;
    std::function<std::string(const std::vector<uint8_t>& svg)> addSvg;
    std::function<std::string(const std::vector<uint8_t>& bytes, std::string_view extension)> addImageBytes;
};

void drawAnnotOrFallback(PptxSlideBuilder& slide, const Annotation& annotation, double offsetX, double offsetY,
                         const Callbacks& callbacks);
// True when written natively (an empty polygon or path included), false when the kind has no native form.
bool drawAnnot(PptxSlideBuilder& slide, const Annotation& annotation, double offsetX, double offsetY);
// The text box of a text annotation already shifted; false when its layout gives nothing.
bool drawTextAnnot(PptxSlideBuilder& slide, const Annotation& annotation);
ParaSpacing paragraphLineSpacing(const Annotation& annotation, size_t index, double sizePt);

}  // namespace PPTXExport
}  // namespace kestrilo
