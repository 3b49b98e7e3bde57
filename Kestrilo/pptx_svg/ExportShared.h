#pragma once
// Small pieces the slide and SVG writers share. Private to this directory.
#include "plot_axes/PlotValue.h"
#include "text/TextLayout.h"
#include "workspace_model/Annotation.h"

#include <optional>
#include <string>
#include <vector>

namespace kestrilo::ExportShared {

// The annotation moved by (−ox, −oy): x and y (made present when `presentXY`, else only when
// present), x2, y2, every point (points of fewer than two numbers are dropped, the rest keep two)
// and every command coordinate that is present.
Annotation shifted(const Annotation& annotation, double ox, double oy, bool presentXY);
// "#rrggbb" of a colour's red, green and blue, each × 255 rounded and clamped; not a number gives ff.
std::string lowerHex(const TextLayout::RGBA& color);
// A list whose every element is a number (Booleans excluded); none otherwise.
std::optional<std::vector<double>> numbers(const PlotValue::List& list);

}  // namespace kestrilo::ExportShared
