#pragma once
// The gate model records: one gate's geometry, one gate, and one sample's gate state. Plain values;
// records refer to each other only by id.
#include "gating/FjChanDef.h"
#include "gating/GateVertex.h"
#include "workspace_model/CowMap.h"
#include "workspace_model/JSONValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrilo {

struct GateGeom {
    std::optional<double> x0, x1, y0, y1;   // box and range bounds
    std::optional<double> cx, cy, rx, ry;   // ellipse centre and radii
    std::optional<double> angle;            // ellipse rotation, radians
    std::optional<std::string> space;       // "disp": ellipse numbers are display fractions
    std::optional<std::vector<GateVertex>> poly;  // vertices in data values
    // The FlowJo rule: while present, membership is tested on the FlowJo gate grid.
    std::optional<double> gateRes;
    std::optional<FjChanDef> gateChX, gateChY;
    std::optional<double> chCx, chCy, chRx, chRy, chAngle;
    // Bisector.
    std::optional<double> c;
    std::optional<std::string> side;        // "hi" or "lo"

    GateGeom() = default;
    // Removes gateRes, gateChX, gateChY and the channel-space ellipse; everything else stays.
    void clearFlowJoRule();

    // Field by field: numbers by IEEE comparison, text by canonical equivalence.
    friend bool operator==(const GateGeom& a, const GateGeom& b);
};

struct GateObj {
    struct LastAxes {
        int64_t x = 0;
        std::optional<int64_t> y;  // absent when the plot had no y axis
        std::string type;          // plot type, e.g. "pseudo"
        friend bool operator==(const LastAxes& a, const LastAxes& b);
    };

    std::string id;
    std::optional<std::string> parentId;
    int64_t xChan = 0;
    std::optional<int64_t> yChan;
    std::string type;  // "rect", "quad", "ellipse", "poly", "freehand", "range", "bisector"
    GateGeom geom;
    std::optional<std::string> color;
    std::optional<std::string> name;
    std::optional<std::string> linkId;
    std::optional<std::string> quadId;
    bool quadIdSynthesized = false;  // made up by the reader for a bisector; never written
    std::optional<int64_t> groupId;
    bool unique = false;
    std::optional<LastAxes> lastAxes;
    std::optional<double> annoOffsetX;
    std::optional<double> annoOffsetY;
    JSONValue::Object extra;  // unknown keys of the gate's JSON object

    GateObj() = default;
    GateObj(std::string id, std::optional<std::string> parentId, int64_t xChan, std::optional<int64_t> yChan,
            std::string type, GateGeom geom, std::optional<std::string> color = std::nullopt,
            std::optional<std::string> name = std::nullopt, std::optional<std::string> linkId = std::nullopt,
            std::optional<std::string> quadId = std::nullopt, std::optional<int64_t> groupId = std::nullopt,
            bool unique = false, std::optional<LastAxes> lastAxes = std::nullopt,
            std::optional<double> annoOffsetX = std::nullopt, std::optional<double> annoOffsetY = std::nullopt);

    // All 17 fields, quadIdSynthesized and extra included; extra in any insertion order.
    friend bool operator==(const GateObj& a, const GateObj& b);
};

// One sample's gates by id. Gate by gate copy-on-write: a copied table shares every gate, and an edit
// copies only the gate it changes, so a session's records and undo steps share the gates nobody edited.
using GateTable = CowMap<std::string, GateObj>;

struct FileWs {
    GateTable gates;  // keyed by gate id
    std::vector<std::string> gateOrder;
    std::optional<std::vector<std::string>> spilloverNames;
    std::optional<std::vector<std::vector<double>>> spilloverMat;  // row by row
    std::optional<std::vector<int64_t>> compHiddenChans;
    std::optional<std::vector<std::string>> forceKeepChannels;

    FileWs() = default;
    friend bool operator==(const FileWs& a, const FileWs& b);
};

}  // namespace kestrilo
