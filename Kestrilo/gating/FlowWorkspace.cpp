/*
 * Turns the loosely typed JSON of a saved workspace into gates per sample and axis settings per
 * channel, then answers which transform and limits an axis has. The constructor hands each sample
 * to readFileWs, which passes its gates through readGateObj and readGateGeom; a mistyped value is
 * defaulted, left absent or dropped while reading goes on. Parameter maps hold the numbers as
 * stored: defaults and limits are applied on each query, because some depend on the axis range
 * passed in. Channel keys are normalised when read, so queries must go through findChannelEntry,
 * which tries the same normalisation.
 */
#include "gating/FlowWorkspace.h"

#include "gating/GateGeomFields.h"

#include "foundation/NumberText.h"
#include "foundation/RepairLog.h"
#include "foundation/Unicode.h"
#include "workspace_model/Workspace.h"

#include <algorithm>
#include <cmath>

namespace kestrilo {
namespace {

using Params = std::unordered_map<std::string, double>;

const JSONValue* member(const JSONValue* object, std::string_view key) {
    return object ? (*object)[key] : nullptr;
}

std::optional<std::string> text(const JSONValue* value) {
    if (!value || !value->asString()) return std::nullopt;
    return *value->asString();
}

// Null and a value that does not convert both come out absent, so each caller picks its own
// default.
std::optional<double> number(const JSONValue* value) { return value ? value->asDouble() : std::nullopt; }
std::optional<int64_t> integer(const JSONValue* value) { return value ? value->asInt() : std::nullopt; }

// Elements that are not text are skipped, so positions in the result can be lower than those in
// the JSON list.
std::vector<std::string> textElements(const JSONValue::Array& list) {
    std::vector<std::string> out;
    for (const JSONValue& element : list) {
        if (const std::string* s = element.asString()) out.push_back(*s);
    }
    return out;
}

// Absent means there was no list; a list without any text gives a present but empty result.
std::optional<std::vector<std::string>> textList(const JSONValue* value) {
    if (!value || !value->asArray()) return std::nullopt;
    return textElements(*value->asArray());
}

// Limits that take the bound itself for NaN.
double atLeast(double value, double bound) { return value >= bound ? value : bound; }
// The value to be limited goes first: a NaN passed as the bound would be returned.
double atMost(double value, double bound) { return value <= bound ? value : bound; }

std::optional<double> lookup(const Params& params, const char* key) {
    const auto it = params.find(key);
    if (it == params.end()) return std::nullopt;
    return it->second;
}

// The reference points into the map or at a shared empty set, so it must not outlive the map. With
// the empty set every lookup misses and the callers' defaults apply.
const Params& paramsFor(const FlowWorkspace::ParamMap& map, const std::string& key) {
    static const Params kEmpty;
    const auto it = FlowWorkspace::findChannelEntry(map, key);
    return it == map.end() ? kEmpty : it->second;
}

// A spillover row; a cell that is not a number reads as 0, and says so.
std::vector<double> spilloverRow(const JSONValue& element, size_t rowIndex) {
    // An element that is not a list gives an empty row instead of being left out, so the rows
    // after it keep their index.
    std::vector<double> row;
    if (const JSONValue::Array* list = element.asArray()) {
        row.reserve(list->size());
        for (const JSONValue& cell : *list) {
            const std::optional<double> value = cell.asDouble();
            if (!value)
                RepairLog::add("FlowWorkspace", "spillover cell without a number read as 0: row " +
                                                    NumberText::integer(rowIndex + 1) + ", column " +
                                                    NumberText::integer(row.size() + 1));
            // Each cell adds exactly one number, which keeps later columns in place and makes
            // row.size() + 1 the column number in the message above.
            row.push_back(value.value_or(0));
        }
    }
    return row;
}

}  // namespace

// --- Reading -------------------------------------------------------------------------------------

const std::unordered_set<std::string>& FlowWorkspace::knownGateKeys() {
    // These are the keys readGateObj handles itself; it copies all others into extra. A key newly
    // read there must be added here too, or its value is held twice.
    static const std::unordered_set<std::string> kKeys{
        "id",      "parentId", "xChan",  "yChan",  "type",     "geom",        "color",      "name",
        "linkId",  "quadId",   "groupId", "unique", "lastAxes", "annoOffsetX", "annoOffsetY",
    };
    return kKeys;
}

// One ending is removed per call: "FL1-A" gives "FL1", but "X-A-A" gives "X-A", so normalising a
// key twice can change it again.
std::string FlowWorkspace::normalizedChannelKey(std::string_view key) {
    // Only "A" lower-cases to "a" and only "-" is "-", so the bytes decide.
    if (key.size() >= 2 && key[key.size() - 2] == '-' && (key.back() == 'a' || key.back() == 'A')) {
        key.remove_suffix(2);
    }
    return std::string(key);
}

GateGeom FlowWorkspace::readGateGeom(const JSONValue* value) {
    GateGeom geom;
    if (!value || !value->asObject()) return geom;
    // The plain number fields come from a table of keys and member pointers, so a field listed
    // there needs no line of its own here.
    for (const GateGeomFields::NumberField& f : GateGeomFields::kNumbers) {
        geom.*f.field = number(member(value, f.key));
    }
    geom.space = text(member(value, "space"));
    geom.side = text(member(value, "side"));
    geom.gateChX = FjChanDef::fromJSON(member(value, "gateChX"));
    geom.gateChY = FjChanDef::fromJSON(member(value, "gateChY"));
    if (const JSONValue* poly = member(value, "poly"); poly && poly->asArray()) {
        std::vector<GateVertex> vertices;
        for (const JSONValue& element : *poly->asArray()) {
            const JSONValue::Array* vertex = element.asArray();
            // A vertex with fewer than two entries is skipped, while a coordinate that is not a
            // number becomes 0 and keeps its vertex. Entries after the second are ignored.
            if (!vertex || vertex->size() < 2) continue;
            vertices.push_back({(*vertex)[0].asDouble().value_or(0), (*vertex)[1].asDouble().value_or(0)});
        }
        // Set even when no vertex was usable, so an empty polygon stays distinct from an absent
        // one.
        geom.poly = std::move(vertices);
    }
    return geom;
}

// Only two things drop a gate, not being an object and having no text type, and both are logged
// under its key. Everything else falls back to a default or stays absent.
std::optional<GateObj> FlowWorkspace::readGateObj(const std::string& key, const JSONValue& value) {
    const JSONValue::Object* object = value.asObject();
    if (!object) {
        RepairLog::add("FlowWorkspace", "gate that is not an object dropped: " + key);
        return std::nullopt;
    }
    std::optional<std::string> type = text(value["type"]);
    if (!type) {
        RepairLog::add("FlowWorkspace", "gate without a type dropped: " + key);
        return std::nullopt;
    }

    GateObj gate;
    gate.type = std::move(*type);
    gate.id = text(value["id"]).value_or(key);
    gate.parentId = text(value["parentId"]);
    // A missing x channel becomes position 0, but a missing y channel stays absent, as that is a
    // valid state of a gate.
    gate.xChan = integer(value["xChan"]).value_or(0);
    gate.yChan = integer(value["yChan"]);
    gate.geom = readGateGeom(value["geom"]);
    gate.color = text(value["color"]);
    gate.name = text(value["name"]);
    gate.linkId = text(value["linkId"]);
    gate.quadId = text(value["quadId"]);
    gate.groupId = integer(value["groupId"]);
    const JSONValue* unique = value["unique"];
    gate.unique = unique ? unique->asBool().value_or(false) : false;
    if (const JSONValue* axes = value["lastAxes"]; axes && axes->asObject()) {
        const std::optional<int64_t> x = integer((*axes)["x"]);
        std::optional<std::string> plotType = text((*axes)["type"]);
        // Remembered axes need both x and the plot type; y may be absent.
        if (x && plotType) gate.lastAxes = GateObj::LastAxes{*x, integer((*axes)["y"]), std::move(*plotType)};
    }
    gate.annoOffsetX = number(value["annoOffsetX"]);
    gate.annoOffsetY = number(value["annoOffsetY"]);

    // Runs after parentId, xChan and geom are read, since the id is built from them: parent "p1",
    // channel 3 and no split value give "bisector:p1/3/nil". A stored quadId is kept as it is.
    if (gate.type == "bisector" && !gate.quadId) {
        // Both halves of a pair share parent, channel and split value, so they get the same id.
        gate.quadId = "bisector:" + gate.parentId.value_or("") + "/" + NumberText::integer(gate.xChan) + "/" +
                      (gate.geom.c ? NumberText::description(*gate.geom.c) : std::string("nil"));
        // Marks the id as made here, so it can be told from one that was stored.
        gate.quadIdSynthesized = true;
    }
    // A rectangle that belongs to a quadrant set is held as type "quad" from here on, so later
    // code does not see it as "rect".
    if (gate.type == "rect" && gate.quadId) gate.type = "quad";

    const auto& known = knownGateKeys();
    for (const auto& [name, entry] : *object) {
        if (!known.count(name)) gate.extra.emplace(name, entry);
    }
    return gate;
}

FlowWorkspace::ParamMap FlowWorkspace::readParamMap(const JSONValue* value) {
    ParamMap map;
    if (!value || !value->asObject()) return map;
    for (const auto& [channel, inner] : *value->asObject()) {
        const JSONValue::Object* params = inner.asObject();
        if (!params) continue;
        Params numbers;
        for (const auto& [name, entry] : *params) {
            // An entry that is not a number is left out, so a later lookup finds it missing and
            // takes the default.
            if (const std::optional<double> n = entry.asDouble()) numbers.emplace(name, *n);
        }
        // When two channels normalise alike, the one read later replaces the other's whole set;
        // the two are not merged.
        map[normalizedChannelKey(channel)] = std::move(numbers);
    }
    return map;
}

FileWs FlowWorkspace::readFileWs(const JSONValue& value) {
    FileWs file;
    if (!value.asObject()) return file;
    if (const JSONValue* gates = value["gates"]; gates && gates->asObject()) {
        for (const auto& [key, entry] : *gates->asObject()) {
            // The map key is the JSON key, which can differ from gate.id when the gate stores an
            // id of its own.
            if (std::optional<GateObj> gate = readGateObj(key, entry)) file.gates.emplace(key, std::move(*gate));
        }
    }
    if (const JSONValue* order = value["gateOrder"]; order && order->asArray()) {
        // Taken as stored, without a check against gates, so it can name a gate that was dropped
        // above.
        file.gateOrder = textElements(*order->asArray());
    }
    if (const JSONValue* spillover = value["spillover"]; spillover && spillover->asObject()) {
        file.spilloverNames = textList((*spillover)["names"]);
        if (const JSONValue* mat = (*spillover)["mat"]; mat && mat->asArray()) {
            std::vector<std::vector<double>> rows;
            rows.reserve(mat->asArray()->size());
            // rows.size() is read before the new row is added, so it is that row's zero-based
            // index.
            for (const JSONValue& row : *mat->asArray()) rows.push_back(spilloverRow(row, rows.size()));
            file.spilloverMat = std::move(rows);
        }
    }
    if (const JSONValue* hidden = value["compHiddenChans"]; hidden && hidden->asArray()) {
        std::vector<int64_t> positions;
        for (const JSONValue& element : *hidden->asArray()) {
            if (const std::optional<int64_t> n = element.asInt()) positions.push_back(*n);
        }
        file.compHiddenChans = std::move(positions);
    }
    if (std::optional<std::vector<std::string>> kept = textList(value["forceKeepChannels"])) {
        // An empty list counts as none, so forceKeepChannels is either absent or holds at least
        // one name.
        if (!kept->empty()) file.forceKeepChannels = std::move(kept);
    }
    return file;
}

FlowWorkspace::FlowWorkspace(const Workspace& workspace) {
    const JSONValue::Object& extras = workspace.extras;
    // Gives a pointer into the workspace's extras, or null, which readParamMap turns into an empty
    // map.
    const auto find = [&](std::string_view key) -> const JSONValue* {
        const auto it = extras.find(key);
        return it == extras.end() ? nullptr : &it->second;
    };
    if (const JSONValue* all = find("files"); all && all->asObject()) {
        for (const auto& [fileId, entry] : *all->asObject()) files.emplace(fileId, readFileWs(entry));
    }
    // Two keys that normalise alike (FL1-A and FL1): the later in key order wins.
    if (const JSONValue* trans = find("axisTrans"); trans && trans->asObject()) {
        for (const auto& [channel, kind] : *trans->asObject()) {
            // A kind that is not text is skipped, which leaves the channel to autoTransform.
            if (const std::string* s = kind.asString()) axisTrans[normalizedChannelKey(channel)] = *s;
        }
    }
    biexParams = readParamMap(find("biexParams"));
    logParams = readParamMap(find("logParams"));
    linParams = readParamMap(find("linParams"));
}

// --- Axis transforms and their parameters ---------------------------------------------------------

std::string FlowWorkspace::autoTransform(std::string_view name) {
    // Matches anywhere in the name and in any letter case: "Time" and "FSC-H" are linear, while
    // "SSC-A" holds neither word and gives "log".
    const std::string upper = Unicode::uppercased(name);
    if (upper.find("FSC") != std::string::npos || upper.find("TIME") != std::string::npos) return "linear";
    return "log";
}

std::string FlowWorkspace::flowJoSpelling(std::string_view name) {
    std::string spelt(name);
    std::replace(spelt.begin(), spelt.end(), '/', '_');
    return spelt;
}

// For "v-450/50-B-A" the keys are "v-450/50-B", "v-450_50-B-A" and "v-450_50-B", in that order. A
// name without the ending or a slash gives none, because add drops the name itself.
std::vector<std::string> FlowWorkspace::otherChannelKeys(std::string_view name) {
    std::vector<std::string> keys;
    const auto add = [&](std::string key) {
        if (key != name && std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(std::move(key));
    };
    const std::string normalized = normalizedChannelKey(name);
    add(normalized);
    if (name.find('/') != std::string_view::npos) {
        add(flowJoSpelling(name));
        add(flowJoSpelling(normalized));
    }
    return keys;
}

// A stored kind is returned without checking its text; the name decides only when no spelling of
// the key has an entry.
std::string FlowWorkspace::transformKind(const std::unordered_map<std::string, std::string>& axisTrans,
                                         const std::string& key) {
    const auto it = findChannelEntry(axisTrans, key);
    return it != axisTrans.end() ? it->second : autoTransform(key);
}

std::string FlowWorkspace::transformKind(const std::string& key) const { return transformKind(axisTrans, key); }

Params FlowWorkspace::biex(const ParamMap& biexParams, const std::string& key, double range) {
    const Params& p = paramsFor(biexParams, key);
    const double cof = atLeast(lookup(p, "cof").value_or(50), 1);
    // Kept within 0 to 0.3; a stored NaN gives 0.3.
    double neg = atMost(lookup(p, "neg").value_or(0.0005), 0.3);
    if (neg < 0) neg = 0;
    const double r = atLeast(range, 1);
    const double fjMax = lookup(p, "fjMax").value_or(r);
    double fjPos = 0;
    if (const std::optional<double> stored = lookup(p, "fjPos")) {
        fjPos = *stored;
    } else {
        // Without a stored value the decades follow from the top of the scale: an fjMax of 262144
        // gives log10 of about 5.42, less 1, so 4.42. An fjMax of 10 gives 0, raised to 1 below,
        // and a negative one gives NaN and so 7.
        fjPos = atMost(std::log10(fjMax) - 1, 7);
        if (fjPos < 1) fjPos = 1;
    }
    // Matters for stored values, which may go down to 0.5; a derived one already lies within 1 to
    // 7.
    fjPos = atLeast(atMost(fjPos, 7), 0.5);
    // The width stays negative: a stored 1000 becomes -1, not -1000.
    const double fjWidth = atMost(lookup(p, "fjWidth").value_or(-1000), -1);
    const double storedNeg = lookup(p, "fjNeg").value_or(0);
    const double fjNeg = storedNeg >= 0 ? storedNeg : 0;  // NaN gives 0
    const double fjLength = lookup(p, "fjLength").value_or(256);
    return {{"cof", cof},         {"neg", neg},     {"fjMax", fjMax},      {"fjPos", fjPos},
            {"fjWidth", fjWidth}, {"fjNeg", fjNeg}, {"fjLength", fjLength}};
}

Params FlowWorkspace::logP(const ParamMap& logParams, const std::string& key, double range) {
    const Params& p = paramsFor(logParams, key);
    // A lower end of at least 1 keeps its logarithm defined and not negative.
    const double logMin = atLeast(lookup(p, "min").value_or(1), 1);
    double logMax = 0;
    if (const std::optional<double> stored = lookup(p, "max")) {
        // Keeps a stored top above the bottom: min 10 with max 5 gives 10.1.
        logMax = atLeast(*stored, logMin * 1.01);
    } else {
        // Not raised to logMin × 1.01: a stored min above the range leaves logMax below it.
        logMax = atLeast(range, 1);
    }
    return {{"logMin", logMin}, {"logMax", logMax}};
}

Params FlowWorkspace::axisParams(const ParamMap& biexParams, const ParamMap& logParams, const ParamMap& linParams,
                                 const std::string& key, double range) {
    Params out = biex(biexParams, key, range);
    // merge never overwrites a key already present; the two sets share none, so all entries
    // arrive.
    out.merge(logP(logParams, key, range));
    const Params& q = paramsFor(linParams, key);
    // Linear limits are added only when stored, so a reader must allow for their absence. The top
    // must be positive; the bottom may be any number and is not compared with the top.
    if (const std::optional<double> max = lookup(q, "max"); max && *max > 0) out["linMax"] = *max;
    if (const std::optional<double> min = lookup(q, "min")) out["linMin"] = *min;
    return out;
}

Params FlowWorkspace::biex(const std::string& key, double range) const { return biex(biexParams, key, range); }
Params FlowWorkspace::logP(const std::string& key, double range) const { return logP(logParams, key, range); }
Params FlowWorkspace::axisParams(const std::string& key, double range) const {
    return axisParams(biexParams, logParams, linParams, key, range);
}

}  // namespace kestrilo
