/*
 * Builds one column of colour wells, a slider and number fields, fills it from the primary
 * selected annotation or, failing that, from the selected plot item, and writes edits back through
 * the document or the delegate. updateFromSelection raises suppress while it fills the controls,
 * and the change handlers write nothing while it is up, so a refill is not taken for an edit. It
 * also sets itemMode, which glossChanged reads to choose between annotations and plot items. Text
 * fields count as edited only while Qt's modified flag is set: typing raises it and setText clears
 * it. The document is reached through the delegate, so without one the handlers do nothing.
 */
#include "panels/AnnotInspector.h"

#include "controls/SliderFieldSync.h"
#include "foundation/NumberText.h"
#include "layout_document/LayoutDoc.h"
#include "controls/ColorWell.h"
#include "controls/PanelRows.h"
#include "controls/WidgetText.h"
#include "sample_data/Localization.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace sorvane {

namespace {

QLineEdit* numberField(int width) {
    auto* field = new QLineEdit;
    field->setAlignment(Qt::AlignRight);
    field->setFixedWidth(width);
    field->setFont(pixelFont(11));
    return field;
}

QLabel* label(const QString& text, int width) {
    auto* l = new QLabel(text);
    l->setFont(pixelFont(11));
    l->setMinimumWidth(width);  // longer translations widen the column
    return l;
}

// The widgets come without a parent and get one when the row is placed in a layout. The stretch at
// the end takes the spare width, so the controls stay packed to the left.
QWidget* hstack(int spacing, std::initializer_list<QWidget*> widgets) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(spacing);
    for (QWidget* w : widgets) line->addWidget(w, 0, Qt::AlignVCenter);
    line->addStretch(1);
    return row;
}

}  // namespace

// The annotation types whose colour the stroke well may change; for a text this is the colour of
// its letters. Types outside the set are skipped when a mixed selection is edited, not refused as
// a whole.
const std::unordered_set<std::string>& AnnotInspector::strokeKinds() {
    static const std::unordered_set<std::string> kinds{"text", "line", "arrow", "rect", "ellipse", "polygon", "bezier"};
    return kinds;
}
// Lines and arrows are left out, so a fill chosen for a mixed selection passes them by.
const std::unordered_set<std::string>& AnnotInspector::fillKinds() {
    static const std::unordered_set<std::string> kinds{"rect", "ellipse", "polygon", "bezier", "text"};
    return kinds;
}
// Text is left out because its size is a font size: lwChanged writes to the same size member, and
// only this set keeps a line width from landing there.
const std::unordered_set<std::string>& AnnotInspector::lineWidthKinds() {
    static const std::unordered_set<std::string> kinds{"line", "arrow", "rect", "ellipse", "polygon", "bezier"};
    return kinds;
}

std::string AnnotInspector::numberText(double v) {
    if (std::isfinite(v) && v == std::trunc(v) && std::abs(v) < 9e15) return kestrilo::NumberText::integer(static_cast<int64_t>(v));
    return kestrilo::NumberText::fixed(v, 1);
}

// None covers both text that does not parse and a number that is not finite; the handlers for
// width, rotation and box then leave the document as it is, while glossChanged puts in a default.
std::optional<double> AnnotInspector::fieldNumber(const QLineEdit& field) {
    const std::optional<double> v = kestrilo::NumberText::parseDouble(field.text().toStdString());
    if (!v || !std::isfinite(*v)) return std::nullopt;  // nothing infinite reaches the document
    return v;
}

