#pragma once
// The content of a plot window: one population of one sample as a pseudocolour, dot, contour,
// density or histogram plot, with the tool bars that choose what is drawn and the gate tools, the axis
// controls around the square plot area, the GL plot view and the gate overlay lying exactly over it.
// Any widget may host it (a standalone window, a floating panel). The view keeps no session: each
// operation acts on currentSession() and the sample `fileId`. Main thread only.
//
// Sources: PlotView.cpp (structure, tools, labels, layout), PlotViewRender.cpp (binding to a
// sample, refresh, background rendering, count and gate labels), PlotViewAxes.cpp (axis controls,
// parameter popovers, sample navigation), PlotViewLayout.cpp (adding to a layout), PlotViewProbes.cpp
// (self-check probes), PlotWindows.cpp (the registry and the standalone window).
#include "foundation/Preferences.h"
#include "gating/GateHitTest.h"
#include "plot_window/DrawnGates.h"
#include "plot_window/GraphWinDragConfig.h"
#include "plot_window/PlotGeometry.h"
#include "plots/PlotDataStore.h"
#include "sample_data/FCSChannel.h"

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

class QComboBox;
class QMenu;
class QPushButton;

namespace kestrilo {
class DispatchQueue;
class SorvaneApp;
struct PlotItem;
}  // namespace kestrilo

namespace sorvane {

class ClosureSlider;
class GateHaloLabel;
class GripDragButton;
class ModeButton;
class PassthroughLabel;
class PlotGLView;
class RotatedLabel;
class RotatedPopup;

class PlotView : public QWidget {
    Q_OBJECT
public:
    explicit PlotView(QWidget* parent = nullptr);
    ~PlotView() override;

    // --- The gate overlay seam -------------------------------------------------------------------
    // Makes the widget that lies exactly over the GL view and takes the plot's mouse and key events;
    // it is made a child of the view. Unset: a plain transparent widget.
    using OverlayFactory = std::function<QWidget*(PlotView& view)>;
    static OverlayFactory& overlayFactory();
    // What the view tells the overlay; the overlay's maker fills these in.
    struct OverlayHooks {
        // The tool chosen: gate mode unless "none", the shape, and any shape being drawn dropped.
        std::function<void(bool gateMode, const std::string& tool)> setTool;
        // The selected gate's handles (empty: none), the selected rectangle cleared; then a redraw.
        std::function<void(const std::vector<kestrilo::GateHitTest::Handle>& handles)> setHandles;
    };
    OverlayHooks overlayHooks;
    // The gate drawing and editing code the probes drive; each unset until that code is installed.
    struct GateHandlers {
        std::function<void(double x)> handleBisector;
        std::function<std::optional<std::pair<std::string, std::string>>(QPointF p)> pickGate;
        std::function<bool(QPointF p)> handleSelectDown;
        std::function<void(QPointF p)> handleSelectDrag;
        std::function<void()> handleSelectUp;
        std::function<std::string()> describeGateEdit;  // the running edit, "nil" when none
    };
    GateHandlers gateHandlers;

