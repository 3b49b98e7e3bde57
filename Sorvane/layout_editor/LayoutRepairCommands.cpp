// The toolbar's repair menu and the commands behind its rows: four run here and report their result
// in an alert, the others open an adjustment window.
#include "layout_editor/LayoutView.h"

#include "layout_document/LayoutDoc.h"
#include "panels/AdjustModals.h"
#include "controls/AnnotToolbar.h"
#include "panels/ObjectFinderPopup.h"
#include "controls/ToolbarButtons.h"
#include "sample_data/Localization.h"
#include "shell/Prompter.h"

#include <QMenu>

namespace sorvane {

namespace {

// The title is a localization key looked up here, while the line is shown as given, so callers
// pass it through Loc or LocF first.
void rmenuReport(const char* title, const std::string& line) {
    prompter().alert(AlertRequest{AlertStyle::informational, kestrilo::Loc(title), line, {}});
}

}  // namespace

// The toolbar must exist before this runs. Run it once per toolbar: a second call would add a
// second set of connections, and one click would then open two menus or start the crop twice.
void LayoutView::connectToolbarRequests() {
    connect(toolbar, &AnnotToolbar::colorPickerRequested, this,
            [this](const QString& target, QWidget* anchor) { presentColorPicker(target.toStdString(), anchor); });
    connect(toolbar, &AnnotToolbar::repairMenuRequested, this, &LayoutView::showRepairMenu);
    connect(toolbar, &AnnotToolbar::objectFinderRequested, this,
            [this](QWidget* anchor) { ObjectFinderPopupController::present(this, anchor); });
    connect(toolbar, &AnnotToolbar::cropRequested, this, &LayoutView::beginCrop);
    // The single dpi value serves both axes. While commit is false the value goes through
    // applyImageDpi, and with commit true it goes through commitImageDpi.
    connect(toolbar, &AnnotToolbar::imageDpiRequested, this, [this](const QString& id, double dpi, bool commit) {
        if (commit) commitImageDpi(id.toStdString(), dpi, dpi);
        else applyImageDpi(id.toStdString(), dpi, dpi);
    });
    // The toolbar is the context object here, so the connection ends with whichever of the view
    // and the toolbar is destroyed first. barColor is a plain member, which is why each button
    // also needs update() to repaint.
    connect(this, &LayoutView::colorBarsChanged, toolbar, [this](const QString& stroke, const QString& fill) {
        if (!toolbar->strokeColorBtn || !toolbar->fillColorBtn) return;
        toolbar->strokeColorBtn->barColor = stroke.toStdString();
        toolbar->fillColorBtn->barColor = fill.toStdString();
        toolbar->strokeColorBtn->update();
        toolbar->fillColorBtn->update();
    });
}

// Enabled states are worked out from the selection at build time and do not follow later changes,
// so showRepairMenu builds a new menu for each showing. Rows passed a fixed true stay clickable
// with nothing selected, which leaves their commands to deal with an empty selection.
std::unique_ptr<QMenu> LayoutView::makeRepairMenu() {
    kestrilo::LayoutDoc& d = doc();
    auto menu = std::make_unique<QMenu>(this);
    menu->setObjectName("repairMenu");
    QPointer<LayoutView> self(this);
    // The helper captures locals by reference because it runs only while the menu is being built.
    // The slot outlives this function, so it copies the guarded view pointer and the member
    // function pointer instead.
    const auto row = [&](const char* title, bool enabled, void (LayoutView::*action)()) {
        QAction* a = menu->addAction(QString::fromStdString(kestrilo::Loc(title)));
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, [self, action] {
            if (self) (self.data()->*action)();
        });
    };
    const bool images = !d.selectedImageAnnotIds().empty();
    row("PDF修正: 重なったオブジェクトの集約", true, &LayoutView::repairPdfShapes);
    row("画像修正: 明度、コントラスト調整", images, &LayoutView::repairTone);
    row("白色修正: 白色の透明化", images, &LayoutView::repairWhite);
    row("ベクターオブジェクト合体", true, &LayoutView::repairVectorUnion);
    row("ベクターオブジェクト分解", true, &LayoutView::repairVectorDecompose);
    row("ポリゴンを四角形化", true, &LayoutView::repairPolygonRects);
    row("ポリゴンをベジェ化", true, &LayoutView::repairPolygonBezier);
    row("２点ポリゴンを直線化", !d.selectedTwoPointPolygonAnnots().empty(), &LayoutView::repairTwoPointPolygonsToLines);
    row("選択ベクターをPNG画像に変換", !d.selectedVectorAnnots().empty(), &LayoutView::repairVectorToPng);
    row("透過度の設定", !d.selSet().empty(), &LayoutView::repairOpacity);
    return menu;
}

