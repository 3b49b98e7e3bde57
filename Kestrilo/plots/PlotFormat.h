#pragma once
// The formatting of a plot item as one value: copied from one item and pasted onto others, so that
// the target's formatting becomes the source's (absent fields included). Data, place, labels and the
// series' samples are not part of it.
#include "workspace_model/SharedOptional.h"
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

    // The fields mirrored from PlotItem (same names and types), each as X(type, name). This list
    // declares them and drives copying, pasting and comparing, so none can be left out of one.
#define KESTRILO_PLOT_FORMAT_FIELDS(X)                                                                   \
    X(OptionalText, graphType)          X(std::optional<double>, resolution)                     \
    X(std::optional<double>, axisFont) X(std::optional<double>, statFont)                             \
    X(std::optional<double>, fnameFont) X(std::optional<double>, tickFont)                            \
    X(std::optional<double>, frameLineWidth) X(std::optional<bool>, tickLabelsVisible)                \
    X(std::optional<bool>, minorTicksVisible) X(std::optional<double>, histHeightScale)               \
    X(OptionalText, histNorm)          X(std::optional<bool>, histSmooth)                        \
    X(std::optional<double>, histSmoothAmount) X(std::optional<bool>, normalizeByCount)               \
    X(std::optional<double>, colorGamma) X(OptionalText, colorMode)                              \
    X(std::optional<double>, contourLevelCount) X(std::optional<bool>, contourShowDots)               \
    X(std::optional<bool>, opaqueBg) X(OptionalText, mfiAxis)                                    \
    X(std::optional<bool>, showMFI) X(std::optional<bool>, showGeoMean)                               \
    X(std::optional<bool>, showMedianStat) X(std::optional<bool>, showMode)                           \
    X(std::optional<bool>, showPct) X(std::optional<bool>, showGateNames)                             \
    X(std::optional<bool>, statNumOnly) X(std::optional<bool>, shortenFname)                          \
    X(std::optional<bool>, showAxisNames) X(std::optional<bool>, showFileName)                        \
    X(SharedOptional<Gloss>, gloss)
#define KESTRILO_DECLARE_FORMAT_FIELD(type, name) type name;
    KESTRILO_PLOT_FORMAT_FIELDS(KESTRILO_DECLARE_FORMAT_FIELD)
#undef KESTRILO_DECLARE_FORMAT_FIELD
    // Absent when the item has no series list; one style per series otherwise.
    std::optional<std::vector<SeriesStyle>> seriesStyle;

    static PlotFormat extract(const PlotItem& item);
    // Writes every mirrored field (absent clears) and restyles the item's first series in order.
    void apply(PlotItem& item) const;

    friend bool operator==(const PlotFormat& a, const PlotFormat& b);
};

}  // namespace kestrilo
