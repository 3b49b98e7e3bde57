#pragma once
// The gate model of a whole workspace: each sample's gates and the per-channel axis transforms with
// their parameters, read leniently from a saved workspace's extras.
#include "gating/GateModel.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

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
