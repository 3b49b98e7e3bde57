// Construction, the refresh from the document, the paper read from the layout, the cache of the
// annotation display state of recently left layouts, and the annotation viewport.
#include "layout_editor/LayoutView.h"

#include "foundation/Dispatch.h"
#include "foundation/NumberText.h"
#include "layout_document/LayoutDoc.h"
#include "panels/AnnotGradientEditor.h"
#include "panels/AnnotInspector.h"
#include "controls/AnnotLayoutTabs.h"
#include "text_editing/AnnotTextEditor.h"
#include "controls/AnnotToolbar.h"
#include "text_editing/AxisLabelEditor.h"
#include "page/LayoutCanvas.h"
#include "controls/LayoutRulerView.h"
#include "panels/HistLegend.h"
#include "controls/ZoomableLayoutScrollView.h"
#include "render_records/LayoutSheetGeom.h"
#include "session/SorvaneApp.h"
#include "vector_common/PaperSize.h"

#include <QGridLayout>
#include <QPalette>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace sorvane {

LayoutView::LayoutView(std::shared_ptr<kestrilo::SorvaneApp> session, QWidget* parent)
    : QWidget(parent), session_(std::move(session)) {
    annotStore = std::make_unique<kestrilo::AnnotStore>();
    // The picker's gradient mode shows this editor's gradient editor, which the picker cannot name.
    if (!AnnotColorPicker::gradientEditorFactory()) AnnotColorPicker::gradientEditorFactory() = makePickerGradientEditor;
    // Creates the bars, the scroll view and the canvas, which the tab rebuild and
    // applyPaperFromLayout below use through plain pointers, so it has to run before them.
    buildViewTree();
    installTextEditing();
    setAcceptDrops(true);  // plots, rows and files (LayoutImportView.cpp)
    // Bound to this session: a change of another window's workspace never refreshes this one.
    QPointer<LayoutView> weak(this);
    // Called on any thread. On the main thread a burst of changes is merged: five calls before the
    // queue runs raise the counter by five but queue one block, which refreshes once. The weak
    // pointer turns null when the view is destroyed, so a block that runs late does nothing.
    session_->onLayoutChanged = [weak] {
        if (!kestrilo::isMainThread()) {  // the view's fields are the main thread's: only queue there
            kestrilo::DispatchQueue::main().async([weak] {
                if (!weak) return;
                weak->refreshFromModel();
                weak->rebuildTabsIfSignatureChanged();
            });
            return;
        }
        if (!weak) return;
        ++weak->layoutChanges;
        if (weak->layoutRefreshQueued) return;
        weak->layoutRefreshQueued = true;
        kestrilo::DispatchQueue::main().async([weak] {
            if (!weak) return;
            // Cleared before the refresh, so a change raised while refreshing can queue another
            // pass instead of being dropped.
            weak->layoutRefreshQueued = false;
            // The counters are equal when someone called refreshFromModel directly in the
            // meantime, and the second refresh is skipped. The tabs are checked either way,
            // because refreshFromModel does not rebuild them.
            if (weak->layoutChangesRefreshed != weak->layoutChanges) weak->refreshFromModel();
            weak->rebuildTabsIfSignatureChanged();
        });
    };
    auto& center = kestrilo::NotificationCenter::shared();
    // The tokens are kept so the destructor can remove both observers.
    observers_.push_back(center.addObserver(std::string(kGateColorModeChanged), [weak](const kestrilo::Notification&) {
        if (weak) weak->gateColorModeChangedExternally();
    }));
    observers_.push_back(center.addObserver(std::string(kRulerUnitChanged), [weak](const kestrilo::Notification&) {
        if (weak) weak->rulerUnitChangedExternally();
    }));
    tabs->rebuild();
    // Recorded right after the tabs are built, so the next change rebuilds them only if the set of
    // layouts really differs.
    knownLayoutSetSig = layoutSetSignature();
    applyPaperFromLayout();
}