// popup returns at once, so a menu still held by the unique_ptr would be destroyed as soon as this
// function ended. Ownership is released and WA_DeleteOnClose frees the menu when it closes.
void LayoutView::showRepairMenu(QWidget* anchor) {
    std::unique_ptr<QMenu> menu = makeRepairMenu();
    QMenu* shown = menu.release();
    shown->setAttribute(Qt::WA_DeleteOnClose);
    // The menu opens 2 pixels below the anchor, so a button 28 high puts it at local (0, 30).
    // Without an anchor it opens at the cursor.
    shown->popup(anchor ? anchor->mapToGlobal(QPoint(0, anchor->height() + 2)) : QCursor::pos());
}

void LayoutView::repairPdfShapes() {
    const kestrilo::PdfShapeRepair::PdfRepairOutcome outcome = doc().repairSelectedPdfShapes();
    using Kind = kestrilo::PdfShapeRepair::PdfRepairOutcome::Kind;
    // The view is refreshed for nothingChanged as well as for repaired; the two outcomes that
    // found nothing to work on leave it alone.
    if (outcome.kind == Kind::repaired || outcome.kind == Kind::nothingChanged) fullRefresh();
    std::string line;
    switch (outcome.kind) {
    case Kind::repaired: line = kestrilo::LocF("PDF図形を修復しました（%@件）", {outcome.count}); break;
    case Kind::noSelection: line = kestrilo::Loc("修復するPDFグループを選択してください"); break;
    case Kind::noRepairablePolygons: line = kestrilo::Loc("修復できる重複ポリゴンがありません"); break;
    case Kind::nothingChanged: line = kestrilo::Loc("修復できる重複図形は見つかりませんでした"); break;
    }
    rmenuReport("PDF形状修復", line);
}

void LayoutView::repairPolygonRects() {
    const kestrilo::LayoutDoc::ConvertPolygonRectsOutcome outcome = doc().convertSelectedPolygonRects();
    using Kind = kestrilo::LayoutDoc::ConvertPolygonRectsOutcome::Kind;
    // noneMatched also refreshes, so only an empty polygon selection skips it.
    if (outcome.kind != Kind::noPolygonsSelected) fullRefresh();
    std::string line;
    switch (outcome.kind) {
    case Kind::converted: line = kestrilo::LocF("ポリゴンを四角形へ変換しました（%@件）", {outcome.count}); break;
    case Kind::noneMatched: line = kestrilo::Loc("変換できる枠ポリゴンがありませんでした"); break;
    case Kind::noPolygonsSelected: line = kestrilo::Loc("変換するポリゴンを選択してください"); break;
    }
    rmenuReport("ポリゴンを四角形化", line);
}

void LayoutView::repairTwoPointPolygonsToLines() {
    const int64_t n = doc().convertSelectedTwoPointPolygonsToLines();
    // With no polygon converted the command reports that and returns before the refresh.
    if (n < 1) {
        rmenuReport("２点ポリゴンを直線化", kestrilo::Loc("変換できる2点のポリゴン（線）が選択されていません"));
        return;
    }
    fullRefresh();
    rmenuReport("２点ポリゴンを直線化", kestrilo::LocF("2点のポリゴンを直線に変換しました（%@件）", {n}));
}

// One polygon with at least two points is enough. Selected ids that no longer resolve to an
// annotation are passed over, and a missing type counts as no match.
bool LayoutView::selectionHasFittablePolygonForRepair() {
    kestrilo::LayoutDoc& d = doc();
    for (const std::string& id : d.selSet())
        if (const std::optional<Annotation> a = d.annotationForId(id))
            if (a->type.value_or("") == "polygon" && a->points && a->points->size() > 1) return true;
    return false;
}

// This row is enabled whatever is selected, so the selection is checked here before the window
// opens.
void LayoutView::repairPolygonBezier() {
    if (selectionHasFittablePolygonForRepair()) {
        PolygonBezierModal::present(this);
        return;
    }
    rmenuReport("ポリゴンをベジェ化", kestrilo::Loc("ポリゴンを選択してください"));
}

// Tone and white repair share one window class and the string picks its mode; union and decompose
// share vectorBoolean in the same way.
void LayoutView::repairTone() { ImageRepairModal::present("imageTone", this); }
void LayoutView::repairWhite() { ImageRepairModal::present("imageWhite", this); }
void LayoutView::repairVectorUnion() { vectorBoolean("union"); }
void LayoutView::repairVectorDecompose() { vectorBoolean("decompose"); }
void LayoutView::repairVectorToPng() { VectorToPngModal::present(this); }
void LayoutView::repairOpacity() { OpacityModal::present(this); }

}  // namespace sorvane
