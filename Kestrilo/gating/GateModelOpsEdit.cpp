// Gate names, colours, in-place edits of quadrant sets and bisector pairs, group renumbering.
#include "foundation/NumberText.h"
#include "foundation/Unicode.h"
#include "gating/GateModelOps.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace kestrilo::GateModelOps {
namespace {

constexpr double kOuterCorner = 1e11;  // quadrant coordinates this large are the unbounded corners

const GateObj* findEditedGate(const GateTable& gates, const std::string& id) {
    const auto it = gates.find(id);
    return it == gates.end() ? nullptr : &it->second;
}

// Each gate listed in gateOrder whose quadId equals the set id, in order.
template <class Fn>
void forEachOfSet(GateTable& gates, const GateOrder& gateOrder, std::string_view quadId, Fn&& fn) {
    // Walks the order rather than the table, so fn sees the gates in a fixed sequence, and a gate
    // missing from gateOrder is not visited.
    for (const std::string& id : gateOrder) {
        const auto it = gates.find(id);
        if (it == gates.end() || !it->second.quadId || *it->second.quadId != quadId) continue;
        fn(it->second);
    }
}

}  // namespace

// The number is one more than the gates of the counted types that are both in gateOrder and in the
// table: two poly gates and one freehand give "P4". Ranges share the letter R with rects but are
// counted apart.
std::string suggestGateName(const GateTable& gates, const GateOrder& gateOrder, std::string_view type) {
    std::string prefix;
    std::vector<std::string_view> counted;
    if (type == "rect") {
        prefix = "R", counted = {"rect"};
    } else if (type == "ellipse") {
        prefix = "O", counted = {"ellipse"};
    } else if (type == "poly" || type == "freehand") {
        prefix = "P", counted = {"poly", "freehand"};
    } else if (type == "range") {
        prefix = "R", counted = {"range"};
    } else if (type == "quad") {
        return "Q";
    } else {
        return "Gate";
    }
    int64_t count = 0;
    for (const std::string& id : gateOrder) {
        const GateObj* g = findEditedGate(gates, id);
        if (g && std::find(counted.begin(), counted.end(), g->type) != counted.end()) ++count;
    }
    return prefix + NumberText::integer(count + 1);
}

// A missing name and one of nothing but whitespace both fall back to the id, so gid "7" gives
// "Gate 7".
std::string finalizeGateName(const std::optional<std::string>& name, std::string_view gid) {
    const std::string_view trimmed = Unicode::trimWhitespacesAndNewlines(name ? std::string_view(*name) : "");
    if (!trimmed.empty()) return std::string(trimmed);
    return "Gate " + std::string(gid);
}

// Takes h in degrees, s and l in percent. For 0, 70, 42, a is 0.294: red is 0.42 + 0.294 = 0.714,
// or 182, green and blue are 0.126, or 32, giving "#b62020".
std::string hslToHex(double h, double s, double l) {
    const double S = s / 100.0, L = l / 100.0;
    const double a = S * std::min(L, 1.0 - L);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "#";
    // These offsets yield red, green and blue in that order, as the hex digits need.
    for (const double n : {0.0, 8.0, 4.0}) {
        const double k = std::fmod(n + h / 30.0, 12.0);
        const double f = L - a * std::max(-1.0, std::min({k - 3.0, 9.0 - k, 1.0}));
        double v = std::round(f * 255.0);
        if (!(v >= 0.0)) v = 0.0;  // NaN included: no out-of-range conversion
        if (v > 255.0) v = 255.0;
        const int byte = static_cast<int>(v);
        out += kHex[byte >> 4];
        out += kHex[byte & 15];
    }
    return out;
}

std::string randGateColor() {
    // One generator per thread, seeded from the operating system's random device.
    thread_local std::mt19937 engine{std::random_device{}()};
    std::uniform_int_distribution<int> hue(0, 359);  // rejection sampling: no modulo bias
    // Saturation and lightness are fixed, so the colours differ in hue alone.
    return hslToHex(static_cast<double>(hue(engine)), 70.0, 42.0);
}

