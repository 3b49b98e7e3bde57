#pragma once
// The gate scope of a view: the samples of one group, every gate, or the built-in all-samples group.
// A transient value, never written to a workspace. The session names it SorvaneApp::GateCtx.
#include <cstdint>

namespace kestrilo {

struct GateCtx {
    enum class Kind { group, all, allSamples };
    Kind kind = Kind::all;
    int64_t groupIndex = 0;  // for Kind::group

    static GateCtx group(int64_t n) { return {Kind::group, n}; }
    static GateCtx all() { return {Kind::all, 0}; }
    static GateCtx allSamples() { return {Kind::allSamples, 0}; }
    bool operator==(const GateCtx&) const = default;
};

}  // namespace kestrilo
