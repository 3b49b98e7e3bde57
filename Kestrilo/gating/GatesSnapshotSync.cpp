/*
 * Copies the gates and order of the listed samples into one value and later hands them back
 * through the caller's callbacks, holding no state of its own between the two.
 */
#include "gating/GatesSnapshotSync.h"

namespace kestrilo::GatesSnapshotSync {

Snapshot current(const std::vector<std::string>& fileIds,
                 const std::function<std::optional<std::pair<GateTable, std::vector<std::string>>>(
                     const std::string& fileId)>& gatesFor) {
    Snapshot snapshot;
    for (const std::string& fileId : fileIds) {
        auto state = gatesFor(fileId);
        // A sample without an answer gets no entry, so a later apply does not touch it, whereas an
        // empty gate table is recorded and handed back.
        if (!state) continue;
        FileWs file;
        file.gates = std::move(state->first);
        file.gateOrder = std::move(state->second);
        snapshot.insert_or_assign(fileId, std::move(file));
    }
    return snapshot;
}

void apply(const Snapshot& snapshot, const std::function<bool(const std::string& fileId)>& exists,
           const std::function<void(const std::string& fileId, const GateTable& gates,
                                    const std::vector<std::string>& gateOrder)>& setGates) {
    for (const auto& [fileId, file] : snapshot)
        if (exists(fileId)) setGates(fileId, file.gates, file.gateOrder);
}

}  // namespace kestrilo::GatesSnapshotSync
