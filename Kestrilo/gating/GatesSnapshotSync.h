#pragma once
// The gate state of a set of samples as one value (per sample a FileWs holding gates and order), as
// the session's undo ledger keeps it for gate steps.
#include "gating/GateModel.h"

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kestrilo::GatesSnapshotSync {

using kestrilo::GateTable;
using Snapshot = std::unordered_map<std::string, FileWs>;

// A FileWs (gates and order only) for each id whose gatesFor answers; a repeated id keeps the later one.
Snapshot current(const std::vector<std::string>& fileIds,
                 const std::function<std::optional<std::pair<GateTable, std::vector<std::string>>>(
                     const std::string& fileId)>& gatesFor);

// Hands every sample of the snapshot that still exists to setGates; others are left alone.
void apply(const Snapshot& snapshot, const std::function<bool(const std::string& fileId)>& exists,
           const std::function<void(const std::string& fileId, const GateTable& gates,
                                    const std::vector<std::string>& gateOrder)>& setGates);

}  // namespace kestrilo::GatesSnapshotSync
