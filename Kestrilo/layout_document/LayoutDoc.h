#pragma once
// The one editing model of a session's layout pages. Every edit goes through it, so it can tell the
// views exactly what changed: three revision counters, a bounded journal of changed annotation ids,
// and list identity (a page's lists are shared copy-on-write, so "did the annotations change" is a
// pointer comparison). Undo keeps whole snapshots of the pages, which share every unwritten list.
// Main thread only; no locks.
#include "layout_document/ClipboardBlob.h"
#include "render_records/LayoutZOrder.h"
#include "session/SessionLayoutDoc.h"
#include "workspace_model/Layout.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kestrilo {

namespace ObjectFinder {
struct Group;
}

class LayoutDoc final : public SessionLayoutDoc {
public:
    // --- Change tracking ---------------------------------------------------------------------------
    struct AnnotationWriteEffect {
        enum class Kind { ids, none, full };
        Kind kind = Kind::full;
        std::vector<std::string> ids;
        static AnnotationWriteEffect of(std::vector<std::string> ids) { return {Kind::ids, std::move(ids)}; }
        static AnnotationWriteEffect nothing() { return {Kind::none, {}}; }
        static AnnotationWriteEffect everything() { return {Kind::full, {}}; }
    };
    struct ModelWriteEffect {
        AnnotationWriteEffect annotations;
        bool itemsChanged = false;
    };
    struct AnnotationJournalEvent {
        int64_t revision = 0;
        std::optional<std::unordered_set<std::string>> changedIds;  // none: any annotation
    };
    struct AnnotationChanges {
        bool requiresFullScan = false;
        std::unordered_set<std::string> changedIds;
    };
    struct Snapshot {
        std::vector<Layout> layouts;
        int64_t activeLayout = 0;
    };
    enum class SlotKind { annotation, item };
    struct Slot {
        SlotKind kind;
        size_t index;
    };
    using SlotId = std::pair<size_t, std::string>;
    enum class GroupClickOutcome { selectedWholeGroup, focusPending, additiveFocusPending, expandedSelection, normal };
    struct DragSnapAnnot {
        size_t slot;
        std::string id;
        Annotation annotation;
    };
    struct DragSnapItem {
        size_t slot;
        std::string id;
        double x, y;
    };
    // A float box (left, top, right, bottom), as alignment measures.
    struct Box {
        float l = 0, t = 0, r = 0, b = 0;
    };

    static constexpr int64_t kAnnotationJournalLimit = 512;
    static constexpr double kDefaultPlotWidth = 220, kDefaultPlotHeight = 230;
    // Gives a plot item without a width or height the default size; 1 when it did.
    static size_t repairPlotSize(PlotItem& item);
    static constexpr size_t kUndoCap = 30;

    LayoutDoc(std::vector<Layout> layouts, int64_t activeLayout, int64_t idOffset);
    // Makes this the document of every session created from now on.
    static void installAsSessionDocument();

    // --- The pages ---------------------------------------------------------------------------------
    const std::vector<Layout>& layoutValues() const { return layouts_; }
    // Replaces every page: everything counts as changed.
    void setLayouts(std::vector<Layout> layouts);
    // Changes the pages in place; the change step runs once after `change` returns, never when it throws.
    void modifyLayouts(const std::function<void(std::vector<Layout>&)>& change);
    int64_t activeLayout() const override { return activeLayout_; }
    void setActiveLayout(int64_t index);
    // A copy of the active page, and its replacement: what changed is found by list identity.
    Layout active() const { return layouts_[static_cast<size_t>(activeLayout_)]; }
    const Layout& activeRef() const { return layouts_[static_cast<size_t>(activeLayout_)]; }
    void setActive(Layout layout);
    // The active page's print scale, or its paper (then print scale 100), fitted to an imported page
    // of w x h pixels; true when written. No undo step.
    bool fitPrintScaleForImportedPage(double w, double h);
    bool applyImportedPageOrientation(double w, double h);
    int64_t revision() const { return revision_; }
    int64_t annotationRevision() const { return annotationRevision_; }
    int64_t itemRevision() const { return itemRevision_; }
    const std::deque<AnnotationJournalEvent>& annotationJournal() const { return journal_; }
    AnnotationChanges annotationChanges(int64_t since) const;

    const EmbeddedFonts& embeddedFonts() const override { return embeddedFonts_; }
    void setEmbeddedFonts(EmbeddedFonts fonts) override;
    void registerEmbeddedFonts(const EmbeddedFonts& fonts);

    void setOnDirty(std::function<void()> onDirty) override { onDirty_ = std::move(onDirty); }
    void markDirty() const {
        if (onDirty_) onDirty_();
    }

    // --- Lookups in the active page ------------------------------------------------------------------
    std::optional<size_t> annotIndex(const std::string& id);
    std::optional<size_t> itemIndex(const std::string& id);
    std::optional<Slot> resolveSlot(const std::string& id, bool itemsFirst);
    std::optional<Annotation> annotationForId(const std::string& id);
    std::optional<PlotItem> itemForId(const std::string& id);
    std::optional<std::string> groupIdFor(const std::string& id);
    std::vector<std::string> groupMemberIds(const std::string& groupId) const;
    std::optional<std::string> selectionContextGroupId();

