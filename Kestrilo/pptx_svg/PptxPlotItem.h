#pragma once
// A layout page into one slide: its objects in paint order, layout groups as PowerPoint groups, and
// a plot item as a picture of its plot with native labels, ticks, gates and curves on top. The
// picture comes through the caller's rasterise callback (rendered by the export's plot-image path).
#include "plot_axes/PlotValue.h"
#include "render_records/LayoutZOrder.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrilo {

class PptxSlideBuilder;
struct Layout;
struct PlotItem;
struct Annotation;

namespace PlotLabels {
struct Label;
}

namespace PptxGroupRuns {

struct Entry {
    std::optional<std::string> gid;          // set: one group shape of these members
    std::vector<LayoutZOrder::Ref> refs;     // one object when gid is absent
    bool operator==(const Entry&) const = default;
};

std::vector<Entry> compute(const CowList<PlotItem>& items, const CowList<Annotation>& annots);

}  // namespace PptxGroupRuns

namespace PptxPlotItem {

struct Raster {
    std::vector<uint8_t> png;
    double x = 0, y = 0, w = 0, h = 0;  // relative to the item's origin given to emit
};

struct FrameBox {
    double l = 0, t = 0, r = 0, b = 0;
};

// False when isCancelled stopped the page; the builder is then unusable.
bool buildSlideContent(const Layout& layout, PptxSlideBuilder& slide,
                       const std::function<void(const PlotItem&)>& drawItem,
                       const std::function<void(const Annotation&)>& drawAnnot,
                       const std::function<bool()>& isCancelled);

void emit(PptxSlideBuilder& slide, double ix, double iy, bool ticksAsText, bool gatesAsShapes,
          const std::function<std::optional<PlotValue::Dict>()>& body, const std::vector<PlotLabels::Label>& labels,
          const std::function<std::optional<Raster>(bool ticksAsText, bool gatesAsShapes)>& rasterize,
          const std::function<std::string(const std::vector<uint8_t>& png)>& addMedia,
          const std::function<void()>& emitHistVector);

// The item's frame box in layout pixels: plot area and frame padding.
FrameBox frameBox(const PlotItem& item);

}  // namespace PptxPlotItem
}  // namespace kestrilo