AnnotInspector::AnnotInspector(QWidget* parent) : QWidget(parent) {
    setObjectName("annotInspector");
    setPanelBackground(*this);
    strokeWell = new ColorWell(QSize(40, 22));
    strokeWell->setObjectName("inspectorStroke");
    fillWell = new ColorWell(QSize(40, 22));
    fillWell->setObjectName("inspectorFill");
    fillWell->showsAlpha = true;
    lwField = numberField(60);
    opacitySlider = new QSlider(Qt::Horizontal);
    opacitySlider->setFixedWidth(84);
    opacityField = SliderFieldSync::makeNumberField(40);
    rotField = numberField(60);
    xField = numberField(56), yField = numberField(56), wField = numberField(56), hField = numberField(56);
    glossCheck = new QCheckBox(locText("光沢"));
    glossCheck->setFont(pixelFont(11));
    glossWell = new ColorWell(QSize(34, 20));
    glossSizeField = numberField(40);
    glossOpacityField = numberField(40);

    auto* stack = new QVBoxLayout(this);
    stack->setSpacing(5);
    stack->setContentsMargins(8, 8, 8, 8);
    stack->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    // Hands the finished row back so that the rows that suit annotations only can be hidden
    // together.
    const auto row = [&](const QString& title, QWidget* control) {
        QWidget* r = hstack(6, {label(title, 64), control});
        stack->addWidget(r);
        return r;
    };
    // Elements of a braced list are evaluated from left to right, so the rows stack in the order
    // written here. The box and gloss rows stay out of this list because plot items use them too.
    annotOnlyRows = {row(locText("線の色"), strokeWell), row(locText("塗りの色"), fillWell), row(locText("線幅(pt)"), lwField),
                     row(locText("不透明度"), hstack(6, {opacitySlider, opacityField})), row(locText("回転(°)"), rotField)};
    // Page pixels here, centimetres in the toolbar: the unit on each row keeps the two from being confused.
    row("X / Y (px)", hstack(4, {xField, yField}));
    row("W / H (px)", hstack(4, {wField, hField}));
    glossRow = hstack(4, {glossCheck, glossWell, label(locText("径"), 20), glossSizeField, label(locText("濃"), 20), glossOpacityField});
    stack->addWidget(glossRow);

    // The callbacks stored below are plain functions that Qt does not disconnect when the
    // inspector goes; the guarded pointer turns null then, and they do nothing.
    QPointer<AnnotInspector> self(this);
    // The picker's gradient mode edits the gradient of the same target.
    for (auto [well, target] : {std::pair(strokeWell, "stroke"), std::pair(fillWell, "fill")})
        well->onGradientMode = [self, target = std::string(target)] {
            if (self && self->delegate) self->delegate->presentGradientEditor(target);
        };
    // The slider and its field both speak in percent from 0 to 100; opacityChanged turns that into
    // the fraction the annotation stores.
    opacitySync = new SliderFieldSync(opacitySlider, opacityField, 0, 100, 1, 1, [self](double v) {
        if (self) self->opacityChanged(v);
    }, 100);
    connect(strokeWell, &ColorWell::colorChanged, this, &AnnotInspector::strokeChanged);
    connect(fillWell, &ColorWell::colorChanged, this, &AnnotInspector::fillChanged);
    // editingFinished also comes when a field merely loses the focus, so each slot connected to it
    // checks the modified flag itself.
    connect(lwField, &QLineEdit::editingFinished, this, &AnnotInspector::lwChanged);
    connect(rotField, &QLineEdit::editingFinished, this, &AnnotInspector::rotChanged);
    for (QLineEdit* f : {xField, yField, wField, hField}) connect(f, &QLineEdit::editingFinished, this, &AnnotInspector::geomChanged);
    // clicked comes from the user only; toggled would also be sent by the setChecked call in
    // fillGloss.
    connect(glossCheck, &QCheckBox::clicked, this, &AnnotInspector::glossChanged);
    connect(glossWell, &ColorWell::colorChanged, this, &AnnotInspector::glossChanged);
    for (QLineEdit* f : {glossSizeField, glossOpacityField}) connect(f, &QLineEdit::editingFinished, this, &AnnotInspector::glossChanged);
}

kestrilo::LayoutDoc* AnnotInspector::doc() const { return delegate ? &delegate->doc() : nullptr; }

void AnnotInspector::redraw() {
    if (delegate) delegate->fullRefresh();
}

// None without a delegate or when the selection has no box; callers then have nothing to show or
// change.
std::optional<AnnotInspector::Box> AnnotInspector::currentBox() const {
    kestrilo::LayoutDoc* d = doc();
    if (!d) return std::nullopt;
    const std::optional<kestrilo::LayoutDoc::Rect> box = d->selectionGeomBox();
    if (!box) return std::nullopt;
    return Box{box->x, box->y, box->w, box->h};
}

// With no box the four fields are emptied and disabled. Otherwise setText also clears their
// modified flags, so geomChanged does not read the values shown here as typed.
void AnnotInspector::updateGeometryFields() {
    const std::optional<Box> box = currentBox();
    const std::vector<QLineEdit*> fields{xField, yField, wField, hField};
    for (QLineEdit* f : fields) f->setEnabled(box.has_value());
    if (!box) {
        for (QLineEdit* f : fields) f->clear();
        return;
    }
    // The order must match that of fields above, since the two are paired by index.
    const double values[] = {box->x, box->y, box->w, box->h};
    for (size_t i = 0; i < fields.size(); ++i) fields[i]->setText(QString::fromStdString(numberText(values[i])));
}

