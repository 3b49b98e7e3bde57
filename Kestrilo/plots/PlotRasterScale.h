#pragma once
// The pixel scale at which a plot is rasterised for an image, for print and for the screen, and the
// resolution such a scale gives.
#include <optional>

namespace kestrilo::PlotRasterScale {

// imageDpi: an image export's resolution (limit 12); else print (300 dpi, 1 to 6); else the screen
// (4 × layoutDpi / 96 up to 6, never below 4).
double scale(std::optional<double> imageDpi, bool forPrint, double contentScale, std::optional<double> layoutDpi);
double physicalDpi(double scale, double contentScale);

}  // namespace kestrilo::PlotRasterScale
