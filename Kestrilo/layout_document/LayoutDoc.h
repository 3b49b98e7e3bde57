#pragma once
// The one editing model of a session's layout pages. Every edit goes through it, so it can tell the
// views exactly what changed: three revision counters, a bounded journal of changed annotation ids,
// and list identity (a page's lists are shared copy-on-write, so "did the annotations change" is a
// pointer comparison). Undo keeps whole snapshots of the pages, which share every unwritten list.
// Main thread only; no locks.
#include "layout_document/ClipboardBlob.h"
#include "image/ImageAdjust.h"
#include "plots/DropPlotConfig.h"
#include "plots/PlotFormat.h"
#include "render_records/LayoutZOrder.h"
#include "text/TextLayout.h"
#include "session/SessionLayoutDoc.h"
#include "workspace_model/Layout.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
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
namespace LayoutRender {
struct TextMetrics;
}
struct FCSChannel;
struct FlowWorkspace;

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
        bool placesOnly = false;  // only positions moved: answers about kinds, groups and styles stand
    };
    struct AnnotationJournalEvent {
        int64_t revision = 0;
        std::optional<std::vector<std::string>> changedIds;  // as the write named them; none: any annotation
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
        bool operator==(const Slot&) const = default;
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
    // The page's objects the selection and its answers have read so far: a change of a selection of N
    // objects, with all its answers asked, reads each a few times, not once per group or per question.
    int64_t selectionObjectReads() const { return selectionObjectReads_; }
    // The style runs of selected texts read to find the style they share.
    int64_t textStyleRunsRead() const { return textStyleRunsRead_; }
    // How often the active page's index of ids has been built, and asked for an object's slot.
    int64_t idIndexBuilds() const { return idIndexBuilds_; }
    int64_t slotLookups() const { return slotLookups_; }
    // Texts whose measured lines were looked for by id rather than found at their slot.
    int64_t measuredTextsFoundById() const { return measuredTextsFoundById_; }
    // Slots of the active page whose text measures are kept for finding without the id.
    size_t measuredSlotsKept() const { return measuredAt_.size(); }
    // Measures the active page's texts from slot `from` on, as the selection's boxes will ask for them,
    // while `keepOn` says so (asked after each text): an idle window does it a slice at a time, so the
    // first Select All of a heavy page lays out none. Returns the slot to go on from; the page's size
    // when every text is measured.
    size_t measureTextsAhead(size_t from, const std::function<bool()>& keepOn);
    // Lists of the selection's slots kept (one for each order plot items and annotations are looked in).
    size_t selectionSlotListsKept() const {
        return size_t(selectionSlotsMemo_[0].revision >= 0) + size_t(selectionSlotsMemo_[1].revision >= 0);
    }

    // --- Model writes: one list of the active page, guarded by (slot, id) ---------------------------
    // The slot writers behind them: the element at `index` is replaced only when it carries `id` (an
    // element without an id never matches); otherwise the list is left as it was.
    static void replaceAnnotationIfIdMatches(CowList<Annotation>& list, size_t index, const std::string& id,
                                             Annotation value);
    static void replaceItemIfIdMatches(CowList<PlotItem>& list, size_t index, const std::string& id, PlotItem value);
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
    void appendNamedLayout(std::string name) override { newLayout(std::move(name)); }
    void switchLayout(int64_t index);
    void deleteLayout(int64_t index);
    void renameLayout(int64_t index, std::string name);
    void moveLayout(int64_t from, int64_t to);
    void clearSel();
    // Leaves the focused group (a plain click selects outside it).
    void clearGroupFocus();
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
    // Groups the imported annotations carry (a file's own layers) get fresh ids, inside the import's
    // group, and keep the opacities `groupOpacity` gives them by their file ids.
    std::vector<std::string> ingestAnnots(std::vector<Annotation> annots, bool groupIfMultiple, bool selectImported,
                                          bool pushesUndo, const std::map<std::string, double>& groupOpacity = {});
    // The same taken a part at a time, so that a large import leaves the events their turns: each
    // `ingestSome` gives the next annotations their ids and groups (as ingestAnnots would, in order),
    // and `commitIngest` writes them all onto the active page at once, with its selection.
    struct Ingest {
        std::vector<Annotation> annots;  // those before next are moved from: the caller frees them where it likes
        size_t next = 0;  // the first annotation not yet given its ids
        std::optional<std::string> group;
        std::unordered_map<std::string, std::string> fileGroups;
        CowList<Annotation> taken;
        bool done() const { return next >= annots.size(); }
    };
    Ingest beginIngest(std::vector<Annotation> annots, bool groupIfMultiple);
    // At most `limit` annotations of the ingest; how many it took.
    size_t ingestSome(Ingest& ingest, size_t limit);
    std::vector<std::string> commitIngest(Ingest ingest, bool selectImported,
                                          const std::map<std::string, double>& groupOpacity = {});
    // Moves the selection; answers the plot items it moved.
    std::vector<std::string> moveSelectedBy(double dx, double dy);
    std::vector<std::string> deleteSelected();
    std::string addAnnot(Annotation annotation, bool select);
    static void shift(Annotation& annotation, double dx, double dy);

    // === Commands on the selection: styling, sessions, plot items, images, shapes ====================
    // (defined in LayoutDocStyling.cpp, LayoutDocSessions.cpp, LayoutDocLiveEdits.cpp,
    // LayoutDocPlots.cpp, LayoutDocImages.cpp, LayoutDocShapes.cpp and LayoutDocSelectionGeom.cpp)

    // --- Typed selections and text and line styling -----------------------------------------------------
    struct TextStyleState {
        bool bold = false, italic = false, sup = false, sub = false;
        std::optional<std::string> align;
        bool operator==(const TextStyleState&) const = default;
    };
    const std::vector<std::string>& selectedTextIds();
    std::vector<std::string> selectedTextEditableIds();
    std::vector<Annotation> selectedVectorAnnots();
    std::vector<Annotation> selectedRectEllipseAnnots();
    std::vector<Annotation> selectedPolygonAnnots();
    std::vector<Annotation> selectedAnnots();
    std::vector<Annotation> selectedAnnots(const std::unordered_set<std::string>& types);
    std::vector<PlotItem> selectedItems();
    bool hasVectorBooleanSelection();
    bool hasEligibleStrokeSelection();
    bool hasEligibleFillSelection();
    bool allSelectedTextMono();
    bool hasSelectedEmbeddedFontText();
    TextStyleState textStyleState();
    std::optional<std::string> uniformSelectedTextUnderline();
    bool setSelectedLineWidth(double width);
    void setTextAlign(const std::string& align);
    void toggleTextBold();
    void toggleTextItalic();
    void toggleTextScript(const std::string& script);
    void setTextUnderline(const std::optional<std::string>& style);
    void setSelectedTextUnderline(const std::optional<std::string>& style);
    void setTextSize(double size);
    void setSelectedStrokeColor(const std::string& color);
    void setSelectedFillColor(const std::string& color);
    bool retypeSelectedLineVariant(const std::string& variant, const std::string& arrowStyle,
                                   const std::string& arrowSize);
    void setArrowPreset(const std::string& style, const std::string& size);
    void setLineDash(const std::optional<std::string>& dash);
    void setSelectedMono(bool mono);
    void clearSelectedEmbeddedFont();
    void setEndpoint(const std::string& id, const std::string& which, double x, double y);

    // --- Line spacing -------------------------------------------------------------------------------------
    struct LineSpacingTarget {
        bool isLine = false;
        std::string lineAnnotId;
        int64_t paraStart = 0, paraEnd = 0;
        std::vector<std::string> boxIds;
        bool operator==(const LineSpacingTarget&) const = default;
    };
    struct LineSpacingValue {
        std::string mode;
        double value = 0;
        bool operator==(const LineSpacingValue&) const = default;
    };
    void beginLineSpacing(LineSpacingTarget target);
    bool lineSpacingIsLineScope() const;
    int64_t lineSpacingLineCount() const;
    std::optional<LineSpacingValue> lineSpacingInitial();
    void applyLineSpacing(const std::string& mode, double value);

    // --- Selection-wide updates and coalesced sessions -------------------------------------------------
    void updateSelectedAnnots(bool pushesUndo, const std::function<void(Annotation&)>& change);
    void updateSelectedAnnotsCoalesced(const std::string& fieldKey, const std::function<void(Annotation&)>& change);
    std::optional<Annotation> primarySelectedAnnot();
    bool updatePrimarySelectedAnnot(const std::function<void(Annotation&)>& change);
    bool setRotationForSelection(double deg);
    static std::unordered_set<std::string> gradientEligibleTypes(const std::string& target);
    std::vector<Annotation> gradientEligibleAnnots(const std::string& target);
    void applyGradientToSelection(const std::optional<Gradient>& gradient, const std::string& target);
    void resetGradientEditSession();
    std::map<std::string, std::optional<Gradient>> gradientSnapshot(const std::string& target);
    void gradientRestore(const std::map<std::string, std::optional<Gradient>>& snapshot, const std::string& target);
    void applyGlossToSelection(const std::optional<Gloss>& gloss);
    void applyGlossToSelectedItems(const std::optional<Gloss>& gloss);
    void ensureImageDpiUndoPushed();
    void endImageDpiEditSession();
    void setAnnotFromEditor(const std::string& id, const std::vector<TextLayout::FlatRun>& runs);
    void setShapeTextFromEditor(const std::string& id, const std::vector<TextLayout::FlatRun>& runs);
    void setSelectedVAlign(const std::string& align);
    bool hasVAlignTarget();
    void writeAnnotsRotated(const std::vector<std::string>& ids, const std::unordered_map<std::string, double>& start,
                            double delta);

    // --- Plot items ------------------------------------------------------------------------------------------
    void setAxisLabel(const std::string& itemId, const std::string& role, const std::optional<std::string>& text);
    void setLabelPos(const std::string& itemId, const std::string& role, double x, double y);
    void setPlotLabelFont(const std::string& itemId, const std::string& role, double pt);
    // True when some field of a matched item took a new value.
    bool applyPlotFormat(const PlotFormat& format, const std::vector<std::string>& ids);
    std::vector<std::string> setSelectedPlotFrameLineWidth(double width);
    std::vector<std::string> setSelectedPlotTickFont(double pt);
    std::optional<std::string> primarySelectedItemId();
    void moveSeriesUp(const std::string& itemId, int64_t index);
    void moveSeriesDown(const std::string& itemId, int64_t index);
    void deleteSeries(const std::string& itemId, int64_t index);
    void beginSeriesStyleEdit();
    void ensureSeriesStyleUndoPushed();
    void setSeriesStyle(const std::string& itemId, int64_t index, const std::optional<std::string>& lineColor,
                        const std::optional<std::string>& fillColor, std::optional<double> lineWidth,
                        std::optional<double> fillAlpha);
    void setGateStyleOverride(const std::string& itemId, const std::string& key, const std::optional<std::string>& color,
                              std::optional<double> lineWidth);

    // --- Plot drops and histogram overlays ----------------------------------------------------------------
    static std::optional<std::string> overlayCategory(const std::optional<std::string>& graphType);
    std::string dropPlotConfig(const DropPlotConfig& config, double sx, double sy,
                               const std::optional<std::string>& targetId, const std::vector<FCSChannel>& chans,
                               const FlowWorkspace& ws);
    std::string addLayoutItemCfg(const DropPlotConfig& config, double x, double y, const std::vector<FCSChannel>& chans,
                                 const FlowWorkspace& ws);
    bool appendOverlaySeriesToItem(const std::string& itemId, const std::optional<std::string>& fileId,
                                   const std::optional<std::string>& popId);
    bool mergeHistDropTarget(bool keepSource, bool pushesUndo);

    // --- Image annotations ------------------------------------------------------------------------------------
    struct LockedResampleTarget {
        double dpiX = 0, dpiY = 0;
        int64_t targetW = 0, targetH = 0;
        bool operator==(const LockedResampleTarget&) const = default;
    };
    // One line found by text recognition, placed at (x, y) in page pixels.
    struct OcrTextItem {
        std::string text;
        double x = 0, y = 0, sizePt = 0;
    };
    std::vector<std::string> selectedImageAnnotIds();
    std::optional<std::string> singleSelectedImageAnnotId();
    void setImageAnnotPixelsLive(const std::string& id, const SharedText& dataUrl, double pxW, double pxH);
    void rebaseImageAnnotPixels(const std::string& id, const SharedText& dataUrl, double pxW, double pxH);
    void commitImageCrop(const std::string& id, double x, double y, double w, double h, const SharedText& dataUrl,
                         double pxW, double pxH);
    void toggleImageAnnotDpiLock(const std::string& id, bool on);
    std::optional<LockedResampleTarget> imageAnnotLockedResampleTarget(const std::string& id,
                                                                       std::optional<ImageAdjust::DpiPair> basePair);
    void syncImageAnnotLockedDpiIfLocked(const std::string& id, double dpiX, double dpiY);
    std::vector<std::string> insertOcrTextAnnots(const std::vector<OcrTextItem>& items);

    // --- Live edit sessions: begin, apply, cancel, commit -------------------------------------------------
    struct Rect {
        double x = 0, y = 0, w = 0, h = 0;
        bool operator==(const Rect&) const = default;
    };
    struct RoundCornersStart {
        Rect baseRect;
        double initPct = 0;
    };
    std::optional<RoundCornersStart> beginRoundCorners(const std::string& id);
    void applyRoundCorners(const std::string& id, const Rect& baseRect, double pct);
    void cancelRoundCorners();
    void commitRoundCorners(const std::string& id, const Rect& baseRect, double pct);
    std::optional<std::vector<Annotation>> beginPolygonFitBezier();
    void applyPolygonFitBezierPreview(double angleDeg);
    void cancelPolygonFitBezier();
    void commitPolygonFitBezier();

    std::optional<std::vector<Annotation>> beginOpacityAdjust();
    double initialOpacityTransparencyPercent();
    void applyOpacityLive(double transparencyPercent);
    void cancelOpacityAdjust();
    void commitOpacityAdjust(double transparencyPercent);
    struct GlossValues {
        std::string color;
        double sizePt = 0, opacity = 0;
        bool operator==(const GlossValues&) const = default;
    };
    std::optional<int64_t> beginGlossAdjust();
    GlossValues glossRepValues();
    void applyGlossLive(const std::string& color, double sizePt, double opacity);
    void cancelGlossAdjust();
    void commitGlossAdjust(const std::string& color, double sizePt, double opacity);
    bool beginColorAdjust(const std::string& target);
    void applyColorLive(const std::string& color);
    void applyGradientLive(const std::optional<Gradient>& gradient);
    void cancelColorAdjust();
    void commitColorAdjust(const std::string& color);
    void commitGradientAdjust(const std::optional<Gradient>& gradient);

    struct VectorToPngStart {
        std::vector<Annotation> targets;
        Rect bbox;
    };
    std::optional<VectorToPngStart> beginVectorToPng();
    void applyVectorToPngPreview(const SharedText& dataUrl, double pxW, double pxH);
    void cancelVectorToPng();
    void commitVectorToPng(const SharedText& dataUrl, double pxW, double pxH);

    // --- Polygon conversions ---------------------------------------------------------------------------------
    struct ConvertPolygonRectsOutcome {
        enum class Kind { converted, noPolygonsSelected, noneMatched };
        Kind kind = Kind::noPolygonsSelected;
        int64_t count = 0;  // converted only
        bool operator==(const ConvertPolygonRectsOutcome&) const = default;
    };
    ConvertPolygonRectsOutcome convertSelectedPolygonRects();
    std::vector<Annotation> selectedTwoPointPolygonAnnots();
    int64_t convertSelectedTwoPointPolygonsToLines();
    void setRect(const std::string& id, double x, double y, double w, double h);

    // --- The selection as one box, and its status lines ------------------------------------------------
    // =====================================================================================================
    // Editing operations of the editor's gestures and menus: selection handles and group boxes, group
    // resize and rotation, the parametric presets, box and frame-pad drags, drafting and node editing.
    // None saved; none captured by undo snapshots. Defined in LayoutDocGroupTransform.cpp,
    // LayoutDocPresets.cpp, LayoutDocBoxEdits.cpp, LayoutDocDrafting.cpp and LayoutDocNodeEditing.cpp.
    // =====================================================================================================

    // --- Selection handles and group boxes ----------------------------------------------------------------
    struct SelectionHandleClassification {
        std::vector<std::string> fullySelectedGroupIds;  // in layout order
        bool multiFocusedSelection = false;
        bool bulkFrameOnly = false;
        std::optional<std::string> focusedGroupId;
        std::vector<std::string> individualHandleIds;  // in selection order
        bool operator==(const SelectionHandleClassification&) const = default;
    };
    struct Rgba {
        double r, g, b, a;
    };
    // A box (left, top, right, bottom) in double precision.
    struct Bounds {
        double l = 0, t = 0, r = 0, b = 0;
        bool operator==(const Bounds&) const = default;
    };
    struct SelectionSnapshot {
        std::vector<PlotItem> items;
        std::vector<Annotation> annots;
        std::map<std::string, double> groupOpacity;  // the page's, for the groups drawn as layers
    };
    struct SelectionInfoLines {
        std::string main;
        std::optional<std::string> stroke, fill;
        bool operator==(const SelectionInfoLines&) const = default;
    };
    static std::optional<Bounds> geomBBoxWithoutStroke(const Annotation& annotation);
    std::optional<Rect> selectionGeomBox();
    bool resizeSelectionTo(std::optional<double> w, std::optional<double> h);
    bool moveSelectionTo(std::optional<double> x, std::optional<double> y);
    bool flipSelected(bool horizontal);
    std::optional<SelectionSnapshot> selectionSnapshot() const;
    std::vector<Annotation> selectedAnnotsInDocumentOrder() const;
    static void resizeAnnot(Annotation& annotation, const Rect& from, double newW, double newH);
    SelectionInfoLines selectionInfoLines();

private:
    // An edit session folds its changes into one undo step while nothing else touched the history:
    // it keeps the undo epoch right after its own checkpoint (and, for some, the selection it began
    // on) and takes a new checkpoint once either differs.
    struct UndoSession {
        std::optional<int64_t> epoch;
        std::optional<std::unordered_set<std::string>> selection;
    };
    void ensureSessionUndo(UndoSession& session);
    void ensureSessionUndo(UndoSession& session, const std::unordered_set<std::string>& selection);
    std::vector<Annotation> selectedAnnotsWhere(const std::function<bool(const Annotation&)>& accept);
    std::vector<std::string> selectedAnnotIdsWhere(const std::function<bool(const Annotation&)>& accept);
    void styleSelected(const std::vector<std::string>& targets, const std::function<void(Annotation&)>& change);
    // The same for the selected annotations `accept` takes, each written at the slot the selection
    // found it in: a style of every object of a heavy page looks none of them up again. False when
    // it takes none.
    bool styleSelectedWhere(const std::function<bool(const Annotation&)>& accept,
                            const std::function<void(Annotation&)>& change);
    void editSelectedRuns(const std::function<void(std::vector<TextLayout::FlatRun>&)>& edit);
    std::optional<size_t> selectedPlotSlot(const std::string& itemId);
    void appendVectorToPngImage(const SharedText& dataUrl, double pxW, double pxH);

    std::unordered_map<std::string, UndoSession> fieldEditSessions_;
    UndoSession gradientSession_, glossSession_, imageDpiSession_, seriesStyleSession_, lineSpacingSession_;
    std::optional<LineSpacingTarget> lsTarget_;
    std::optional<Annotation> roundCornersSnapshot_;
    std::optional<std::pair<std::optional<std::string>, std::vector<std::string>>> roundCornersOrigSel_;
    std::optional<std::vector<Annotation>> polyFitSnapshot_;
    std::vector<std::string> opacityTargetIds_;
    std::unordered_map<std::string, std::optional<double>> opacityOrig_;
    std::vector<std::string> glossTargetAnnotIds_, glossTargetItemIds_;
    std::unordered_map<std::string, std::optional<Gloss>> glossAnnotOrig_, glossItemOrig_;
    std::string colorAdjustTarget_;
    std::vector<std::string> colorAdjustIds_;
    std::unordered_map<std::string, std::optional<std::string>> colorOrigColor_;
    std::unordered_map<std::string, std::optional<Gradient>> colorOrigGrad_;
    std::unordered_map<std::string, std::optional<std::string>> colorOrigHtml_;  // texts' runs, stroke target
    std::vector<Annotation> vecPngTargets_;
    std::optional<std::string> vecPngPreviewId_;
    std::vector<Annotation> vecPngOrigSnapshot_;
    std::vector<std::string> vecPngOrigSel_;
    Rect vecPngBBox_;

public:
    // === End of the commands on the selection =========================================================
    static constexpr int64_t selectionHandleLimit = 200;
    static constexpr Rgba bulkSelectionFrameColor = {34.0 / 255, 197.0 / 255, 94.0 / 255, 0.55};
    static SelectionHandleClassification emptySelectionHandleClassification() { return {}; }
    SelectionHandleClassification classifySelectionForHandles();
    bool shouldShowIndividualHandles(const std::string& id, const SelectionHandleClassification& classification);
    std::optional<Bounds> bulkSelectionBBox();
    std::optional<Bounds> groupAggregateBBox(const std::string& groupId);

    // --- Group resize and rotation: every move recomputed from snapshots taken at the start ---------------
    struct GroupResizeMemberSnapshot {
        std::string kind;  // "item" or "annot"
        std::string id;
        size_t slot = 0;
        std::optional<std::string> type;
        std::optional<double> x, y, w, h, x2, y2, size;
        std::optional<std::vector<std::vector<double>>> points;
        std::optional<std::vector<BezierCmd2>> commands;
        std::optional<std::vector<BezierNode>> nodes;
        std::optional<double> imgPxW, imgPxH;
        std::optional<bool> dpiLocked;
        std::optional<double> lockedDpiX, lockedDpiY;
        std::optional<double> rotation;
        std::optional<std::string> shapeKind;
        std::optional<RoundRectMeta> roundRect;  // moves and scales with the outline it was made for
    };
    struct GroupResizeDragBox {
        double bx = 0, by = 0, bw = 0, bh = 0;
    };
    std::vector<GroupResizeMemberSnapshot> snapshotMembers(const std::unordered_set<std::string>& ids) const;
    void beginGroupResize(const std::string& groupId);
    void applyGroupResize(double handleFx, double handleFy, double mx, double my, double hsx, double hsy, bool shift);
    void applyScaleToMembers(const std::vector<GroupResizeMemberSnapshot>& members, double ax, double ay, double nax,
                             double nay, double sx, double sy, bool scaleStroke);
    std::vector<std::string> endGroupResize();
    static std::pair<double, double> rotationAwareScale(double w, double h, double rotationDeg, double sx, double sy);
    static double snapScaledStrokePt(double width);
    // Items-only write of scaled snapshots; an entry counts while its slot still holds the snapshot's id.
    void writeItemsScaled(const std::vector<std::pair<size_t, const GroupResizeMemberSnapshot*>>& entries,
                          double nax, double ax, double sx, double nay, double ay, double sy);
    std::optional<std::string> groupResizeGid;
    std::optional<GroupResizeDragBox> groupResizeBox;
    std::vector<GroupResizeMemberSnapshot> groupResizeMembers;

    void beginGroupRotate(const std::unordered_set<std::string>& ids, std::pair<double, double> center);
    void applyGroupRotate(double deg);
    void applyRotationToMembers(const std::vector<GroupResizeMemberSnapshot>& members, double cx, double cy,
                                double deg);
    void endGroupRotate();
    void beginMultiRotate(const std::unordered_set<std::string>& ids);
    void applyMultiRotate(double deg);
    void endMultiRotate();
    static std::optional<std::pair<double, double>> rawPointsCenter(const std::vector<std::vector<double>>& points);
    static std::optional<std::pair<double, double>> rawBezierCenter(const std::vector<BezierCmd2>& commands);
    std::optional<std::pair<double, double>> groupRotateCenter;
    std::vector<GroupResizeMemberSnapshot> groupRotateMembers;
    std::vector<GroupResizeMemberSnapshot> multiRotateMembers;

    // --- Parametric presets: parameters live only in the geometry and are parsed back ---------------------
    std::string addBlockArrow(double x, double y, double w, double h, double shaftRatio, double headRatio,
                              const std::string& color, double size, std::optional<std::string> fillColor);
    std::string addDoubleArrow(double x, double y, double w, double h, double shaftRatio, double headRatio,
                               const std::string& color, double size, std::optional<std::string> fillColor);
    std::string addElbowArrow(double x, double y, double w, double h, const std::string& color, double size,
                              std::optional<std::string> fillColor);
    bool setBlockArrowAdjust(const std::string& id, std::optional<double> shaftRatio, std::optional<double> headRatio);
    bool setDoubleArrowAdjust(const std::string& id, std::optional<double> shaftRatio, std::optional<double> headRatio);
    bool setElbowArrowAdjust(const std::string& id, std::optional<double> t, std::optional<double> headW,
                             std::optional<double> headL);
    void setBlockArrowRect(const std::string& id, double x, double y, double w, double h);
    void setDoubleArrowRect(const std::string& id, double x, double y, double w, double h);
    void setElbowArrowRect(const std::string& id, double x, double y, double w, double h);
    std::string addRoundRect(double x, double y, double w, double h, const std::string& color, double size,
                             std::optional<std::string> fillColor);
    std::string addBracket(double x, double y, double w, double h, const std::string& color, double size);
    std::string addBrace(double x, double y, double w, double h, const std::string& color, double size);
    bool setBracketAdjust(const std::string& id, std::optional<double> radius, std::optional<double> middle);
    void setParametricShapeRect(const std::string& id, const std::string& kind, double x, double y, double w, double h);
    std::string addBentArrow(double x, double y, double w, double h, const std::string& color, double size,
                             std::optional<std::string> fillColor);
    std::string addUTurnArrow(double x, double y, double w, double h, const std::string& color, double size,
                              std::optional<std::string> fillColor);
    bool setBentArrowAdjust(const std::string& id, std::optional<double> t, std::optional<double> radius,
                            std::optional<double> headW, std::optional<double> headL);
    bool setUTurnArrowAdjust(const std::string& id, std::optional<double> t, std::optional<double> radius,
                             std::optional<double> headW, std::optional<double> headL, std::optional<double> tipY);
    void setBentArrowRect(const std::string& id, double x, double y, double w, double h);
    void setUTurnArrowRect(const std::string& id, double x, double y, double w, double h);
    // Rewrites one annotation in place (no undo step); nothing when no annotation has the id.
    void updateAnnotationGeometry(const std::string& id, double x, double y, double w, double h,
                                  const std::function<void(Annotation&, double, double, double, double)>& rewrite);
    // Appends a finished preset annotation through the active setter and returns its id.
    std::string appendPreset(Annotation preset);

    // --- Preset conversion and placement setters ----------------------------------------------------------
    bool convertBlockArrowToPolygon(const std::string& id);
    bool convertBentArrowToBezier(const std::string& id);
    int64_t convertSelectedBlockArrowsToPolygon();
    int64_t convertSelectedBentArrowsToBezier();
    int64_t convertSelectedParametricBeziersToBezier();
    std::optional<std::string> singleSelectedBlockArrowId();
    std::optional<std::string> singleSelectedBentArrowId();
    void setItemRect(const std::string& id, double x, double y, double w, double h, std::optional<bool> freeAspect);
    void setItemPosition(const std::string& id, double x, double y);
    void setRotation(const std::string& id, double deg);

    // --- Box, text-width and frame-pad drags ---------------------------------------------------------------
    struct BBoxDrag {
        std::string id;
        double l = 0, t = 0, r = 0, b = 0;
        Annotation annotation;  // as it was when the drag began
    };
    struct TextWDrag {
        double gx = 0, gy = 0, ox = 0, oy = 0, ow = 0;
    };
    struct FramePadDrag {
        std::string id;
        FramePad pad;  // every side present
    };
    struct ResizeResult {
        bool didEndBBoxDrag = false;
        bool needsImageReresample = false;
        bool operator==(const ResizeResult&) const = default;
    };
    struct Frame {
        double x = 0, y = 0, w = 0, h = 0;
    };
    void setBBox(const std::string& id, double x, double y, double w, double h);
    void endBBoxDrag() { bboxDrag.reset(); }
    ResizeResult applyResizeResult(const std::string& id, bool isAnnot, double x, double y, double w, double h,
                                   bool live, bool edgeAspectChange);
    void setTextWidth(const std::string& id, int64_t fx, double mx, double my, bool firstMove);
    void endTextWDrag() { textWDrag.reset(); }
    void setItemFramePad(const std::string& id, const std::string& side, double dx, double dy, bool firstMove);
    void endItemFramePadDrag() { framePadDrag.reset(); }
    void setItemFramePadToFrame(const std::string& id, Frame frame);
    std::optional<BBoxDrag> bboxDrag;
    std::optional<TextWDrag> textWDrag;
    std::optional<FramePadDrag> framePadDrag;

    // --- Drafting of polygons and bezier paths --------------------------------------------------------------
    bool isDrafting() const { return draftId.has_value(); }
    std::string draftBegin(const std::string& kind, double x, double y, const std::string& color, double size);
    void draftAddPoint(double x, double y);
    int64_t draftPointCount();
    std::optional<std::pair<double, double>> draftFirstPoint();
    std::optional<std::pair<double, double>> draftLastPoint();
    std::optional<std::vector<BezierCmd2>> draftPreviewBezierCommands(double hoverX, double hoverY);
    bool draftFinish(bool closed);
    void draftCancel();
    std::optional<std::string> draftId;
    std::string draftKind;

private:
    int64_t draftEpoch_ = -1;  // the undo epoch right after the draft's own checkpoint

public:

    // --- Node editing (the mode fields are polyEditId, bezierEditId, bezierPointEditId/Index) ---------------
    void enterPolyEdit(const std::string& id) { polyEditId = id; }
    void enterBezierEdit(const std::string& id) { bezierEditId = id; }
    void selectBezierPoint(const std::string& id, int64_t index);
    void setPolyVertex(const std::string& id, int64_t index, double x, double y);
    void moveBezierNode(const std::string& id, int64_t index, double x, double y);
    void moveBezierControlPoint(const std::string& id, int64_t nodeIndex, const std::string& which, double x, double y);
    void setBezierCommandPoint(const std::string& id, int64_t cmdIndex, double x, double y);
    void setBezierCommandControlPoint(const std::string& id, int64_t cmdIndex, const std::string& which, double x,
                                      double y);
    void toggleBezierNodeCorner(const std::string& id, int64_t index, bool selectPoint);
    void smoothBezierNode(const std::string& id, int64_t index);
    void cornerBezierCommandPoint(const std::string& id, int64_t index);
    void smoothBezierCommandPoint(const std::string& id, int64_t index);
    bool addHandlesToBezierNode(const std::string& id, int64_t index);
    void closeBezierCurve(const std::string& id);
    void closeBezierCommandsOnly(const std::string& id);
    void deleteBezierPoint(const std::string& id, int64_t index);
    bool openClosedBezierAtPoint(const std::string& id, int64_t index);
    bool splitBezierAtPoint(const std::string& id, int64_t index);
    void insertBezierPointAt(const std::string& id, double x, double y);
    int64_t convertSelectedRectEllipseToBezier();
    // =====================================================================================================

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
    void recordAnnotationWrite(AnnotationWriteEffect effect);
    void activeLayoutDidChange(int64_t previous);
    void validateCaches();
    void rebuildAnnotCache();
    void rebuildItemCache();
    // The pattern of every model write: declare the effect, change one list of the active page in
    // place (present afterwards), run the change step.
    void writeAnnots(ModelWriteEffect effect, const std::function<void(CowList<Annotation>&)>& change);
    void writeItems(const std::function<void(CowList<PlotItem>&)>& change, bool placesOnly = false);
    void storeSelection(const std::function<void(Layout&)>& change);
    void raiseCounter(int64_t& counter, const std::optional<std::string>& id, std::string_view prefix) const;
    std::string nextId(std::string_view prefix, int64_t& counter);
    std::vector<std::string> collectAnnotSlots(const std::vector<std::string>& ids, std::vector<SlotId>& out);
    std::vector<SlotId> collectItemSlots(const std::vector<std::string>& ids);
    bool step(std::deque<Snapshot>& from, std::deque<Snapshot>& to);
    AnnotationWriteEffect annotationEffectOfRestoring(const Snapshot& snapshot) const;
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
    int64_t contentRevision_ = 0;  // the revision of the last write that did more than move things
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

    // An answer about the selection, kept while the document stands at the revision it was worked out
    // at (every write of the pages moves it). After one change the toolbar, the inspector and the overlay
    // each ask the same questions, and with every object of a large page selected each answer is a walk
    // of all of them.
    // An answer that reads no position (kinds, groups, styles, slots) stands through a nudge too.
    template <class T>
    struct RevisionMemo {
        bool readsPlaces = false;
        int64_t revision = -1;
        std::optional<T> value;
    };
    template <class T, class Compute>
    const T& memoized(RevisionMemo<T>& memo, Compute&& compute) {
        const int64_t now = memo.readsPlaces ? revision_ : contentRevision_;
        if (memo.revision != now || !memo.value) {
            memo.value.reset();
            memo.value.emplace(compute());
            memo.revision = now;
        }
        return *memo.value;
    }
    RevisionMemo<SelectionHandleClassification> handleClassMemo_;
    RevisionMemo<std::optional<Bounds>> bulkBoxMemo_{true, -1, std::nullopt};
    RevisionMemo<std::optional<Rect>> geomBoxMemo_{true, -1, std::nullopt};
    RevisionMemo<bool> canGroupMemo_;
    RevisionMemo<std::optional<std::string>> contextGroupMemo_;
    RevisionMemo<std::vector<std::string>> textIdsMemo_;
    RevisionMemo<TextStyleState> textStyleMemo_;
    RevisionMemo<std::optional<std::string>> primaryItemMemo_;
    // The selection's slots stand through any write that leaves each selected id where it was: after a
    // style or a nudge of a large selection they are checked in place, not looked up again.
    struct SelectionSlotsMemo {
        int64_t revision = -1;
        std::vector<std::string> ids;  // the selection they were found for
        std::vector<std::optional<Slot>> found;
    };
    SelectionSlotsMemo selectionSlotsMemo_[2];
    mutable int64_t selectionObjectReads_ = 0;
    // The content revision at which the active page was last seen to hold no id twice; selection
    // writes keep it.
    int64_t idsUniqueAt_ = -1;
    int64_t textStyleRunsRead_ = 0;
    int64_t idIndexBuilds_ = 0;
    int64_t slotLookups_ = 0;
    int64_t measuredTextsFoundById_ = 0;
    bool selectionSlotsStand(const SelectionSlotsMemo& memo) const;
    // What a text's lines measure, by id, with the element they were measured for: they stand while
    // every field of the text but its place and turn does, so the selection's boxes after a nudge of
    // thousands of texts lay none of them out again.
    struct MeasuredText {
        std::shared_ptr<const Annotation> element;
        bool laid = false;
        double w = 0, bh = 0, topInset = 0;
        // The element it was nudged from, which measures the same: an undo puts it back.
        std::shared_ptr<const Annotation> twin;
    };
    std::unordered_map<std::string, MeasuredText> measuredTexts_;
    // The same, by slot of the active page, found without the id: the measured texts' slots only, not
    // one entry for each object of a page of thousands of shapes.
    std::unordered_map<size_t, MeasuredText> measuredAt_;
    size_t measuredAtPageSize_ = 0;  // the page's count of objects they were kept for
    // The measured lines of the text box at `index` of the active page; none for other kinds and for
    // a text that lays out no lines.
    std::optional<LayoutRender::TextMetrics> measuredTextAt(size_t index);
    // resolveSlot's answer for each id of the selection, in its order.
    const std::vector<std::optional<Slot>>& selectionSlots(bool itemsFirst);
    // What the memoized queries of the same names work out.
    SelectionHandleClassification classifySelectionForHandlesNow();
    void workOutSelectionBoxes();  // both boxes of the selection, into their memos
    bool canGroupSelectedNow();
    std::optional<std::string> selectionContextGroupIdNow();
    std::vector<std::string> selectedTextIdsNow();
    TextStyleState textStyleStateNow();
    std::optional<std::string> primarySelectedItemIdNow();
};

}  // namespace kestrilo