    // --- Model writes: one list of the active page, guarded by (slot, id) ---------------------------
    void writeAnnotAtSlot(std::optional<std::vector<std::string>> effectIds, size_t slot, const std::string& id,
                          const std::function<void(Annotation&)>& change);
    void writeAnnotGeometry(std::optional<std::vector<std::string>> effectIds, size_t slot, const std::string& id,
                            Annotation value);
    void writeAnnotsReplace(std::optional<std::vector<std::string>> effectIds, const std::vector<SlotId>& entries,
                            const std::unordered_map<std::string, Annotation>& values);
    void writeAnnotsAtSlots(std::vector<std::string> effectIds, const std::vector<SlotId>& entries,
                            const std::function<void(Annotation&)>& change);
    void writeItemAtSlot(size_t slot, const std::string& id, const std::function<void(PlotItem&)>& change);
    void writeItemFramePad(size_t slot, const std::string& id, PlotItem value);
    void writeItemPosition(size_t slot, const std::string& id, double x, double y);
    void writeItemsMoved(const std::vector<SlotId>& entries, double dx, double dy);
    void writeItemsOffset(const std::vector<SlotId>& entries,
                          const std::unordered_map<std::string, std::pair<double, double>>& offsets);
    void writeItemsFlipped(const std::vector<size_t>& slots, bool horizontal, double cx, double cy);
    void writeItemsAtSlots(const std::vector<SlotId>& entries, const std::function<void(PlotItem&)>& change);
    void writeAppendItem(PlotItem item);

    // --- Ids and the page list -----------------------------------------------------------------------
    void resyncIdCounters() override;
    std::string nextAnnotId();
    std::string nextGroupId();
    std::string nextItemId();
    std::string nextLayoutId();
    std::string addPlotItem(PlotItem item);
    std::string addPlotItemNoUndo(PlotItem item) override;
    Layout newLayout(std::optional<std::string> name = std::nullopt);
    void switchLayout(int64_t index);
    void deleteLayout(int64_t index);
    void renameLayout(int64_t index, std::string name);
    void moveLayout(int64_t from, int64_t to);
    void clearSel();
    void exitNodeEdit();
    int64_t aid() const { return aid_; }
    int64_t lid() const { return lid_; }
    int64_t gid() const { return gid_; }

    // --- Undo ------------------------------------------------------------------------------------------
    void pushUndo() override;
    bool undo() override;
    bool redo() override;
    bool rollbackLastPush();
    bool canUndo() const { return !undoStack_.empty(); }
    bool canRedo() const { return !redoStack_.empty(); }
    int64_t undoEpoch() const { return undoEpoch_; }
    void clearUndoHistory() override;
    void restoreSnapshot(const Snapshot& snapshot);
    const std::deque<Snapshot>& undoStack() const { return undoStack_; }
    const std::deque<Snapshot>& redoStack() const { return redoStack_; }

    // --- Selection ---------------------------------------------------------------------------------------
    std::vector<std::string> selSet() const;
    bool isSel(const std::string& id) const;
    std::vector<std::string> resolveTargets(const std::string& clicked);
    void setSel(const std::string& id, const std::optional<std::string>& mode = std::nullopt);
    void setSelMulti(const std::vector<std::string>& ids, bool additive);
    void selectAll();
    void marqueeSelect(double x, double y, double w, double h, bool additive);
    GroupClickOutcome groupAwareClick(const std::string& clicked, const std::optional<std::string>& mode);
    void selectWholeGroup(const std::string& groupId, const std::string& primary);
    bool selectWholeGroupReturningFromFocus(const std::string& groupId);
    void focusGroupMember(const std::string& id);
    void addSingleToSelection(const std::string& id);
    void addGroupToSelection(const std::string& groupId, const std::string& primary);

    // --- Groups -------------------------------------------------------------------------------------------
    void groupSelected();
    bool canGroupSelected();
    bool canUngroupSelected();
    bool ungroupSelected();

    // --- Drags and the central updates ------------------------------------------------------------------
    void snapshotSelForDrag();
    std::optional<std::pair<double, double>> dragSnapshotOrigin() const;
    void moveSelectedFromSnapshot(double dx, double dy);
    void updateAnnots(const std::vector<std::string>& ids, const std::function<bool(const Annotation&)>& filter,
                      const std::function<void(Annotation&)>& change);
    void updateAnnots(const std::vector<std::string>& ids, const std::function<void(Annotation&)>& change);
    void updateItems(const std::vector<std::string>& ids, const std::function<void(PlotItem&)>& change);
    const std::vector<DragSnapAnnot>& dragSnapAnnots() const { return dragSnapAnnots_; }
    const std::vector<DragSnapItem>& dragSnapItems() const { return dragSnapItems_; }