LayoutView::~LayoutView() {
    // A field that has the focus commits its text when it goes with its bar, after this view is
    // half gone: the bars lose their host and the fields their receivers first.
    for (LayoutViewBar* bar : {static_cast<LayoutViewBar*>(tabs), static_cast<LayoutViewBar*>(toolbar)})
        if (bar) bar->forgetHost();
    // The delegate is this view, so it is cut before the child widgets are destroyed, which
    // QWidget does after this body has run.
    if (inspector) inspector->delegate = nullptr;
    if (tabs) {
        tabs->zoomField->disconnect();
        tabs->printScaleField->disconnect();
        tabs->zoomSlider->disconnect();
    }
    for (auto token : observers_) kestrilo::NotificationCenter::shared().removeObserver(token);
    // An editor open now ends with the view: nothing is written back into a half-gone view.
    if (annotTextEditor) annotTextEditor->endTextEditing = nullptr;
    if (axisLabelEditor) axisLabelEditor->commit = nullptr;
    kestrilo::PlotDataStore::shared().clearPinned(pinToken);
    // Both delayed items may still be waiting in the queue; cancelling them here keeps the zoom
    // settle and the first fit from running for a view that is gone.
    if (annotZoomSettleWork) annotZoomSettleWork->cancel();
    if (pendingInitialFitWorkItem) pendingInitialFitWorkItem->cancel();
    // The session is shared and can outlive the view, so its callback is taken off here.
    if (session_) session_->onLayoutChanged = nullptr;
}

kestrilo::LayoutDoc& LayoutView::doc() const {
    // The reference form of the cast throws std::bad_cast if the session holds another kind of
    // document, so callers never have to test for null. The document belongs to the session, not
    // to the view.
    return dynamic_cast<kestrilo::LayoutDoc&>(session_->layoutDoc());
}

void LayoutView::buildViewTree() {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor::fromRgbF(0.8745098039215686f, 0.8901960784313725f, 0.9098039215686274f));
    setPalette(pal);
    setObjectName("layoutEditor");

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    toolbar = new AnnotToolbar(this, this);
    // The document moves the selection live while it is dragged: the toolbar's fields follow each frame.
    connect(this, &LayoutView::displayListRebuilt, toolbar, &AnnotToolbar::updateGeometryFields);
    connectToolbarRequests();
    tabs = new AnnotLayoutTabs(this, this);
    tabs->setObjectName("layoutTabs");
    rulerCorner = new LayoutRulerCornerView(this);
    rulerCorner->setFixedSize(20, 20);
    topRuler = new LayoutRulerView(LayoutRulerView::Orientation::horizontal, this);
    topRuler->setFixedHeight(20);
    topRuler->host = LayoutBarHostPointer(this);
    leftRuler = new LayoutRulerView(LayoutRulerView::Orientation::vertical, this);
    leftRuler->setFixedWidth(20);
    leftRuler->host = LayoutBarHostPointer(this);
    scroll = new ZoomableLayoutScrollView(this);
    scroll->setObjectName("layoutScroll");
    canvas_ = new LayoutCanvas(*this);
    scroll->setViewport(canvas_);
    // The overlay is a child of the canvas, which is why its geometry can be set straight from the
    // canvas rectangle.
    editOverlay = new LayoutEditOverlay(canvas_);
    editOverlay->host = this;
    editOverlay->setObjectName("editOverlay");
    // The toolbar's mode buttons and the overlay follow the tool chosen, whoever chose it.
    connect(&tools_, &DrawingTools::modeChanged, toolbar, &AnnotToolbar::syncModeButtons);
    connect(&tools_, &DrawingTools::modeChanged, editOverlay, qOverload<>(&QWidget::update));

    // Toolbar and tabs span both columns; below them come the corner with the top ruler, then the
    // left ruler with the scroll view. Only the scroll view's row and column stretch, so it takes
    // the extra space.
    grid->addWidget(toolbar, 0, 0, 1, 2);
    auto* tabsBox = new QWidget(this);
    auto* tabsLayout = new QVBoxLayout(tabsBox);
    tabsLayout->setContentsMargins(0, 1, 0, 2);
    tabsLayout->addWidget(tabs);
    grid->addWidget(tabsBox, 1, 0, 1, 2);
    grid->addWidget(rulerCorner, 2, 0);
    grid->addWidget(topRuler, 2, 1);
    grid->addWidget(leftRuler, 3, 0);
    grid->addWidget(scroll, 3, 1);
    grid->setRowStretch(3, 1);
    grid->setColumnStretch(1, 1);

    connect(scroll, &ZoomableLayoutScrollView::boundsChanged, this, &LayoutView::scrollBoundsChanged);
    // Touches the scroll view, canvas, overlay, tabs and both rulers, so it must come after all of
    // them have been created.
    relayoutPaper();
    inspector = new AnnotInspector(this);
    inspector->delegate = this;
    inspector->hide();
    // The document moves the selection live while it is dragged: the box fields follow each frame.
    connect(this, &LayoutView::displayListRebuilt, inspector, [panel = inspector] {
        if (!panel->isHidden()) panel->updateGeometryFields();
    });
    histLegend = new HistLegend(this);
    histLegend->host = this;
    // A series colour chosen in the picker shows in the legend's swatches at once.
    connect(this, &LayoutView::seriesStyleChanged, histLegend,
            [legend = histLegend](const QString& itemId) { legend->refreshIfShowing(itemId.toStdString()); });
}

