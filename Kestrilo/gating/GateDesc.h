#pragma once
// A gate resolved for testing events: the numbers of its geometry, the axis transforms into display
// space and, for gates converted from FlowJo, the channel scales and shapes on the FlowJo gate grid.
// Built once per gate by parse(); never changed afterwards, so it may be read from any thread.
#include "gating/FjEllipseRaster.h"
#include "gating/GateVertex.h"
#include "plot_axes/PlotTransform.h"
#include "plot_axes/PlotValue.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrilo {

struct GateDesc {
    // The gate description dictionary, in the value kind of plot payloads. A number is an integer, a
    // real or a Boolean (1 and 0); text never counts as one.
    using Dict = PlotValue::Dict;
    using Vertex = GateVertex;

    std::string type;  // "rect", "quad", "poly", "freehand", "ellipse", "range", "bisector"; else passes all
    int64_t xChan = 0;
    int64_t yChan = -1;  // -1: no y axis
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    double cx = 0, cy = 0, rx = 1, ry = 1, angle = 0;  // ellipse; angle in radians
    std::string space;                                 // "disp": ellipse numbers in display space
    std::optional<PlotTransform> xTrans, yTrans;
    std::vector<Vertex> poly;      // data values
    std::vector<Vertex> polyDisp;  // poly in display space; only with both transforms
    double gateRes = 0;            // FlowJo gate grid size in pixels; 0 without FlowJo scales
    std::function<double(double)> fjChanX, fjChanY;    // data value to whole FlowJo pixel at gateRes; empty: absent
    std::vector<Vertex> polyChan;                      // poly in whole FlowJo pixels; only with both scales
    std::shared_ptr<const FjEllipseRaster> ellRaster;  // only with both scales; null: absent
    double c = 0;                                      // bisector split value
    bool sideHi = true;                                // bisector keeps c <= x
    std::string id;
    std::optional<std::string> parentId;

    // Never fails: a missing, mistyped or unusable entry leaves its field at the default. A channel
    // number that is not finite or beyond the 64-bit range makes xChan -1 (no column, so no population)
    // and yChan -1 (no y axis).
    static GateDesc parse(const Dict& dict);
};

}  // namespace kestrilo
