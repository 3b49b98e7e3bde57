#pragma once
// One overlaid histogram series of a vector export: the raw channel values of its events and how
// it is painted. Gathered from the session's stores (pdf_export), drawn by the page renderer.
#include <string>
#include <vector>

namespace kestrilo::PDFVectorExport {

struct HistSeriesInput {
    std::vector<float> x;  // the events' values on the plot's x channel, in event order
    std::string fillColor;
    double fillAlpha = 0;
    std::string lineColor;
    double lineWidth = 0;  // layout pixels; 0 or less: the curve's default

    HistSeriesInput() = default;
    HistSeriesInput(std::vector<float> x, std::string fillColor, double fillAlpha, std::string lineColor, double lineWidth)
        : x(std::move(x)), fillColor(std::move(fillColor)), fillAlpha(fillAlpha), lineColor(std::move(lineColor)),
          lineWidth(lineWidth) {}
    bool operator==(const HistSeriesInput&) const = default;
};

}  // namespace kestrilo::PDFVectorExport
