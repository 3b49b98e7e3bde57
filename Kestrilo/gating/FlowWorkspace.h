#pragma once
// The gate model of a whole workspace: each sample's gates and the per-channel axis transforms with
// their parameters, read leniently from a saved workspace's extras.
#include "gating/GateModel.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kestrilo {

struct Workspace;

struct FlowWorkspace {
    using ParamMap = std::unordered_map<std::string, std::unordered_map<std::string, double>>;

    std::unordered_map<std::string, FileWs> files;      // keyed by file id
    std::unordered_map<std::string, std::string> axisTrans;  // channel key -> kind
    ParamMap biexParams;
    ParamMap logParams;
    ParamMap linParams;

    FlowWorkspace() = default;
    // Never fails: missing or mistyped values give empty, absent or default fields.
    explicit FlowWorkspace(const Workspace& workspace);

    // --- Reading, step by step --------------------------------------------------------------------
    static const std::unordered_set<std::string>& knownGateKeys();
    static std::optional<GateObj> readGateObj(const std::string& key, const JSONValue& value);
    static GateGeom readGateGeom(const JSONValue* value);
    static ParamMap readParamMap(const JSONValue* value);
    static FileWs readFileWs(const JSONValue& value);
    // A key ending in "-A" in any letter case loses that ending.
    static std::string normalizedChannelKey(std::string_view key);

    // --- Axis transforms and their parameters -----------------------------------------------------
    // Axis entries are keyed by channel name: a name finds its own entry, else the entry of its key as
    // a saved workspace is read (normalizedChannelKey: a display name made of "X-A-A" ends in "-A"
    // itself), else that of FlowJo's spelling of either (FlowJo saves a "/" as "_": v-450/50-B-A
    // becomes v-450_50-B-A); end() without any.
    static std::string flowJoSpelling(std::string_view name);
    template <class Map>
    static typename Map::const_iterator findChannelEntry(const Map& map, const std::string& name) {
        if (const auto it = map.find(name); it != map.end()) return it;
        for (const std::string& key : otherChannelKeys(name))
            if (const auto it = map.find(key); it != map.end()) return it;
        return map.end();
    }
    // The keys findChannelEntry tries after the name itself, in order, without repeats.
    static std::vector<std::string> otherChannelKeys(std::string_view name);

    // "linear" for names holding FSC or TIME (after upper-casing), else "log".
    static std::string autoTransform(std::string_view name);
    std::string transformKind(const std::string& key) const;
    // "cof", "neg", "fjMax", "fjPos", "fjWidth", "fjNeg", "fjLength", defaulted and limited.
    std::unordered_map<std::string, double> biex(const std::string& key, double range) const;
    // "logMin", "logMax".
    std::unordered_map<std::string, double> logP(const std::string& key, double range) const;
    // biex and logP together, plus "linMin"/"linMax" when stored.
    std::unordered_map<std::string, double> axisParams(const std::string& key, double range) const;

    // The same over maps held elsewhere (the session keeps its own copies).
    static std::string transformKind(const std::unordered_map<std::string, std::string>& axisTrans,
                                     const std::string& key);
    static std::unordered_map<std::string, double> biex(const ParamMap& biexParams, const std::string& key,
                                                        double range);
    static std::unordered_map<std::string, double> logP(const ParamMap& logParams, const std::string& key,
                                                        double range);
    static std::unordered_map<std::string, double> axisParams(const ParamMap& biexParams,
                                                              const ParamMap& logParams,
                                                              const ParamMap& linParams,
                                                              const std::string& key, double range);
};

}  // namespace kestrilo