void LayoutView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A larger window can show more than the current gutter covers, so the gutter is fitted again
    // on each resize.
    fitGutterToClip();
    placeInspector();
}

void LayoutView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The first fit of the page width waits until the window has its size.
    if (lastSettledMagnification == 0 && !pendingInitialFitWorkItem) {
        QPointer<LayoutView> weak(this);
        // Kept as a member for two reasons: the destructor can cancel it, and while it is set
        // another show event does not queue a second fit.
        pendingInitialFitWorkItem = kestrilo::DispatchWorkItem::make([weak] {
            if (weak) weak->fitToWidthNow();
        });
        kestrilo::DispatchQueue::main().async(pendingInitialFitWorkItem);
    }
}

void LayoutView::rebuildTabsIfSignatureChanged() {
    const std::string signature = layoutSetSignature();
    if (signature == knownLayoutSetSig) return;
    knownLayoutSetSig = signature;
    tabs->rebuild();
}

// Names the active layout for the cache of annotation states. A layout without an id is named by
// position, such as "#index:2", so its identity changes if it moves among the tabs.
std::string LayoutView::layoutIdentity() const {
    const kestrilo::LayoutDoc& d = doc();
    const kestrilo::Layout& layout = d.activeRef();
    if (layout.id) return *layout.id;
    return "#index:" + kestrilo::NumberText::integer(d.activeLayout());
}

void LayoutView::refreshFromModel() {
    // Noted at the start, so a change that arrives during the refresh still counts as not yet
    // shown.
    layoutChangesRefreshed = layoutChanges;
    applyPaperFromLayout();
    kestrilo::LayoutDoc& d = doc();
    std::set<std::string> current;
    for (const PlotItem& item : d.activeRef().itemsv())
        if (item.id) current.insert(*item.id);
    const std::string identity = layoutIdentity();
    bool layoutSwitch = false;
    // The first refresh has no earlier identity, so it swaps no annotation state and is not
    // treated as a layout switch.
    if (knownActiveLayoutIdentity && *knownActiveLayoutIdentity != identity) {
        switchAnnotLayoutState(*knownActiveLayoutIdentity, identity);
        layoutSwitch = true;
    }
    // Plots that left the page lose their tile. With known ids a, b and current ids b, c, it is a
    // that goes. Its render and data are dropped too if the layout is the same; after a switch
    // they are kept, because the plot still belongs to the layout just left.
    for (const std::string& id : knownPlotIds) {
        if (current.count(id)) continue;
        recyclePlotTile(id);
        if (layoutSwitch) continue;
        tileRenders_.forget(id);
        kestrilo::PlotDataStore::shared().evict(id);
    }
    // current is moved from here and must not be read further down.
    knownPlotIds = std::move(current);
    plotViewportIndex.rebuild(std::vector<PlotItem>(d.activeRef().itemsv().begin(), d.activeRef().itemsv().end()));
    if (!layoutSwitch) {
        tileRenders_.pageChanged();
    }
    knownActiveLayoutIdentity = identity;
    // Passing false forces a new viewport even if the old one still contains the visible part,
    // since the page or its content may have changed.
    syncAnnotViewport(false);
    syncPlotViews(!layoutSwitch);
    // Placed after the plot views are synced, so the overlay is raised above whatever that step
    // added to the canvas.
    placeEditOverlay();
    rebuildDisplayList(true);
    editOverlay->update();
}

