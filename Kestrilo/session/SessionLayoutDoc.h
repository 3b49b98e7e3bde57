#pragma once
// What the session asks of its window's layout document, and nothing more. The editing model of the
// layouts (layout_document, above this library) implements it and is installed as the factory.
//
// Layouts are shared immutable pages: an undo checkpoint copies pointers, a changed page is one copy,
// and "did this page change" is a pointer comparison.
#include "vector_geometry/PdfShapeRepair.h"
#include "vector_geometry/VectorBoolean.h"
#include "workspace_model/Layout.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
    // Appends an empty page of that name with the active page's paper and makes it active; no
    // checkpoint (the change still marks the document changed).
    virtual void appendNamedLayout(std::string name) = 0;
    virtual const LayoutList& layouts() const = 0;
    virtual int64_t activeLayout() const = 0;
    virtual const EmbeddedFonts& embeddedFonts() const = 0;

    // Put back the previous (next) checkpoint of the layouts and the active index with the active
    // page's selection cleared, keeping the state left on the other side; then the dirty callback.
    // False, with nothing changed, when there is no step.
    virtual bool undo() = 0;
    virtual bool redo() = 0;

    // --- Shape commands on the selection of the active page ----------------------------------------
    // Each records one checkpoint only when it changes the page; any other outcome leaves the page,
    // the checkpoints and the dirty flag as they were.
    //
    // "union" or "decompose" of the selected closed shapes: the results get ids "a" and the next
    // layout number, replace the candidates and become the selection (the last primary).
    virtual VectorBoolean::VectorBooleanResult vectorBooleanSelected(std::string_view mode) = 0;
    // Merges the pieces of PDF-imported shapes among the selected annotations.
    virtual PdfShapeRepair::PdfRepairOutcome repairSelectedPdfShapes() = 0;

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

// The number after the leading letters of an id ("np1000003" -> 1000003); none without one, and
// none at or above kIdNumberLimit (2^53, where gate ids are bounded too).
inline constexpr int64_t kIdNumberLimit = int64_t{1} << 53;
std::optional<int64_t> idNumber(const std::string& id);

}  // namespace kestrilo
