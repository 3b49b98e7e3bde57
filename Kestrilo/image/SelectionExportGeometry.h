#pragma once
// Export geometry of a layout selection: here, the native resolution of a selection that is one image.
#include <optional>
#include <vector>

namespace kestrilo {

struct Annotation;
struct PlotItem;

namespace SelectionExportGeometry {

// No plot items and exactly one image annotation whose pixel size and frame are known: its resolution
// in dots per inch (the larger of the two directions), limited to 96...4800.
std::optional<double> singleImageNativeDPI(const std::vector<PlotItem>& items, const std::vector<Annotation>& annots);

}  // namespace SelectionExportGeometry
}  // namespace kestrilo
