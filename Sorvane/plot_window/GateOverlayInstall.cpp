/*
 * Gives each PlotView made after enableGateOverlays a GateOverlayView as its overlay and a
 * GateInteraction that works on both. The interaction reaches the view through the Host closures,
 * for plot state, refreshes and the selection. The view reaches the interaction through
 * overlayHooks and gateHandlers. Closures bound to one view, overlay or interaction hold a
 * QPointer, so a call after that object is gone does nothing or gives an empty answer.
 */
#include "plot_window/GateOverlayInstall.h"

// The plot view and the gate overlay meet here; this builds once both are in the tree.

#include "plot_window/GateInteraction.h"
#include "plot_window/GateOverlayView.h"
#include "plot_window/PlotView.h"
#include "foundation/NumberText.h"

#include <QComboBox>
#include <QMenu>

#include <algorithm>

namespace sorvane {
namespace {

GateInteraction::Host hostOf(PlotView& view) {
    const QPointer<PlotView> v(&view);
    GateInteraction::Host host;
    host.state = [v] {
        PlotGateState s;
        // The PlotView constructor runs the factory before buildControls makes the pop-ups, so a
        // view can exist without them; the default state is returned then.
        if (!v || !v->xPop || !v->yPop || !v->typePop) return s;
        s.fileId = v->fileId;
        s.basePop = v->basePop;
        s.chans = v->chans;
        s.xIndex = v->selectedX();
        s.yIndex = v->selectedY();
        s.typeIndex = std::max(v->typePop->currentIndex(), 0);
        s.plotSize = v->plotSize();
        return s;
    };
    host.refresh = [v] { if (v) v->refresh(); };
    host.refreshFrameOnly = [v] { if (v) v->refreshFrameOnly(); };
    host.refreshAll = [] { PlotView::refreshAll(); };
    // The view's buttons follow; the view tells the overlay back through its hook, which ends here.
    host.toolSelected = [v](const std::string& tool) {
        // The comparison ends the round trip: selectGateTool stores the tool before it calls the
        // setTool hook, so a report of the same tool stops here.
        if (v && v->gateTool != tool) v->selectGateTool(tool);
    };
    host.openDrilldown = [v](const std::string&, const std::string& popId, int64_t, int64_t, int64_t) {
        if (v) v->openDrilldownWindow(popId);
    };
    host.contextMenu = [v]() -> std::unique_ptr<QMenu> { return v ? std::unique_ptr<QMenu>(v->popCountMenu()) : nullptr; };
    host.selection = [v]() -> std::optional<std::string>& {
        // The return type is a reference, so an object must outlive the call; it is emptied each
        // time because a caller may have written to it.
        static std::optional<std::string> gone;  // after the view: nothing is selected
        if (!v) return gone = std::nullopt;
        return v->selectedGate;
    };
    host.updateGateOverlay = [v] { if (v) v->updateGateOverlay(); };
    host.updateGateLabelsLive = [v](const std::optional<std::string>& editingId) {
        if (v) v->updateGateLabelsLive(editingId);
    };
    return host;
}

std::string describe(const std::optional<GateInteraction::GateEdit>& edit) {
    if (!edit) return "nil";
    return "(id: \"" + edit->id + "\", handle: \"" + edit->handle + "\", start: (" +
           kestrilo::NumberText::description(edit->start.x()) + ", " + kestrilo::NumberText::description(edit->start.y()) + "))";
}

}  // namespace

void enableGateOverlays() {
    PlotView::overlayFactory() = [](PlotView& view) -> QWidget* {
        auto* overlay = new GateOverlayView(&view);
        auto* gates = new GateInteraction(*overlay, hostOf(view), overlay);
        const QPointer<GateInteraction> g(gates);
        const QPointer<GateOverlayView> o(overlay);
        // The bool is ignored because the tool name "none" already says that no gate tool is on.
        view.overlayHooks.setTool = [g](bool, const std::string& tool) { if (g) g->selectGateTool(tool); };
        view.overlayHooks.setHandles = [o](const std::vector<kestrilo::GateHitTest::Handle>& handles) {
            if (!o) return;
            o->handleSpecs.clear();
            for (const kestrilo::GateHitTest::Handle& h : handles) o->handleSpecs.push_back({h.name, QPointF(h.x, h.y)});
            // From here on the selection is shown by its handles alone, without a frame around
            // them.
            o->selectedRect.reset();
            o->update();
        };
        view.gateHandlers.handleBisector = [g](double x) { if (g) g->handleBisector(x); };
        view.gateHandlers.pickGate = [g](QPointF p) { return g ? g->pickGate(p) : std::nullopt; };
        view.gateHandlers.handleSelectDown = [g](QPointF p) { return g && g->handleSelectDown(p); };
        view.gateHandlers.handleSelectDrag = [g](QPointF p) { if (g) g->handleSelectDrag(p); };
        view.gateHandlers.handleSelectUp = [g] { if (g) g->handleSelectUp(); };
        view.gateHandlers.describeGateEdit = [g] { return g ? describe(g->gateEdit()) : std::string("nil"); };
        return overlay;
    };
}

}  // namespace sorvane

