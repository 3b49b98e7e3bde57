#pragma once
// One overlaid histogram series as the vector exporters draw it.
#include <string>
#include <vector>

namespace kestrilo::PDFVectorExport {

struct HistSeriesInput {
    std::vector<float> x;   // the events' values on the plot's x channel
    std::string fillColor;  // "#" and six hexadecimal digits
    double fillAlpha = 1;
    std::string lineColor;
    double lineWidth = 0;   // layout pixels; 0 or less: the curve's default
};

}  // namespace kestrilo::PDFVectorExport
