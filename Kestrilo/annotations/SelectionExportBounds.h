#pragma once
// Which rectangle of a page a set of layout objects really paints, stroke half-widths, glows, plot
// frames and tick labels included, so an exported picture neither clips ink nor carries empty
// margins. Pure, but for text widths through the shared font resolver (which locks itself).
#include "plot_axes/PlotValue.h"

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrilo {

struct Annotation;
struct Gloss;
struct PlotItem;

namespace PlotLabels {
struct Label;
}

namespace SelectionExportGeometry {

struct Bounds {
    double L = 0, T = 0, R = 0, B = 0;
    double W() const { return std::max(std::ceil(R - L), 1.0); }  // whole pixels, at least 1
    double H() const { return std::max(std::ceil(B - T), 1.0); }
    bool operator==(const Bounds&) const = default;
};

struct Box {
    double L = 0, T = 0, R = 0, B = 0;
    bool operator==(const Box&) const = default;
};

struct Pad {
    double left = 0, top = 0, right = 0, bottom = 0;
};
inline constexpr Pad defaultFramePad{29, 0, 0, 45};

struct Rect {
    double x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};

double glossOutsetPx(const std::optional<Gloss>& gloss);
double annotRasterPad(std::optional<double> size, const std::optional<Gloss>& gloss);
double annotOutsetPx(const Annotation& annotation);
// The data rectangle of a plot item of size w x h, relative to its origin.
Rect plotArea(double w, double h, bool freeAspect);
Box itemBounds(const PlotItem& item);
std::optional<Bounds> contentBounds(const std::vector<PlotItem>& items, const std::vector<Annotation>& annots);
std::optional<Rect> exactSingleImageBounds(const std::vector<PlotItem>& items, const std::vector<Annotation>& annots);
// The page area at the print scale: the paper's pixel size times 100 / percent.
Bounds layoutPaperBounds(const std::optional<std::string>& paper, std::optional<double> printScale);

}  // namespace SelectionExportGeometry

namespace SelectionInkBounds {

using Box = SelectionExportGeometry::Box;

std::optional<Box> plotItemInk(const PlotItem& item, const PlotValue::Dict* body,
                               const std::vector<PlotLabels::Label>& labels);
SelectionExportGeometry::Bounds expandSelection(const SelectionExportGeometry::Bounds& base,
                                                const std::vector<PlotItem>& items,
                                                const std::function<std::optional<Box>(const PlotItem&)>& ink);

}  // namespace SelectionInkBounds

namespace VectorToPngGeometry {

std::optional<SelectionExportGeometry::Rect> paddedBBox(const std::vector<Annotation>& targets);
double rasterScale(double bboxW, double bboxH, double dpi, double maxDim);

}  // namespace VectorToPngGeometry

}  // namespace kestrilo
