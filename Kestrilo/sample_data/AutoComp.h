#pragma once
// Automatic compensation: whether a stored preset applies to a newly loaded file, and the status
// text that names the preset in use. Pure functions, callable from any thread.
#include "sample_data/Spillover.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrilo::AutoComp {

// The preset's spillover when the stored value decodes as a preset whose names are the current
// spillover's, each once, ignoring letter case, and whose matrix is square on them; its rows and
// columns stand in the current spillover's order.
std::optional<Spillover> applicableSpillover(const std::optional<std::vector<uint8_t>>& presetData,
                                             const Spillover& current);

// "" when off, without a spillover or key, or when the stored value or its date does not read;
// "(保存データなし)" when nothing is stored; else "適用中: <date> 保存", every fixed piece localised.
std::string autoCompInfoText(const std::optional<std::vector<uint8_t>>& presetData, bool enabled, bool hasSpill,
                             const std::optional<std::string>& key);

}  // namespace kestrilo::AutoComp