    // --- Fields ------------------------------------------------------------------------------------
    PlotGLView* mtk = nullptr;
    QWidget* overlay = nullptr;
    PassthroughLabel* popCountLabel = nullptr;
    QComboBox* xPop = nullptr;
    QComboBox* yPop = nullptr;
    QComboBox* xTransPop = nullptr;
    QComboBox* yTransPop = nullptr;
    QPushButton* xGear = nullptr;
    QPushButton* yGear = nullptr;
    QComboBox* typePop = nullptr;
    QComboBox* resPop = nullptr;
    QComboBox* sizePop = nullptr;
    ModeButton* highBtn = nullptr;
    GripDragButton* gripBtn = nullptr;
    QWidget* xChanRow = nullptr;
    QWidget* yChanCtl = nullptr;    // holds yPop, turned
    QWidget* yScaleCtl = nullptr;   // holds yTransPop and yGear, turned
    RotatedLabel* yCountLabel = nullptr;
    std::map<std::string, ModeButton*> gateToolBtns;
    std::string gateTool = "none";
    bool highRes = false;
    std::optional<std::string> basePop;
    std::optional<std::string> selectedGate;
    std::string fileId;
    std::vector<kestrilo::FCSChannel> chans;
    std::optional<std::string> pendingBasePop;
    std::optional<int64_t> pendingX, pendingY, pendingType;
    std::function<void(const std::string& fileId, const std::optional<std::string>& popId, int64_t x, int64_t y)>
        onDrilldown;
    std::function<void(const std::string& title)> onTitleChanged;
    std::function<void()> onRequestClose;
    const std::string plotId;
    QWidget* toolbarRow1 = nullptr;
    QWidget* toolbarRow2 = nullptr;
    QPointer<QWidget> gearPopover;
    std::vector<GateHaloLabel*> gateLabels;
    int64_t lastGateLabelsParentCount = 0;

    // --- Structure, tools, labels (PlotView.cpp) -----------------------------------------------
    std::string plotTitle() const;
    void selectGateTool(const std::string& tool);
    void syncToolsToGraphType();
    QMenu* popCountMenu();  // owned by the caller
    void toggleShowPopCount();
    void onTransformChanged();
    void onPopCountDisplayChanged();
    // The tool bars, the GL view, the overlay and the axis controls placed for the current size.
    void layoutSubviews();
    void layoutAxisControls();
    // The tools, in their fixed order.
    static const std::vector<std::string>& gateToolOrder();

    // The selected indexes, a negative one counting as 0; the graph type key (clamped).
    int64_t selectedX() const;
    int64_t selectedY() const;
    std::string graphTypeKey() const;
    bool isHist() const { return graphTypeKey() == "hist"; }
    double selectedResolution() const;

    // --- Binding and rendering (PlotViewRender.cpp) ------------------------------------------------
    void reloadControls(const std::string& fileId);
    void refresh();
    std::optional<kestrilo::PlotValue::Dict> makePlotPayload() const;
    kestrilo::PlotItem makePlotItem() const;
    void refreshFrameOnly();
    PlotSize plotSize() const;
    std::optional<PlotAxes> plotAxes() const;
    // The count label and the gate labels show the counts last made by a label count job (below);
    // a population not yet counted gives an empty count label and no gate label.
    int64_t updateCountLabel();
    void updateGateLabels(int64_t parentCount);
    // editingId: the gate being dragged, whose count and whose descendants' counts change. The labels
    // move at once; their new counts follow from a worker, the newest move winning.
    void updateGateLabelsLive(const std::optional<std::string>& editingId);

    // Population counts for the labels, by population (none: every event), for the sample and data
    // version they were made for. Made on a worker with one population memo per job, never on the
    // GUI thread; a job overtaken by a newer one is dropped before, during and after its work.
    // Each count keeps the number of the job that made it, so an older job's answer never replaces
    // a newer one's.
    struct LabelCounts {
        std::string fileId;
        int64_t ver = -1;
        std::map<std::optional<std::string>, std::pair<int64_t, uint64_t>> byPop;  // count, job
    };
    const LabelCounts& labelCounts() const { return labelCounts_; }
    uint64_t labelCountJobs() const { return labelJobs_->made.load(); }
    uint64_t staleLabelCountsDropped() const { return labelJobs_->dropped.load(); }
    void updateGateOverlay();
    // The gates this plot draws, in gate order: one shared vector per sample record and view.
    SharedGates visibleGates() const;
    // The sample's gate table as the payload reads it: one per sample record.
    std::shared_ptr<const kestrilo::FileWs> payloadFileWs() const;
    // The handles last handed to the overlay.
    const std::vector<kestrilo::GateHitTest::Handle>& overlayHandles() const { return overlayHandles_; }
    // Requests started (each refresh) and results dropped because a newer request was made meanwhile.
    uint64_t renderRequests() const { return *renderGeneration_; }
    uint64_t staleRendersDropped() const { return staleDropped_->load(); }

