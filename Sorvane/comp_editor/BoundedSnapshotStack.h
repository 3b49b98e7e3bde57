/*
 * Keeps undo and redo history as two lists of whole values, newest at the back. The caller pushes
 * the state from before a change, and later hands in its present state to get the neighbouring one
 * back. That present state goes onto the opposite list, so undo and redo mirror each other.
 */
#pragma once
// Undo and redo of whole values, each side holding at most `cap` snapshots (the oldest goes first).
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace sorvane {

template <class T>
struct BoundedSnapshotStack {
    std::vector<T> undoStack;
    std::vector<T> redoStack;
    size_t cap = 30;

    explicit BoundedSnapshotStack(size_t capacity = 30) : cap(capacity) {}

    // A new change ends the redo line.
    void push(T snapshot) {
        append(undoStack, std::move(snapshot));
        redoStack.clear();
    }
    // Drops the newest undo entry; the redo entries cleared by its push stay gone.
    void cancelPush() {
        if (!undoStack.empty()) undoStack.pop_back();
    }
    std::optional<T> undo(T current) { return step(undoStack, redoStack, std::move(current)); }
    std::optional<T> redo(T current) { return step(redoStack, undoStack, std::move(current)); }

private:
    void append(std::vector<T>& side, T snapshot) {
        side.push_back(std::move(snapshot));
        // With cap 30, the 31st snapshot pushes out the one at the front.
        if (side.size() > cap) side.erase(side.begin(), side.begin() + static_cast<std::ptrdiff_t>(side.size() - cap));
    }
    // With nothing to step to, current is dropped and the caller keeps its own state.
    std::optional<T> step(std::vector<T>& from, std::vector<T>& to, T current) {
        if (from.empty()) return std::nullopt;
        T taken = std::move(from.back());
        from.pop_back();
        append(to, std::move(current));
        return taken;
    }
};

}  // namespace sorvane
