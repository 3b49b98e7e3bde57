// The selected gate's handles and every drawn gate's name label with its share of the shown
// population, placed on the overlay in its coordinates.
#include "plot_window/GateInteraction.h"

#include "gating/GateHitTest.h"
#include "gating/GateLabelLayout.h"
#include "gating/GateModelOps.h"
#include "plot_window/GateHaloLabel.h"
#include "plot_window/GateLabelPlacement.h"
#include "plot_window/GateOverlayView.h"
#include "session/SorvaneApp.h"

#include <algorithm>
#include <cmath>

namespace sorvane {

void GateInteraction::updateGateOverlay() {
    // A host with its own handle update replaces everything below.
    if (host_.updateGateOverlay) return host_.updateGateOverlay();
    if (!overlay_) return;
    const auto clear = [this] {
        overlay_->handleSpecs.clear();
        overlay_->selectedRect.reset();
        overlay_->update();
    };
    if (!selectedGate()) return clear();
    const SharedGates shown = visibleGates();
    const std::vector<kestrilo::GateObj>& gates = *shown;
    const auto it = std::find_if(gates.begin(), gates.end(), [&](const kestrilo::GateObj& g) { return g.id == *selectedGate(); });
    const std::optional<PlotAxes> axes = plotAxes();
    // A selected gate that this plot does not draw shows no handles, yet it stays selected.
    if (it == gates.end() || !axes) return clear();
    std::vector<GateHandleSpec> specs;
    for (const kestrilo::GateHitTest::Handle& h :
         kestrilo::GateHitTest::handles(*it, axes->area, axes->tx, isHist(state()) ? nullptr : &axes->ty))
        specs.push_back({h.name, QPointF(h.x, h.y)});
    overlay_->handleSpecs = std::move(specs);
    // Handles and the selection rectangle are both overlay state, so the rectangle is dropped when
    // handles are set.
    overlay_->selectedRect.reset();
    overlay_->update();
}

int64_t GateInteraction::updateGateLabelsForShownPopulation() {
    const std::shared_ptr<kestrilo::SorvaneApp> app = session();
    const PlotGateState s = state();
    // No session or no known count gives a parent count of 0.
    const int64_t count = app ? app->populationCount(s.fileId, s.basePop).value_or(0) : 0;
    updateGateLabels(count);
    return count;
}

void GateInteraction::updateGateLabels(int64_t parentCount) {
    // Stored before the early returns, so that a later drag has the latest parent count even if no
    // label could be placed now.
    lastGateLabelsParentCount_ = parentCount;
    if (!overlay_) return;
    const std::optional<PlotAxes> axes = plotAxes();
    if (!axes) {
        // Without axes there is nowhere to put a label, so the whole pool is hidden rather than
        // left at old positions.
        for (GateHaloLabel* label : gateLabels_) label->hide();
        return;
    }
    const std::shared_ptr<kestrilo::SorvaneApp> app = session();
    const PlotGateState s = state();
    const bool hist = isHist(s);
    const SharedGates drawn = visibleGates();
    const auto count = [&](const std::string& id) { return app ? app->populationCount(s.fileId, id).value_or(0) : 0; };
    showGateLabels(gateLabels_, overlay_, *drawn, count, parentCount, *axes, hist);
}

// Refreshes the labels during a drag. Shares are taken against the parent count of the last full
// update, which is not counted again at each step.
void GateInteraction::updateGateLabelsLive() {
    if (host_.updateGateLabelsLive)
        return host_.updateGateLabelsLive(gateEdit_ ? std::optional<std::string>(gateEdit_->id) : std::nullopt);
    const std::optional<PlotAxes> axes = plotAxes();
    // Unlike the full update, missing axes leave the labels as they are.
    if (!axes) return;
    const std::shared_ptr<kestrilo::SorvaneApp> app = session();
    const PlotGateState s = state();
    const bool hist = isHist(s);
    const SharedGates shown = visibleGates();
    const std::vector<kestrilo::GateObj>& drawn = *shown;
    // Only the gates this set names, worked out from the one being edited, get a new count;
    // outside a drag no editing id is passed.
    const std::unordered_set<std::string> recount = kestrilo::GateModelOps::gatesNeedingLiveRecount(
        drawn, gateEdit_ ? std::optional<std::string>(gateEdit_->id) : std::nullopt);
    const auto count = [&](const std::string& id) { return app ? app->populationCount(s.fileId, id).value_or(0) : 0; };
    // The pool is not grown here, so a gate without a label waits for the next full update.
    followGateLabels(gateLabels_, drawn, recount, count, lastGateLabelsParentCount_, *axes, hist);
}

}  // namespace sorvane
