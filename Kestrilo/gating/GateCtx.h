#pragma once
// The gate scope of a view: the samples of one group, every gate, or the built-in all-samples group.
// A transient value, never written to a workspace. The session names it SorvaneApp::GateCtx.
#include <cstdint>
#include <optional>

namespace kestrilo {

struct GateCtx {
    enum class Kind { group, all, allSamples };
    Kind kind = Kind::all;
    int64_t groupIndex = 0;  // for Kind::group

    static GateCtx group(int64_t n) { return {Kind::group, n}; }
    static GateCtx all() { return {Kind::all, 0}; }
    static GateCtx allSamples() { return {Kind::allSamples, 0}; }
    bool operator==(const GateCtx&) const = default;

    // Whether a gate scoped to groupId (none: every sample) belongs to this view: `all` takes any,
    // `allSamples` only unscoped gates, `group`(n) unscoped gates and those of group n.
    bool admits(const std::optional<int64_t>& groupId) const {
        switch (kind) {
            case Kind::all: return true;
            case Kind::allSamples: return !groupId;
            case Kind::group: return !groupId || *groupId == groupIndex;
        }
        return true;
    }
};

}  // namespace kestrilo
