#pragma once
// What a plot view does with the gestures of its gate overlay: new gates from the drawing tools
// (GateDrawing.cpp), picking, dragging, deleting and drilling into existing gates (GateEditing.cpp),
// and the selected gate's handles and the gate name labels on the overlay (GateLabels.cpp). It reads
// the plot it sits on afresh for every gesture through its host, acts on the session the host names,
// and asks for gate names through the shell's prompter.
#include "gating/GateModel.h"
#include "plot_window/DrawnGates.h"
#include "plot_window/PlotGeometry.h"
#include "sample_data/FCSChannel.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QMenu;

namespace kestrilo {
class SorvaneApp;
}

namespace sorvane {

class GateHaloLabel;
class GateOverlayView;

// The plot a gesture lands on, as its view shows it now.
struct PlotGateState {
    std::string fileId;
    std::optional<std::string> basePop;  // none: every event of the sample
    std::vector<kestrilo::FCSChannel> chans;
    int64_t xIndex = 0, yIndex = 0;      // selected channel indexes, a negative one counting as 0
    int64_t typeIndex = 0;               // selected entry of PlotCatalog::graphTypes (clamped)
    PlotSize plotSize;
};

class GateInteraction : public QObject {
    Q_OBJECT
public:
    struct Host {
        std::function<std::shared_ptr<kestrilo::SorvaneApp>()> session;  // none: currentSession()
        std::function<PlotGateState()> state;
        std::function<void()> refresh;           // rebuild the plot, its labels and handles
        std::function<void()> refreshFrameOnly;  // redraw frame and gates over the cached events
        std::function<void()> refreshAll;        // every open plot view, after a committed edit
        std::function<void(const std::string& tool)> toolSelected;  // the tool buttons follow
        // A double click inside a gate: show that population (sample, population, x, y, plot type).
        std::function<void(const std::string&, const std::string&, int64_t, int64_t, int64_t)> openDrilldown;
        std::function<std::unique_ptr<QMenu>()> contextMenu;
        // Where the plot keeps its selected gate; unset: this object keeps it.
        std::function<std::optional<std::string>&()> selection;
        // The plot's own handle and live label updates, where it has them; unset: this object places
        // the handles and labels on the overlay itself.
        std::function<void()> updateGateOverlay;
        std::function<void(const std::optional<std::string>& editingId)> updateGateLabelsLive;
    };

    struct GateEdit {
        std::string id;
        std::string handle;
        kestrilo::GateGeom orig;
        QPointF start;
    };

    // Installs its handlers on the overlay; both stay owned by the caller.
    GateInteraction(GateOverlayView& overlay, Host host, QObject* parent = nullptr);
    ~GateInteraction() override;

    // --- Tools ---------------------------------------------------------------------------------------
    void selectGateTool(const std::string& tool);
    const std::string& gateTool() const { return gateTool_; }

    // --- Drawing (the overlay's finished gestures, in its coordinates) ------------------------------
    void handleRect(QRectF rect);
    void handlePoly(const std::vector<QPointF>& points);
    void handleFreehand(const std::vector<QPointF>& points);
    void handleQuad(QPointF p);
    void handleRange(double left, double right);
    void handleBisector(double x);

    // --- Selection and editing -----------------------------------------------------------------------
    std::optional<std::pair<std::string, std::string>> pickGate(QPointF p) const;
    bool handleSelectDown(QPointF p);
    void handleSelectDrag(QPointF p);
    void handleSelectUp();
    std::optional<std::string> handleSelectHover(QPointF p) const;
    std::optional<std::string> gateAtPoint(QPointF p) const;
    void openDrilldownWindow(const std::string& popId);
    bool handleDeleteSelected();

    std::optional<std::string>& selectedGate() { return host_.selection ? host_.selection() : ownSelection_; }
    const std::optional<std::string>& selectedGate() const {
        return host_.selection ? host_.selection() : ownSelection_;
    }
    const std::optional<GateEdit>& gateEdit() const { return gateEdit_; }
    bool gateEditMoved() const { return gateEditMoved_; }
    bool gateEditPushed() const { return gateEditPushed_; }

    // --- Overlay handles and gate labels -------------------------------------------------------------
    std::optional<PlotAxes> plotAxes() const;
    // The gates of the sample the plot draws, in gate order: one shared vector per sample record and view.
    SharedGates visibleGates() const;
    void updateGateOverlay();
    // The count of the shown population (0 when none), then the gate labels with it as the parent.
    int64_t updateGateLabelsForShownPopulation();
    void updateGateLabels(int64_t parentCount);
    void updateGateLabelsLive();
    const std::vector<GateHaloLabel*>& gateLabels() const { return gateLabels_; }

private:
    std::shared_ptr<kestrilo::SorvaneApp> session() const;
    PlotGateState state() const { return host_.state ? host_.state() : PlotGateState{}; }
    bool isHist(const PlotGateState& s) const;
    // The name the user gives a new gate of this kind, with the plot and session as they are after
    // the prompt; none when it was cancelled or the plot went away meanwhile.
    struct NamedGate {
        std::string name;
        PlotGateState now;
        std::shared_ptr<kestrilo::SorvaneApp> app;
    };
    std::optional<NamedGate> askGateName(const std::string& fileId, const std::string& type);
    void afterCreation(const std::optional<std::string>& newId);
    void createPolyGate(const std::vector<QPointF>& points, const std::string& type);
    void liveUpdate();

    QPointer<GateOverlayView> overlay_;
    Host host_;
    std::string gateTool_ = "none";
    std::optional<std::string> ownSelection_;
    std::optional<GateEdit> gateEdit_;
    bool gateEditMoved_ = false;
    bool gateEditPushed_ = false;
    std::vector<GateHaloLabel*> gateLabels_;  // children of the overlay; the pool only grows
    int64_t lastGateLabelsParentCount_ = 0;
    mutable DrawnGatesMemo drawnGates_;
};

}  // namespace sorvane