void LayoutView::applyPaperFromLayout() {
    const kestrilo::Layout& layout = doc().activeRef();
    // One reading of the paper text for the view and the exports, so what is shown is what prints.
    const kestrilo::LayoutSheetGeom::Size size = kestrilo::LayoutSheetGeom::rawPaperPx(layout.paper);
    basePaperW = size.w;
    basePaperH = size.h;
    printScalePct = kestrilo::PaperSize::normalizedPercent(layout.printScale);
    toolbar->syncPaper(layout.paper);
    // Runs last, because it derives the page size from the base paper and print scale set just
    // above.
    relayoutPaper();
}

void LayoutView::relayoutPaper() {
    // A smaller print scale gives a larger page to work on: at 50 percent k is 2, so paper 800
    // wide becomes 1600; at 200 percent it becomes 400. The lower limit of 1 percent prevents a
    // division by zero and caps k at 100.
    const double k = 100.0 / std::max(printScalePct, 1.0);
    paperW = std::round(basePaperW * k);
    paperH = std::round(basePaperH * k);
    // This is the smallest gutter, the paper plus its margin; fitGutterToClip then enlarges it if
    // the visible area is bigger.
    gutterSize_ = QSizeF(paperW + kTwoCm, paperH + kTwoCm);
    scroll->setDocumentSize(gutterSize_);
    fitGutterToClip();
    fitOverlayToGutter();
    editOverlay->paperSize = QSizeF(paperW, paperH);
    syncAnnotViewport(false);
    if (tabs) tabs->syncPrintScaleField();
    topRuler->update();
    leftRuler->update();
}

void LayoutView::fitGutterToClip() {
    const QRectF clip = scroll->clipBounds();
    // In each direction the gutter is the larger of the paper with margin and the clip: if the
    // paper with margin takes 870 and the clip 1200, the gutter is 1200. Differences up to 0.5 are
    // ignored, so rounding noise does not resize the document again.
    const QSizeF wanted(std::max(paperW + kTwoCm, clip.width()), std::max(paperH + kTwoCm, clip.height()));
    if (std::abs(wanted.width() - gutterSize_.width()) > 0.5 || std::abs(wanted.height() - gutterSize_.height()) > 0.5) {
        gutterSize_ = wanted;
        scroll->setDocumentSize(gutterSize_);
    }
    // The canvas changes size without the gutter changing (the paper wider than the clip): the overlay
    // follows the canvas on every fit, or presses outside its old rectangle never reach it.
    fitOverlayToGutter();
}

void LayoutView::fitOverlayToGutter() {
    // The overlay covers the viewport and maps its points to page units through the scroll view.
    editOverlay->setGeometry(canvas_->rect());
}

void LayoutView::placeEditOverlay() {
    fitOverlayToGutter();
    editOverlay->raise();
}

