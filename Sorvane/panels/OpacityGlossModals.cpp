// Opacity and outline gloss of the selection, each over an adjust session of the document.
#include "panels/AdjustModals.h"

#include "controls/SliderFieldSync.h"

#include "layout_editing/AdjustPanelTable.h"
#include "controls/ColorPickerControls.h"
#include "render_records/ColorMath.h"
#include "sample_data/Localization.h"

#include <QColorDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace sorvane {

namespace {
QString opacityLoc(const char* key) { return QString::fromStdString(kestrilo::Loc(key)); }
// Looks the limits up by modal kind and field name, for example "gloss" and "size"; a pair the
// table does not know gets 0 to 100 in steps of 1, so a slider can still be built.
kestrilo::AdjustPanelTable::Range opacityRange(const char* kind, const char* field) {
    return kestrilo::AdjustPanelTable::range(kind, field).value_or(kestrilo::AdjustPanelTable::Range{0, 100, 1});
}
}  // namespace

// A second call while the window is open only raises it: starting another adjust session would
// take the half-adjusted look as its starting point. Otherwise the session begins first, because
// both the count and the starting percentage shown by the window come from the document. The last
// step previews that starting value, so page and slider agree from the outset.
OpacityModal* OpacityModal::present(AdjustModalHost* host) {
    if (!host) return nullptr;
    if (AdjustModal* open = openModal("opacity")) {
        open->raise();
        return dynamic_cast<OpacityModal*>(open);
    }
    kestrilo::LayoutDoc& d = host->doc();
    const std::optional<std::vector<kestrilo::Annotation>> targets = d.beginOpacityAdjust();
    if (!targets || targets->empty()) return nullptr;
    auto* modal = new OpacityModal(host, d.initialOpacityTransparencyPercent(), int64_t(targets->size()));
    modal->presentWindow(opacityLoc("透過度の設定"));
    modal->applyPreview(modal->transparency);
    return modal;
}

OpacityModal::OpacityModal(AdjustModalHost* host, double t, int64_t n)
    : AdjustModal("opacity", host), transparency(t), count(n) {
    label(QString::fromStdString(kestrilo::LocF("対象オブジェクト: %@ 個（0%=不透明 / 100%=透明）", {count})), true);
    label(opacityLoc("透過度 (%)"));
    const auto r = opacityRange("opacity", "t");
    QPointer<OpacityModal> self(this);
    // The callback holds a QPointer instead of a bare this, so a late slider signal does nothing
    // once the modal is destroyed. The value is stored before the preview because commit() reads
    // the member, not the slider.
    sync = sliderRow(r.lo, r.hi, r.step, transparency, 220, 52, [self](double v) {
        if (!self) return;
        self->transparency = v;
        self->applyPreview(v);
    });
    addButtons();
}

// Applies to the document first and redraws second, as the redraw has to find the new value. Once
// the host's widget is gone the call does nothing.
void OpacityModal::applyPreview(double t) {
    if (!host) return;
    doc().applyOpacityLive(t);
    refreshHost();
}

void OpacityModal::commit() { doc().commitOpacityAdjust(transparency); }
void OpacityModal::restore() { doc().cancelOpacityAdjust(); }

// Follows the same order as the opacity modal. Having no session and having a count below 1 are
// treated alike: no window is made and the caller gets null.
GlossModal* GlossModal::present(AdjustModalHost* host) {
    if (!host) return nullptr;
    if (AdjustModal* open = openModal("gloss")) {
        open->raise();
        return dynamic_cast<GlossModal*>(open);
    }
    kestrilo::LayoutDoc& d = host->doc();
    const std::optional<int64_t> count = d.beginGlossAdjust();
    if (!count || *count < 1) return nullptr;
    auto* modal = new GlossModal(host, *count, d.glossRepValues());
    modal->presentWindow(opacityLoc("光沢（輪郭）"));
    modal->applyPreview();
    return modal;
}

GlossModal::GlossModal(AdjustModalHost* host, int64_t n, kestrilo::LayoutDoc::GlossValues values)
    : AdjustModal("gloss", host), count(n), colorVal(values.color), sizeVal(values.sizePt), opacityVal(values.opacity) {
    label(QString::fromStdString(kestrilo::LocF("対象オブジェクト: %@ 個", {count})), true);
    auto* colorRow = new QWidget(this);
    auto* h = new QHBoxLayout(colorRow);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    auto* colorLabel = new QLabel(opacityLoc("色"), colorRow);
    h->addWidget(colorLabel);
    QPointer<GlossModal> self(this);
    auto* well = new ClosureColorCell(colorVal, nullptr, colorRow);
    well->setObjectName("glossColorWell");
    well->setFixedSize(48, 24);
    // A cancelled dialog returns an invalid colour, which leaves the well, the stored value and
    // the page as they were. A chosen colour goes through ColorMath::norm first, so the well and
    // the modal hold the same spelling of it.
    well->handler = [self, well] {
        if (!self) return;
        const QColor chosen = QColorDialog::getColor(colorFromHex(self->colorVal), self, opacityLoc("色"));
        if (!chosen.isValid()) return;
        well->color = kestrilo::ColorMath::norm(kestrilo::ColorMath::rgbToHex(chosen.red(), chosen.green(), chosen.blue()));
        well->update();
        self->colorChanged(*well->color);
    };
    h->addWidget(well);
    h->addStretch(1);
    column->addWidget(colorRow);
    const auto size = opacityRange("gloss", "size");
    const auto opacity = opacityRange("gloss", "opacity");
    label(opacityLoc("輪郭のサイズ (Pt)"));
    sizeSync = sliderRow(size.lo, size.hi, 0.1, sizeVal, 220, 52, [self](double v) {  // "%.1f": steps of 0.1
        if (!self) return;
        self->sizeVal = v;
        self->applyPreview();
    });
    label(opacityLoc("透明度 (%)"));
    // Only the limits come from the table here; the step is fixed at 1, whatever step the table
    // gives.
    opacitySync = sliderRow(opacity.lo, opacity.hi, 1, opacityVal, 220, 52, [self](double v) {
        if (!self) return;
        self->opacityVal = v;
        self->applyPreview();
    });
    addButtons();
}

void GlossModal::colorChanged(const std::string& hex) {
    colorVal = hex;
    applyPreview();
}

// Sends colour, size and opacity together on each change, so moving one slider keeps the values
// last set with the other two controls.
void GlossModal::applyPreview() {
    if (!host) return;
    doc().applyGlossLive(colorVal, sizeVal, opacityVal);
    refreshHost();
}

void GlossModal::commit() { doc().commitGlossAdjust(colorVal, sizeVal, opacityVal); }
void GlossModal::restore() { doc().cancelGlossAdjust(); }

}  // namespace sorvane
