#pragma once
// What the session asks of its window's layout document, and nothing more. The full editing model
// of the layouts implements this; until it does, PlainLayoutDoc keeps the layouts for the session.
//
// Layouts are shared immutable pages: an undo checkpoint copies pointers, a changed page is one copy,
// and "did this page change" is a pointer comparison.
#include "workspace_model/Layout.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kestrilo {

using LayoutRef = std::shared_ptr<const Layout>;
using LayoutList = std::vector<LayoutRef>;
using EmbeddedFonts = std::map<std::string, std::vector<uint8_t>>;

LayoutList shareLayouts(std::vector<Layout> layouts);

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
    virtual const LayoutList& layouts() const = 0;
    virtual int64_t activeLayout() const = 0;
    virtual const EmbeddedFonts& embeddedFonts() const = 0;

    // --- What loading a workspace replaces ---------------------------------------------------------
    virtual void setEmbeddedFonts(EmbeddedFonts fonts) = 0;
    // The pages and the active index (clamped to the pages; a list never becomes empty).
    virtual void setLayouts(LayoutList layouts, int64_t activeLayout) = 0;
    virtual void clearUndoHistory() = 0;
    // Raises the id counters above every number in use and gives fresh ids to duplicate item and
    // annotation ids within a page.
    virtual void resyncIdCounters() = 0;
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
    const LayoutList& layouts() const override { return layouts_; }
    int64_t activeLayout() const override { return activeLayout_; }
    const EmbeddedFonts& embeddedFonts() const override { return embeddedFonts_; }
    void setEmbeddedFonts(EmbeddedFonts fonts) override { embeddedFonts_ = std::move(fonts); }
    void setLayouts(LayoutList layouts, int64_t activeLayout) override;
    void clearUndoHistory() override { undoStack_.clear(); }
    void resyncIdCounters() override;

    struct Checkpoint {
        LayoutList layouts;
        int64_t activeLayout = 0;
    };
    const std::vector<Checkpoint>& undoStack() const { return undoStack_; }
    int64_t nextLayoutCounter() const { return nextLayoutCounter_; }

private:
    std::string freshId(const char* prefix);

    LayoutList layouts_;
    int64_t activeLayout_ = 0;
    int64_t nextLayoutCounter_ = 1;  // shared by items, annotations and layouts
    EmbeddedFonts embeddedFonts_;
    std::vector<Checkpoint> undoStack_;
    std::function<void()> onDirty_;
};

// The number after the leading letters of an id ("np1000003" -> 1000003); none without one.
std::optional<int64_t> idNumber(const std::string& id);

}  // namespace kestrilo
