#pragma once
// Undo and redo of whole-state snapshots with a fixed capacity. The caller owns the state; the
// stack keeps past and undone states and trades them for the caller's current one.
#include <cstddef>
#include <deque>
#include <optional>
#include <utility>

namespace kestrilo {

template <class T>
class BoundedSnapshotStack {
public:
    explicit BoundedSnapshotStack(size_t cap) : cap_(cap) {}

    void push(T snapshot) {
        undoStack_.push_back(std::move(snapshot));
        if (undoStack_.size() > cap_) undoStack_.pop_front();
        redoStack_.clear();
    }
    // Withdraws the newest snapshot; the redo history that its push emptied stays empty.
    void cancelPush() {
        if (!undoStack_.empty()) undoStack_.pop_back();
    }
    std::optional<T> undo(T current) { return step(undoStack_, redoStack_, std::move(current)); }
    std::optional<T> redo(T current) { return step(redoStack_, undoStack_, std::move(current)); }

    const std::deque<T>& undoStack() const { return undoStack_; }
    const std::deque<T>& redoStack() const { return redoStack_; }
    size_t cap() const { return cap_; }

private:
    std::optional<T> step(std::deque<T>& from, std::deque<T>& to, T current) {
        if (from.empty()) return std::nullopt;
        T restored = std::move(from.back());
        from.pop_back();
        to.push_back(std::move(current));
        if (to.size() > cap_) to.pop_front();
        return restored;
    }

    std::deque<T> undoStack_;
    std::deque<T> redoStack_;
    size_t cap_;
};

}  // namespace kestrilo
