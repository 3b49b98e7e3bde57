#pragma once
// The formatting of a plot item as one value: copied from one item and pasted onto others, so that
// the target's formatting becomes the source's (absent fields included). Data, place, labels and the
// series' samples are not part of it.
#include "workspace_model/StyleRecords.h"

#include <optional>
#include <string>
#include <vector>

namespace kestrilo {

struct PlotItem;

struct PlotFormat {
    // The style of one overlay series.
    struct SeriesStyle {
        std::optional<std::string> fillColor;
        std::optional<double> fillAlpha;
        std::optional<std::string> lineColor;
        std::optional<double> lineWidth;

        // Texts by canonical equivalence, numbers as numbers.
        friend bool operator==(const SeriesStyle& a, const SeriesStyle& b);
    };

    // The same names and types as the PlotItem fields they mirror.
    std::optional<std::string> graphType;
    std::optional<double> resolution;
    std::optional<double> axisFont;
    std::optional<double> statFont;
    std::optional<double> fnameFont;
    std::optional<double> tickFont;
    std::optional<double> frameLineWidth;
    std::optional<bool> tickLabelsVisible;
    std::optional<bool> minorTicksVisible;
    std::optional<double> histHeightScale;
    std::optional<std::string> histNorm;
    std::optional<bool> histSmooth;
    std::optional<double> histSmoothAmount;
    std::optional<bool> normalizeByCount;
    std::optional<double> colorGamma;
    std::optional<std::string> colorMode;
    std::optional<double> contourLevelCount;
    std::optional<bool> contourShowDots;
    std::optional<bool> opaqueBg;
    std::optional<std::string> mfiAxis;
    std::optional<bool> showMFI;
    std::optional<bool> showGeoMean;
    std::optional<bool> showMedianStat;
    std::optional<bool> showMode;
    std::optional<bool> showPct;
    std::optional<bool> showGateNames;
    std::optional<bool> statNumOnly;
    std::optional<bool> shortenFname;
    std::optional<bool> showAxisNames;
    std::optional<bool> showFileName;
    std::optional<Gloss> gloss;
    // Absent when the item has no series list; one style per series otherwise.
    std::optional<std::vector<SeriesStyle>> seriesStyle;

    static PlotFormat extract(const PlotItem& item);
    // Writes every mirrored field (absent clears) and restyles the item's first series in order.
    void apply(PlotItem& item) const;

    friend bool operator==(const PlotFormat& a, const PlotFormat& b);
};

}  // namespace kestrilo
