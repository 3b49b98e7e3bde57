#pragma once
// Channels of a gate matched between samples by $PnN. A gate stores channel positions of its own
// sample; samples of other instruments or panels hold the same channels at other positions, or not at
// all, so a copy takes the target's positions of the same names.
#include "gating/GateModel.h"
#include "sample_data/FCSChannel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrilo::GateChannels {

using Channels = std::vector<FCSChannel>;

// The position of the channel with that $PnN (exact text); the first when several share it.
std::optional<int64_t> positionOf(const Channels& channels, std::string_view pnn);
// The position in `to` of the channel at `chan` in `from`; none when `from` has no such position
// or `to` no channel of its name.
std::optional<int64_t> counterpart(int64_t chan, const Channels& from, const Channels& to);
// The names of the channels the gate tests (x, and y unless it is a range or bisector) that `to`
// lacks, x first; a position outside `from` is named "P" and its number.
std::vector<std::string> missingIn(const GateObj& gate, const Channels& from, const Channels& to);
// Rewrites the gate's channels (and remembered plot axes) from positions of `from` to those of `to`.
// False, with the gate unchanged, when a channel it tests is missing. A y channel the gate does not
// test, or remembered axes, that have no counterpart are dropped.
bool remap(GateObj& gate, const Channels& from, const Channels& to);

}  // namespace kestrilo::GateChannels
