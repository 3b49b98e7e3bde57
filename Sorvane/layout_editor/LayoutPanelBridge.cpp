// The view's side of the panels and modals beside the page: what they learn of the view (where a plot
// shows, what the adjustment windows draw off the page), and the vector union and split with their
// result alert, which open no window.
#include "layout_editor/LayoutView.h"

#include "controls/ZoomableLayoutScrollView.h"
#include "gpu/AnnotRenderer.h"
#include "layout_document/LayoutDoc.h"
#include "page/LayoutSurfaces.h"
#include "sample_data/Localization.h"
#include "shell/Prompter.h"

#include <algorithm>
#include <set>

namespace sorvane {

QWidget* LayoutView::hostWidget() { return this; }

QRect LayoutView::plotItemOnScreen(const std::string& itemId) {
    QWidget* viewport = scroll ? scroll->viewport() : nullptr;
    const std::optional<kestrilo::PlotItem> item = viewport ? doc().itemForId(itemId) : std::nullopt;
    if (!item) return {};
    const QRect visible(viewport->mapToGlobal(QPoint(0, 0)), viewport->size());
    const QPointF a = scroll->documentToViewport(QPointF(item->x.value_or(0) + kCm, item->y.value_or(0) + kCm));
    const QPointF b = scroll->documentToViewport(QPointF(item->x.value_or(0) + item->w.value_or(200) + kCm,
                                                         item->y.value_or(0) + item->h.value_or(200) + kCm));
    return QRectF(viewport->mapToGlobal(a.toPoint()), viewport->mapToGlobal(b.toPoint())).toRect().normalized() & visible;
}

std::optional<std::vector<uint8_t>> LayoutView::renderAnnotationsOffscreen(const std::vector<Annotation>& annots, QRectF box,
                                                                           int pxW, int pxH) {
    const double w = box.width(), h = box.height();
    // A box of no height still draws its one row: the region keeps a size of at least a pixel's worth.
    const float regionW = float(std::max(w, 1e-3)), regionH = float(std::max(h, 1e-3));
    AnnotSurface surface;
    const OffscreenComposition composed =
        composeAnnotationsForOffscreen(annots, surface, float(box.x()), float(box.y()), float(pxW / std::max(w, 1e-9)));
    AnnotRenderer& renderer = surface.renderer();
    std::set<std::string> textureIds(composed.textureIds.begin(), composed.textureIds.end());
    std::vector<DrawItem> items = renderer.buildResidentItem(composed.items, textureIds, float(double(pxW) / regionW));
    renderer.setDisplayList(std::move(items), textureIds, {regionW, regionH}, {0, 0});
    // One sample: the texture is not multisampled, and 8000 × 8000 at four samples would not fit.
    return renderer.renderOffscreenPixels(pxW, pxH, true, 1);
}

void LayoutView::vectorBoolean(const std::string& mode) {
    const kestrilo::VectorBoolean::VectorBooleanResult result = doc().vectorBooleanSelected(mode);
    if (result.kind == kestrilo::VectorBoolean::VectorBooleanResult::Kind::committed) {
        fullRefresh();
        return;
    }
    const char* info = "重なったベクターオブジェクトを2つ以上選択してください";
    if (result.kind == kestrilo::VectorBoolean::VectorBooleanResult::Kind::bezierPairFailed)
        info = "ベジェ曲線を保ったまま処理できませんでした。交点計算を確認してください";
    else if (result.kind == kestrilo::VectorBoolean::VectorBooleanResult::Kind::noContourFound)
        info = "変換できる輪郭が見つかりませんでした";
    prompter().alert(AlertRequest{AlertStyle::informational, kestrilo::Loc(mode == "union" ? "オブジェクト合体" : "オブジェクト分解"),
                                  kestrilo::Loc(info), {}});
}

}  // namespace sorvane
