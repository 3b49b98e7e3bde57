/*
 * Turns gates, sample entries, groups and workspace-wide settings into JSONValue trees.
 * fileEntryJSON calls gateJSON for each gate, which calls geomJSON for the shape, so a sample
 * entry is built from the inside out and each finished object is moved into its parent. The small
 * helpers carry a shared convention: an unset optional produces no key instead of a null, with the
 * text style's script as the exception. No state is kept between calls, and the inputs are only
 * read.
 */
#include "gating/VloxWrite.h"

#include "gating/GateGeomFields.h"

namespace kestrilo::VloxWrite {
namespace {

using Object = JSONValue::Object;
using Array = JSONValue::Array;

// An unset value leaves the object as it was, so an entry already under this key survives. In
// gateJSON that can be one copied from the gate's extra keys.
void putNumber(Object& out, const char* key, const std::optional<double>& value) {
    if (value) out[key] = JSONValue(*value);
}

void putText(Object& out, const char* key, const std::optional<std::string>& value) {
    if (value) out[key] = JSONValue(*value);
}

JSONValue textArray(const std::vector<std::string>& texts) {
    Array out;
    out.reserve(texts.size());
    for (const std::string& text : texts) out.emplace_back(text);
    return JSONValue(std::move(out));
}

JSONValue numberRows(const std::vector<std::vector<double>>& rows) {
    Array out;
    out.reserve(rows.size());
    for (const std::vector<double>& row : rows) {
        Array cells;
        cells.reserve(row.size());
        for (const double cell : row) cells.emplace_back(cell);
        out.emplace_back(std::move(cells));
    }
    return JSONValue(std::move(out));
}

// Channel names become the outer keys and parameter names the inner ones, as in {"FL1": {"a":
// 1.5}}. Map keys are unique, so emplace never meets an entry that is already there; a channel
// with no parameters still gets an empty object.
JSONValue paramsJSON(const std::unordered_map<std::string, std::unordered_map<std::string, double>>& maps) {
    Object out;
    for (const auto& [channel, params] : maps) {
        Object inner;
        for (const auto& [name, value] : params) inner.emplace(name, JSONValue(value));
        out.emplace(channel, JSONValue(std::move(inner)));
    }
    return JSONValue(std::move(out));
}

JSONValue geomJSON(const GateGeom& geom) {
    Object out;
    // The table pairs each key with a pointer to an optional member of GateGeom, so a number
    // listed there is written without a line of its own here.
    for (const GateGeomFields::NumberField& f : GateGeomFields::kNumbers) putNumber(out, f.key, geom.*f.field);
    putText(out, "space", geom.space);
    putText(out, "side", geom.side);
    // A polygon that is set but has no vertices is written as an empty array; only an unset one
    // adds no key. Each vertex becomes a two-element array, v[0] first.
    if (geom.poly) {
        Array vertices;
        vertices.reserve(geom.poly->size());
        for (const GateVertex& v : *geom.poly) vertices.emplace_back(Array{JSONValue(v[0]), JSONValue(v[1])});
        out["poly"] = JSONValue(std::move(vertices));
    }
    if (geom.gateChX) out["gateChX"] = geom.gateChX->json();
    if (geom.gateChY) out["gateChY"] = geom.gateChY->json();
    return JSONValue(std::move(out));
}

}  // namespace

JSONValue gateJSON(const GateObj& gate) {
    // Unknown keys first: a field of the same name then replaces the entry.
    Object out = gate.extra;
    out["id"] = JSONValue(gate.id);
    out["type"] = JSONValue(gate.type);
    out["xChan"] = JSONValue(gate.xChan);
    out["geom"] = geomJSON(gate.geom);
    putText(out, "parentId", gate.parentId);
    if (gate.yChan) out["yChan"] = JSONValue(*gate.yChan);
    putText(out, "color", gate.color);
    putText(out, "name", gate.name);
    putText(out, "linkId", gate.linkId);
    // A made-up bisector pair id is made up again on reading.
    if (gate.quadId && !gate.quadIdSynthesized) out["quadId"] = JSONValue(*gate.quadId);
    if (gate.groupId) out["groupId"] = JSONValue(*gate.groupId);
    if (gate.unique) out["unique"] = JSONValue(true);
    if (gate.lastAxes) {
        Object axes;
        axes["x"] = JSONValue(gate.lastAxes->x);
        axes["type"] = JSONValue(gate.lastAxes->type);
        if (gate.lastAxes->y) axes["y"] = JSONValue(*gate.lastAxes->y);
        out["lastAxes"] = JSONValue(std::move(axes));
    }
    putNumber(out, "annoOffsetX", gate.annoOffsetX);
    putNumber(out, "annoOffsetY", gate.annoOffsetY);
    return JSONValue(std::move(out));
}

JSONValue fileEntryJSON(const GateTable& gates,
                        const std::vector<std::string>& gateOrder,
                        const std::optional<std::vector<std::string>>& spilloverNames,
                        const std::optional<std::vector<std::vector<double>>>& spilloverMat,
                        const std::optional<std::vector<int64_t>>& compHiddenChans,
                        const std::optional<std::vector<std::string>>& forceKeepChannels) {
    Object out;
    Object gateObjects;
    // The entry's key is the table's key, not the gate's id, and gateOrder below is written as
    // given, without being matched against these keys.
    for (const auto& [key, gate] : gates) gateObjects.emplace(key, gateJSON(gate));
    out["gates"] = JSONValue(std::move(gateObjects));
    out["gateOrder"] = textArray(gateOrder);
    // The names and the matrix belong together: with just one of them set, no spillover key is
    // written at all.
    if (spilloverNames && spilloverMat) {
        Object spillover;
        spillover["names"] = textArray(*spilloverNames);
        spillover["mat"] = numberRows(*spilloverMat);
        out["spillover"] = JSONValue(std::move(spillover));
    }
    // An empty list of positions is still written, so set-but-empty stays distinct from unset; an
    // empty forceKeepChannels below is dropped like an unset one.
    if (compHiddenChans) {
        Array positions;
        positions.reserve(compHiddenChans->size());
        for (const int64_t position : *compHiddenChans) positions.emplace_back(position);
        out["compHiddenChans"] = JSONValue(std::move(positions));
    }
    if (forceKeepChannels && !forceKeepChannels->empty()) out["forceKeepChannels"] = textArray(*forceKeepChannels);
    return JSONValue(std::move(out));
}

JSONValue groupsJSON(const std::vector<Group>& groups) {
    Array out;
    out.reserve(groups.size());
    for (const Group& group : groups) {
        Object entry;
        entry["name"] = JSONValue(group.name);
        // For the built-in group the flag stands in for the members: any fileNames or color it
        // holds are not written.
        if (group.all) {
            entry["all"] = JSONValue(true);
        } else {
            entry["fileNames"] = textArray(group.fileNames);
            putText(entry, "color", group.color);
        }
        out.emplace_back(std::move(entry));
    }
    return JSONValue(std::move(out));
}

JSONValue::Object globalExtrasJSON(
    const std::unordered_map<std::string, std::string>& axisTrans,
    const std::unordered_map<std::string, std::unordered_map<std::string, double>>& biexParams,
    const std::unordered_map<std::string, std::unordered_map<std::string, double>>& logParams,
    double compAxisRedScale, const TextStyleDefaults& textStyleDefaults) {
    Object trans;
    for (const auto& [channel, kind] : axisTrans) trans.emplace(channel, JSONValue(kind));
    Object style;
    style["bold"] = JSONValue(textStyleDefaults.bold);
    style["italic"] = JSONValue(textStyleDefaults.italic);
    // script is written as null when unset, so the style object has all three of its keys in each
    // case.
    style["script"] = textStyleDefaults.script ? JSONValue(*textStyleDefaults.script) : JSONValue(nullptr);
    Object layoutDefaults;
    layoutDefaults["textStyleDefaults"] = JSONValue(std::move(style));

    Object out;
    out["axisTrans"] = JSONValue(std::move(trans));
    out["biexParams"] = paramsJSON(biexParams);
    out["logParams"] = paramsJSON(logParams);
    out["compAxisRedScale"] = JSONValue(compAxisRedScale);
    out["layoutDefaults"] = JSONValue(std::move(layoutDefaults));
    return out;
}

}  // namespace kestrilo::VloxWrite
