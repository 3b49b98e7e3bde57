#pragma once
// The page-layout editor of a workspace window. It owns no document: every operation works on the
// layout document of the session it was made for (bound at construction, so a command never edits
// another window's workspace). What it keeps is derived state: the annotation store and the models
// last sent to it, the revisions last drawn, the plot tiles with their render requests, the paper and
// zoom, and the drawing tools' settings. Main thread only; renders run on workers and come back with
// their request serial.
#include "annotations/AnnotHitModel.h"
#include "annotations/AnnotStore.h"
#include "controls/DrawingTools.h"
#include "controls/LayoutBarHost.h"
#include "foundation/NotificationCenter.h"
#include "image/ImageAdjust.h"
#include "image/ImageDataURL.h"
#include "layout_editing/LayoutContentBounds.h"
#include "layout_editing/LayoutDraftClick.h"
#include "export_ui/ExportHost.h"
#include "layout_editor/LayoutEditOverlay.h"
#include "page/LayoutCanvas.h"
#include "page/LayoutSurfaces.h"
#include "page/PlotTiles.h"
#include "page/TileRenders.h"
#include "panels/AdjustModalHost.h"
#include "panels/AnnotInspectorDelegate.h"
#include "panels/ColorPicker.h"
#include "panels/GateStylePanelHost.h"
#include "panels/GradientEditorHost.h"
#include "panels/HistLegendHost.h"
#include "panels/ObjectFinderHost.h"
#include "panels/PlotSettingsHost.h"
#include "plot_axes/PlotValue.h"
#include "plots/GateColorModeCore.h"
#include "plots/PlotDataStore.h"
#include "plots/PlotGPUData.h"
#include "plots/PlotLabels.h"
#include "plots/PlotViewportIndex.h"
#include "render_records/LayoutZOrder.h"
#include "workspace_model/Layout.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QMenu;
class QMimeData;

namespace kestrilo {
class DispatchQueue;
class DispatchWorkItem;
class LayoutDoc;
class SorvaneApp;
struct FCSChannel;
struct OCRLine;
struct FileWs;
struct FlowWorkspace;
struct ClipboardBlob;
struct DropPlotConfig;
}  // namespace kestrilo

class QPainter;
class QTimer;

