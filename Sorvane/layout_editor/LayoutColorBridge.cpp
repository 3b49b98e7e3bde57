// The bridge between the colour picker (and its gradient editor) and the document: what a picker
// target names, the colour it opens with, live colours in one colour-adjust session with a single
// undo step, final colours, and the recent colours and gradients kept in the preferences.
#include "text_editing/AnnotTextEditor.h"
#include "panels/ColorPicker.h"
#include "layout_editor/LayoutView.h"

#include "foundation/Json.h"
#include "foundation/NumberText.h"
#include "foundation/Preferences.h"
#include "layout_document/LayoutDoc.h"
#include "page/LayoutCanvas.h"
#include "controls/ColorWell.h"
#include "layout_editor/LayoutEditOverlay.h"
#include "panels/GateStylePanel.h"
#include "render_records/ColorMath.h"
#include "session/SorvaneApp.h"

namespace sorvane {

namespace {


}  // namespace

// Routes each colour by its target string: the gate style target goes to that panel, a series
// target to one plot series, and the rest to the text being edited, the selection or the drawing
// tools. The picker is made on first use with the view as its delegate, and opens beside the
// anchor's rectangle in view coordinates. Live colours for the selection open a session marked by
// colorLive_, and a commit or cancel closes it together with the drag-light mode begun with it.
void LayoutView::presentColorPicker(const std::string& target, QWidget* anchor) {
    if (!colorPicker) {
        colorPicker = new AnnotColorPicker(this);
        colorPicker->setDelegate(this, this);
    }
    const QRectF anchorRect = anchor ? QRectF(QRectF(anchor->rect()).translated(anchor->mapTo(this, QPoint(0, 0)))) : QRectF();
    colorPicker->present(this, target, anchorRect);
}

// Splits "series:p1:2:fill" into item p1, index 2 and part "fill"; "series:p1:2" has too few
// pieces and gives nullopt, as does an item id containing a colon. Neither the index range nor the
// part name is checked here: currentColorHex tests the index, and a part other than "fill" means
// the line.
std::optional<LayoutView::SeriesTarget> LayoutView::parseSeriesTarget(std::string_view target) {
    constexpr std::string_view prefix = "series:";
    if (!target.starts_with(prefix)) return std::nullopt;
    std::vector<std::string_view> pieces;
    std::string_view rest = target.substr(prefix.size());
    for (;;) {
        const size_t colon = rest.find(':');
        pieces.push_back(rest.substr(0, colon));
        if (colon == std::string_view::npos) break;
        // A colon at the very end leaves an empty rest, which the next pass adds as an empty last
        // piece.
        rest = rest.substr(colon + 1);
    }
    if (pieces.size() != 3) return std::nullopt;
    const std::optional<int64_t> index = kestrilo::NumberText::parseInt64(pieces[1]);
    if (!index) return std::nullopt;
    // The pieces are views into the target, so they are copied to outlive it.
    return SeriesTarget{std::string(pieces[0]), *index, std::string(pieces[2])};
}

// The first source that applies wins, in the same order as the colours are routed. An annotation
// without a fill reads as "transparent", one without a stroke colour as black.
std::string LayoutView::currentColorHex(const std::string& target) {
    if (target == kGateStyleColorTarget)
        return gateStylePanel ? hexStringFromColor(gateStylePanel->colorWell->color()) : std::string("#000000");
    kestrilo::LayoutDoc& d = doc();
    if (const std::optional<SeriesTarget> series = parseSeriesTarget(target)) {
        const std::optional<PlotItem> item = d.itemForId(series->itemId);
        if (item && item->series && series->index >= 0 && size_t(series->index) < item->series->size()) {
            const kestrilo::SeriesEntry& entry = (*item->series)[size_t(series->index)];
            const std::optional<std::string>& c = series->part == "fill" ? entry.fillColor : entry.lineColor;
            if (c) return *c;
        }
        // A missing item, an index out of range or an entry without its own colour ends here, and
        // does not fall through to the selection's colour.
        return "#2f6fed";
    }
    // The text editor supplies no fill, so a fill target goes on to the selected annotation even
    // during an edit.
    if (target != "fill")
        if (const std::optional<std::string> edited = editedTextColor()) return *edited;
    if (const std::optional<Annotation> primary = d.primarySelectedAnnot()) {
        if (target == "fill") return primary->fillColor.value_or("transparent");
        return primary->color.value_or("#000000");
    }
    return tools_.color(target);
}

// The signal carries stroke first, then fill. The colour just picked fills one place and the
// tools' present colour the other; a target other than "fill" counts as stroke.
void LayoutView::showColorBars(const std::string& target, const std::string& color) {
    if (target == "fill") emit colorBarsChanged(QString::fromStdString(tools_.strokeColor()), QString::fromStdString(color));
    else emit colorBarsChanged(QString::fromStdString(color), QString::fromStdString(tools_.fillColor()));
}

void LayoutView::applySeriesColor(const SeriesTarget& series, const std::string& color) {
    kestrilo::LayoutDoc& d = doc();
    // Comes before the change so that the undo step holds the old style. Live and final colours
    // both pass through here, without a colorLive_ session.
    d.ensureSeriesStyleUndoPushed();
    const bool fill = series.part == "fill";
    d.setSeriesStyle(series.itemId, series.index, fill ? std::nullopt : std::optional<std::string>(color),
                     fill ? std::optional<std::string>(color) : std::nullopt, std::nullopt, std::nullopt);
    invalidatePlots({series.itemId});
    emit seriesStyleChanged(QString::fromStdString(series.itemId));
}

std::optional<std::string> LayoutView::editedTextColor() const {
    if (!editingAnnotId() || !annotTextEditor || annotTextEditor->finished) return std::nullopt;
    return annotTextEditor->selectionColor();
}

// True means the editor took the colour, and the caller must stop before it also changes the
// document.
bool LayoutView::colorToTextEditor(const std::string& color, const std::string& target) {
    if (!editingAnnotId() || target == "fill" || !textEditorColor) return false;
    textEditorColor(color);
    selectionDidChange();
    showColorBars(target, color);
    return true;
}

// The list is rebuilt before painting, and repaint() draws at once where update() would wait for
// the event loop, so the page keeps up with the picker.
void LayoutView::redisplayColorChange() {
    rebuildDisplayList(false);
    selectionDidChange();
    if (canvas_) canvas_->repaint();
    if (editOverlay) editOverlay->repaint();
}

void LayoutView::colorPickerDidChangeLive(const std::string& color, const std::string& target) {
    if (target == kGateStyleColorTarget) {
        if (gateStylePanel) gateStylePanel->pickedColor(color);  // the panel's own undo session
        return;
    }
    if (const std::optional<SeriesTarget> series = parseSeriesTarget(target)) {
        applySeriesColor(*series, color);
        return;
    }
    if (colorToTextEditor(color, target)) return;
    kestrilo::LayoutDoc& d = doc();
    if (!colorLive_) {
        // If the document refuses the session, colorLive_ stays false and there is nothing for a
        // commit or cancel to close.
        if (!d.beginColorAdjust(target)) return;
        colorLive_ = true;
        // Begun once per session, not per colour: with ten live colours this runs on the first
        // only.
        beginDragLight();
    }
    d.applyColorLive(color);
    redisplayColorChange();
    showColorBars(target, color);
}

void LayoutView::colorPickerDidCommit(const std::string& color, const std::string& target) {
    if (target == kGateStyleColorTarget) {
        if (gateStylePanel) gateStylePanel->pickedColor(color);  // the panel's own undo session
        return;
    }
    if (const std::optional<SeriesTarget> series = parseSeriesTarget(target)) {
        applySeriesColor(*series, color);
        return;
    }
    kestrilo::LayoutDoc& d = doc();
    // Tested before the text editor, so a session already open is closed even if a text edit has
    // begun since; the editor's early return would leave it open.
    if (colorLive_) {
        d.commitColorAdjust(color);
        colorLive_ = false;
        endDragLight();
        redisplayColorChange();
        showColorBars(target, color);
        return;
    }
    if (colorToTextEditor(color, target)) return;
    // Without a session the colour goes to the selected objects that can take it. If there are
    // none it becomes the tools' own colour, filed under "stroke" for targets other than "fill".
    if (target == "fill") {
        if (d.hasEligibleFillSelection()) d.setSelectedFillColor(color);
        else tools_.setColor("fill", color);
    } else {
        if (d.hasEligibleStrokeSelection()) d.setSelectedStrokeColor(color);
        else tools_.setColor("stroke", color);
    }
    fullRefresh();
    showColorBars(target, color);
}

// Takes back only a session opened by colorPickerDidChangeLive; without one nothing is touched.
void LayoutView::colorPickerDidCancel() {
    if (!colorLive_) return;
    doc().cancelColorAdjust();
    colorLive_ = false;
    endDragLight();
    selectionDidChange();
    rebuildDisplayList(false);
    if (canvas_) canvas_->repaint();
    if (editOverlay) editOverlay->repaint();
}

// Calls the completion exactly once before returning, with nullopt for a missing or invalid
// colour. Alpha is not carried over: a half-transparent red gives the same text as an opaque one.
void LayoutView::colorWellHex(std::optional<QColor> color, const std::function<void(std::optional<std::string>)>& completion) {
    if (!color || !color->isValid()) {
        completion(std::nullopt);
        return;
    }
    const QColor srgb = color->toRgb();
    completion(kestrilo::ColorMath::norm(kestrilo::ColorMath::rgbToHex(srgb.red(), srgb.green(), srgb.blue())));
}

std::optional<kestrilo::Annotation> LayoutView::firstGradientEligibleAnnot(const std::string& target) {
    std::vector<Annotation> eligible = doc().gradientEligibleAnnots(target);
    if (eligible.empty()) return std::nullopt;
    return eligible.front();
}

// Skips eligible annotations that have no gradient: if only the third of three has one, that one
// is returned, while firstGradientEligibleAnnot gives the first. Here a target other than "stroke"
// reads the fill.
std::optional<kestrilo::Gradient> LayoutView::currentGradient(const std::string& target) {
    for (const Annotation& a : doc().gradientEligibleAnnots(target)) {
        const auto& g = target == "stroke" ? a.strokeGradient : a.fillGradient;
        if (g.has_value()) return *g;
    }
    return std::nullopt;
}

}  // namespace sorvane
