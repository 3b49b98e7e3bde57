// Undo and redo of workspace steps, the two restore primitives they use, and the capture and restore
// of the whole file-level state. Samples are shared records, so every snapshot here copies pointers.
#include "session/SorvaneApp.h"

#include "sample_data/NativeFcsStore.h"

namespace kestrilo {

// Walks order_ and leaves out an id that has no record in files_, so a snapshot never holds an
// entry for a sample that is not open.
SorvaneApp::GateSnapshot SorvaneApp::currentGateSnapshot() const {
    GateSnapshot snapshot;
    for (const std::string& id : order_)
        if (const auto it = files_.find(id); it != files_.end()) snapshot.emplace(id, it->second);
    return snapshot;
}

// Records the gates as they stand at the call, so it has to run before the edit it covers: called
// afterwards, undo would bring back the edited gates.
void SorvaneApp::pushWsUndo() {
    wsDirty_ = true;
    undoLedger_.pushGate(currentGateSnapshot());
}

// Writes back only gates and gateOrder, so a sample's spillover and other fields keep their
// present values. Samples opened since the snapshot are not visited and those gone since are
// skipped: a gate step neither adds nor removes a sample.
void SorvaneApp::applyGateSnapshot(const GateSnapshot& snapshot) {
    for (const auto& [id, recorded] : snapshot) {
        const auto it = files_.find(id);
        if (it == files_.end() || !recorded) continue;
        if (it->second == recorded) continue;  // the same record: its gates are those already
        // A record can differ while its gates do not, for instance when only its spillover was
        // edited. Such a sample is left alone rather than passed to editFile.
        if (it->second->gates == recorded->gates && it->second->gateOrder == recorded->gateOrder) continue;
        LoadedFile* file = editFile(id);
        file->gates = recorded->gates;
        file->gateOrder = recorded->gateOrder;
    }
}

// Replaces the state wholesale and sends no callback. The caller sets wsDirty_, notifies the
// windows and evicts plot data, for which it must collect the open ids beforehand.
void SorvaneApp::restoreFileOpSnapshot(const FileOpSnapshot& snapshot) {
    files_ = snapshot.files;
    order_ = snapshot.order;
    groups_ = snapshot.groups;
    activeGroup_ = snapshot.activeGroup;
    axisTrans_ = snapshot.axisTrans;
    biexParams_ = snapshot.biexParams;
    logParams_ = snapshot.logParams;
    // The registry reads a version with the matrix registered for it, so a record put back registers
    // its own again: otherwise its version would be compensated with the matrix of a later edit.
    NativeFcsStore& store = NativeFcsStore::shared();
    for (const auto& [id, file] : files_)
        if (file) store.registerFile(id, file->path, file->spill, std::nullopt, file->ver());
}

// Needs files_ already replaced, or nothing would count as gone. With before {a, b} and files_ now
// {b, c}, only a is evicted.
void SorvaneApp::evictRemoved(const std::unordered_set<std::string>& before) {
    std::unordered_set<std::string> gone;
    for (const std::string& id : before)
        if (!files_.count(id)) gone.insert(id);
    evictPlotData(gone);
}

bool SorvaneApp::gateStep(bool undo) {
    const auto current = [this] { return currentGateSnapshot(); };
    std::optional<GateSnapshot> restored = undo ? undoLedger_.undoGate(current) : undoLedger_.redoGate(current);
    // With nothing to restore, the step ends before the dirty flag or any window is touched.
    if (!restored) return false;
    applyGateSnapshot(*restored);
    wsDirty_ = true;
    call(onFilesChanged);
    call(onLayoutChanged);
    call(onRefreshAllPlotWindows);
    return true;
}

bool SorvaneApp::fileOpStep(bool undo) {
    const auto current = [this] { return fileOpSnapshot(); };
    std::optional<FileOpSnapshot> restored = undo ? undoLedger_.undoFile(current) : undoLedger_.redoFile(current);
    if (!restored) return false;
    // Taken now because the restore overwrites files_, after which the removed ids could no longer
    // be told.
    std::unordered_set<std::string> before;
    for (const auto& entry : files_) before.insert(entry.first);
    restoreFileOpSnapshot(*restored);
    wsDirty_ = true;
    call(onFilesChanged);
    call(onGroupsChanged);
    call(onRefreshAllPlotWindows);
    evictRemoved(before);
    call(onLayoutChanged);
    return true;
}

bool SorvaneApp::undoGates() { return gateStep(true); }
bool SorvaneApp::redoGates() { return gateStep(false); }
bool SorvaneApp::undoFileOp() { return fileOpStep(true); }
bool SorvaneApp::redoFileOp() { return fileOpStep(false); }

// The kind of the latest step picks which of the two histories moves, so callers need not know
// whether gates or files changed last.
bool SorvaneApp::undoWorkspace() {
    const std::optional<WsStepKind> kind = undoLedger_.lastKind();
    if (!kind) return false;
    return *kind == WsStepKind::fileOp ? undoFileOp() : undoGates();
}

bool SorvaneApp::redoWorkspace() {
    const std::optional<WsStepKind> kind = undoLedger_.lastRedoKind();
    if (!kind) return false;
    return *kind == WsStepKind::fileOp ? redoFileOp() : redoGates();
}

// The dirty flag counts too: a session emptied by undoing a file step is not pristine, since
// fileOpStep sets wsDirty_.
bool SorvaneApp::isPristineEmpty() const {
    if (!order_.empty() || wsDirty_) return false;
    for (const LayoutRef& layout : layoutDoc_->layouts())
        if (!layout->itemsv().empty() || !layout->annotsv().empty()) return false;
    return true;
}

// Follows the order of fileOpStep, but takes wsDirty_ from the given state and leaves the undo
// ledger as it is.
void SorvaneApp::debugRestoreWorkspaceState(const DebugWorkspaceState& state) {
    std::unordered_set<std::string> before;
    for (const auto& entry : files_) before.insert(entry.first);
    restoreFileOpSnapshot(state.snap);
    wsDirty_ = state.wsDirty;
    call(onFilesChanged);
    call(onGroupsChanged);
    call(onRefreshAllPlotWindows);
    evictRemoved(before);
    call(onLayoutChanged);
}

}  // namespace kestrilo
