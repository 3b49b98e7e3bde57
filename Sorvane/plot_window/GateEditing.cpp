// Existing gates under the mouse in select mode: picking a gate or one of its handles, dragging it
// live (one undo step per drag, committed on release), deleting it after a question, and a double
// click that shows a gate's population.
#include "plot_window/GateInteraction.h"

#include "gating/GateHitTest.h"
#include "plot_window/GateOverlayView.h"
#include "plots/AxisResolver.h"
#include "sample_data/Localization.h"
#include "session/SorvaneApp.h"
#include "shell/Prompter.h"

#include <algorithm>

namespace sorvane {
namespace {

// Bounds for a dragged quadrant centre, just inside the open interval 0 to 1, so the centre is not
// converted from an axis end or from a point outside the plot.
constexpr double kFractionLow = 1e-9, kFractionHigh = 0.999999999;

// A copy: the session replaces a sample's record whole when one of its gates changes.
std::optional<kestrilo::GateObj> findGate(const kestrilo::SorvaneApp& app, const std::string& fileId,
                                          const std::string& id) {
    const kestrilo::SorvaneApp::FileRef file = app.file(fileId);
    if (!file) return std::nullopt;
    const auto it = file->gates.find(id);
    if (it == file->gates.end()) return std::nullopt;
    return it->second;
}

}  // namespace

SharedGates GateInteraction::visibleGates() const {
    const PlotGateState s = state();
    const std::shared_ptr<kestrilo::SorvaneApp> app = session();
    // An empty list stands in for a missing session, so callers can dereference the result without
    // a null check.
    if (!app) return std::make_shared<const std::vector<kestrilo::GateObj>>();
    // Negative channel indexes are looked up as 0. The memo is mutable, which lets this const
    // method use it on each gesture.
    return drawnGates_.drawn(*app, s.fileId,
                             {std::max<int64_t>(s.xIndex, 0), std::max<int64_t>(s.yIndex, 0), isHist(s), s.basePop,
                              app->currentGroupCtx()});
}

// Pairs the hit gate's id with the name of the handle under the pointer. The current selection
// takes part in the test, and a histogram passes no y transform.
std::optional<std::pair<std::string, std::string>> GateInteraction::pickGate(QPointF p) const {
    const std::optional<PlotAxes> axes = plotAxes();
    if (!axes) return std::nullopt;
    const bool hist = isHist(state());
    return kestrilo::GateHitTest::pick(*visibleGates(), selectedGate(), p.x(), p.y(), axes->area, axes->tx,
                                       hist ? nullptr : &axes->ty);
}

bool GateInteraction::handleSelectDown(QPointF p) {
    const std::optional<std::pair<std::string, std::string>> hit = pickGate(p);
    const std::shared_ptr<kestrilo::SorvaneApp> app = session();
    if (hit && app) {
        // The gate is read again from the session record, because its geometry becomes both the
        // base of every drag step and the starting state handed to the commit on release.
        if (const std::optional<kestrilo::GateObj> gate = findGate(*app, state().fileId, hit->first)) {
            selectedGate() = hit->first;
            gateEdit_ = GateEdit{hit->first, hit->second, gate->geom, p};
            // Both flags start anew with each press: one limits the drag to a single undo
            // snapshot, the other decides whether the release commits.
            gateEditMoved_ = false;
            gateEditPushed_ = false;
            updateGateOverlay();
            return true;
        }
    }
    // Reached when nothing was hit, and also when the hit gate is no longer in the record. Either
    // way the selection and any edit in progress end.
    selectedGate().reset();
    gateEdit_.reset();
    if (overlay_) {
        overlay_->selectedRect.reset();
        overlay_->handleSpecs.clear();
        overlay_->update();
    }
    return false;
}

void GateInteraction::handleSelectDrag(QPointF p) {
    if (!gateEdit_) return;
    const std::shared_ptr<kestrilo::SorvaneApp> app = session();
    if (!app) return;
    // The snapshot is taken at the first movement, so a click leaves no undo step.
    if (!gateEditPushed_) {
        gateEditPushed_ = true;
        app->pushWsUndo();
    }
    const PlotGateState s = state();
    const GateEdit edit = *gateEdit_;
    // Read afresh at each step, since the previous step changed the record. If the gate or the
    // axes are gone, the step leaves the geometry alone.
    const std::optional<kestrilo::GateObj> gate = findGate(*app, s.fileId, edit.id);
    const std::optional<PlotAxes> axes = plotAxes();
    if (!gate || !axes) return;
    // The centre is shared by the quadrant group, so the move goes by quadId instead of the
    // pressed gate's id.
    if (edit.handle == "center" && gate->type == "quad" && gate->quadId) {
        // A pointer left of the plot at fraction -0.2 becomes 1e-9, and one at 1.3 becomes
        // 0.999999999.
        const double fx = std::clamp(axes->fractionX(p.x()), kFractionLow, kFractionHigh);
        const double fy = std::clamp(axes->fractionY(p.y()), kFractionLow, kFractionHigh);
        gateEditMoved_ = true;
        app->moveQuadCenter(s.fileId, *gate->quadId, axes->tx.toData(fx), axes->ty.toData(fy));
        liveUpdate();
        return;
    }
    if (edit.handle == "c" && gate->type == "bisector" && gate->quadId) {
        gateEditMoved_ = true;
        app->moveBisectorSplit(s.fileId, *gate->quadId, axes->dataX(p.x()));  // not clamped
        liveUpdate();
        return;
    }
    // Every step starts from the geometry at the press, so the result depends only on where the
    // pointer is now.
    kestrilo::GateGeom geom =
        kestrilo::GateHitTest::applyEdit(gate->type, edit.orig, edit.handle, edit.start.x(), edit.start.y(), p.x(),
                                         p.y(), axes->area, axes->tx, isHist(s) ? nullptr : &axes->ty);
    // Set only once a new geometry is about to be sent, so a release after steps that found no
    // gate or axes commits nothing.
    gateEditMoved_ = true;
    app->setGateGeom(s.fileId, edit.id, std::move(geom));
    liveUpdate();
}

// One drag step's redraw: the frame over cached events, then handles, then labels. The costlier
// full refresh waits for the release.
void GateInteraction::liveUpdate() {
    if (host_.refreshFrameOnly) host_.refreshFrameOnly();
    updateGateOverlay();
    updateGateLabelsLive();
}

void GateInteraction::handleSelectUp() {
    if (!gateEdit_) return;
    // The edit is taken out before the commit and the refreshes, so whatever they call back into
    // sees no drag in progress.
    const GateEdit edit = std::move(*gateEdit_);
    gateEdit_.reset();
    const std::shared_ptr<kestrilo::SorvaneApp> app = session();
    if (gateEditMoved_ && app) {
        // The selection takes the id the commit returns and does not assume that it is still
        // edit.id.
        selectedGate() = app->commitGateEdit(state().fileId, edit.id, edit.orig, app->currentGroupCtx());
        if (host_.refreshAll) host_.refreshAll();
        else if (host_.refresh) host_.refresh();
        return;
    }
    updateGateOverlay();
}

// Uses the same pick as a press, so the handle reported on hover is the one a press there would
// grab.
std::optional<std::string> GateInteraction::handleSelectHover(QPointF p) const {
    const std::optional<std::pair<std::string, std::string>> hit = pickGate(p);
    if (!hit) return std::nullopt;
    return hit->second;
}

std::optional<std::string> GateInteraction::gateAtPoint(QPointF p) const {
    const std::optional<PlotAxes> axes = plotAxes();
    if (!axes) return std::nullopt;
    const PlotGateState s = state();
    // Only shape gates open a population: a quadrant, range or bisector cell drawn later must not
    // hide the rectangle or polygon under the pointer.
    std::vector<kestrilo::GateObj> shapes;
    for (const kestrilo::GateObj& gate : *visibleGates())
        if (gate.type == "rect" || gate.type == "ellipse" || gate.type == "poly" || gate.type == "freehand")
            shapes.push_back(gate);
    return kestrilo::GateHitTest::gateAt(shapes, p.x(), p.y(), axes->area, axes->tx,
                                         isHist(s) ? nullptr : &axes->ty, std::max<int64_t>(s.yIndex, 0));
}

void GateInteraction::openDrilldownWindow(const std::string& popId) {
    const PlotGateState s = state();
    const std::shared_ptr<kestrilo::SorvaneApp> app = session();
    if (!app) return;
    const std::optional<kestrilo::AxesForViewingPop> axes =
        kestrilo::AxisResolver::axesForViewingPop(app->gates(s.fileId), popId);
    // Fallback when the population yields no axes: channels 0 and 1, or 0 for both with fewer than
    // two channels.
    int64_t x = 0, y = s.chans.size() >= 2 ? 1 : 0;
    if (axes) {
        x = axes->x;
        // A population gated on x alone still needs a y channel different from x: x = 3 gets y =
        // 1, while x = 1 gets y = 0.
        y = axes->y ? *axes->y : (x == 1 ? 0 : 1);
    }
    if (host_.openDrilldown) host_.openDrilldown(s.fileId, popId, x, y, std::max<int64_t>(s.typeIndex, 0));
}

// The result tells whether the key was used: false when there is no selection, no session or no
// question to ask.
bool GateInteraction::handleDeleteSelected() {
    if (!selectedGate()) return false;
    const std::shared_ptr<kestrilo::SorvaneApp> app = session();
    if (!app) return false;
    const std::string fileId = state().fileId;
    const std::optional<std::string> message = app->deleteGateConfirmMessage(fileId, *selectedGate());
    if (!message) return false;
    AlertRequest alert;
    alert.style = AlertStyle::warning;
    alert.message = *message;
    alert.buttons = {kestrilo::Loc("削除"), kestrilo::Loc("キャンセル")};
    // The ids are copied before the alert, because the selection and the shown sample may change
    // while it is open. The guarded pointer detects this object's own destruction meanwhile.
    const std::string gateId = *selectedGate();
    const QPointer<GateInteraction> self(this);
    const int answer = prompter().alert(alert);
    if (!self) return true;
    // Answer 0 is the first button, the delete one.
    if (answer == 0) {
        selectedGate().reset();
        if (overlay_) {
            overlay_->handleSpecs.clear();
            overlay_->selectedRect.reset();
            overlay_->update();
        }
        // The session is asked for again, as it may have changed or ended during the question.
        if (const std::shared_ptr<kestrilo::SorvaneApp> now = session()) now->performDeleteGateInScope(fileId, gateId, true);
    }
    return true;  // a cancelled question still consumes the key
}

}  // namespace sorvane