// The active layout's state lives in the view's members, and the cache holds only layouts that
// were left. The state of from is moved into the cache, then that of to is moved out of it or
// started fresh. Every member moved from here has to be set again in both branches below, or it
// would be left null or unspecified.
void LayoutView::switchAnnotLayoutState(const std::string& from, const std::string& to) {
    annotSurface.forgetFilledKeys();  // the key sets go with the layout left
    CachedAnnotLayoutState saved;
    saved.store = std::move(annotStore);
    saved.sentModels = std::move(annotSentModels);
    saved.orderedIds = std::move(lastOrderedIds);
    saved.annotationRevision = lastRenderedAnnotationRevision;
    saved.editingId = lastRenderedEditingId;
    saved.geometryBufferKeys = std::move(lastGeometryBufferKeys);
    saved.itemBufferKeys = std::move(lastItemBufferKeys);
    saved.glyphBufferKeys = std::move(lastGlyphBufferKeys);
    saved.textureIds = std::move(lastTextureIds);
    cachedAnnotLayouts[from] = std::move(saved);
    // Erased before being appended, so an id occurs once in the order list and the layout left
    // last stands at the end.
    std::erase(cachedAnnotLayoutOrder, from);
    cachedAnnotLayoutOrder.push_back(from);

    auto found = cachedAnnotLayouts.find(to);
    if (found != cachedAnnotLayouts.end()) {
        std::erase(cachedAnnotLayoutOrder, to);
        // The state is moved out before the erase, which invalidates found.
        CachedAnnotLayoutState state = std::move(found->second);
        cachedAnnotLayouts.erase(found);
        annotStore = std::move(state.store);
        annotSentModels = std::move(state.sentModels);
        lastOrderedIds = std::move(state.orderedIds);
        lastRenderedAnnotationRevision = state.annotationRevision;
        lastRenderedEditingId = state.editingId;
        lastGeometryBufferKeys = std::move(state.geometryBufferKeys);
        lastItemBufferKeys = std::move(state.itemBufferKeys);
        lastGlyphBufferKeys = std::move(state.glyphBufferKeys);
        lastTextureIds = std::move(state.textureIds);
    } else {
        annotStore = std::make_unique<kestrilo::AnnotStore>();
        annotSentModels.clear();
        lastOrderedIds.reset();
        // With -1 and the empty key lists, nothing counts as already rendered or sent for this
        // layout.
        lastRenderedAnnotationRevision = -1;
        lastRenderedEditingId.reset();
        lastGeometryBufferKeys.clear();
        lastItemBufferKeys.clear();
        lastGlyphBufferKeys.clear();
        lastTextureIds.clear();
    }
    // A parked state may carry a null store, and the next line dereferences it.
    if (!annotStore) annotStore = std::make_unique<kestrilo::AnnotStore>();
    // Zoom or screen may have changed while the layout was parked, so the scale is set again: zoom
    // 1.5 on a display with ratio 2 gives 3. Zoom counts as at least 0.05.
    annotStore->setPixelScale(float(std::max(scroll->magnification(), 0.05) * (canvas_ ? canvas_->devicePixelRatioF() : 1.0)));
    // Hit data is not parked with the rest, so it is emptied and marked for rebuilding for the new
    // layout.
    annotHitModel.clear();
    hitModelDirty = true;
    // Drops the layouts left longest ago: with a limit of two and A, B, C left in that order, A
    // goes and has to be built afresh on return. Map and order list are shortened together so they
    // keep naming the same layouts.
    while (int64_t(cachedAnnotLayoutOrder.size()) > maxCachedAnnotLayouts) {
        cachedAnnotLayouts.erase(cachedAnnotLayoutOrder.front());
        cachedAnnotLayoutOrder.erase(cachedAnnotLayoutOrder.begin());
    }
}

QRectF LayoutView::visibleAnnotRect() {
    // No paper size is known yet; a small non-empty rectangle spares callers the empty case.
    if (paperW <= 0 || paperH <= 0) return {0, 0, 1, 1};
    QRectF clip = scroll->clipBounds();
    // Clip bounds count from the gutter's corner and the paper starts kCm inside it, hence the
    // shift into page units. Before the scroll view has a real size, the top left of the paper, up
    // to 1200 by 900, is used instead.
    QRectF r = clip.width() > 1 && clip.height() > 1 ? clip.translated(-kCm, -kCm)
                                                      : QRectF(0, 0, std::min(paperW, 1200.0), std::min(paperH, 900.0));
    // The overscan is given in screen pixels, so it is divided by the zoom: 100 pixels at zoom 0.5
    // are 200 page units on each side.
    const double grow = annotOverscanScreenPixels / std::max(scroll->magnification(), 0.05);
    r.adjust(-grow, -grow, grow, grow);
    const kestrilo::GeoRect content = kestrilo::LayoutContentBoundsCache::rect(contentBounds, doc(), paperW, paperH);
    const QRectF bounds(content.minX(), content.minY(), content.maxX() - content.minX(), content.maxY() - content.minY());
    const QRectF cut = r.intersected(bounds);
    // Nothing of the content is in view. A rectangle of at most one unit at the origin is returned
    // in place of an empty one.
    if (cut.isEmpty()) return {0, 0, std::min(paperW, 1.0), std::min(paperH, 1.0)};
    // Edges are rounded outward so no partly covered unit is cut off: 10.4 to 20.2 becomes 10 to
    // 21, a width of 11.
    const double x0 = std::floor(cut.left()), y0 = std::floor(cut.top());
    const double x1 = std::ceil(cut.right()), y1 = std::ceil(cut.bottom());
    return {x0, y0, std::max(x1 - x0, 1.0), std::max(y1 - y0, 1.0)};
}