namespace sorvane {

class AnnotColorPicker;
class AnnotInspector;
class GateStylePanel;
class HistLegend;
class AnnotLayoutTabs;
class AnnotTextEditor;
class AnnotToolbar;
class AxisLabelEditor;
class LayoutCanvas;
class LayoutRulerCornerView;
class LayoutRulerView;
class PrintBackend;
class ZoomableLayoutScrollView;
struct GraphWinDragConfig;
namespace LayoutImport {
struct Page;
struct Prepared;
}  // namespace LayoutImport

class LayoutView final : public QWidget,
                         public LayoutBarHost,
                         public ColorPickerDelegate,
                         public ExportHost,
                         public AdjustModalHost,
                         public PlotSettingsHost,
                         public ObjectFinderHost,
                         public GateStylePanelHost,
                         public HistLegendHost,
                         public AnnotInspectorDelegate,
                         public GradientEditorHost,
                         public PlotTilesHost,
                         public PageCanvasHost {
    Q_OBJECT
public:
    using Annotation = kestrilo::Annotation;
    using PlotItem = kestrilo::PlotItem;

    static constexpr double kCm = kPageGutter;
    static constexpr double kTwoCm = 75.59055118110236;

    explicit LayoutView(std::shared_ptr<kestrilo::SorvaneApp> session, QWidget* parent = nullptr);
    ~LayoutView() override;

    const std::shared_ptr<kestrilo::SorvaneApp>& session() const override { return session_; }
    kestrilo::LayoutDoc& doc() const override;
    QWidget* hostWidget() override;
    // Where a plot item shows on the screen, for the plot settings window (LayoutPanelBridge.cpp).
    QRect plotItemOnScreen(const std::string& itemId) override;
    // The series legend's and the gate style panel's view of the page (LayoutPanelBridge.cpp).
    std::optional<QRect> plotTileInHost(const std::string& itemId) override;
    QWidget* shownColorPicker() override;
    void gateStylePanelClosed(GateStylePanel* panel) override;
    bool gatesDrawnInColour() const override;
    void presentGradientEditor(const std::string& target) override;

    // --- Child views ----------------------------------------------------------------------------------
    LayoutCanvas* canvas() const { return canvas_; }
    ZoomableLayoutScrollView* scroll = nullptr;
    LayoutEditOverlay* editOverlay = nullptr;
    AnnotLayoutTabs* tabs = nullptr;
    LayoutRulerView* topRuler = nullptr;
    LayoutRulerView* leftRuler = nullptr;
    LayoutRulerCornerView* rulerCorner = nullptr;
    AnnotToolbar* toolbar = nullptr;
    // The inspector of the selection, floating at the top right of the page area while something is selected.
    AnnotInspector* inspector = nullptr;
    void placeInspector();
    // The one open gate style panel, floating over the view; opened at a point of the edit overlay.
    GateStylePanel* gateStylePanel = nullptr;
    void openGateStylePanel(const std::string& itemId, const std::string& gateId, const std::string& color,
                            QPointF overlayPoint);
    // The legend of a plot's overlay series; a click on a plot shows it (two series or more) or closes it.
    HistLegend* histLegend = nullptr;
    void legendForClickedPlot(const std::string& itemId);
    // Ends a drag of plots onto a plot of their overlay category by merging them into it as series
    // (the drag took the undo step); the legend then shows for the plot that took them.
    bool mergeDroppedPlot(bool keepSource);
    AnnotSurface annotSurface;
    std::vector<AnnotSurface> extraAnnotSurfaces;

    // --- Editing in place (LayoutTextEditing.cpp) ----------------------------------------------------------
    // What is edited in place and which plot label has the focus: changed only by the text editing part
    // (an edit's begin and end, a label's focus), read through these.
    struct AxisLabelEdit {
        std::string itemId, role, defaultText;
    };
    struct LabelRef {
        std::string itemId, role;
    };
    const std::optional<std::string>& editingAnnotId() const override { return editingAnnotId_; }
    bool editingShapeText() const { return editingShapeText_; }
    const std::optional<AxisLabelEdit>& editingAxisLabel() const { return editingAxisLabel_; }
    const std::optional<LabelRef>& selectedLabel() const { return selectedLabel_; }
    // A press elsewhere on the page takes the focus from the plot label.
    void deselectLabel();
    struct CropInsets {
        double l = 0, t = 0, r = 0, b = 0;
    };
    // Crop mode: the image being cropped and the insets dragged so far. Read through `crop()`, changed
    // only by the view's crop operations (LayoutImageRepair.cpp).
    class CropDraft {
    public:
        const std::optional<std::string>& annotId() const { return id_; }
        const std::optional<CropInsets>& insets() const { return insets_; }

    private:
        friend class LayoutView;
        std::optional<std::string> id_;
        std::optional<CropInsets> insets_;
    };
    const CropDraft& crop() const { return crop_; }
    // Set by the text editor: the live copy of the edited annotation and the caret rectangle.
    std::function<std::optional<Annotation>()> editedTextAnnotation;
    std::function<std::optional<Annotation>()> caretAnnotation;

    // --- Plot tiles ------------------------------------------------------------------------------------
    // The tiles, their pool and their stacking: changed only through the owner's operations.
    const PlotTiles& plotTiles() const override { return plotTiles_; }
    PlotTiles& plotTiles() { return plotTiles_; }
    struct MaxZ {
        int64_t revision = 0;
        double value = 0;
    };
    std::optional<MaxZ> maxAnnotZCache;
    double plotOverscanScreenPixels = 240;
    kestrilo::PlotViewportIndex plotViewportIndex{512};
    std::set<std::string> knownPlotIds;
    std::optional<std::string> knownActiveLayoutIdentity;
    // Changes of the session's layout since the view was made, the count the last refresh followed,
    // and whether a refresh for them is queued: changes in a row share one, and none is run for
    // changes a refresh already followed (each raises the content generation and renders every plot).
    int64_t layoutChanges = 0, layoutChangesRefreshed = 0;
    bool layoutRefreshQueued = false;
    bool plotViewportSyncScheduled = false;
    // The tiles' render requests: changed only through the owner's operations.
    const TileRenders& tileRenders() const { return tileRenders_; }
    // The dots images drawn for tiles (kept by plotTiles()). A cloud whose dots are left to its events
    // has no vertices for the GPU to draw: a tile encoded at another size (a settled zoom, a rescale)
    // has its image drawn again on a worker, and keeps its old pixels stretched meanwhile.
    using TileEventsImage = sorvane::TileEventsImage;
    using EventsImageRequest = sorvane::EventsImageRequest;
    void requestTileEventsImage(const std::string& id, const kestrilo::PlotGPUData& data, QSize pixels) override;
    const TileEventsImage* tileEventsImage(const std::string& plotId) const override;
    static void deliverTileEventsImage(QPointer<LayoutView> view, const std::string& id,
                                       const EventsImageRequest& request, std::shared_ptr<const TileEventsImage> image);

    // --- Annotation surface and display list -----------------------------------------------------------
    double annotOverscanScreenPixels = 96;
    QRectF annotViewportRect;
    bool annotViewportSyncScheduled = false;
    std::unique_ptr<kestrilo::AnnotStore> annotStore;
    // What the store was last given of each object: the document's own record, shared and never
    // written (a write to the page copies it first), so finding what changed keeps no copy of a page.
    // Its ids are those the store holds: no other set of them is kept.
    using SentModels = std::unordered_map<std::string, std::shared_ptr<const Annotation>>;
    SentModels annotSentModels;
    int64_t lastRenderedDocRevision = -1;
    int64_t selectionSyncedRevision = -1;  // the document's revision the toolbar and inspector last followed
    int64_t lastRenderedAnnotationRevision = -1;
    int64_t lastRenderedItemRevision = -1;
    float lastRenderedDPR = -1;
    int64_t lastRenderedGlyphAtlasGeneration = -1;
    std::optional<std::vector<std::string>> lastOrderedIds;
    std::unordered_set<std::string> lastGeometryBufferKeys, lastItemBufferKeys, lastGlyphBufferKeys, lastTextureIds;
    std::optional<std::optional<std::string>> lastRenderedEditingId;
    std::optional<std::string> lastRenderedAxisEditingKey;
    QSizeF lastRenderedPaper;

    struct CachedAnnotLayoutState {
        std::unique_ptr<kestrilo::AnnotStore> store;
        SentModels sentModels;
        std::optional<std::vector<std::string>> orderedIds;
        int64_t annotationRevision = -1;
        std::optional<std::optional<std::string>> editingId;
        std::unordered_set<std::string> geometryBufferKeys, itemBufferKeys, glyphBufferKeys, textureIds;
    };
    std::unordered_map<std::string, CachedAnnotLayoutState> cachedAnnotLayouts;
    std::vector<std::string> cachedAnnotLayoutOrder;
    int64_t maxCachedAnnotLayouts = 3;
    kestrilo::AnnotHitModel annotHitModel;
    bool hitModelDirty = false;
    kestrilo::LayoutContentBoundsCache::State contentBounds;
    std::vector<PlotLabelItem> cachedPlotLabelItems;
    int64_t cachedPlotLabelItemRevision = -1;
    float cachedPlotLabelDPR = -1;
    std::optional<std::string> cachedPlotLabelEditingKey;
    int64_t cachedPlotLabelAtlasGeneration = -1;

    // --- Paper and zoom ----------------------------------------------------------------------------------
    double basePaperW = 794, basePaperH = 1123;
    double printScalePct = 100;
    double paperW = 794, paperH = 1123;
    double sheetResizeStartW = 0, sheetResizeStartH = 0;
    std::shared_ptr<kestrilo::DispatchWorkItem> pendingInitialFitWorkItem;
    std::shared_ptr<kestrilo::DispatchWorkItem> annotZoomSettleWork;
    double lastSettledMagnification = 0;

    // --- Drawing tools -------------------------------------------------------------------------------------
    // The tool chosen and what new objects are made with; the toolbar and the overlay follow it.
    DrawingTools& tools() { return tools_; }
    const DrawingTools& tools() const { return tools_; }
    bool nativeImportOCR = false;
    int64_t annotTextN = 0;
    bool showMoveDist = false;
    int64_t pasteN = 0;
    QPointF dupOffset{20, 20};
    std::string knownLayoutSetSig;

    // --- Drag light (prepared by the drag gestures) ----------------------------------------------------------
    // The objects that will not move are composed once; each step recomposes only the moving ones
    // (none given: the selection) and the moving plots' labels.
    void beginDragLight(const std::optional<std::unordered_set<std::string>>& ids = std::nullopt);
    void endDragLight();
    std::optional<std::unordered_set<std::string>> dragActiveAnnotIds;
    // One step of a drag: the selection at its drag-snapshot place plus (dx, dy), the moved plots'
    // tiles following, then a redraw. The drag's selection box is kept beside it: the box at the
    // first step less that step's offset, and the current offset (cleared when the drag ends).
    void dragSelectionLive(double dx, double dy);
    std::optional<QRectF> dragGeomBoxBase;
    QPointF dragGeomBoxDelta;
    std::vector<std::string> dragActiveAnnotOrder;
    std::optional<AnnotDisplayList> staticDrawItems;
    std::unordered_set<std::string> staticKeepIds;
    std::vector<PlotLabelItem> staticLabelItems;
    struct DragLabelInputs;  // what the labels are composed from, copied at drag start
    struct DragPlotLabels {
        double w = 0, h = 0;
        std::vector<kestrilo::PlotLabels::Label> labels;
        std::shared_ptr<const DragLabelInputs> inputs;
        // labels laid out for (w, h), relative to the item; none yet until laid is set
        std::optional<std::vector<PlotLabelItem>> laid;
        // The newest re-layout asked of the plot render queue, for the size it was asked for.
        int64_t generation = 0;
        double requestedW = -1, requestedH = -1;
    };
    struct DragPlotLabelEntry {
        std::string id;
        DragPlotLabels cached;
    };
    std::vector<DragPlotLabelEntry> dragActivePlotLabels;
    // The record a drag keeps of a moving plot's labels: its size, the labels laid out already and
    // copies of their inputs; nothing is composed or counted here.
    DragPlotLabels captureDragPlotLabels(const PlotItem& item);
    // Lays the entry's labels out again for the item's size on the plot render queue; the result
    // counts only while the entry still waits for that request.
    void requestDragLabelLayout(DragPlotLabelEntry& entry, const PlotItem& item);
    static void deliverDragLabels(QPointer<LayoutView> view, const std::string& id, int64_t generation, double w,
                                  double h, std::shared_ptr<const DragLabelInputs> inputs,
                                  std::vector<kestrilo::PlotLabels::Label> labels, std::vector<PlotLabelItem> laid);
    int64_t dragLabelGeneration = 0;

    // --- Counters (what the rebuilds did; read by tests, benches and probes) -----------------------------
    struct Counters {
        int64_t rebuilds = 0, comparesOnly = 0, residentOnly = 0, incremental = 0, fullScans = 0, parallelScans = 0;
        int64_t hitModelFull = 0, hitModelIncremental = 0, hitModelLazy = 0, dragLightFrames = 0;
        int64_t hitModelSlices = 0, hitModelShapesMostInASlice = 0;  // the idle build of a heavy page's hit model
        int64_t textMeasuringSlices = 0;  // the idle measuring of a heavy page's texts
        int64_t annotationsRecorded = 0;  // records handed to the store
        // Objects an edit named, found by their place in the page and by a look-up of their ids.
        int64_t changesFoundInPlace = 0, changesLookedUp = 0;
        int64_t slicedBuilds = 0, buildSlices = 0;  // page builds done a slice at a time, and their slices
        int64_t buildEntriesMostInASlice = 0;  // resident entries a build's slice made buffers for, at most
        int64_t buildRecordsMostInASlice = 0;  // annotations a build's slice looked at, at most
        int64_t residentPrunes = 0;  // walks of the surface's buffers for those no list names
        int64_t importObjectsTaken = 0, importObjectsMostInASlice = 0;  // placed objects given their ids
        // Placed objects written onto their pages, and those written in a slice that also took objects in.
        int64_t importObjectsWritten = 0, importObjectsWrittenInATakingSlice = 0;
        int64_t renderRequests = 0, renderRunsStarted = 0, renderRunsSkipped = 0, framesStored = 0, cloudsStored = 0,
                resultsDropped = 0, tileRepaintsHeld = 0, eventsImagesRedrawn = 0;
        int64_t selectionSyncs = 0, plotSyncs = 0, zoomSettles = 0;
        int64_t labelRequests = 0, labelRunsSkipped = 0, labelsDelivered = 0, labelResultsDropped = 0;
        int64_t dragLabelRequests = 0, dragLabelsDelivered = 0, dragLabelResultsDropped = 0;
    };
    Counters counters;

    // --- Refresh (from the document) -------------------------------------------------------------------------
    void refreshFromModel();
    void applyPaperFromLayout();
    void switchAnnotLayoutState(const std::string& from, const std::string& to);
    void syncAnnotViewport(bool keepIfContained);
    void scheduleAnnotViewportSync();
    QRectF visibleAnnotRect();
    void annotViewportFloatRect(float out[4]) const;
    std::string layoutIdentity() const;
    void addText();
    void addTextBox(double x, double y);
    // Called by the in-place editor when it exists; none here yet.
    std::function<void(const std::string& id, bool isNew)> beginTextEditing;

    // --- In-place text editing ----------------------------------------------------------------------------
    // The open editor (a child of the overlay, released when its edit ends) and the edit's state.
    AnnotTextEditor* annotTextEditor = nullptr;
    double editingTextRotationDeg = 0;
    bool editCaretOn = true;
    QTimer* caretBlinkTimer = nullptr;
    bool editingIsNewText = false;
    int64_t editingNewTextEpoch = -1;  // the undo epoch right after the new text's checkpoint
    bool editingNewTextDirtyBefore = false;  // the unsaved mark before the new text was added
    void beginTextEditingAt(const std::string& id, std::optional<QPointF> clickPoint, bool isNew);
    void handleAnnotDoubleClick(const std::string& id, QPointF page);
    void attachTextEditor(const Annotation& shape, std::optional<QPointF> clickPoint);
    void endTextEditing(const std::string& id, const std::vector<kestrilo::TextLayout::FlatRun>& runs);
    // The lines of the open editor's selection (its caret's line when nothing is selected) as a
    // line-spacing target; none without an editor.
    std::optional<kestrilo::LayoutDoc::LineSpacingTarget> editedLinesSpacingTarget() const;
    std::optional<std::string> finishEditingAndSelect();
    // Finishes the open text and axis-label editors (before exports and other editors).
    void finishInPlaceEditors();
    std::optional<std::array<QPointF, 4>> editingTextFrame(double inset) const;
    bool pointInEditedText(QPointF page, double inset) const;
    // A page point in the editor's own coordinates (the box's rotation undone), and back.
    QPointF editorLocalPoint(QPointF page) const;
    QPointF editorPagePoint(QPointF local) const;
    void placeEditorCaret(QPointF page);
    std::optional<int64_t> extendEditorSelection(bool extend, std::optional<int64_t> anchor, QPointF page);
    std::optional<Annotation> currentCaretAnnotation();
    Annotation editedTextAnnotationOf(const Annotation& annotation);
    void restartCaretBlink();
    void stopCaretBlink();
    void toggleTextStyle(const std::string& style);
    void drawTextSelection(QPainter& p);
    void installTextEditing();

    // --- Axis labels ---------------------------------------------------------------------------------------
    AxisLabelEditor* axisLabelEditor = nullptr;
    void beginAxisLabelEdit(const std::string& itemId, const std::string& role);
    void commitAxisLabelEdit(const std::string& itemId, const std::string& role, const std::string& text);
    void selectPlotLabel(const std::string& itemId, const std::string& role, double fontPt);
    std::optional<std::array<QPointF, 4>> selectedLabelQuad();
    void drawLabelFocus(QPainter& p);

    // --- Display list ----------------------------------------------------------------------------------------
    void rebuildDisplayList(bool force);
    struct ScanResult {
        int64_t start = 0;
        std::vector<std::string> orderedIds;
        std::vector<Annotation> changed;
        std::vector<std::pair<std::string, Annotation>> pairs;
    };
    static ScanResult scanAnnotations(const std::vector<Annotation>& annots,
                                      const SentModels& sentModels, bool* ranParallel = nullptr);
    static ScanResult annotSyncChunk(int64_t start, int64_t end, const std::vector<Annotation>& annots,
                                     const std::optional<std::string>& excludeId,
                                     const SentModels& sentModels);
    // The model the store was given: the document's own record where it still is that, else a copy.
    std::shared_ptr<const Annotation> sentModelOf(Annotation&& annotation);
    float devicePixelRatio() const;
    void rebuildResidentDisplayList(float dpr, const std::vector<std::string>& orderedIds, bool force);
    // A page that gains this many objects at once (a large drop, a heavy page shown for the first
    // time) has its records made a slice at a time, each within about a frame, so the window answers
    // meanwhile; the page is drawn as it was until the last slice is in. An edit, an undo or a switch
    // of page between two slices ends the build: what it recorded stands, the rest is found anew.
    int64_t slicedBuildFrom = 8192;
    int64_t buildSliceNanos = 8'000'000;  // a slice ends after this, its first piece of 256 done
    // A slice also ends after this many records, resident entries or pieces of the layout, however
    // much time it has left: on a loaded machine one slice's work stays about a frame's.
    static constexpr size_t kSliceRecords = 2048, kSliceEntries = 8, kSlicePieces = 4;
    struct PageBuild;
    std::shared_ptr<PageBuild> pageBuild_;
    // A build's last slice: the entries its slices placed, which the list it installs takes as they
    // stand when nothing has been written, laid out or rasterised anew since.
    std::shared_ptr<PageBuild> pageBuildPlaced_;
    // Drops the surface's buffers that neither the list shown nor a left layout's names.
    void pruneResidentBuffers();
    bool pruneDue_ = false;
    // What stood at the last prune: while no buffer was made since for a key not seen, the layout and
    // the left layouts unchanged, there is nothing more to drop.
    struct PruneState {
        size_t resident = 0, leftLayouts = 0;
        uint64_t layoutGeneration = 0;
        std::string layout;
        bool operator==(const PruneState&) const = default;
    };
    std::optional<PruneState> prunedAt_;
    void prunePrunable();
    bool pageBuildPending() const { return pageBuild_ != nullptr; }
    void continuePageBuild();
    // A heavy page's hit model, made a piece at a time while the window is idle, so the first pointer
    // move over the page need not make it whole. It stands while the store and page it began on do.
    struct HitModelBuild {
        size_t next = 0;  // index into the active layout's annotations
        const kestrilo::AnnotStore* store = nullptr;
        uint64_t writes = 0;
        int64_t annotationRevision = -1;
        std::string layout;
    };
    std::optional<HitModelBuild> hitModelBuild_;
    bool hitModelBuildQueued_ = false;
    int64_t hitModelSliceNanos = 6'000'000;  // a slice ends after this, its first piece done
    void beginHitModelBuild();
    std::vector<std::string> annotIdsBetween(size_t begin, size_t end) const;
    void continueHitModelBuild();
    bool hitModelBuildIsCurrent() const;
    // And its texts measured, a slice at a time after the hit model, so the first Select All or click
    // on a group lays none of them out in its own turn. A change of the page begins it again.
    struct TextMeasuring {
        size_t next = 0;  // slot of the active layout's annotations
        int64_t annotationRevision = -1;
        std::string layout;
    };
    std::optional<TextMeasuring> textMeasuring_;
    void beginTextMeasuring();
    void continueTextMeasuring();
    std::vector<PlotLabelItem> plotLabelItems(bool force, float dpr);
    std::vector<PlotLabelItem> buildPlotLabelItems(const std::unordered_set<std::string>& leaveOut);
    std::vector<PlotItem> draggedPlotItems();
    std::vector<PlotLabelItem> dragPlotLabelItems(float dpr);
    void rebuildBandSurfaces(float dpr, const std::vector<kestrilo::LayoutZOrder::AnnotBandGroup>& bands);
    // The glyph atlas generation the labels and glyph buffers were made against; -1 without one.
    std::function<int64_t()> glyphAtlasGeneration;
    int64_t atlasGenerationNow() const;

    // --- Plot labels, resolved and laid out on the render queue -----------------------------------------
    // Each plot item's labels relative to its top left corner, from the newest delivered request;
    // placed at the items' current positions when the display list is built.
    std::unordered_map<std::string, std::vector<PlotLabelItem>> plotLabelSets;
    int64_t plotLabelGeneration = 0;           // of the newest request
    int64_t plotLabelRequestedRevision = -1;   // item revision of the newest request
    int64_t plotLabelSetsGeneration = -1;      // of the sets delivered
    int64_t cachedPlotLabelSetsGeneration = -1;
    void requestPlotLabels();
    // The main-queue hand-back of a label request; a result of an overtaken request is dropped.
    static void deliverPlotLabels(QPointer<LayoutView> view, int64_t generation,
                                  std::unordered_map<std::string, std::vector<PlotLabelItem>> sets);
    // The labels of one plot item from what a worker may read (counts events; any thread).
    static std::vector<kestrilo::PlotLabels::Label> composePlotLabels(const PlotItem& item, const kestrilo::FlowWorkspace& ws,
                                                                     const kestrilo::FileWs& fileWs,
                                                                     const std::string& fileName, int64_t ver, int64_t tot,
                                                                     bool coloredGates);
    // One label laid out, relative to its item; nothing for an empty text or layout.
    static std::optional<PlotLabelItem> layoutPlotLabel(const kestrilo::PlotLabels::Label& label);

    // --- Selection ---------------------------------------------------------------------------------------------
    void selectionDidChange();
    // The same, unless they already follow the document as it stands.
    void followSelection();
    void syncOverlaySelection() override;
    // The window's Undo (or Redo) with the layout shown: one step of the layout document.
    void undoLayoutStep(bool redo);
    void rebuildHitModelIfDirty();
    bool lastAllTexts = false;  // what the toolbar was told: the selection is only texts

    // --- Gestures of the overlay ------------------------------------------------------------------------------
    std::optional<QPointF> lastSheetClickPos;  // page point of the last press (paste places there)
    // Plain click selection: without a mode the group focus is left first.
    void selectOnClick(const std::string& id, const std::optional<std::string>& mode);
    // Moves the selection by (dx, dy) page units, with its plot tiles (no checkpoint: the caller takes it).
    void nudgeSelection(double dx, double dy);
    // The moved plot items' tiles and viewport index entries follow the document.
    void followMovedPlots(const std::vector<std::string>& ids);
    void deleteSelection();
    void switchLayoutBy(int64_t delta);
    struct RotateGeometry {
        QPointF center, handle;
    };
    std::optional<RotateGeometry> groupRotateGeometry();
    std::optional<QPointF> groupRotateDragCenter;
    double groupRotateDragDist = 0, groupRotateDragDeg = 0, groupRotateBaseRotation = 0, multiRotateBaseRotation = 0;
    void beginGroupRotate();
    void applyGroupRotate(QPointF pt);
    void beginMultiRotate(const std::string& id);
    void applyMultiRotate(const std::string& id, QPointF pt);
    void endGroupRotate();
    // What a right click hit: an annotation (it won), a plot item (its id), or nothing.
    struct ContextHit {
        bool annotation = false;
        std::optional<std::string> itemId;
    };
    ContextHit selectForContextMenu(QPointF pagePoint);
    static bool hasCopiedPlotFormat();
    // Drawing tools: a new shape of the tool at a point (the press took the checkpoint); the release
    // selects it, or takes it away again when the gesture never moved.
    static bool isShapeTool(const std::string& mode);
    std::string createShapeFromTool(const std::string& kind, QPointF pagePoint);
    void finishDrawTool(const std::string& id, bool moved, int64_t epochAfterPush);
    int64_t annotShapeN = 0;
    // A click of the polygon or bezier tool; true when it finished the draft.
    bool handleDraftClick(const std::string& tool, QPointF pagePoint, bool shift);
    std::optional<kestrilo::DraftClickInfo> draftClickInfo;
    void resetToolToSelect();
    void pastePlotFormat(const std::string& clickedId);

    // --- Node editing of polygons and beziers ---------------------------------------------------------------
    // What the node menu knows of one node: the path's form (node list or commands only), its size,
    // whether the node ends an open path, and whether the path is closed.
    struct BezierNodeInfo {
        bool hasNodes = false;
        std::optional<std::string> mode;
        int64_t count = 0;
        bool isEnd = false, isInterior = false, closed = false;
    };
    std::optional<BezierNodeInfo> bezierNodeInfo(const std::string& id, int64_t index);
    bool bezierNodeHasHandle(const std::string& id, int64_t index);
    bool canAddBezierHandle(const std::string& id, int64_t index);
    // The one selected polygon or bezier, the object "頂点を編集" works on.
    std::optional<std::string> singleNodeEditableAnnotId();
    void nodeMakeCorner(const std::string& id, int64_t index);
    void nodeMakeSmooth(const std::string& id, int64_t index);
    void nodeCloseCurve(const std::string& id, int64_t index);
    void exitBezierEdit();
    // Node hit tests, per axis, with the unclamped zoom: points 7 screen px, control handles 6.
    std::optional<int64_t> hitNodePoint(QPointF pagePoint, const std::vector<QPointF>& points);
    struct NodeHandleHit {
        int64_t index = 0;  // the picked node's
        std::string which;
        QPointF point;
    };
    std::optional<NodeHandleHit> hitNodeHandle(QPointF pagePoint,
                                               const std::vector<LayoutEditOverlay::ControlPoint>& handles);
    void leaveNodeEditUnless(const std::string& id);

    // --- Self-check hooks (the diagnostic run mode drives the view through these) ------------------------
    // A key as the platform's virtual key code (49 space, 36 Return, 53 Escape, 51 Backspace, 117
    // Delete, 123-126 arrows; any other code types its characters), sent to the window.
    void sendKeyEventForSelfCheck(uint16_t keyCode, const std::string& characters, Qt::KeyboardModifiers flags);
    // Event types: 1 press, 2 release, 6 drag go to the overlay's gesture bodies; any other is a move.
    void sendMouseEventForSelfCheck(int type, QPointF pagePoint);
    // The overlay drawn into a page-sized bitmap: true when a page rectangle holds its blue.
    bool renderOverlayBitmapForSelfCheck(QRectF pageRect);
    std::vector<uint8_t> overlayPDFForSelfCheck(double margin);
    void insertTextForSelfCheck(const std::string& text);
    std::string caretAnnotDescription();
    std::string caretStateDescription();
    std::string overlayFrameDescription();

    // --- Plot tiles -----------------------------------------------------------------------------------------------
    void syncPlotViews(bool force);
    void schedulePlotViewportSync();
    QRectF plotViewportRect() const;
    PlotTile* acquirePlotTile(const std::string& plotId);
    void recyclePlotTile(const std::string& plotId);
    void orderPlotTiles();
    void interleavePlotTiles(const std::vector<kestrilo::LayoutZOrder::AnnotBandGroup>& bands);
    void markTileForDisplay(PlotTile& tile);
    // A render's cloud for a tile: the tile is marked at once, the canvas drawn when no other render
    // is outstanding, or at the latest tileArrivalHoldSeconds after the first cloud held (or with the
    // next frame asked for), so that clouds landing one after another cost one frame, not one each.
    void showTileArrival(PlotTile& tile);
    double tileArrivalHoldSeconds = 0.1;
    bool tileRepaintHeld = false;
    int64_t tileRepaintHoldSerial = 0;
    // The canvas's stacking, back to front: a tile or a surface (-1 annotSurface, k extraAnnotSurfaces[k]).
    using StackEntry = sorvane::StackEntry;
    const std::vector<StackEntry>& stacking() const { return plotTiles_.stacking(); }
    // Every tile the view owns, live and pooled.
    size_t ownedTileCount() const { return plotTiles_.ownedCount(); }

    void requestPlotRender(const PlotItem& item);
    void invalidatePlots(const std::vector<std::string>& ids) override;
    void refreshGroupPlots(const std::string& groupId, bool rescaleOnly);
    void rescalePlotData(const PlotItem& item);
    // The main-queue hand-backs of a render; public for the render operation.
    static void deliverPlotFrame(QPointer<LayoutView> view, const std::string& id, int64_t serial,
                                 kestrilo::PlotGPUData data);
    static void deliverPlotCloud(QPointer<LayoutView> view, const std::string& id, int64_t serial,
                                 kestrilo::PlotGPUData data, std::shared_ptr<const TileEventsImage> events = nullptr);
    // The render's body (the frame queue; its cloud goes on to the render queue). Replaceable in tests
    // to count and order renders. tilePixels is the texture size the tile will be encoded at; dots are
    // drawn into an events image of that size.
    using RenderFunction = std::function<void(const kestrilo::PlotValue::Dict& payload, QSize tilePixels,
                                              QPointer<LayoutView> view, const std::string& id, int64_t serial)>;
    static RenderFunction& renderFunction();
    // A render's cloud as a tile takes it: a plain dot plot's dots left to its events and drawn, as
    // any cloud's dots and polygons, into an image of tilePixels (none where it cannot be drawn).
    struct TileCloud {
        kestrilo::PlotGPUData data;
        std::shared_ptr<const TileEventsImage> events;
    };
    static TileCloud buildTileCloud(const kestrilo::PlotValue::Dict& payload, const kestrilo::PlotGPUData& frame,
                                    QSize tilePixels);
    static void runPlotRender(const kestrilo::PlotValue::Dict& payload, QSize tilePixels, QPointer<LayoutView> view,
                              const std::string& id, int64_t serial);
    // The latest request serial of a plot of a view, readable from the render queue: a render whose
    // serial is already stale skips its work.
    bool renderSerialIsCurrent(const std::string& id, int64_t serial) const;
    // The queue of at most four that renders tiles, lays out plot labels and rasterises the clouds
    // of prints and exports.
    static kestrilo::DispatchQueue& plotRenderQueue();
    // The queue of at most four, ahead of the pool's other work, that works out tiles' frames; each
    // frame's render then queues its cloud on the render queue.
    static kestrilo::DispatchQueue& plotFrameQueue();

    // --- Lookups -----------------------------------------------------------------------------------------------------
    std::optional<std::vector<kestrilo::LayoutZOrder::AnnotBandGroup>> annotationBandsForZOrder();
    std::vector<kestrilo::PlotLabels::Label> resolvedPlotLabels(const PlotItem& item, const kestrilo::FlowWorkspace& ws) override;
    std::optional<QRectF> activePlotItem(const std::string& itemId) override;
    std::optional<kestrilo::Gloss> primarySelectedPlotItem() override;
    std::optional<std::string> plotItemAt(QPointF pagePoint);
    std::vector<std::string> layoutNamesOfCurrentApp() const;
    std::string layoutSetSignature() const;
    struct OffscreenComposition {
        std::vector<kestrilo::AnnotStore::ComposedItem> items;
        std::unordered_set<std::string> textureIds;
        std::vector<LayerMark> layers;  // of the translucent groups given, at indices of items
    };
    static OffscreenComposition composeAnnotationsForOffscreen(const std::vector<Annotation>& annots, AnnotSurface& surface,
                                                               float offX, float offY, float scale,
                                                               const std::map<std::string, double>* groupOpacity = nullptr);

    // --- Payloads for exports ----------------------------------------------------------------------------------------
    std::optional<kestrilo::PlotGPUData> buildPlotRenderPayload(const PlotItem& item, bool hideTickLabels, bool hideGates,
                                                                bool suppressHistBars) override;
    std::optional<kestrilo::PlotValue::Dict> plotPayloadBody(const PlotItem& item) override;
    std::optional<kestrilo::PlotValue::List> seriesPayloads(const PlotItem& item, const kestrilo::FlowWorkspace& ws);
    // One series of the item, on the item's channels as that series' sample holds them.
    std::optional<kestrilo::PlotValue::Dict> seriesPayload(const kestrilo::SeriesEntry& entry, const PlotItem& item,
                                                           const kestrilo::FlowWorkspace& ws);
    static kestrilo::PlotValue::List blankTickLabels(const kestrilo::PlotValue::List& ticks);
    // The two halves of buildPlotRenderPayload: the payload reads the session (GUI thread); the
    // render data through the export cache (ExportPlotData) may be made on any thread.
    std::optional<kestrilo::PlotValue::Dict> plotRenderPayload(const PlotItem& item, bool hideTickLabels, bool hideGates,
                                                               bool suppressHistBars) override;
    // The labels of resolvedPlotLabels from values taken beforehand (any thread).
    static std::vector<kestrilo::PlotLabels::Label> labelsFor(const PlotItem& item, const kestrilo::FlowWorkspace& ws,
                                                              const kestrilo::FileWs& fileWs,
                                                              const std::vector<kestrilo::FCSChannel>& chans,
                                                              const std::string& fileName, int64_t ver, int64_t tot,
                                                              kestrilo::GateColorModeCore mode);
    static kestrilo::GateColorModeCore currentGateMode();
    // The render payload of a tile: the export body with the gate colour mode and line widths, plus series.
    std::optional<kestrilo::PlotValue::Dict> tilePayload(const PlotItem& item, bool withSeries);

    // --- Commands ------------------------------------------------------------------------------------------------------
    void setToolMode(const std::string& mode, const std::optional<std::string>& variant = std::nullopt);
    void setTextSize(double pt);
    void setTextVAlign(const std::string& align);
    void setImageDpiLock(bool on);
    void setArrowPreset(const std::string& style, const std::string& size);
    void setLineDash(const std::optional<std::string>& dash);
    void resizeSelectionTo(std::optional<double> widthPct, std::optional<double> heightPct);
    void setSelectionSize(std::optional<double> w, std::optional<double> h) override;
    void moveSelectionTo(std::optional<double> x, std::optional<double> y) override;
    void applyGlossToSelectedItems(const std::optional<kestrilo::Gloss>& gloss) override;
    void applyGradient(const std::optional<kestrilo::Gradient>& gradient, const std::string& target) override;
    void setPaperSize(const std::string& paper);
    void setPrintScale(double percent);
    void resizeSheetDrag(const std::string& direction, double dx, double dy);
    bool fitPageWidth();
    void fitToWidthNow();
    void relayoutPaper();
    void fitGutterToClip();
    void scheduleZoomSettle();
    void settleZoom();
    // Tells the surfaces' renderers that a zoom's list is (or is no longer) on its way.
    void awaitZoomedList(bool awaited);
    void scrollBoundsChanged();
    void switchLayout(int64_t index);
    void addLayout();
    void deleteLayout(int64_t index);
    void fitPaperAfterLayoutSwitch();
    // Finishes what is being edited in place, then opens the export dialog.
    void exportLayout();
    void printCurrentLayout();
    // Every layout of the document, one page each (the main menu's and the toolbar's print-all).
    Q_INVOKABLE void printAllLayouts();
    // The Edit menu's picture copies of the selection: SVG (with a PNG beside it) and PNG at 300 dpi;
    // a beep when there was nothing to copy.
    Q_INVOKABLE void copySelectionForSVG();
    Q_INVOKABLE void copySelectionForPNG();
    // The Edit menu's rows when no text field has the keyboard: the text being edited on the page,
    // else the page's selection.
    Q_INVOKABLE void menuCopy();
    Q_INVOKABLE void menuCut();
    Q_INVOKABLE void menuPaste();
    Q_INVOKABLE void menuDuplicate() { duplicateSelection(); }
    Q_INVOKABLE void menuAddText() { setToolMode("text"); }
    Q_INVOKABLE void menuToggleMoveDist() { showMoveDist = !showMoveDist; }
    Q_INVOKABLE bool showsMoveDistance() const { return showMoveDist; }
    Q_INVOKABLE void menuToggleGuides();
    Q_INVOKABLE bool showsGuides() const;
    Q_INVOKABLE void menuSelectAll();
    Q_INVOKABLE void menuBold() { toggleTextStyle("bold"); }
    Q_INVOKABLE void menuItalic() { toggleTextStyle("italic"); }
    void printLayouts(std::vector<kestrilo::Layout> layouts);
    void printPreparedData(const std::vector<uint8_t>& pdf);
    void toggleFileList();
    void gateColorModeChangedExternally();
    void rulerUnitChangedExternally();
    void fullRefresh() override;
    void fullRefreshWithMirror();
    void cancelDraftOnToolChange(const std::string& mode);

    // --- Toolbar commands ------------------------------------------------------------------------------------------
    // Brings the toolbar in line with the selection (after every change of it).
    void syncToolbarFromSelection();

    // --- What the bars above and beside the page ask (LayoutBarBridge.cpp) -----------------------------
    kestrilo::LayoutDoc& barDocument() override;
    DrawingTools& barTools() override;
    ZoomableLayoutScrollView* barScrollView() override;
    std::vector<std::string> barLayoutNames() override;
    double barPrintScalePercent() override;
    void barToggleFileList() override;
    void barRunBatchReport(int64_t groupIndex, const std::string& orient, int64_t count) override;
    void barSetPaperSize(const std::string& paper) override;
    void barExport() override;
    void barPrintCurrentLayout() override;
    void barPrintAllLayouts() override;
    void barSetToolMode(const std::string& mode, const std::optional<std::string>& variant) override;
    void barSetArrowPreset(const std::string& style, const std::string& size) override;
    void barSetLineDash(const std::optional<std::string>& dash) override;
    void barSetTextSize(double pt) override;
    void barSetTextVAlign(const std::string& align) override;
    void barToggleTextStyle(const std::string& style) override;
    bool barAlignEditedText(const std::string& align) override;
    void barSetImageDpiLock(bool on) override;
    void barResizeSelectionByPercent(std::optional<double> widthPct, std::optional<double> heightPct) override;
    void barUndo() override;
    void barUngroup() override;
    void barRefreshPage() override;
    void barFullRefresh() override;
    void barSelectionDidChange() override;
    void barSyncOverlaySelection() override;
    void barRepaintOverlay() override;
    void barRedrawAnnotations() override;
    void barInvalidatePlots(const std::vector<std::string>& itemIds) override;
    void barSwitchLayout(int64_t index) override;
    void barAddLayout() override;
    void barDeleteLayout(int64_t index) override;
    void barLayoutRenamed() override;
    void barSetPrintScale(double percent) override;
    void barScheduleZoomSettle() override;

    // --- Batch report ------------------------------------------------------------------------------------------------
    // Repeats the page's template plots for every sample of a group on a new page, then fits the
    // print scale and zoom to it; an alert when nothing was placed.
    void runBatchReport(int64_t groupIndex, const std::string& orient, int64_t count);
    // The label pads of a plot item: how far its labels reach past its plot area, plus the margin.
    kestrilo::FramePad measureFramePads(const PlotItem& item, double margin);
    // The same from labels already resolved (any thread): each label's measured box against the
    // item's plot area.
    static kestrilo::FramePad framePadsFromLabels(const PlotItem& item, const std::vector<kestrilo::PlotLabels::Label>& labels,
                                                  double margin);
    void fitPrintScaleToPlots();

    // --- Window lifecycle -------------------------------------------------------------------------------------------------
    bool confirmWindowClose(QWidget* window);
    // Prints the prepared PDF through the print backend (a dialog chooses the printer); false when
    // the data is not a PDF with a page.
    bool printPreparedPDF(const std::vector<uint8_t>& pdf);
    static std::shared_ptr<PrintBackend>& printBackend();

    // --- Export host: what the export front end reads of the page (LayoutExportBridge.cpp) -----------
    QWidget* exportAnchor() override { return this; }
    kestrilo::GateColorModeCore exportGateMode() const override { return currentGateMode(); }
    PlotLabelsFromValues plotLabelsFromValues() const override { return &LayoutView::labelsFor; }
    kestrilo::DispatchQueue& exportRenderQueue() const override { return plotRenderQueue(); }
    std::shared_ptr<AnnotSurface> offscreenSurface(const std::vector<Annotation>& annots,
                                                   const std::vector<const PlotItem*>& labelledItems, double pageW,
                                                   double pageH, double scale,
                                                   const std::map<std::string, double>* groupOpacity) override;
    // The context menu's Export rows: the selection saved as PDF or PNG.
    static void registerSelectionSaveCommands();

    // --- Colour picker bridge (LayoutColorBridge.cpp) ------------------------------------------------------
    AnnotColorPicker* colorPicker = nullptr;  // made on first use, a child of the view
    // The picker's live session on the document: its first live change opens it, its commit or its
    // cancel ends it, each through the view; the picker never sets it.
    bool colorLiveActive() const { return colorLive_; }
    // The picker closed without committing: an open live session puts the colour back.
    void colorPickerDidCancel() override;
    // Opens the picker for a target ("stroke", "fill" or "series:<item>:<index>:<part>") at a control.
    void presentColorPicker(const std::string& target, QWidget* anchor) override;
    std::string currentColorHex(const std::string& target) override;
    void colorPickerDidChangeLive(const std::string& color, const std::string& target) override;
    void colorPickerDidCommit(const std::string& color, const std::string& target) override;
    struct SeriesTarget {
        std::string itemId;
        int64_t index = 0;
        std::string part;
        bool operator==(const SeriesTarget&) const = default;
    };
    static std::optional<SeriesTarget> parseSeriesTarget(std::string_view target);
    void colorWellHex(std::optional<QColor> color, const std::function<void(std::optional<std::string>)>& completion) override;
    std::optional<kestrilo::Gradient> currentGradient(const std::string& target) override;
    std::optional<Annotation> firstGradientEligibleAnnot(const std::string& target);
    // Set by the in-place text editor while it is open: a stroke colour goes to its selection.
    std::function<void(const std::string& color)> textEditorColor;
    // While a text is edited in place, the colour of the editor's selection: what a stroke colour
    // target (the toolbar's bar, the inspector's well) shows and changes then.
    std::optional<std::string> editedTextColor() const override;

    // --- Image pixels (LayoutImageRepair.cpp) --------------------------------------------------------------
    // Image annotation id → the data URL to process, in the order given.
    using ImageSet = AdjustModalHost::ImageSet;
    // Each commits one undo step for the set and makes the results the images' new originals.
    void applyImageTone(const ImageSet& images, double low, double high) override;
    void applyImageWhite(const ImageSet& images, const std::string& mode, double value) override;
    void applyImageRoundCorners(const ImageSet& images, double pct) override;
    // The adjustment windows' drawing off the page (LayoutPanelBridge.cpp).
    std::optional<std::vector<uint8_t>> renderAnnotationsOffscreen(const std::vector<Annotation>& annots, QRectF box, int pxW,
                                                                   int pxH) override;
    // Recognises the text of the first selected image on a worker; its lines become text annotations.
    void extractTextFromImages();
    static void insertOcrText(QPointer<LayoutView> view, const std::vector<kestrilo::OCRLine>& lines, double x, double y,
                              double w, double h);
    // The recogniser behind text extraction (any thread); replaceable in tests.
    using OcrRecognizer = std::function<std::vector<kestrilo::OCRLine>(const kestrilo::RGBAPixels&)>;
    static OcrRecognizer& ocrRecognizer();
    void applyImageDpi(const std::string& id, double dpiX, double dpiY);
    void commitImageDpi(const std::string& id, double dpiX, double dpiY);
    void resampleLockedImage(const std::string& id, std::optional<kestrilo::ImageAdjust::DpiPair> basePair);
    void beginCrop();
    // Return in crop mode: crops and leaves crop mode; false (crop mode kept) without a clamped draft.
    bool commitCrop();
    void applyCrop(const std::string& id, double l, double t, double r, double b);
    std::optional<CropInsets> clampedCropDraft();
    // A handle drag's insets (kept only in crop mode), and leaving crop mode without cropping.
    void dragCrop(CropInsets insets);
    void endCrop();
    std::optional<QRectF> cropFrame();
    std::optional<QRectF> cropAnnotation();

    // --- Repair menu and shape commands (LayoutRepairCommands.cpp, ShapeModals.cpp) -------------------------
    void showRepairMenu(QWidget* anchor);
    std::unique_ptr<QMenu> makeRepairMenu();  // its rows enabled for the selection of now
    void repairPdfShapes();
    void repairTone();
    void repairWhite();
    void repairVectorUnion();
    void repairVectorDecompose();
    void repairPolygonRects();
    void repairPolygonBezier();
    void repairTwoPointPolygonsToLines();
    void repairVectorToPng();
    void repairOpacity();
    // The toolbar's colour bars, repair and finder buttons, crop button and resolution field.
    void connectToolbarRequests();
    // "union" or "decompose" of the selected vector objects; an alert says why when it cannot be done.
    void vectorBoolean(const std::string& mode);

    // The pin owner of the plot data shown on screen.
    kestrilo::PlotDataStore::PinToken pinToken;

    // --- Import: files, drops and the clipboard (LayoutImportView.cpp, LayoutClipboard.cpp) --------------
    // Workspaces to the shell, FCS files and folders to the session, everything else into the layout
    // with its top-left corner at the point (several files 18 pixels apart); a point that is not a
    // number (the File menu) centres them in the part of the page in view.
    void importFilesIntoWorkspace(const std::vector<std::filesystem::path>& files, double dropX, double dropY);
    // Layout files read and converted on the import queue, placed in the order given as each is ready.
    void importLayoutFiles(const std::vector<std::filesystem::path>& files, double dropX, double dropY);
    void importPDF(std::vector<uint8_t> bytes);
    void importPowerPoint(std::vector<uint8_t> bytes);
    void importSVG(std::vector<uint8_t> bytes, double dropX, double dropY);
    void importImage(std::vector<uint8_t> bytes, double dropX, double dropY);
    // The best candidate of the clipboard, started; false when it offers none.
    bool pasteFromPasteboard(double dropX, double dropY);
    // GUI thread: a converted import placed (SVG drawings and pictures at the point; centred: their
    // middle there, not their top-left corner). `done`, when given, hears why nothing was placed, or
    // none, once the placement has ended. Whatever the placement throws leaves the document as it was.
    using PlaceDone = std::function<void(std::optional<std::string> failure)>;
    void placePrepared(LayoutImport::Prepared prepared, double dropX, double dropY, bool centred = false,
                       PlaceDone done = nullptr);
    // One page into the active layout at once, grouped, without an undo step (the placement above
    // moves and takes in its pages in parts). Without a point the drawing stays where the page had it;
    // with one it goes there, selected, without the page's background.
    bool placeImportedPage(const LayoutImport::Page& page, std::optional<QPointF> dropAt, bool centred);
    // The middle of the part of the page in view, in layout coordinates.
    QPointF visiblePageCentre();
    int64_t importsPending = 0;  // files and clipboard contents being read, or their pages being placed
    // Tests only: called after each page, drawing or picture is placed, to throw as a placement that
    // runs out of memory would (no input makes the placement itself throw). Its argument: the page.
    std::function<void(size_t page)> placementFaultForTests;
    // Tests only: called on the worker before it moves a drawing's or a document's objects into place.
    std::function<void()> positioningFaultForTests;
    // A drawing's or a document's objects are moved into place on a worker, then taken in a slice at a
    // time, each slice within about a frame and at most this many objects, so the window answers
    // meanwhile; what comes back from the import queue during it waits its turn.
    static constexpr size_t kImportObjectsPerSlice = 4096;
    struct PagePlacement;
    std::shared_ptr<PagePlacement> pagePlacement_;
    void beginPagePlacement();
    void placeNextPages();
    void endPagePlacement(std::optional<std::string> failure);
    // Drops of plots, sample and gate rows and files.
    bool acceptableDrop(const QMimeData& mime) const;
    bool performDrop(const QMimeData& mime, QPointF pagePoint);
    bool dropSampleOrGateRow(const std::string& fileId, const std::optional<std::string>& popId, double x, double y);
    bool dropGraphWinConfig(const GraphWinDragConfig& config, double x, double y);
    bool dropPlotConfigAtPoint(const kestrilo::DropPlotConfig& config, double x, double y);
    // The clipboard: one copy for the whole process, offered to other programs as PDF (and PNG),
    // each rendered only when asked for.
    static std::shared_ptr<const kestrilo::ClipboardBlob>& clipboardBlob();
    static int64_t& clipboardChangeCount();
    // The clipboard's changes as this process saw them (a counter bumped on every change).
    static int64_t clipboardChanges();
    // Renders the selection copy as PNG for other programs; none set: no PNG is offered for it.
    using SelectionPNGRenderer =
        std::function<std::optional<std::vector<uint8_t>>(LayoutView& view, const kestrilo::ClipboardBlob& blob)>;
    static SelectionPNGRenderer& selectionPNGRenderer();
    void copySelection();
    void cutSelection();
    void paste();
    void pasteOwnClipboard();
    bool pastePlainText(QPointF point);
    void duplicateSelection();
    std::optional<std::string> dupLastId;
    std::optional<QPointF> dupLastSrcPos;
    // Ungroup: the selected groups, or with none the selected plot items as plain annotations.
    void ungroupSelectedPlotItems();
    // The annotations that draw the plot item; none when its sample is not loaded or it has no x axis.
    std::optional<std::vector<Annotation>> plotItemAsAnnotations(const PlotItem& item);

signals:
    void displayListRebuilt();
    // The colours the toolbar's stroke and fill bars show after a picker colour.
    void colorBarsChanged(const QString& stroke, const QString& fill);
    // A series colour of a plot item changed (its legend shows it again).
    void seriesStyleChanged(const QString& itemId);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildViewTree();
    void placeEditOverlay();
    void fitOverlayToGutter();
    void rebuildTabsIfSignatureChanged();
    void dragLightFastPath(const std::vector<Annotation>& working, float dpr);
    void releaseTileTexture(PlotTile& tile) override;
    // The canvas's view of the page.
    const ZoomableLayoutScrollView& pageScroll() const override { return *scroll; }
    double settledMagnification() const override { return lastSettledMagnification; }
    QSizeF paperSize() const override { return {paperW, paperH}; }
    AnnotSurface* stackSurface(int index) override;
    std::vector<Annotation> workingAnnotations();
    // The active page's translucent groups, its annotations looked up by id (none without such groups).
    GroupLayersOf pageGroupLayers();
    void showColorBars(const std::string& target, const std::string& color);
    void applySeriesColor(const SeriesTarget& series, const std::string& color);
    void redisplayColorChange();
    bool colorToTextEditor(const std::string& color, const std::string& target);
    bool selectionHasFittablePolygonForRepair();
    void applyImageRepair(const ImageSet& images, const std::function<void(kestrilo::RGBAPixels&)>& operation);

    std::shared_ptr<kestrilo::SorvaneApp> session_;
    DrawingTools tools_;
    bool colorLive_ = false;
    std::optional<std::string> editingAnnotId_;
    bool editingShapeText_ = false;
    std::optional<AxisLabelEdit> editingAxisLabel_;
    std::optional<LabelRef> selectedLabel_;
    CropDraft crop_;
    LayoutCanvas* canvas_ = nullptr;
    PlotTiles plotTiles_{*this};
    std::vector<kestrilo::NotificationCenter::ObserverToken> observers_;
    QSizeF gutterSize_;
    TileRenders tileRenders_;
    std::shared_ptr<std::atomic<int64_t>> latestLabelGeneration_ = std::make_shared<std::atomic<int64_t>>(0);
};

}  // namespace sorvane
