// Node-editing mode and the node menu: entering the mode from the context menu, leaving it, and the
// menu a right click on a node of the edited bezier opens, each row enabled from the node's place in
// its path (the node list or, without one, the commands). The document's operations take their own
// undo steps.
#include "layout_editor/LayoutEditOverlay.h"

#include "layout_editor/LayoutView.h"
#include "controls/ZoomableLayoutScrollView.h"
#include "sample_data/Localization.h"
#include "session/SorvaneApp.h"

#include <QMenu>

namespace sorvane {

namespace {

// A right click is resolved to a node by hit test and a menu is built for it; the chosen row then
// acts on the id and index that buildNodeMenu stored in nodeMenuId and nodeMenuIndex. The row
// handlers take no arguments, so both fields must be set before one runs, and a handler does
// nothing when either is empty or the host is gone. Corner, smooth and close are handed to the
// view, while add handle, split and delete call the document and then refresh the view from here.
QString nodeMenuTitle(const char* key) { return QString::fromStdString(kestrilo::Loc(key)); }

}  // namespace

void LayoutEditOverlay::ctxEditNodes() {
    if (!host) return;
    const std::optional<std::string> id = host->singleNodeEditableAnnotId();
    if (!id) return;
    kestrilo::LayoutDoc& d = host->doc();
    const std::optional<kestrilo::Annotation> a = d.annotationForId(*id);
    // A missing annotation or type counts as not being a polygon, so it takes the bezier branch.
    if (a && a->type.value_or("") == "polygon")
        d.enterPolyEdit(*id);
    else
        d.enterBezierEdit(*id);
    host->syncOverlaySelection();
    update();
}

void LayoutEditOverlay::ctxExitBezierEdit() {
    if (!host) return;
    host->exitBezierEdit();
    host->syncOverlaySelection();
}

std::unique_ptr<QMenu> LayoutEditOverlay::prepareNodeEditingMenu(QPointF pt) {
    if (!host) return nullptr;
    kestrilo::LayoutDoc& d = host->doc();
    // The id alone is not enough: its annotation must still be in the document, or no menu is
    // made.
    if (!d.bezierEditId || !d.annotationForId(*d.bezierEditId)) return nullptr;
    const std::string id = *d.bezierEditId;
    std::optional<int64_t> node = host->hitNodePoint(pt, bezierNodePoints(id));
    // The command vertices are tried only when no node point was hit, so a node point wins where
    // both lie under the pointer.
    if (!node) node = host->hitNodePoint(pt, bezierCmdVertices(id));
    if (node) {
        auto menu = std::make_unique<QMenu>(this);
        menu->setObjectName("nodeMenu");
        buildNodeMenu(*menu, id, *node);
        return menu;
    }
    // No node was hit. The hit model has to be current before it is asked, and only a hit on the
    // edited path itself gets the menu with the single exit row; blank page or another annotation
    // gives null.
    host->rebuildHitModelIfDirty();
    const auto hit = host->annotHitModel.hitTest(pt.x(), pt.y(), host->scroll ? host->scroll->magnification() : 1.0);
    if (!hit || hit->id != id) return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    menu->setObjectName("nodeEditingMenu");
    QPointer<LayoutEditOverlay> self(this);
    QObject::connect(menu->addAction(nodeMenuTitle("編集モード終了")), &QAction::triggered, this, [self] {
        if (self) self->ctxExitBezierEdit();
    });
    return menu;
}

void LayoutEditOverlay::buildNodeMenu(QMenu& menu, const std::string& id, int64_t index) {
    // Stored before the checks below, so the target is replaced even when the menu ends up with no
    // rows.
    nodeMenuId = id;
    nodeMenuIndex = index;
    if (!host) return;
    const std::optional<LayoutView::BezierNodeInfo> info = host->bezierNodeInfo(id, index);
    if (!info) return;
    QPointer<LayoutEditOverlay> self(this);
    // A row holds only the handler, not the node: the stored target is read when the row is
    // triggered, so building another menu first would change what it acts on.
    const auto add = [&](const char* title, bool enabled, void (LayoutEditOverlay::*run)()) {
        QAction* action = menu.addAction(nodeMenuTitle(title));
        action->setEnabled(enabled);
        QObject::connect(action, &QAction::triggered, this, [self, run] {
            if (self) (self->*run)();
        });
    };
    const bool nodes = info->hasNodes;
    // Without a node list the mode is not consulted and the row always carries the second title;
    // the handler is the same under both.
    add(nodes && info->mode == "corner" ? "曲線にする" : "尖らす", true, &LayoutEditOverlay::nodeMenuCorner);
    add("スムージング", nodes || info->isInterior, &LayoutEditOverlay::nodeMenuSmooth);
    if (host->canAddBezierHandle(id, index)) add("ハンドルを追加", true, &LayoutEditOverlay::nodeMenuAddHandle);
    // With two points the row is disabled; with three it is enabled at an end of an open path.
    add("曲線を閉じる", info->count > 2 && info->isEnd && !info->closed, &LayoutEditOverlay::nodeMenuClose);
    add("開く", info->count > 2 && (info->closed || info->isInterior), &LayoutEditOverlay::nodeMenuSplit);
    // Without a node list the point at index 0 cannot be deleted: with three points, index 0 is
    // enabled only if the path has nodes, index 1 either way.
    add("ポイント削除", info->count > 2 && (nodes || index > 0), &LayoutEditOverlay::nodeMenuDelete);
}

void LayoutEditOverlay::nodeMenuCorner() {
    if (host && nodeMenuId && nodeMenuIndex) host->nodeMakeCorner(*nodeMenuId, *nodeMenuIndex);
}

void LayoutEditOverlay::nodeMenuSmooth() {
    if (host && nodeMenuId && nodeMenuIndex) host->nodeMakeSmooth(*nodeMenuId, *nodeMenuIndex);
}

void LayoutEditOverlay::nodeMenuClose() {
    if (host && nodeMenuId && nodeMenuIndex) host->nodeCloseCurve(*nodeMenuId, *nodeMenuIndex);
}

void LayoutEditOverlay::nodeMenuAddHandle() {
    if (!host || !nodeMenuId || !nodeMenuIndex) return;
    // This goes straight to the document, so the display list has to be rebuilt here before the
    // overlay repaints.
    host->doc().addHandlesToBezierNode(*nodeMenuId, *nodeMenuIndex);
    host->rebuildDisplayList(false);
    host->syncOverlaySelection();
    update();
}

void LayoutEditOverlay::nodeMenuSplit() {
    if (!host || !nodeMenuId || !nodeMenuIndex) return;
    host->doc().splitBezierAtPoint(*nodeMenuId, *nodeMenuIndex);
    // The callback is optional and an empty one must not be called; the selection is synced after
    // it either way.
    if (host->session()->onLayoutChanged) host->session()->onLayoutChanged();
    host->syncOverlaySelection();
}

void LayoutEditOverlay::nodeMenuDelete() {
    if (!host || !nodeMenuId || !nodeMenuIndex) return;
    host->doc().deleteBezierPoint(*nodeMenuId, *nodeMenuIndex);
    if (host->session()->onLayoutChanged) host->session()->onLayoutChanged();
    host->syncOverlaySelection();
}

}  // namespace sorvane