void LayoutView::syncAnnotViewport(bool keepIfContained) {
    const QRectF visible = visibleAnnotRect();
    // The visible rectangle already includes the overscan, so the old viewport is kept only where
    // even that fits, for example after zooming in. Keeping it leaves the tile origin and size
    // unchanged.
    if (!(keepIfContained && !annotViewportRect.isEmpty() && annotViewportRect.contains(visible)))
        annotViewportRect = visible;
    annotSurface.frame = annotViewportRect;
    annotSurface.tileOrigin[0] = float(annotViewportRect.x());
    annotSurface.tileOrigin[1] = float(annotViewportRect.y());
    const bool positive = annotViewportRect.width() > 0 && annotViewportRect.height() > 0;
    // An empty viewport is sent as size 1, so no zero or negative tile size gets through.
    annotSurface.tileSize[0] = positive ? float(annotViewportRect.width()) : 1;
    annotSurface.tileSize[1] = positive ? float(annotViewportRect.height()) : 1;
    canvas_->update();
}

void LayoutView::scheduleAnnotViewportSync() {
    // Many requests before the queue runs lead to one sync. The flag is cleared ahead of the sync,
    // so a request made during it is not lost.
    if (annotViewportSyncScheduled) return;
    annotViewportSyncScheduled = true;
    QPointer<LayoutView> weak(this);
    kestrilo::DispatchQueue::main().async([weak] {
        if (!weak) return;
        weak->annotViewportSyncScheduled = false;
        weak->syncAnnotViewport(true);
    });
}

void LayoutView::annotViewportFloatRect(float out[4]) const {
    QRectF r = annotViewportRect;
    // Without a usable viewport the plain clip in page units is used, with no overscan and no cut
    // to the content. The order written is x, y, width, height.
    if (!(r.width() > 0 && r.height() > 0)) r = scroll->clipBounds().translated(-kCm, -kCm);
    out[0] = float(r.x());
    out[1] = float(r.y());
    out[2] = float(r.width());
    out[3] = float(r.height());
}

void LayoutView::addText() {
    // Each new box is shifted by 24 so that boxes do not cover each other: the counter values 0 to
    // 5 give 40 to 160, and 6 starts again at 40. The counter is raised in addTextBox, so boxes
    // placed at a given point move the sequence on too.
    const double at = 40.0 + 24.0 * double(annotTextN % 6);
    addTextBox(at, at);
}

void LayoutView::addTextBox(double x, double y) {
    // An open edit ends before the new box's checkpoint: an empty box it leaves is taken back on its
    // own, and its end cannot touch the new box's selection.
    finishInPlaceEditors();
    kestrilo::LayoutDoc& d = doc();
    // Read before the checkpoint and the insertion, either of which could mark the workspace as
    // changed. It is stored once editing has begun, so the edit can tell what the state was before
    // the box existed.
    const bool dirtyBefore = session_->wsDirty();
    d.pushUndo();
    Annotation text;
    text.type = "text";
    text.x = x;
    text.y = y;
    // Just a starting width, as autoWidth is switched on below.
    text.w = 2;
    text.rotation = 0;
    text.text = std::string();
    text.color = tools_.strokeColor();
    text.size = tools_.textSize();
    text.textAlign = "left";
    text.fillColor = tools_.fillColor();
    const kestrilo::SorvaneApp::TextStyleDefaults& style = session_->textStyleDefaults;
    text.bold = style.bold;
    text.italic = style.italic;
    text.script = style.script;
    text.autoWidth = true;
    ++annotTextN;
    // The annotation is moved into the document, so from here on the box is reached by its id
    // alone.
    const std::string id = d.addAnnot(std::move(text), true);
    if (beginTextEditing) beginTextEditing(id, true);
    editingNewTextDirtyBefore = dirtyBefore;
    // The box is shown at once instead of waiting for a refresh queued by the change callback.
    refreshFromModel();
}

}  // namespace sorvane
