#pragma once
// One live plot placed on a layout page. Every field is optional; keys the record does not know are
// kept in `extra` and written back.
#include "workspace_model/DocumentRecord.h"
#include "workspace_model/JSONValue.h"
#include "workspace_model/StyleRecords.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrilo {

struct PlotItem : FrameNumberViews<PlotItem> {
    std::optional<std::string> id;       // "L" and a number
    std::optional<std::string> fileId;
    std::optional<std::string> popId;    // absent: all events of the sample
    std::optional<int64_t> xChan;
    std::optional<int64_t> yChan;        // absent for a histogram
    std::optional<JSONValue> xCof;
    std::optional<JSONValue> yCof;
    std::optional<JSONValue> xTrans;
    std::optional<JSONValue> yTrans;
    std::optional<std::string> graphType;  // "pseudo", "dot", "contour", "density" or "hist"
    std::optional<double> resolution;
    std::optional<double> layoutDpi;
    std::optional<double> x;
    std::optional<double> y;
    std::optional<double> w;
    std::optional<double> h;
    std::optional<double> z;
    std::optional<std::vector<SeriesEntry>> series;
    std::optional<std::string> groupId;
    std::optional<std::vector<std::string>> groupStack;  // innermost first
    std::optional<double> axisFont;
    std::optional<double> statFont;
    std::optional<double> fnameFont;
    std::optional<double> frameLineWidth;
    std::optional<double> tickFont;
    std::optional<bool> tickLabelsVisible;
    std::optional<bool> minorTicksVisible;
    std::optional<std::map<std::string, GateStyleOverride>> gateStyle;  // by link id, else gate id
    std::optional<FramePad> framePad;
    std::optional<JSONValue> margins;
    std::optional<std::map<std::string, LabelPos>> lp;  // label anchors in the item's own coordinates
    std::optional<double> histHeightScale;
    std::optional<std::string> histNorm;  // "group-peak", "own-peak" or "area"
    std::optional<bool> histSmooth;
    std::optional<double> histSmoothAmount;
    std::optional<bool> normalizeByCount;
    std::optional<double> colorGamma;
    std::optional<std::string> colorMode;  // "mono" or "color"
    std::optional<bool> contourShowDots;
    std::optional<double> contourLevelCount;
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
    std::optional<bool> noMetalGates;
    std::optional<double> plotW;
    std::optional<double> plotH;
    std::optional<std::string> axisLabel_x;
    std::optional<std::string> axisLabel_y;
    std::optional<Gloss> gloss;
    std::optional<std::string> _fname;
    std::optional<bool> freeAspect;  // absent or false: the plot area is kept square
    JSONValue::Object extra;

    // Every field absent but statNumOnly, which is true. A decoded item holds only what the file has.
    PlotItem() : statNumOnly(true) {}

    KESTRILO_DOCUMENT_RECORD(PlotItem);
};

}  // namespace kestrilo
