/*
 * Defines what equality means for the gate records, from geometry through gate to a whole sample,
 * along with the gate constructor and the removal of the FlowJo rule. Each level compares its own
 * fields and hands nested records to their own operators, so a sample comparison reaches down to
 * each vertex and number. Text goes through textEqual, which accepts different encodings of the
 * same characters, while numbers must match exactly.
 */
#include "gating/GateModel.h"

#include "foundation/Unicode.h"

namespace kestrilo {
namespace {

// The byte comparison comes first, so identical strings skip the Unicode work.
bool textEqual(const std::string& a, const std::string& b) {
    return a == b || Unicode::canonicallyEqual(a, b);
}

// Two absent values are equal, but an absent value differs from a present empty string.
bool textEqual(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (!a || !b) return !a && !b;
    return textEqual(*a, *b);
}

bool textListEqual(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    if (a.size() != b.size()) return false;
    // Compares position by position, so the same names in another order are unequal.
    for (size_t i = 0; i < a.size(); ++i) {
        if (!textEqual(a[i], b[i])) return false;
    }
    return true;
}

bool textListEqual(const std::optional<std::vector<std::string>>& a,
                   const std::optional<std::vector<std::string>>& b) {
    if (!a || !b) return !a && !b;
    return textListEqual(*a, *b);
}

}  // namespace

// All eight fields go together, so no part of the rule outlives the rest.
void GateGeom::clearFlowJoRule() {
    gateRes.reset();
    gateChX.reset();
    gateChY.reset();
    chCx.reset();
    chCy.reset();
    chRx.reset();
    chRy.reset();
    chAngle.reset();
}

// A geometry holding a NaN is unequal even to itself, and so are the gate and the sample
// containing it.
bool operator==(const GateGeom& a, const GateGeom& b) {
    // std::optional<double> compares by IEEE ==: NaN never equal, -0 equal to 0.
    return a.x0 == b.x0 && a.x1 == b.x1 && a.y0 == b.y0 && a.y1 == b.y1 && a.cx == b.cx && a.cy == b.cy &&
           a.rx == b.rx && a.ry == b.ry && a.angle == b.angle && textEqual(a.space, b.space) &&
           a.poly == b.poly && a.gateRes == b.gateRes && a.gateChX == b.gateChX && a.gateChY == b.gateChY &&
           a.chCx == b.chCx && a.chCy == b.chCy && a.chRx == b.chRx && a.chRy == b.chRy &&
           a.chAngle == b.chAngle && a.c == b.c && textEqual(a.side, b.side);
}

bool operator==(const GateObj::LastAxes& a, const GateObj::LastAxes& b) {
    return a.x == b.x && a.y == b.y && textEqual(a.type, b.type);
}

// quadIdSynthesized and extra are not parameters: they start as false and empty, and a caller that
// needs them sets them afterwards.
GateObj::GateObj(std::string id, std::optional<std::string> parentId, int64_t xChan, std::optional<int64_t> yChan,
                 std::string type, GateGeom geom, std::optional<std::string> color, std::optional<std::string> name,
                 std::optional<std::string> linkId, std::optional<std::string> quadId,
                 std::optional<int64_t> groupId, bool unique, std::optional<LastAxes> lastAxes,
                 std::optional<double> annoOffsetX, std::optional<double> annoOffsetY)
    : id(std::move(id)),
      parentId(std::move(parentId)),
      xChan(xChan),
      yChan(yChan),
      type(std::move(type)),
      geom(std::move(geom)),
      color(std::move(color)),
      name(std::move(name)),
      linkId(std::move(linkId)),
      quadId(std::move(quadId)),
      groupId(groupId),
      unique(unique),
      lastAxes(std::move(lastAxes)),
      annoOffsetX(annoOffsetX),
      annoOffsetY(annoOffsetY) {}

bool operator==(const GateObj& a, const GateObj& b) {
    return textEqual(a.id, b.id) && textEqual(a.parentId, b.parentId) && a.xChan == b.xChan &&
           a.yChan == b.yChan && textEqual(a.type, b.type) && a.geom == b.geom && textEqual(a.color, b.color) &&
           textEqual(a.name, b.name) && textEqual(a.linkId, b.linkId) && textEqual(a.quadId, b.quadId) &&
           a.quadIdSynthesized == b.quadIdSynthesized && a.groupId == b.groupId && a.unique == b.unique &&
           a.lastAxes == b.lastAxes && a.annoOffsetX == b.annoOffsetX && a.annoOffsetY == b.annoOffsetY &&
           objectEquals(a.extra, b.extra);
}

bool operator==(const FileWs& a, const FileWs& b) {
    // With equal sizes, finding each gate of a in b is enough; without this check, extra gates in
    // b would go unnoticed.
    if (a.gates.size() != b.gates.size()) return false;
    for (const auto& [key, gate] : a.gates) {
        const auto other = b.gates.find(key);
        if (other == b.gates.end() || !(other->second == gate)) return false;
    }
    // The order of gates counts too, so two samples with the same gates listed differently are
    // unequal.
    return textListEqual(a.gateOrder, b.gateOrder) && textListEqual(a.spilloverNames, b.spilloverNames) &&
           a.spilloverMat == b.spilloverMat && a.compHiddenChans == b.compHiddenChans &&
           textListEqual(a.forceKeepChannels, b.forceKeepChannels);
}

}  // namespace kestrilo