    // --- Axis controls (PlotViewAxes.cpp) ----------------------------------------------------------
    void xChanged();
    void yChanged();
    void xTransChanged();
    void yTransChanged();
    void changed();
    void xGearClicked();
    void yGearClicked();
    void syncTransPop(QComboBox* pop, int64_t chanIndex);
    void updateGearButtons();
    void updateGearTooltip(QPushButton* gear, int64_t chanIndex, const std::string& kind);
    void transChanged(bool xAxis);
    void showGearPopover(int64_t chanIndex, const std::string& kind, QWidget* anchor);
    void navigateSample(int64_t dir);
    std::string transKindOf(QComboBox* pop) const;

    // --- Adding to a layout (PlotViewLayout.cpp) ---------------------------------------------------
    void addToLayout();
    GraphWinDragConfig dragConfig() const;

    // --- Self-check probes (PlotViewProbes.cpp) ----------------------------------------------------
    std::string selfCheckToolbarLayout();
    std::string selfCheckYAxisControls();
    std::string selfCheckPopCountToggle();
    std::string selfCheckGateDrag();
    void restorePopCountPreference(const std::optional<kestrilo::PreferenceValue>& kept);

    // --- The registry of live plot views (PlotWindows.cpp) -----------------------------------------
    static std::vector<PlotView*> allPlotViews();
    static void refreshAll();
    static void refreshForFile(const std::string& fileId);
    static void closeForRemovedPopulations(const std::string& fileId, const std::unordered_set<std::string>& removed);
    std::tuple<int64_t, int64_t, std::string> currentAxes() const;
    static PlotView* openPlotWindow(const std::string& fileId, const std::optional<std::string>& popId,
                                          std::optional<int64_t> xChan, std::optional<int64_t> yChan,
                                          std::optional<int64_t> typeIndex);
    void openDrilldownWindow(const std::string& popId);

signals:
    // The view's size changed (it has laid itself out again); a host re-renders it with refresh().
    void frameChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void buildControls();
    void renderInBackground(kestrilo::PlotValue::Dict payload, uint64_t generation);
    void setOverlayHandles(std::vector<kestrilo::GateHitTest::Handle> handles);
    // Counts pops on the label queue; live: the counts of a drag, only those labels' texts change.
    void countLabelsInBackground(std::vector<std::optional<std::string>> pops, bool live);
    void applyLabelCounts(const std::string& file, int64_t ver, uint64_t job,
                          const std::vector<std::pair<std::optional<std::string>, int64_t>>& counts, bool live);
    std::optional<int64_t> knownCount(const std::optional<std::string>& pop) const;
    // The drawn gates whose counts are known, in gate order: the gates that have labels.
    SharedGates labelledGates() const;

    std::vector<uint64_t> observers_;
    kestrilo::PlotDataStore::PinToken pin_;
    std::vector<kestrilo::GateHitTest::Handle> overlayHandles_;
    // Shared with the background renders, which outlive neither the counter nor a closed view's
    // duty to drop stale results.
    std::shared_ptr<std::atomic<uint64_t>> renderGeneration_ = std::make_shared<std::atomic<uint64_t>>(0);
    std::shared_ptr<std::atomic<uint64_t>> staleDropped_ = std::make_shared<std::atomic<uint64_t>>(0);
    LabelCounts labelCounts_;
    mutable DrawnGatesMemo drawnGates_;
    std::shared_ptr<kestrilo::DispatchQueue> labelQueue_;
    // A refresh's job is overtaken by a newer refresh only; a drag's by any newer job.
    struct LabelJobs {
        std::atomic<uint64_t> made{0}, latestFull{0}, latestLive{0}, dropped{0};
    };
    std::shared_ptr<LabelJobs> labelJobs_ = std::make_shared<LabelJobs>();
};

}  // namespace sorvane
