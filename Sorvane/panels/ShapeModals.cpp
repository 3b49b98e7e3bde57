// Round corners of a rectangle and polygons to bezier shapes, each over an edit session of the
// document.
#include "panels/AdjustModals.h"

#include "controls/SliderFieldSync.h"

#include "layout_document/RoundCornersInfo.h"
#include "layout_editing/AdjustPanelTable.h"
#include "sample_data/Localization.h"

#include <QLabel>
#include <QVBoxLayout>

namespace sorvane {

namespace {
QString shapeLoc(const char* key) { return QString::fromStdString(kestrilo::Loc(key)); }
// The slider range comes from the shared table; a kind and field it does not list fall back to 0
// to 100 in steps of 1.
kestrilo::AdjustPanelTable::Range shapeRange(const char* kind, const char* field) {
    return kestrilo::AdjustPanelTable::range(kind, field).value_or(kestrilo::AdjustPanelTable::Range{0, 100, 1});
}
}  // namespace

// Only one such window exists at a time: a second call raises the open one and starts no new
// session, even if the selection has changed since. Otherwise the document's session is begun
// before the window is built, so a selection that cannot be rounded returns null with nothing
// shown.
RoundCornersModal* RoundCornersModal::present(AdjustModalHost* host) {
    if (!host) return nullptr;
    if (AdjustModal* open = openModal("roundCorners")) {
        open->raise();
        return dynamic_cast<RoundCornersModal*>(open);
    }
    kestrilo::LayoutDoc& d = host->doc();
    const std::vector<std::string> sel = d.selSet();
    if (sel.size() != 1) return nullptr;
    const std::optional<kestrilo::LayoutDoc::RoundCornersStart> start = d.beginRoundCorners(sel[0]);
    if (!start) return nullptr;
    const std::optional<kestrilo::Annotation> a = d.annotationForId(sel[0]);
    // A selected annotation that is already a bezier means its corners are being adjusted again,
    // which changes only the window title.
    const bool readjust = a && a->type.value_or("") == "bezier";
    auto* modal = new RoundCornersModal(host, sel[0], *start);
    modal->presentWindow(shapeLoc(readjust ? "角を丸める（再調整）" : "角を丸める"));
    // Applies the starting percentage at once, so the page shows the rounding before the slider is
    // touched.
    modal->pctChanged(modal->pct);
    return modal;
}

// The rectangle and starting percentage come from the session start and are kept here, since every
// later preview is computed from them.
RoundCornersModal::RoundCornersModal(AdjustModalHost* host, std::string id, kestrilo::LayoutDoc::RoundCornersStart start)
    : AdjustModal("roundCorners", host), annotId(std::move(id)), baseRect(start.baseRect), pct(start.initPct) {
    infoLabel = label(QString(), true);
    label(shapeLoc("角を丸める半径 (%)"));
    const auto r = shapeRange("roundCorners", "pct");
    // The slider callback holds the window weakly, so a call arriving after it is gone does
    // nothing.
    QPointer<RoundCornersModal> self(this);
    sync = sliderRow(r.lo, r.hi, r.step, pct, 240, 52, [self](double v) {
        if (self) self->pctChanged(v);
    });
    addButtons();
    infoLabel->setText(QString::fromStdString(kestrilo::RoundCornersInfo::infoText(baseRect.w, baseRect.h, pct)));
}

// Each preview starts from baseRect, not from the previous result, so going from 10 to 20 gives 20
// percent of the original rectangle and nothing accumulates. Without a host the value and the text
// still follow the slider, but the document is left alone.
void RoundCornersModal::pctChanged(double v) {
    pct = v;
    if (host) {
        doc().applyRoundCorners(annotId, baseRect, v);
        refreshHost();
    }
    infoLabel->setText(QString::fromStdString(kestrilo::RoundCornersInfo::infoText(baseRect.w, baseRect.h, pct)));
}

void RoundCornersModal::commit() { doc().commitRoundCorners(annotId, baseRect, pct); }
void RoundCornersModal::restore() { doc().cancelRoundCorners(); }

// The document itself picks the polygons and returns them; only their number is passed on, for the
// label. No result or an empty list opens no window.
PolygonBezierModal* PolygonBezierModal::present(AdjustModalHost* host) {
    if (!host) return nullptr;
    if (AdjustModal* open = openModal("polygonBezier")) {
        open->raise();
        return dynamic_cast<PolygonBezierModal*>(open);
    }
    const std::optional<std::vector<kestrilo::Annotation>> polygons = host->doc().beginPolygonFitBezier();
    if (!polygons || polygons->empty()) return nullptr;
    auto* modal = new PolygonBezierModal(host, int64_t(polygons->size()));
    modal->presentWindow(shapeLoc("ポリゴンをベジェ化"));
    // This first preview also sets angleDeg to 150. The slider was already built from angleDeg's
    // initial value, so the two must agree for the slider to show the angle being previewed.
    modal->angleChanged(150);
    return modal;
}

PolygonBezierModal::PolygonBezierModal(AdjustModalHost* host, int64_t n) : AdjustModal("polygonBezier", host), count(n) {
    label(QString::fromStdString(kestrilo::LocF("対象ポリゴン: %@ 個", {count})), true);
    QLabel* hint = label(shapeLoc("閾値より鋭い角は尖ったまま残し、それ以外を滑らかに近似します"));
    hint->setWordWrap(true);
    hint->setStyleSheet("color: rgb(91, 100, 112);");
    label(shapeLoc("角の閾値"));
    const auto r = shapeRange("polygonBezier", "angle");
    QPointer<PolygonBezierModal> self(this);
    sync = sliderRow(r.lo, r.hi, r.step, angleDeg, 240, 52, [self](double v) {
        if (self) self->angleChanged(v);
    });
    addButtons();
}

void PolygonBezierModal::angleChanged(double v) {
    angleDeg = v;
    if (!host) return;
    doc().applyPolygonFitBezierPreview(v);
    refreshHost();
}

// No angle is passed, unlike the rounding commit: the document goes by the session it holds and
// the previews it was given.
void PolygonBezierModal::commit() { doc().commitPolygonFitBezier(); }
void PolygonBezierModal::restore() { doc().cancelPolygonFitBezier(); }

}  // namespace sorvane