    // --- Guides and the object finder ----------------------------------------------------------------------
    std::optional<LayoutGuides> guides() const;
    void setGuidesEnabled(bool enabled, double sheetW, double sheetH);
    void setGuidePos(std::optional<double> x, std::optional<double> y, std::optional<double> sheetW,
                     std::optional<double> sheetH);
    void toggleGuideActive(const std::string& key);
    std::vector<ObjectFinder::Group> objectFinderGroups() const;
    int64_t selectObjectFinderGroups(const std::set<std::string>& keys, const std::vector<ObjectFinder::Group>& groups);

    // --- Z-order ------------------------------------------------------------------------------------------
    void bringToFront();
    void sendToBack();
    std::vector<LayoutZOrder::Ref> unifiedZOrder() const;
    bool annotationIsFrontmost(const std::string& annotId, const std::string& itemId);
    double maxAnnotationZ() const;

    // --- Align and distribute -----------------------------------------------------------------------------
    void alignSelected(const std::string& keyword);
    void distributeSelected(const std::string& keyword);
    std::optional<Box> boxForId(const std::string& id);
    std::optional<double> activeGuide(bool vertical) const;
    void moveAnnotsByOffsets(const std::vector<std::string>& ids,
                             const std::unordered_map<std::string, std::pair<double, double>>& offsets);
    void moveItemsByOffsets(const std::vector<std::string>& ids,
                            const std::unordered_map<std::string, std::pair<double, double>>& offsets);
    void updateAnnotsForBezier(const std::vector<std::string>& ids,
                               const std::unordered_map<std::string, Annotation>& values);

    // --- Clipboard and basic edits ------------------------------------------------------------------------
    ClipboardBlob buildSelectionClipboard() const;
    std::vector<std::string> paste(const ClipboardBlob& blob, double offsetX, double offsetY);
    std::vector<std::string> ingestAnnots(std::vector<Annotation> annots, bool groupIfMultiple, bool selectImported,
                                          bool pushesUndo);
    void moveSelectedBy(double dx, double dy);
    std::vector<std::string> deleteSelected();
    std::string addAnnot(Annotation annotation, bool select);
    static void shift(Annotation& annotation, double dx, double dy);

    // --- What the session asks ------------------------------------------------------------------------------
    const LayoutList& layouts() const override;
    void setLayouts(LayoutList layouts, int64_t activeLayout) override;
    VectorBoolean::VectorBooleanResult vectorBooleanSelected(std::string_view mode) override;
    PdfShapeRepair::PdfRepairOutcome repairSelectedPdfShapes() override;

    // Node-editing modes, ended by clearSel().
    std::optional<std::string> polyEditId, bezierEditId, bezierPointEditId;
    std::optional<int64_t> bezierPointEditIndex;

private:
    void layoutsDidChange();
    void recordAnnotationWrite(const AnnotationWriteEffect& effect);
    void activeLayoutDidChange(int64_t previous);
    void validateCaches();
    void rebuildAnnotCache();
    void rebuildItemCache();
    // The pattern of every model write: declare the effect, change one list of the active page in
    // place (present afterwards), run the change step.
    void writeAnnots(ModelWriteEffect effect, const std::function<void(CowList<Annotation>&)>& change);
    void writeItems(const std::function<void(CowList<PlotItem>&)>& change);
    void storeSelection(const std::function<void(Layout&)>& change);
    void raiseCounter(int64_t& counter, const std::optional<std::string>& id, std::string_view prefix) const;
    std::vector<std::string> collectAnnotSlots(const std::vector<std::string>& ids, std::vector<SlotId>& out);
    std::vector<SlotId> collectItemSlots(const std::vector<std::string>& ids);
    bool step(std::deque<Snapshot>& from, std::deque<Snapshot>& to);
    struct Unit {
        std::vector<std::string> ids;
        Box box;
    };
    std::vector<Unit> buildUnits();
    std::optional<std::vector<std::string>> remapGroupStack(const std::optional<std::vector<std::string>>& stack,
                                                            std::unordered_map<std::string, std::string>& map);

    std::vector<Layout> layouts_;
    int64_t activeLayout_ = 0;
    EmbeddedFonts embeddedFonts_;

    std::optional<ModelWriteEffect> pendingModelWrite_;
    std::deque<AnnotationJournalEvent> journal_;
    int64_t revision_ = 0;
    int64_t annotationRevision_ = 0;
    int64_t itemRevision_ = 0;

    std::unordered_map<std::string, size_t> annotIndexCache_;
    std::unordered_map<std::string, size_t> itemIndexCache_;
    int64_t indexCacheLayout_ = -1;

    std::deque<Snapshot> undoStack_;
    std::deque<Snapshot> redoStack_;
    int64_t undoEpoch_ = 0;

    int64_t aid_ = 0, lid_ = 0, gid_ = 0;
    std::function<void()> onDirty_;

    std::vector<DragSnapAnnot> dragSnapAnnots_;
    std::vector<DragSnapItem> dragSnapItems_;

    // The pages as the session reads them, made again when the revision moved; an unchanged page
    // keeps its pointer.
    mutable LayoutList sharedPages_;
    mutable int64_t sharedPagesRevision_ = -1;
};

}  // namespace kestrilo
