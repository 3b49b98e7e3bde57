#pragma once
// Layouts as one PowerPoint file, a slide each: the slide geometry, the plot pictures (rendered off
// screen on a transparent ground and cropped to their ink), the media table and the raster stand-ins
// of annotations that have no DrawingML form. The slide XML and the package are the writers'. Runs
// on an export queue; what needs the session or GL is done on the GUI thread, which it waits for.
#include "export_ui/ExportHost.h"
#include "workspace_model/Layout.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrilo {
class ExportJobControl;
}

namespace sorvane {

namespace PPTXExporter {

// Pixels a layout pixel of a plot's picture: its layoutDpi, never below 300, over 96.
double plotPictureScale(std::optional<double> layoutDpi);

// The smallest box (inclusive) of pixels whose alpha is above threshold; none without ink.
struct InkBox {
    int64_t minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool operator==(const InkBox&) const = default;
};
std::optional<InkBox> alphaInkBounds(const std::vector<uint8_t>& bgra, int64_t width, int64_t height, int threshold = 8);

// "image" + the next number + "." + extension.
std::string nextMediaName(int64_t& counter, const std::string& extension);

// The .pptx bytes; none when there is nothing to export, the host went away, or the job was cancelled.
std::optional<std::vector<uint8_t>> buildPPTX(ExportHostRef host, const std::vector<kestrilo::Layout>& layouts,
                                              bool ticksAsText, bool gatesAsShapes, kestrilo::ExportJobControl* job);

}  // namespace PPTXExporter
}  // namespace sorvane
