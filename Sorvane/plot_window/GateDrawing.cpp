// New gates from the drawing tools: the finished gesture in overlay coordinates becomes data values of
// the plot's axes, the user names the gate where its kind has a name, and the session makes it in the
// plot's sample under the shown population.
#include "plot_window/GateInteraction.h"

#include "plot_window/GateHaloLabel.h"
#include "plot_window/GateOverlayView.h"
#include "plots/GateGesture.h"
#include "plots/PlotCatalog.h"
#include "sample_data/Localization.h"
#include "session/SorvaneApp.h"
#include "shell/Prompter.h"
#include "shell/SessionWindows.h"

#include <QMenu>

#include <algorithm>

namespace sorvane {

// Connects the overlay's gestures to this object. The drawing handlers each create a gate, while
// the select handlers work on existing ones.
GateInteraction::GateInteraction(GateOverlayView& overlay, Host host, QObject* parent)
    : QObject(parent), overlay_(&overlay), host_(std::move(host)) {
    // Each handler holds this object weakly: a gesture after it is gone does nothing.
    const QPointer<GateInteraction> self(this);
    overlay.onRect = [self](QRectF r) { if (self) self->handleRect(r); };
    overlay.onPoly = [self](std::vector<QPointF> pts) { if (self) self->handlePoly(pts); };
    overlay.onFreehand = [self](std::vector<QPointF> pts) { if (self) self->handleFreehand(pts); };
    overlay.onQuad = [self](QPointF p) { if (self) self->handleQuad(p); };
    overlay.onRange = [self](double l, double r) { if (self) self->handleRange(l, r); };
    overlay.onBisector = [self](double x) { if (self) self->handleBisector(x); };
    overlay.onSelectDown = [self](QPointF p) { return self ? self->handleSelectDown(p) : false; };
    overlay.onSelectDrag = [self](QPointF p) { if (self) self->handleSelectDrag(p); };
    overlay.onSelectUp = [self] { if (self) self->handleSelectUp(); };
    // A double click opens a window for the gate under the pointer and does nothing on empty
    // ground.
    overlay.onSelectDouble = [self](QPointF p) {
        if (!self) return;
        if (const std::optional<std::string> id = self->gateAtPoint(p)) self->openDrilldownWindow(*id);
    };
    overlay.onSelectHover = [self](QPointF p) { return self ? self->handleSelectHover(p) : std::nullopt; };
    overlay.onDeleteSelected = [self] { return self ? self->handleDeleteSelected() : false; };
    overlay.onContextMenu = [self]() -> std::unique_ptr<QMenu> {
        if (!self || !self->host_.contextMenu) return nullptr;
        return self->host_.contextMenu();
    };
}

GateInteraction::~GateInteraction() = default;

// The host's own session source wins when it has one; otherwise the current session is used. The
// result may be null, so callers check it.
std::shared_ptr<kestrilo::SorvaneApp> GateInteraction::session() const {
    return host_.session ? host_.session() : currentSession();
}

// An index outside the list is clamped, so -1 reads as the first type and one past the end as the
// last. The empty list is handled first because clamp needs its upper bound not to be below the
// lower.
bool GateInteraction::isHist(const PlotGateState& s) const {
    const auto& types = kestrilo::PlotCatalog::graphTypes();
    if (types.empty()) return false;
    const auto index = size_t(std::clamp<int64_t>(s.typeIndex, 0, int64_t(types.size()) - 1));
    return types[index].key == "hist";
}

// The axes are worked out anew from the present state on each call, with a negative channel index
// taken as 0.
std::optional<PlotAxes> GateInteraction::plotAxes() const {
    const PlotGateState s = state();
    const std::shared_ptr<kestrilo::SorvaneApp> app = session();
    if (!app) return std::nullopt;
    return plotAxesFor(app->renderWs(), s.chans, std::max<int64_t>(s.xIndex, 0), std::max<int64_t>(s.yIndex, 0),
                       s.plotSize);
}

// Switches the tool here, in the host and in the overlay, in that order. Any half-drawn shape is
// dropped, so points placed with one tool never carry over to the next.
void GateInteraction::selectGateTool(const std::string& tool) {
    gateTool_ = tool;
    if (host_.toolSelected) host_.toolSelected(tool);
    if (!overlay_) return;
    overlay_->setGateMode(tool != "none");
    overlay_->gateShape = tool;
    overlay_->resetDrawing();
    if (tool == "none") {
        updateGateOverlay();  // the selected gate's handles come back
        return;
    }
    // While a drawing tool is active the selected gate shows no handles; choosing "none" brings
    // them back through updateGateOverlay.
    overlay_->handleSpecs.clear();
    overlay_->update();
}

// Returns the name together with the state and session read after the prompt, so callers create
// the gate in what the plot shows by then. Nullopt means cancelled, or that the plot or session is
// gone.
std::optional<GateInteraction::NamedGate> GateInteraction::askGateName(const std::string& fileId,
                                                                      const std::string& type) {
    // Used only to suggest a name; without a session the field starts with "Gate".
    const std::shared_ptr<kestrilo::SorvaneApp> before = session();
    TextPromptRequest request;
    request.message = kestrilo::Loc("ゲート名を入力");
    request.text = before ? before->suggestGateName(fileId, type) : "Gate";
    request.buttons = {"OK", kestrilo::Loc("キャンセル")};
    request.fieldWidth = 220;
    // The prompt runs a modal loop: the plot may be closed, or show something else, when it ends.
    const QPointer<GateInteraction> self(this);
    std::optional<std::string> name = prompter().promptText(request);
    // The weak pointer is tested before any member is used, since this object may have been
    // destroyed inside the prompt.
    if (!self || !name) return std::nullopt;
    std::shared_ptr<kestrilo::SorvaneApp> app = session();
    if (!app) return std::nullopt;
    return NamedGate{std::move(*name), state(), std::move(app)};
}

// The selection is set before the tool is dropped, because dropping it rebuilds the handles and
// they should belong to the new gate. The host's refresh comes last. A null id keeps the old
// selection but still ends drawing.
void GateInteraction::afterCreation(const std::optional<std::string>& newId) {
    if (newId) selectedGate() = newId;
    selectGateTool("none");
    if (host_.refresh) host_.refresh();
}

// Serves both the rectangle and the ellipse tool, which share one drag gesture. Like the other
// named gates, it converts the gesture first, asks for the name, and then creates the gate; a
// cancelled prompt leaves the tool active.
void GateInteraction::handleRect(QRectF rect) {
    const PlotGateState s = state();
    if (s.chans.empty()) return;
    const std::optional<PlotAxes> axes = plotAxes();
    if (!axes) return;
    // Read before the prompt, so a tool change while it is open cannot alter the kind of gate.
    const bool ellipse = gateTool_ == "ellipse";
    const std::string type = ellipse ? "ellipse" : "rect";
    // The box is read before the prompt: the axes may change while it is open.
    const kestrilo::GateGesture::RectGeom box = kestrilo::GateGesture::rectGeom(
        rect.left(), rect.right(), rect.top(), rect.bottom(), axes->area, axes->tx, axes->ty);
    // The ellipse is computed from the plot area alone, while the rectangle's edges also go
    // through the axis transforms.
    const kestrilo::GateGesture::EllipseGeom oval = kestrilo::GateGesture::ellipseGeom(
        rect.center().x(), rect.center().y(), rect.width(), rect.height(), axes->area);
    const std::optional<NamedGate> named = askGateName(s.fileId, type);
    if (!named) return;
    const auto& [name, now, app] = *named;
    // The axis indexes come from the state before the prompt, because the geometry was computed on
    // those axes; the sample and population come from the state after it.
    const int64_t x = std::max<int64_t>(s.xIndex, 0), y = std::max<int64_t>(s.yIndex, 0);
    std::optional<std::string> id;
    if (ellipse)
        id = app->addEllipseGate(now.fileId, x, y, oval.cx, oval.cy, oval.rx, oval.ry, 0, now.basePop, name);
    else
        id = app->addRectGate(now.fileId, x, y, box.x0, box.x1, box.y0, box.y1, now.basePop, name, true, true,
                              std::nullopt, std::nullopt, true);
    afterCreation(id);
}

namespace {

std::vector<kestrilo::GateGesture::ViewPoint> viewPoints(const std::vector<QPointF>& points) {
    std::vector<kestrilo::GateGesture::ViewPoint> out;
    out.reserve(points.size());
    for (const QPointF& p : points) out.push_back({p.x(), p.y()});
    return out;
}

}  // namespace

// Too few points are dropped silently: no prompt appears and the tool stays active.
void GateInteraction::handlePoly(const std::vector<QPointF>& points) {
    if (points.size() >= GateOverlayView::kMinPolyPoints) createPolyGate(points, "poly");
}

void GateInteraction::handleFreehand(const std::vector<QPointF>& points) {
    if (points.size() >= GateOverlayView::kMinFreehandPoints) createPolyGate(points, "freehand");
}

// Polygon and freehand differ only in the type, which is used for the suggested name and passed on
// to the new gate. The vertices are converted before the prompt, for the same reason as the
// rectangle's box.
void GateInteraction::createPolyGate(const std::vector<QPointF>& points, const std::string& type) {
    const PlotGateState s = state();
    if (s.chans.empty()) return;
    const std::optional<PlotAxes> axes = plotAxes();
    if (!axes) return;
    std::vector<kestrilo::GateVertex> poly =
        kestrilo::GateGesture::polyGeom(viewPoints(points), axes->area, axes->tx, axes->ty);
    const std::optional<NamedGate> named = askGateName(s.fileId, type);
    if (!named) return;
    const auto& [name, now, app] = *named;
    afterCreation(app->addPolyGate(now.fileId, std::max<int64_t>(s.xIndex, 0), std::max<int64_t>(s.yIndex, 0),
                                   std::move(poly), now.basePop, name, type));
}

// One click sets the crossing point in data values on both axes. No name is asked, so nothing can
// change between reading the state and adding the gates, and one state serves throughout.
void GateInteraction::handleQuad(QPointF p) {
    const PlotGateState s = state();
    if (s.chans.empty()) return;
    const std::optional<PlotAxes> axes = plotAxes();
    const std::shared_ptr<kestrilo::SorvaneApp> app = session();
    if (!axes || !app) return;
    app->addQuadGate(s.fileId, std::max<int64_t>(s.xIndex, 0), std::max<int64_t>(s.yIndex, 0), axes->dataX(p.x()),
                     axes->dataY(p.y()), s.basePop);
    afterCreation(std::nullopt);  // the selection stays as it was
}

// A range is stored as a rectangle gate without a y channel: the y index is nullopt and both y
// bounds are 0. Only the two x positions are converted, before the prompt opens.
void GateInteraction::handleRange(double left, double right) {
    const PlotGateState s = state();
    if (s.chans.empty()) return;
    const std::optional<PlotAxes> axes = plotAxes();
    if (!axes) return;
    const double x0 = axes->dataX(left), x1 = axes->dataX(right);
    const std::optional<NamedGate> named = askGateName(s.fileId, "range");
    if (!named) return;
    const auto& [name, now, app] = *named;
    afterCreation(app->addRectGate(now.fileId, std::max<int64_t>(s.xIndex, 0), std::nullopt, x0, x1, 0, 0,
                                   now.basePop, name, true, true, std::nullopt, std::nullopt, true));
}

// Works like the quadrant click but needs only the x position and channel.
void GateInteraction::handleBisector(double x) {
    const PlotGateState s = state();
    if (s.chans.empty()) return;
    const std::optional<PlotAxes> axes = plotAxes();
    const std::shared_ptr<kestrilo::SorvaneApp> app = session();
    if (!axes || !app) return;
    app->addBisectorGate(s.fileId, std::max<int64_t>(s.xIndex, 0), axes->dataX(x), s.basePop);
    // The null id keeps the current selection, while the tool is still released and the plot
    // refreshed.
    afterCreation(std::nullopt);
}

}  // namespace sorvane
