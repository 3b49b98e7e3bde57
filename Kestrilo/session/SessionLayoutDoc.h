#pragma once
// What the session asks of its window's layout document, and nothing more. The full editing model
// of the layouts implements this; until it does, PlainLayoutDoc keeps the layouts for the session.
#include "workspace_model/Layout.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrilo {

class SessionLayoutDoc {
public:
    virtual ~SessionLayoutDoc() = default;

    // Called whenever the document records an undo checkpoint or otherwise marks itself changed.
    virtual void setOnDirty(std::function<void()> onDirty) = 0;
    // Records an undo checkpoint of the layouts and the active index, then calls the dirty callback.
    virtual void pushUndo() = 0;
    // Appends the item to the active layout without a checkpoint; an item without an id gets
    // "L" and the next layout counter. Returns the item's id.
    virtual std::string addPlotItemNoUndo(PlotItem item) = 0;
    virtual const std::vector<Layout>& layouts() const = 0;
    virtual int64_t activeLayout() const = 0;
};

// Makes the document of a new session: its layouts (a default one when empty), the active index
// (clamped into range) and the id offset its counters start from.
using SessionLayoutDocFactory = std::function<std::shared_ptr<SessionLayoutDoc>(
    std::vector<Layout> layouts, int64_t activeLayout, int64_t idOffset)>;

// The layouts and the undo checkpoints the session relies on, with none of the editing model (no
// undo of its own, so nothing to redo).
class PlainLayoutDoc final : public SessionLayoutDoc {
public:
    static constexpr size_t kUndoCap = 30;

    PlainLayoutDoc(std::vector<Layout> layouts, int64_t activeLayout, int64_t idOffset);

    void setOnDirty(std::function<void()> onDirty) override { onDirty_ = std::move(onDirty); }
    void pushUndo() override;
    std::string addPlotItemNoUndo(PlotItem item) override;
    const std::vector<Layout>& layouts() const override { return layouts_; }
    int64_t activeLayout() const override { return activeLayout_; }

    struct Checkpoint {
        std::vector<Layout> layouts;
        int64_t activeLayout = 0;
    };
    const std::vector<Checkpoint>& undoStack() const { return undoStack_; }

private:
    std::vector<Layout> layouts_;
    int64_t activeLayout_ = 0;
    int64_t nextLayoutCounter_ = 1;  // shared by items and layouts
    std::vector<Checkpoint> undoStack_;
    std::function<void()> onDirty_;
};

}  // namespace kestrilo
