#pragma once
// The undo ledger of workspace-level steps: gate steps (the gates of the samples) and file steps (a
// session-defined snapshot of samples, groups and axis settings), each kind on its own capped stack,
// with the order of the kinds kept so undo and redo follow the steps as they were taken.
//
// Snapshots are stored as given; an owner whose snapshots hold shared immutable values pays for
// pointers only, whatever the size of what they point to.
#include "gating/GateModel.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kestrilo {

enum class WsStepKind { gate, fileOp };

template <class FileSnapshot, class GateSnapshotT = std::unordered_map<std::string, FileWs>>
class WsUndoLedger {
public:
    using Kind = WsStepKind;
    using GateSnapshot = GateSnapshotT;  // by sample id

    WsUndoLedger(size_t gateCap, size_t fileCap) : gateCap_(gateCap), fileCap_(fileCap) {}

    size_t gateCap() const { return gateCap_; }
    size_t fileCap() const { return fileCap_; }

    // A new step: appended to the undo side, the oldest of its kind dropped beyond the cap, the redo
    // history of both kinds cleared.
    void pushGate(GateSnapshot snapshot) {
        push(undo_, undo_.gates, Kind::gate, gateCap_, std::move(snapshot));
        invalidateRedo();
    }
    void pushFile(FileSnapshot snapshot) {
        push(undo_, undo_.files, Kind::fileOp, fileCap_, std::move(snapshot));
        invalidateRedo();
    }

    void clear() {
        undo_.clear();
        invalidateRedo();
    }
    void invalidateRedo() { redo_.clear(); }

    // The newest step of that kind, whatever kind was taken after it; `current` (called once, only
    // when there is a step) gives the state being left, which the other side keeps.
    template <class Current>
    std::optional<GateSnapshot> undoGate(Current&& current) {
        return transfer(undo_, undo_.gates, redo_, redo_.gates, Kind::gate, gateCap_, current);
    }
    template <class Current>
    std::optional<GateSnapshot> redoGate(Current&& current) {
        return transfer(redo_, redo_.gates, undo_, undo_.gates, Kind::gate, gateCap_, current);
    }
    template <class Current>
    std::optional<FileSnapshot> undoFile(Current&& current) {
        return transfer(undo_, undo_.files, redo_, redo_.files, Kind::fileOp, fileCap_, current);
    }
    template <class Current>
    std::optional<FileSnapshot> redoFile(Current&& current) {
        return transfer(redo_, redo_.files, undo_, undo_.files, Kind::fileOp, fileCap_, current);
    }

    // Whether an edit under `key` opens a new step: a run of edits continues only while its key is
    // unchanged and the file-step count is the one the run left.
    bool isNewSession(const std::string& key, const std::optional<std::string>& sessionKey,
                      int64_t sessionDepth) const {
        if (!sessionKey || *sessionKey != key) return true;
        return sessionDepth != fileUndoDepth();
    }

    std::optional<Kind> lastKind() const { return undo_.last(); }
    std::optional<Kind> lastRedoKind() const { return redo_.last(); }
    bool canUndo() const { return !undo_.order.empty(); }
    bool canRedo() const { return !redo_.order.empty(); }
    size_t gateUndoCount() const { return undo_.gates.size(); }
    size_t fileUndoCount() const { return undo_.files.size(); }
    size_t gateRedoCount() const { return redo_.gates.size(); }
    size_t fileRedoCount() const { return redo_.files.size(); }
    int64_t fileUndoDepth() const { return static_cast<int64_t>(undo_.files.size()); }

private:
    struct Side {
        std::deque<GateSnapshot> gates;
        std::deque<FileSnapshot> files;
        std::vector<Kind> order;  // oldest first

        std::optional<Kind> last() const {
            if (order.empty()) return std::nullopt;
            return order.back();
        }
        void clear() {
            gates.clear();
            files.clear();
            order.clear();
        }
        void eraseFirst(Kind kind) {
            for (auto it = order.begin(); it != order.end(); ++it)
                if (*it == kind) {
                    order.erase(it);
                    return;
                }
        }
        void eraseLast(Kind kind) {
            for (auto it = order.rbegin(); it != order.rend(); ++it)
                if (*it == kind) {
                    order.erase(std::next(it).base());
                    return;
                }
        }
    };

    template <class Stack, class Snapshot>
    static void push(Side& side, Stack& stack, Kind kind, size_t cap, Snapshot snapshot) {
        stack.push_back(std::move(snapshot));
        side.order.push_back(kind);
        if (stack.size() > cap) {
            stack.pop_front();
            side.eraseFirst(kind);
        }
    }

    template <class Stack, class Current>
    static std::optional<typename Stack::value_type> transfer(Side& from, Stack& fromStack, Side& to,
                                                              Stack& toStack, Kind kind, size_t cap,
                                                              Current& current) {
        if (fromStack.empty()) return std::nullopt;
        typename Stack::value_type restored = std::move(fromStack.back());
        fromStack.pop_back();
        from.eraseLast(kind);
        push(to, toStack, kind, cap, current());
        return restored;
    }

    size_t gateCap_;
    size_t fileCap_;
    Side undo_;
    Side redo_;
};

}  // namespace kestrilo