// Without a gloss the controls still receive white, 3 and 100, though disabled. These matter:
// ticking the box makes glossChanged read them, so they are what a new gloss starts from.
void AnnotInspector::fillGloss(const std::optional<kestrilo::Gloss>& gloss) {
    glossCheck->setChecked(gloss.has_value());
    glossWell->setColor(colorFromText(gloss && gloss->color ? *gloss->color : "#ffffff"));
    glossSizeField->setText(QString::fromStdString(numberText(gloss && gloss->sizePt ? *gloss->sizePt : 3)));
    glossOpacityField->setText(QString::fromStdString(numberText(gloss && gloss->opacity ? *gloss->opacity : 100)));
    for (QWidget* w : std::initializer_list<QWidget*>{glossWell, glossSizeField, glossOpacityField}) w->setEnabled(gloss.has_value());
}

// An annotation goes before a plot item when both are selected; with neither, the inspector hides
// itself.
void AnnotInspector::updateFromSelection() {
    kestrilo::LayoutDoc* d = doc();
    if (!d) {
        hide();
        return;
    }
    if (const std::optional<kestrilo::Annotation> a = d->primarySelectedAnnot()) {
        itemMode = false;
        show();
        for (QWidget* r : annotOnlyRows) r->show();
        glossRow->show();
        // Stays up until the last control is filled; an early return added in between would leave
        // the handlers dead.
        suppress = true;
        // While its text is open in the editor, the colour that matters is the one of the selected words.
        const std::optional<std::string> edited =
            delegate && delegate->editingAnnotId() == a->id ? delegate->editedTextColor() : std::nullopt;
        // The colour of the words being edited wins, then the annotation's own, then black.
        strokeWell->setColor(colorFromText(edited.value_or(a->color.value_or("#000000"))));
        const std::string fill = a->fillColor.value_or("transparent");
        strokeWell->setEnabled(true);
        // A missing fill counts as transparent. Alpha 0 is the form fillChanged turns back into
        // "transparent", so the well and the document agree in both directions.
        fillWell->setColor(fill == "transparent" || fill == "none" ? QColor(0, 0, 0, 0) : colorFromText(fill));
        // A text's size field holds its font size; showing that as a line width would invite resizing it.
        std::optional<double> width;
        if (lineWidthKinds().contains(a->type.value_or(""))) width = a->size.value_or(0);
        // When the primary annotation has no line width, the first selected one that has supplies
        // it. With a text as primary and a rectangle of size 2 beside it, the field shows 2, and
        // an edit reaches the rectangle alone.
        for (const std::string& id : d->selSet()) {
            if (width) break;
            if (const std::optional<kestrilo::Annotation> other = d->annotationForId(id);
                other && lineWidthKinds().contains(other->type.value_or("")))
                width = other->size.value_or(0);
        }
        lwField->setEnabled(width.has_value());
        lwField->setText(width ? QString::fromStdString(numberText(*width)) : QString());
        const double percent = a->opacity.value_or(1) * 100;
        {
            // suppress does not cover the slider's link to its field, so the slider's own signals
            // are blocked as well.
            const QSignalBlocker block(opacitySlider);
            opacitySlider->setValue(static_cast<int>(std::lround(std::clamp(percent, 0.0, 100.0))));
        }
        // The slider stops at 0 and 100 but the field shows the stored value: an opacity of 1.5
        // puts the slider at 100 and "150" in the field. The wide clamp only keeps the cast within
        // int64_t.
        opacityField->setText(QString::fromStdString(kestrilo::NumberText::integer(static_cast<int64_t>(std::round(std::clamp(percent, -1e15, 1e15))))));
        rotField->setText(QString::fromStdString(numberText(a->rotation.value_or(0))));
        updateGeometryFields();
        fillGloss(a->gloss);
        suppress = false;
        adjustSize();
        return;
    }
    const std::optional<std::string> itemId = d->primarySelectedItemId();
    // The selected item may not be on the active layout; then there is no box to show.
    if (!itemId || !delegate->activePlotItem(*itemId)) {
        hide();
        return;
    }
    itemMode = true;
    show();
    for (QWidget* r : annotOnlyRows) r->hide();
    glossRow->show();
    suppress = true;
    updateGeometryFields();
    fillGloss(delegate->primarySelectedPlotItem());
    suppress = false;
    adjustSize();
}

void AnnotInspector::strokeChanged() {
    kestrilo::LayoutDoc* d = doc();
    if (suppress || !d) return;
    const std::string value = hexStringFromColor(strokeWell->color());
    // Written to the annotation, the colour would be overwritten by the editor's runs when editing ends.
    if (delegate && delegate->editedTextColor()) {
        delegate->colorPickerDidCommit(value, "stroke");
        return;
    }
    d->updateSelectedAnnotsCoalesced("stroke", [&](kestrilo::Annotation& a) {
        // A plain colour replaces a gradient, so the gradient is dropped in the same step;
        // fillChanged does likewise.
        if (!strokeKinds().contains(a.type.value_or(""))) return;
        a.color = value;
        a.strokeGradient.reset();
    });
    redraw();
}

