/*
 * Carries a gate's channel positions from one sample's channel list to another's by way of the
 * channel names. Each position goes through counterpart, and missingIn and remap share testsY, so
 * remap fails exactly when missingIn has something to report.
 */
#include "gating/GateChannels.h"

#include "foundation/NumberText.h"

namespace kestrilo::GateChannels {

namespace {

// A range or bisector may store a y channel, but it does not take part in the test.
bool testsY(const GateObj& gate) { return gate.yChan && gate.type != "range" && gate.type != "bisector"; }

}  // namespace

std::optional<int64_t> positionOf(const Channels& channels, std::string_view pnn) {
    for (size_t i = 0; i < channels.size(); ++i)
        if (channels[i].n == pnn) return static_cast<int64_t>(i);
    return std::nullopt;
}

std::optional<int64_t> counterpart(int64_t chan, const Channels& from, const Channels& to) {
    if (chan < 0 || chan >= static_cast<int64_t>(from.size())) return std::nullopt;
    return positionOf(to, from[static_cast<size_t>(chan)].n);
}

std::vector<std::string> missingIn(const GateObj& gate, const Channels& from, const Channels& to) {
    std::vector<std::string> missing;
    const auto check = [&](int64_t chan) {
        if (counterpart(chan, from, to)) return;
        const bool known = chan >= 0 && chan < static_cast<int64_t>(from.size());
        // The fallback name counts from 1: position 4 outside the list gives "P5".
        missing.push_back(known ? from[static_cast<size_t>(chan)].n : "P" + NumberText::integer(chan + 1));
    };
    check(gate.xChan);
    if (testsY(gate)) check(*gate.yChan);
    return missing;
}

bool remap(GateObj& gate, const Channels& from, const Channels& to) {
    const std::optional<int64_t> x = counterpart(gate.xChan, from, to);
    if (!x) return false;
    std::optional<int64_t> y;
    if (gate.yChan) {
        y = counterpart(*gate.yChan, from, to);
        // Both lookups finish before the first write, which is what leaves the gate unchanged on
        // failure.
        if (!y && testsY(gate)) return false;
    }
    gate.xChan = *x;
    gate.yChan = y;
    if (gate.lastAxes) {
        const std::optional<int64_t> ax = counterpart(gate.lastAxes->x, from, to);
        const std::optional<int64_t> ay = gate.lastAxes->y ? counterpart(*gate.lastAxes->y, from, to) : std::nullopt;
        // One unmatched axis discards the remembered axes as a whole, yet the remap still
        // succeeds.
        if (!ax || (gate.lastAxes->y && !ay)) {
            gate.lastAxes.reset();
        } else {
            gate.lastAxes->x = *ax;
            gate.lastAxes->y = ay;
        }
    }
    return true;
}

}  // namespace kestrilo::GateChannels
