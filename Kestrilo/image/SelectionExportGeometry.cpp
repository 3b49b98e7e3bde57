/*
 * Works out how many image pixels fall on an inch of the layout when the selection is one image,
 * from its pixel size and its frame, taken at 96 units per inch.
 */
#include "image/SelectionExportGeometry.h"

#include "image/ImagePixelSize.h"
#include "workspace_model/Annotation.h"
#include "workspace_model/PlotItem.h"

#include <algorithm>
#include <cmath>

namespace kestrilo::SelectionExportGeometry {

std::optional<double> singleImageNativeDPI(const std::vector<PlotItem>& items, const std::vector<Annotation>& annots) {
    if (!items.empty() || annots.size() != 1 || annots[0].type != "image") return std::nullopt;
    const Annotation& image = annots[0];
    const auto size = ImagePixelSize::of(image.dataUrl ? std::optional<std::string_view>(*image.dataUrl) : std::nullopt);
    if (!size) return std::nullopt;
    const double w = image.w.value_or(0);
    // The negated comparisons refuse NaN as well.
    if (!image.h || !(w > 0) || !(*image.h > 0)) return std::nullopt;
    // 1200 × 600 pixels in a 400 × 300 frame give max(3, 2) × 96 = 288.
    const double dpi = std::max(double(size->first) / w, double(size->second) / *image.h) * 96;
    if (!std::isfinite(dpi) || !(dpi > 0)) return std::nullopt;
    return std::clamp(dpi, 96.0, 4800.0);
}

}  // namespace kestrilo::SelectionExportGeometry