void AnnotInspector::fillChanged() {
    kestrilo::LayoutDoc* d = doc();
    if (suppress || !d) return;
    const QColor c = fillWell->color();
    // An alpha below 0.02 counts as no fill: 5 of 255 is 0.0196 and gives "transparent", 6 of 255
    // is 0.0235 and is kept as a colour.
    const std::string value = c.alphaF() < 0.02 ? "transparent" : hexStringFromColor(c);
    d->updateSelectedAnnotsCoalesced("fill", [&](kestrilo::Annotation& a) {
        if (!fillKinds().contains(a.type.value_or(""))) return;
        a.fillColor = value;
        a.fillGradient.reset();
    });
    redraw();
}

// Applies to every selected annotation whatever its type: 40 percent is stored as 0.4.
void AnnotInspector::opacityChanged(double percent) {
    kestrilo::LayoutDoc* d = doc();
    if (suppress || !d) return;
    d->updateSelectedAnnotsCoalesced("opacity", [&](kestrilo::Annotation& a) { a.opacity = percent / 100; });
    redraw();
}

void AnnotInspector::lwChanged() {
    kestrilo::LayoutDoc* d = doc();
    const std::optional<double> width = fieldNumber(*lwField);
    if (suppress || !d || !width || !lwField->isModified()) return;  // leaving the field is no edit
    // Cleared before the document changes, so the same text is not applied a second time. Text
    // that is no number returns earlier and keeps its flag.
    lwField->setModified(false);
    d->updateSelectedAnnots(true, [&](kestrilo::Annotation& a) {
        if (lineWidthKinds().contains(a.type.value_or(""))) a.size = *width;
    });
    redraw();
}

void AnnotInspector::rotChanged() {
    kestrilo::LayoutDoc* d = doc();
    const std::optional<double> deg = fieldNumber(*rotField);
    if (suppress || !d || !deg || !rotField->isModified()) return;
    rotField->setModified(false);
    // The document says whether anything turned, and only then is the page drawn again.
    if (d->setRotationForSelection(*deg)) redraw();
}

void AnnotInspector::geomChanged() {
    if (suppress || !delegate) return;
    const std::optional<Box> box = currentBox();
    if (!box) return;
    // Only what the user typed counts: a field that merely loses the focus keeps the box, so that a
    // box its content sizes (a text) is not resized again by the value it showed.
    const auto typed = [](QLineEdit& field) { return field.isModified() ? fieldNumber(field) : std::nullopt; };
    const std::optional<double> x = typed(*xField), y = typed(*yField), w = typed(*wField), h = typed(*hField);
    // All four flags go down before the delegate is called, also for text that did not parse, so
    // one entry leads to one attempt.
    for (QLineEdit* f : {xField, yField, wField, hField}) f->setModified(false);
    const auto differs = [](const std::optional<double>& v, double was) { return v && std::abs(*v - was) > 1e-9; };
    // Both tests use the box as it was before the edit. Typing 250 over a width of 200 passes w as
    // 250 and h as none. The size goes first, so a typed position has the last word on where the
    // selection ends up.
    if (differs(w, box->w) || differs(h, box->h)) delegate->setSelectionSize(w, h);
    if (differs(x, box->x) || differs(y, box->y)) delegate->moveSelectionTo(x, y);
}

void AnnotInspector::glossChanged() {
    kestrilo::LayoutDoc* d = doc();
    if (suppress || !d) return;
    std::optional<kestrilo::Gloss> gloss;
    // A size or opacity field that only lost the focus changes nothing.
    auto* field = qobject_cast<QLineEdit*>(sender());
    if (field && !field->isModified()) return;
    if (field) field->setModified(false);
    // Unticked, gloss stays none, and applying none takes the gloss off. Unreadable numbers fall
    // back to the 3 and 100 that fillGloss shows.
    if (glossCheck->isChecked())
        gloss = kestrilo::Gloss(hexStringFromColor(glossWell->color()), fieldNumber(*glossSizeField).value_or(3),
                                fieldNumber(*glossOpacityField).value_or(100));
    // d can only come from a delegate, so the delegate is there for the plot items' branch too.
    if (!itemMode) {
        d->applyGlossToSelection(gloss);
        redraw();
    } else {
        delegate->applyGlossToSelectedItems(gloss);
    }
}

}  // namespace sorvane