void moveQuadCenter(GateTable& gates, const GateOrder& gateOrder, std::string_view quadId, double ncx, double ncy) {
    forEachOfSet(gates, gateOrder, quadId, [&](GateObj& g) {
        auto moveCentre = [](std::optional<double>& lo, std::optional<double>& hi, double v) {
            // The lower limit tells which side faces the centre. A quadrant with x0 at -1e12 is
            // open to the left, so its x1 moves; one with x0 at 5 has x0 itself moved. Each axis
            // is decided separately.
            if (!lo || std::fabs(*lo) < kOuterCorner)
                lo = v;
            else
                hi = v;
        };
        moveCentre(g.geom.x0, g.geom.x1, ncx);
        moveCentre(g.geom.y0, g.geom.y1, ncy);
    });
}

// Each half holds its own copy of the split, so all of them are set together to keep the halves
// meeting at one value.
void moveBisectorSplit(GateTable& gates, const GateOrder& gateOrder, std::string_view quadId, double nc) {
    forEachOfSet(gates, gateOrder, quadId, [&](GateObj& g) { g.geom.c = nc; });
}

// Orders each axis by itself: x0 = 8, x1 = 3 become 3 and 8. An axis lacking either limit is left
// alone, as is an unknown id.
void normalizeGateGeom(GateTable& gates, std::string_view gateId) {
    const auto it = gates.find(std::string(gateId));
    if (it == gates.end()) return;
    GateGeom& geom = it->second.geom;
    if (geom.x0 && geom.x1 && *geom.x1 < *geom.x0) std::swap(geom.x0, geom.x1);
    if (geom.y0 && geom.y1 && *geom.y1 < *geom.y0) std::swap(geom.y0, geom.y1);
}

// Closes the gap in the numbering: deleting group 2 ungroups its gates and turns 3 into 2 and 4
// into 3. Call it once per deletion, since a second call would shift the ids again.
void renumberGroupIdsAfterGroupDeletion(GateTable& gates, int64_t deletedGroupId) {
    for (auto& [id, gate] : gates) {
        if (!gate.groupId) continue;
        const int64_t g = *gate.groupId;
        if (g == deletedGroupId)
            gate.groupId.reset();
        else if (g > deletedGroupId)
            gate.groupId = g - 1;
    }
}

// Ids between the two positions shift by one towards the vacated place, so no two groups merge.
// Moving 1 to 3 turns 2 into 1 and 3 into 2; moving 3 to 1 turns 1 into 2 and 2 into 3.
void renumberGroupIdsAfterGroupMove(GateTable& gates, int64_t from, int64_t to) {
    if (from == to) return;
    for (auto& [id, gate] : gates) {
        if (!gate.groupId) continue;
        const int64_t g = *gate.groupId;
        if (g == from)
            gate.groupId = to;
        else if (from < g && g <= to)
            gate.groupId = g - 1;
        else if (to <= g && g < from)
            gate.groupId = g + 1;
    }
}

std::unordered_set<std::string> gatesNeedingLiveRecount(const std::vector<GateObj>& gates,
                                                        const std::optional<std::string>& editingId) {
    if (!editingId) return {};
    const auto edited = std::find_if(gates.begin(), gates.end(), [&](const GateObj& g) { return g.id == *editingId; });
    if (edited == gates.end()) return {};
    // Must come before the loop: two empty quadIds compare equal, so an edited gate without a set
    // would otherwise pull in every other gate without one.
    if (!edited->quadId) return {*editingId};
    std::unordered_set<std::string> ids;
    for (const GateObj& g : gates)
        if (g.quadId == edited->quadId) ids.insert(g.id);
    return ids;
}

}  // namespace kestrilo::GateModelOps
