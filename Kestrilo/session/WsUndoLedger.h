#pragma once
// The undo ledger of workspace-level steps: gate steps (the gates of some samples) and file steps
// (a session-defined snapshot of samples, groups and axis settings), each kind on its own capped
// stack, with the order of the kinds kept so undo and redo follow the steps as they were taken.
#include "gating/GateModel.h"

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kestrilo {

enum class WsStepKind { gate, file };

template <class FileSnapshot>
class WsUndoLedger {
public:
    using GateSnapshot = std::unordered_map<std::string, FileWs>;  // by file id

    WsUndoLedger(size_t gateCap, size_t fileCap) : gateCap_(gateCap), fileCap_(fileCap) {}

    size_t gateCap() const { return gateCap_; }
    size_t fileCap() const { return fileCap_; }

    // A new step: appended to the undo side, the oldest of its kind dropped beyond the cap, redo cleared.
    void pushGate(GateSnapshot snapshot) {
        push(undo_, std::move(snapshot));
        invalidateRedo();
    }
    void pushFile(FileSnapshot snapshot) {
        push(undo_, std::move(snapshot));
        invalidateRedo();
    }

    void clear() {
        undo_ = {};
        invalidateRedo();
    }
    void invalidateRedo() { redo_ = {}; }

    size_t undoFileCount() const { return undo_.files.size(); }
    size_t undoGateCount() const { return undo_.gates.size(); }
    size_t redoFileCount() const { return redo_.files.size(); }
    size_t redoGateCount() const { return redo_.gates.size(); }
    // The kind of the step undo (or redo) would take next; none when that side is empty.
    std::optional<WsStepKind> nextUndoKind() const { return last(undo_); }
    std::optional<WsStepKind> nextRedoKind() const { return last(redo_); }

    // Undo of the last step when it is a file step: returns the state to put back and keeps
    // `current` (the state being left) for redo. None, changing nothing, otherwise.
    std::optional<FileSnapshot> undoFile(FileSnapshot current) {
        return transfer(undo_, redo_, undo_.files, WsStepKind::file, std::move(current));
    }
    std::optional<GateSnapshot> undoGate(GateSnapshot current) {
        return transfer(undo_, redo_, undo_.gates, WsStepKind::gate, std::move(current));
    }
    // The reverse: takes the last redo step of that kind, keeping `current` for undo.
    std::optional<FileSnapshot> redoFile(FileSnapshot current) {
        return transfer(redo_, undo_, redo_.files, WsStepKind::file, std::move(current));
    }
    std::optional<GateSnapshot> redoGate(GateSnapshot current) {
        return transfer(redo_, undo_, redo_.gates, WsStepKind::gate, std::move(current));
    }

private:
    struct Side {
        std::deque<GateSnapshot> gates;
        std::deque<FileSnapshot> files;
        std::vector<WsStepKind> order;  // oldest first
    };

    static std::optional<WsStepKind> last(const Side& side) {
        if (side.order.empty()) return std::nullopt;
        return side.order.back();
    }

    void push(Side& side, GateSnapshot snapshot) {
        side.gates.push_back(std::move(snapshot));
        side.order.push_back(WsStepKind::gate);
        if (side.gates.size() > gateCap_) dropOldest(side, side.gates, WsStepKind::gate);
    }
    void push(Side& side, FileSnapshot snapshot) {
        side.files.push_back(std::move(snapshot));
        side.order.push_back(WsStepKind::file);
        if (side.files.size() > fileCap_) dropOldest(side, side.files, WsStepKind::file);
    }

    template <class Stack>
    static void dropOldest(Side& side, Stack& stack, WsStepKind kind) {
        stack.pop_front();
        for (auto it = side.order.begin(); it != side.order.end(); ++it) {
            if (*it == kind) {
                side.order.erase(it);
                return;
            }
        }
    }

    template <class Stack, class Snapshot>
    std::optional<Snapshot> transfer(Side& from, Side& to, Stack& fromStack, WsStepKind kind, Snapshot current) {
        if (last(from) != kind || fromStack.empty()) return std::nullopt;
        Snapshot restored = std::move(fromStack.back());
        fromStack.pop_back();
        from.order.pop_back();
        push(to, std::move(current));
        return restored;
    }

    size_t gateCap_;
    size_t fileCap_;
    Side undo_;
    Side redo_;
};

}  // namespace kestrilo
