#pragma once
// One live plot placed on a layout page. Every field is optional; keys the record does not know are
// kept in `extra` and written back.
#include "workspace_model/DocumentRecord.h"
#include "workspace_model/JSONValue.h"
#include "workspace_model/SharedOptional.h"
#include "workspace_model/StyleRecords.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrilo {

struct PlotItem : FrameNumberViews<PlotItem> {
    OptionalText id;       // "L" and a number
    OptionalText fileId;
    OptionalText popId;    // absent: all events of the sample
    std::optional<int64_t> xChan;
    std::optional<int64_t> yChan;        // absent for a histogram
    SharedOptional<JSONValue> xCof;
    SharedOptional<JSONValue> yCof;
    SharedOptional<JSONValue> xTrans;
    SharedOptional<JSONValue> yTrans;
    OptionalText graphType;  // "pseudo", "dot", "contour", "density" or "hist"
    std::optional<double> resolution;
    std::optional<double> layoutDpi;
    std::optional<double> x;
    std::optional<double> y;
    std::optional<double> w;
    std::optional<double> h;
    std::optional<double> z;
    SharedOptional<std::vector<SeriesEntry>> series;
    OptionalText groupId;
    SharedOptional<std::vector<std::string>> groupStack;  // innermost first
    std::optional<double> axisFont;
    std::optional<double> statFont;
    std::optional<double> fnameFont;
    std::optional<double> frameLineWidth;
    std::optional<double> tickFont;
    std::optional<bool> tickLabelsVisible;
    std::optional<bool> minorTicksVisible;
    SharedOptional<std::map<std::string, GateStyleOverride>> gateStyle;  // by link id, else gate id
    SharedOptional<FramePad> framePad;
    SharedOptional<JSONValue> margins;
    SharedOptional<std::map<std::string, LabelPos>> lp;  // label anchors in the item's own coordinates
    std::optional<double> histHeightScale;
    OptionalText histNorm;  // "group-peak", "own-peak" or "area"
    std::optional<bool> histSmooth;
    std::optional<double> histSmoothAmount;
    std::optional<bool> normalizeByCount;
    std::optional<double> colorGamma;
    OptionalText colorMode;  // "mono" or "color"
    std::optional<bool> contourShowDots;
    std::optional<double> contourLevelCount;
    std::optional<bool> opaqueBg;
    OptionalText mfiAxis;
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
    std::optional<bool> noMetalGates;
    std::optional<double> plotW;
    std::optional<double> plotH;
    OptionalText axisLabel_x;
    OptionalText axisLabel_y;
    SharedOptional<Gloss> gloss;
    OptionalText _fname;
    std::optional<bool> freeAspect;  // absent or false: the plot area is kept square
    JSONValue::Object extra;

    // Every field absent but statNumOnly, which is true. A decoded item holds only what the file has.
    PlotItem() : statNumOnly(true) {}

    KESTRILO_DOCUMENT_RECORD(PlotItem);
};

}  // namespace kestrilo
