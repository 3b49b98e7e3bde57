// Text edited where it stands: the editor over a text box or a shape's text, rotated with it; the
// live copy and the blinking caret the display list draws while it is open; the write-back with its
// undo rules when it closes; and the axis titles edited in a small field of their own.
#include "layout_editor/LayoutView.h"

#include "annotations/AnnotTextEdit.h"
#include "foundation/NumberText.h"
#include "layout_document/LayoutDoc.h"
#include "text_editing/AnnotTextEditor.h"
#include "controls/AnnotToolbar.h"
#include "text_editing/AxisLabelEditor.h"
#include "layout_editor/LayoutEditOverlay.h"
#include "panels/LineSpacingPanel.h"
#include "controls/ValueDropdownField.h"
#include "controls/ZoomableLayoutScrollView.h"
#include "plots/PlotLabelGeometry.h"
#include "render_records/ShapeText.h"
#include "session/SorvaneApp.h"

#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QTimer>

#include <cmath>

namespace sorvane {

namespace {

using FlatRun = kestrilo::TextLayout::FlatRun;

// The fourth field of the style is left unset, so the editor's base style carries color, weight,
// slant, size and script only.
kestrilo::TextLayout::RunStyle runStyle(const std::string& color, bool bold, bool italic, double sizePt,
                                        const std::optional<std::string>& script) {
    return kestrilo::TextLayout::RunStyle{color, bold, italic, std::nullopt, sizePt, script};
}

// Either winding works, since the first non-zero cross product sets the expected sign. In the unit
// square (0,0), (1,0), (1,1), (0,1), the point (2, 0.5) gives +0.5 on the first edge and -1 on the
// second, so it is outside. A point on an edge gives about zero there, is skipped, and counts as
// inside.
bool insideQuad(const std::array<QPointF, 4>& q, QPointF p) {
    // Convex quadrilateral: the point is on the same side of every edge.
    int sign = 0;
    for (size_t i = 0; i < 4; ++i) {
        const QPointF a = q[i], b = q[(i + 1) % 4];
        const double cross = (b.x() - a.x()) * (p.y() - a.y()) - (b.y() - a.y()) * (p.x() - a.x());
        if (std::abs(cross) < 1e-12) continue;
        const int s = cross > 0 ? 1 : -1;
        if (sign == 0) sign = s;
        else if (s != sign) return false;
    }
    return true;
}

// The host's side of an open editor: its callbacks, the input method's mapping, the focus, the
// caret, and the drag-light composition that leaves the edited text out of the static page.
void wireTextEditor(LayoutView& view, AnnotTextEditor* editor, const std::string& id) {
    // The callbacks are stored in the editor and in the view, and either object can go before the
    // other, so both are held through QPointer and tested on each call.
    QPointer<LayoutView> weak(&view);
    QPointer<AnnotTextEditor> weakEditor(editor);
    editor->endTextEditing = [weak](const std::string& annotId, const std::vector<FlatRun>& runs) {
        if (weak) weak->endTextEditing(annotId, runs);
    };
    editor->onSelectionChange = [weak] {
        if (!weak) return;
        weak->selectionDidChange();
        weak->editOverlay->update();
        weak->rebuildDisplayList(true);
    };
    editor->onTextChange = [weak] {
        if (!weak) return;
        weak->rebuildDisplayList(true);
        weak->editOverlay->update();
        // Restarting the blink on each change keeps the caret lit while typing goes on.
        if (weak->editingAnnotId()) weak->restartCaretBlink();
    };
    // The colour window and the toolbar colour the editor's selection (or what is typed next).
    view.textEditorColor = [weakEditor](const std::string& color) {
        // An editor scheduled with deleteLater still exists for a while, so the finished flag is
        // tested along with the pointer.
        if (weakEditor && !weakEditor->finished) weakEditor->setColor(color);
    };
    editor->onLineSpacing = [weak] {
        if (!weak) return;
        const std::optional<kestrilo::LayoutDoc::LineSpacingTarget> target = weak->editedLinesSpacingTarget();
        // There is no target without an open editor, and the panel opens only after the document
        // has been given the lines it will act on.
        if (!target) return;
        weak->doc().beginLineSpacing(*target);
        LineSpacingPanel::present(weak);
    };
    // A local point is turned into page space, then into the overlay's widget space, then into the
    // editor widget's own coordinates. mapFrom needs the overlay to be an ancestor of the editor,
    // which holds because both kinds of text editor are created as its children.
    editor->editorToWidget = [weak, weakEditor](QPointF local) {
        if (!weak || !weakEditor) return local;
        const QPointF overlayPoint = weak->editOverlay->widgetPoint(weak->editorPagePoint(local));
        return weakEditor->mapFrom(weak->editOverlay, overlayPoint);
    };
    editor->show();
    editor->setFocus(Qt::OtherFocusReason);
    view.rebuildDisplayList(false);
    view.editOverlay->update();
    view.restartCaretBlink();
    // The list is rebuilt again after beginDragLight so that it is composed with the edited
    // annotation already set apart.
    view.beginDragLight(std::unordered_set<std::string>{id});
    view.rebuildDisplayList(false);
    view.selectionDidChange();
}

}  // namespace

void LayoutView::deselectLabel() {
    selectedLabel_.reset();
}

// These hooks let other code start an edit and ask for the live text and caret. Each returns
// nothing when the view is gone, and the live copy is also empty when no editor is open or the
// edited annotation has left the document.
void LayoutView::installTextEditing() {
    QPointer<LayoutView> weak(this);
    beginTextEditing = [weak](const std::string& id, bool isNew) {
        if (weak) weak->beginTextEditingAt(id, std::nullopt, isNew);
    };
    editedTextAnnotation = [weak]() -> std::optional<Annotation> {
        if (!weak || !weak->annotTextEditor || !weak->editingAnnotId_) return std::nullopt;
        const std::optional<Annotation> a = weak->doc().annotationForId(*weak->editingAnnotId_);
        if (!a) return std::nullopt;
        return weak->editedTextAnnotationOf(*a);
    };
    caretAnnotation = [weak]() -> std::optional<Annotation> {
        if (!weak) return std::nullopt;
        return weak->currentCaretAnnotation();
    };
}

// --- Begin and end ----------------------------------------------------------------------------------

void LayoutView::finishInPlaceEditors() {
    // Both editors are closed before another opens, so at most one in-place editor holds
    // uncommitted text.
    if (annotTextEditor) annotTextEditor->finish();
    if (axisLabelEditor) axisLabelEditor->finish();
}

void LayoutView::beginTextEditingAt(const std::string& id, std::optional<QPointF> clickPoint, bool isNew) {
    finishInPlaceEditors();
    kestrilo::LayoutDoc& d = doc();
    // These two fields are set after the previous editor is finished, because endTextEditing
    // resets both and would wipe the values meant for the new edit.
    editingIsNewText = isNew;
    // The checkpoint the add pushed: the emptied new text is taken back only while it is the newest.
    editingNewTextEpoch = isNew ? d.undoEpoch() : -1;
    const std::optional<Annotation> a = d.annotationForId(id);
    if (!a) return;
    if (kestrilo::ShapeText::supports(a->type)) {
        attachTextEditor(*a, clickPoint);
        return;
    }
    if (a->type.value_or("") != "text") return;

    // A box the store has not measured yet opens at 120 by 30 with no top inset.
    kestrilo::AnnotStore::TextBoxMetrics m{120, 30, 0};
    if (const std::optional<kestrilo::AnnotStore::TextBoxMetrics> stored = annotStore->textBoxMetrics(id)) m = *stored;
    const double x = a->x.value_or(0), y = a->y.value_or(0);
    // The inset moves the top down and shortens the height, so a 30 high box with inset 5 gives an
    // editor 25 high starting at y + 5. Both sides are kept to at least 2 page units.
    const QRectF box(x, y + m.topInset, std::max(m.w, 2.0), std::max(m.bh - m.topInset, 2.0));

    auto* editor = new AnnotTextEditor(editOverlay);
    const kestrilo::AnnotTextEdit::BaseStyle base = kestrilo::AnnotTextEdit::baseStyle(*a);
    editor->openText(box, id, a->textAlign.value_or("left"), a->mono.value_or(false), a->autoWidth.value_or(true),
                     kestrilo::AnnotTextEdit::seedRuns(*a), runStyle(base.color, base.bold, base.italic, base.sizePt, base.script),
                     *a);
    // The rotation and the editor pointer must be in place before the caret is placed:
    // editorLocalPoint returns the page point unchanged without an editor, and would turn it by a
    // stale angle without the new rotation.
    editingTextRotationDeg = a->rotation.value_or(0);
    annotTextEditor = editor;
    editingAnnotId_ = id;
    editingShapeText_ = false;
    if (clickPoint) editor->placeCaretAtPoint(editorLocalPoint(*clickPoint));

    wireTextEditor(*this, editor, id);
}

void LayoutView::handleAnnotDoubleClick(const std::string& id, QPointF page) {
    kestrilo::LayoutDoc& d = doc();
    const std::optional<Annotation> a = d.annotationForId(id);
    if (!a || !a->type) return;
    // Only the path whose nodes are being edited takes a new node. Another bezier falls through to
    // the test below, and types that carry no text ignore the double click.
    if (*a->type == "bezier" && d.bezierEditId == id) {
        // On the path being node-edited a double click adds a node there.
        d.insertBezierPointAt(id, page.x(), page.y());
        rebuildDisplayList(false);
        syncOverlaySelection();
        return;
    }
    if (*a->type == "text" || kestrilo::ShapeText::supports(a->type)) beginTextEditingAt(id, page, false);
}

void LayoutView::attachTextEditor(const Annotation& shape, std::optional<QPointF> clickPoint) {
    if (!shape.id) return;
    const std::string id = *shape.id;
    QRectF rect;
    // editorPagePoint turns the frame about its top left corner, so for text that can be laid out
    // the corner comes from editorOriginRotated and only the size from editorRect. When layout
    // yields nothing, the shape's inner rectangle is used instead.
    if (const std::optional<kestrilo::TextLayout::Result> laid =
            kestrilo::TextLayout::layout(kestrilo::ShapeText::editingModel(shape))) {
        const kestrilo::ShapeText::Rect r = kestrilo::ShapeText::editorRect(shape, *laid);
        const kestrilo::ShapeText::Point o = kestrilo::ShapeText::editorOriginRotated(shape, *laid);
        rect = QRectF(o.x, o.y, r.w, r.h);
    } else {
        const kestrilo::ShapeText::Rect r = kestrilo::ShapeText::innerRect(shape);
        rect = QRectF(r.x, r.y, r.w, r.h);
    }
    rect.setSize(QSizeF(std::max(rect.width(), 2.0), std::max(rect.height(), 2.0)));
    auto* editor = new AnnotTextEditor(editOverlay);
    const kestrilo::ShapeText::BaseStyle base = kestrilo::ShapeText::baseStyle(shape);
    editor->load(rect, id, kestrilo::ShapeText::hAlign(shape), shape.mono.value_or(false), kestrilo::ShapeText::seedRuns(shape),
                 runStyle(base.color, base.bold, base.italic, base.sizePt, base.script), shape);
    editingTextRotationDeg = shape.rotation.value_or(0);
    annotTextEditor = editor;
    editingAnnotId_ = id;
    // endTextEditing and editedTextAnnotationOf read this flag to choose between the shape text
    // rules and the text box rules.
    editingShapeText_ = true;
    if (clickPoint) editor->placeCaretAtPoint(editorLocalPoint(*clickPoint));
    wireTextEditor(*this, editor, id);
}

// Closes the edit and writes the runs back. The editing state is cleared first, so the rebuild at
// the end sees no open editor; the shape flag is copied before its reset, and the new-text fields
// keep their values until the write-back has used them.
void LayoutView::endTextEditing(const std::string& id, const std::vector<FlatRun>& runs) {
    stopCaretBlink();
    const bool wasShape = editingShapeText_;
    editingShapeText_ = false;
    // The call arrives through the editor's own callback, so the editor is deleted later, once
    // that call has returned.
    if (annotTextEditor) annotTextEditor->deleteLater();
    annotTextEditor = nullptr;
    textEditorColor = nullptr;
    editingAnnotId_.reset();
    editingTextRotationDeg = 0;
    kestrilo::LayoutDoc& d = doc();
    const std::optional<Annotation> before = d.annotationForId(id);
    // An edit that changed nothing leaves no undo step, no write and no modified mark.
    const bool unchanged =
        before && !editingIsNewText &&
        runs == (wasShape ? kestrilo::ShapeText::seedRuns(*before) : kestrilo::AnnotTextEdit::seedRuns(*before));
    if (before && !unchanged) {
        if (wasShape) {
            d.pushUndo();
            d.setShapeTextFromEditor(id, runs);
        } else if (!kestrilo::AnnotTextEdit::isEmpty(runs)) {
            // The add has already pushed a checkpoint for new text, so the box and its first words
            // are undone in one step.
            if (!editingIsNewText) d.pushUndo();
            d.setAnnotFromEditor(id, runs);
        } else if (!editingIsNewText) {
            // deleteSelected acts on the selection, so the emptied box is made the whole selection
            // first.
            d.setSel(id);
            d.deleteSelected();
        } else if (d.undoEpoch() == editingNewTextEpoch) {
            d.rollbackLastPush();
            // Nothing is left of the box: the workspace is as unsaved as it was before it.
            session_->restoreDirtyMark(editingNewTextDirtyBefore);
        } else {
            // Something checkpointed since the add: the history is not ours to rewind.
            kestrilo::Layout page = d.active();
            // The page is edited as a copy and put back through setActive. The id is then taken
            // out of the selection too, or the selection would go on naming a removed annotation.
            std::vector<Annotation> list(page.annotsv().begin(), page.annotsv().end());
            std::erase_if(list, [&](const Annotation& a) { return a.id == id; });
            page.setAnnotsv(kestrilo::CowList<Annotation>(list));
            d.setActive(std::move(page));
            std::vector<std::string> sel = d.selSet();
            std::erase(sel, id);
            d.setSelMulti(sel, false);
        }
    }
    editingIsNewText = false;
    editingNewTextEpoch = -1;
    endDragLight();
    rebuildDisplayList(false);
    selectionDidChange();
    editOverlay->update();
}

std::optional<std::string> LayoutView::finishEditingAndSelect() {
    if (!editingAnnotId_) return std::nullopt;
    // The id is copied before finishing because endTextEditing resets editingAnnotId_.
    const std::string id = *editingAnnotId_;
    if (annotTextEditor) annotTextEditor->finish();
    kestrilo::LayoutDoc& d = doc();
    // Finishing an emptied text box removes it from the page, so there may be nothing left to
    // select.
    if (!d.annotIndex(id)) return std::nullopt;
    d.setSel(id);
    // The snapshot is taken after setSel so that it covers the annotation just selected.
    d.snapshotSelForDrag();
    selectionDidChange();
    syncOverlaySelection();
    return id;
}

// --- Geometry -----------------------------------------------------------------------------------------

QPointF LayoutView::editorLocalPoint(QPointF page) const {
    if (!annotTextEditor) return page;
    const QRectF f = annotTextEditor->frame;
    // This is the inverse of editorPagePoint: subtract the frame's corner, then turn by the
    // negative angle. With the frame at (100, 50) and 90 degrees, page point (100, 60) gives local
    // (10, 0).
    const double t = editingTextRotationDeg * M_PI / 180, c = std::cos(t), s = std::sin(t);
    const double dx = page.x() - f.x(), dy = page.y() - f.y();
    return QPointF(dx * c + dy * s, dy * c - dx * s);
}

// Turns a local point by the text's rotation about the frame's top left corner, then moves it to
// the page. Caret, selection highlight and hit testing all go through here, so they stay aligned
// with one another.
QPointF LayoutView::editorPagePoint(QPointF local) const {
    if (!annotTextEditor) return local;
    const QRectF f = annotTextEditor->frame;
    const double t = editingTextRotationDeg * M_PI / 180, c = std::cos(t), s = std::sin(t);
    return QPointF(f.x() + local.x() * c - local.y() * s, f.y() + local.x() * s + local.y() * c);
}

std::optional<std::array<QPointF, 4>> LayoutView::editingTextFrame(double inset) const {
    if (!annotTextEditor) return std::nullopt;
    const QRectF f = annotTextEditor->frame;
    const double i = std::max(inset, 0.0);
    // The inset is capped at a quarter of each side so that a small box keeps at least half its
    // width and height. A box 20 wide with inset 8 uses 5 and leaves 10. Negative insets count as
    // zero.
    const double ix = f.width() < 0 ? 0 : std::min(i, f.width() / 4), iy = f.height() < 0 ? 0 : std::min(i, f.height() / 4);
    const double w = f.width(), h = f.height();
    return std::array<QPointF, 4>{editorPagePoint({ix, iy}), editorPagePoint({w - ix, iy}), editorPagePoint({w - ix, h - iy}),
                                  editorPagePoint({ix, h - iy})};
}

bool LayoutView::pointInEditedText(QPointF page, double inset) const {
    const std::optional<std::array<QPointF, 4>> quad = editingTextFrame(inset);
    return quad && insideQuad(*quad, page);
}

// The page point is converted to the editor's unrotated space first, so a click in turned text
// lands on the right character.
void LayoutView::placeEditorCaret(QPointF page) {
    if (!annotTextEditor) return;
    annotTextEditor->placeCaretAtPoint(editorLocalPoint(page));
    annotTextEditor->setFocus(Qt::MouseFocusReason);
    if (editingAnnotId_) restartCaretBlink();
    editOverlay->update();
}

// Without extend the selection collapses to the clicked index, which is returned as the anchor for
// the drag that follows. With extend, an anchor of 3 and a click at 8 select from 3 to 8, and the
// caller's anchor is handed back as it came, even when it is empty.
std::optional<int64_t> LayoutView::extendEditorSelection(bool extend, std::optional<int64_t> anchor, QPointF page) {
    if (!annotTextEditor) return std::nullopt;
    const int64_t k = annotTextEditor->characterIndexForInsertion(editorLocalPoint(page));
    // Shift extends from the drag's anchor, or else from the selection's fixed end.
    const int64_t from = !extend ? k : anchor ? *anchor : annotTextEditor->selAnchorLoc.value_or(k);
    annotTextEditor->setSelection(from, k);
    annotTextEditor->setFocus(Qt::MouseFocusReason);
    if (editingAnnotId_) restartCaretBlink();
    editOverlay->update();
    if (extend) return anchor;
    return k;
}

// The caret is built as a filled rect annotation so that the display list can draw it like page
// content. Nothing is returned in the dark half of the blink, when no edit is open, or when the
// editor reports no caret.
std::optional<LayoutView::Annotation> LayoutView::currentCaretAnnotation() {
    if (!editCaretOn || !editingAnnotId_ || !annotTextEditor) return std::nullopt;
    const std::optional<QRectF> c = annotTextEditor->caretRect();
    if (!c) return std::nullopt;
    // Dividing by the zoom keeps the caret 1.5 screen pixels wide: at zoom 2 it is 0.75 page
    // units. The floor of 0.05 keeps the divisor away from zero.
    const double m = std::max(scroll ? scroll->magnification() : 1.0, 0.05);
    const double w = 1.5 / m, h = std::max(2 / m, c->height());
    // The middle of the caret is turned with the text, and the upright rectangle is laid around
    // that point with the angle given separately. Turning its top left corner instead would shift
    // the caret in rotated text.
    const QPointF centre = editorPagePoint(QPointF(c->x(), c->y() + h / 2));
    Annotation caret;
    caret.id = "__caret__";
    caret.type = "rect";
    caret.color = "transparent";
    caret.fillColor = "#000000";
    caret.size = 0;
    caret.rotation = editingTextRotationDeg;
    caret.x = centre.x() - w / 2;
    caret.y = centre.y() - h / 2;
    caret.w = w;
    caret.h = h;
    return caret;
}

// Works on a copy, so the document keeps the stored text until endTextEditing writes it.
LayoutView::Annotation LayoutView::editedTextAnnotationOf(const Annotation& annotation) {
    if (!annotTextEditor) return annotation;
    const std::vector<FlatRun> runs = annotTextEditor->displayRuns();
    Annotation copy = annotation;
    if (editingShapeText_) {
        if (kestrilo::AnnotTextEdit::isEmpty(runs)) {
            // An emptied shape loses its text field altogether, whereas an emptied text box below
            // keeps an empty string.
            copy.text.reset();
            copy.html.reset();
        } else {
            kestrilo::ShapeText::apply(copy, runs);
        }
        return copy;
    }
    // The alignment chosen while editing shows at once.
    copy.textAlign = annotTextEditor->editAlign;
    if (kestrilo::AnnotTextEdit::isEmpty(runs)) {
        copy.text = std::string();
        copy.html.reset();
    } else {
        kestrilo::AnnotTextEdit::apply(copy, runs);
    }
    return copy;
}

// The selection highlight, turned with the box, under the caret the display list draws.
void LayoutView::drawTextSelection(QPainter& p) {
    if (!annotTextEditor) return;
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(0.2f, 0.45f, 1.0f, 0.3f));
    for (const QRectF& r : annotTextEditor->selectionRects()) {
        // Each corner is converted by itself because a turned rectangle is no longer aligned with
        // the axes, so it is drawn as a polygon.
        const QPointF q[4] = {editorPagePoint(r.topLeft()), editorPagePoint(r.topRight()), editorPagePoint(r.bottomRight()),
                              editorPagePoint(r.bottomLeft())};
        p.drawPolygon(q, 4);
    }
    p.restore();
}

// --- Caret blink --------------------------------------------------------------------------------------

void LayoutView::restartCaretBlink() {
    // Stopping and starting again gives the caret a full 530 ms lit before it first goes dark. The
    // timer is created and connected once, then reused for later edits.
    if (caretBlinkTimer) caretBlinkTimer->stop();
    editCaretOn = true;
    rebuildDisplayList(true);
    if (!caretBlinkTimer) {
        caretBlinkTimer = new QTimer(this);
        caretBlinkTimer->setInterval(530);
        QPointer<LayoutView> weak(this);
        connect(caretBlinkTimer, &QTimer::timeout, this, [weak] {
            // A tick that arrives with no edit open does nothing.
            if (!weak || !weak->editingAnnotId_) return;
            weak->editCaretOn = !weak->editCaretOn;
            weak->rebuildDisplayList(true);
        });
    }
    caretBlinkTimer->start();
}

void LayoutView::stopCaretBlink() {
    if (caretBlinkTimer) caretBlinkTimer->stop();
    // The flag is left on so that the next edit opens with a visible caret.
    editCaretOn = true;
}

// --- Text styles ---------------------------------------------------------------------------------------

void LayoutView::toggleTextStyle(const std::string& style) {
    // The style goes to the first of three targets that applies: the open editor, the selected
    // editable text, then the session defaults for text still to be made.
    if (annotTextEditor) {
        if (style == "bold") annotTextEditor->fmtBold();
        else if (style == "italic") annotTextEditor->fmtItalic();
        else if (style == "sup") annotTextEditor->fmtSup();
        else if (style == "sub") annotTextEditor->fmtSub();
        selectionDidChange();
        return;
    }
    kestrilo::LayoutDoc& d = doc();
    if (!d.selectedTextEditableIds().empty()) {
        if (style == "bold") d.toggleTextBold();
        else if (style == "italic") d.toggleTextItalic();
        else if (style == "sup" || style == "sub") d.toggleTextScript(style);
        else return;
        refreshFromModel();
        selectionDidChange();
        editOverlay->update();
        return;
    }
    kestrilo::SorvaneApp::TextStyleDefaults& defaults = session_->textStyleDefaults;
    if (style == "bold") defaults.bold = !defaults.bold;
    else if (style == "italic") defaults.italic = !defaults.italic;
    else if (style == "sup" || style == "sub") {
        // The default script holds one value, so sup and sub exclude each other: sup pressed twice
        // clears it, and sub after sup replaces it.
        if (defaults.script == style) defaults.script.reset();
        else defaults.script = style;
    }
    selectionDidChange();
}

// --- Axis labels ---------------------------------------------------------------------------------------

void LayoutView::beginAxisLabelEdit(const std::string& itemId, const std::string& role) {
    finishInPlaceEditors();
    kestrilo::LayoutDoc& d = doc();
    const std::optional<PlotItem> item = d.itemForId(itemId);
    if (!item) return;
    const std::vector<kestrilo::PlotLabels::Label> labels = resolvedPlotLabels(*item, session_->renderWs());
    const auto label = std::find_if(labels.begin(), labels.end(), [&](const auto& l) { return l.role == role; });
    if (label == labels.end()) return;
    // The text shown at opening is kept as the fallback for a field that is committed empty.
    editingAxisLabel_ = AxisLabelEdit{itemId, role, label->text};

    // These sizes stand in when the title cannot be laid out. Points become pixels by 4/3 and the
    // line height adds a quarter, so a 12 pt title gives a height of 20.
    double lw = 40, lh = label->fontPt * 4.0 / 3.0 * 1.25;
    if (const std::optional<kestrilo::TextLayout::Result> laid = kestrilo::TextLayout::layout(kestrilo::PlotLabels::textModel(*label)))
        lw = laid->w, lh = laid->bh;

    auto* editor = new AxisLabelEditor(editOverlay);
    QPointer<LayoutView> weak(this);
    editor->commit = [weak](const std::string& id, const std::string& r, const std::string& text) {
        if (weak) weak->commitAxisLabelEdit(id, r, text);
    };
    editor->itemId = itemId;
    editor->role = role;
    const double zoom = scroll ? scroll->magnification() : 1.0;
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(std::max(1, int(std::lround(label->fontPt * 4.0 / 3.0 * zoom))));
    editor->field->setFont(font);
    const kestrilo::TextLayout::RGBA c = kestrilo::TextLayout::cssColor(label->color, 1.0);
    QPalette palette = editor->field->palette();
    palette.setColor(QPalette::Text, QColor::fromRgbF(c.r, c.g, c.b, 1.0f));
    editor->field->setPalette(palette);
    editor->field->setText(QString::fromStdString(label->text));
    // The field stays upright (widgets do not turn): it sits over the title's first corner, in page
    // size times the zoom.
    const double w = (std::max(editor->textWidth() / zoom, lw) + 12) * zoom, h = (std::max(lh, 14.0) + 4) * zoom;
    const QPointF at = editOverlay->widgetPoint(QPointF(item->x.value_or(0) + label->x - 2, item->y.value_or(0) + label->y - 2));
    // A title with negative rotation reads upwards, so the field is raised by w - h, which is 56
    // pixels for a field of 104 by 48.
    const QPointF topLeft = label->rotate < 0 ? at - QPointF(0, w - h) : at;
    editor->setGeometry(QRectF(topLeft, QSizeF(w, h)).toRect());
    editor->field->setGeometry(2, 2, std::max(1, editor->width() - 4), std::max(1, editor->height() - 4));
    editor->show();
    editor->raise();
    // The pointer is set before the rebuild so that the display list is composed with the field
    // already open.
    axisLabelEditor = editor;
    rebuildDisplayList(false);
    editor->focus();
}

void LayoutView::commitAxisLabelEdit(const std::string& itemId, const std::string& role, const std::string& text) {
    // The fallback must be read before editingAxisLabel_ is reset below.
    const std::string fallback = editingAxisLabel_ ? editingAxisLabel_->defaultText : std::string();
    if (axisLabelEditor) axisLabelEditor->deleteLater();
    axisLabelEditor = nullptr;
    editingAxisLabel_.reset();
    const std::string value = text.empty() ? fallback : text;
    kestrilo::LayoutDoc& d = doc();
    const std::optional<PlotItem> item = d.itemForId(itemId);
    const std::optional<std::string> stored = !item ? std::nullopt : role == "xlab" ? item->axisLabel_x : item->axisLabel_y;
    // The undo step is skipped only when the stored title already equals the new value. The
    // checkpoint comes before setAxisLabel so that undo brings back the old title.
    if (!(item && stored && *stored == value)) d.pushUndo();
    d.setAxisLabel(itemId, role, value);
    rebuildDisplayList(false);
}

void LayoutView::selectPlotLabel(const std::string& itemId, const std::string& role, double fontPt) {
    // Selecting a label clears the annotation selection, so the two are not focused together.
    doc().clearSel();
    selectedLabel_ = LabelRef{itemId, role};
    selectionDidChange();
    if (toolbar) {
        // The font size field is what acts on the focused label, so it shows the label's size.
        toolbar->fontSizeField->field->setText(QString::fromStdString(kestrilo::NumberText::fixed(fontPt, 1)));
        toolbar->updateNumericFieldWidths();
    }
    editOverlay->update();
}

// Gives the label's turned outline in page coordinates. Label positions are relative to their
// plot: a plot at (100, 50) and a label at (20, -5) give (120, 45). A removed plot, a plot with no
// label set or a role that has gone gives no outline, so a stale focus draws nothing.
std::optional<std::array<QPointF, 4>> LayoutView::selectedLabelQuad() {
    if (!selectedLabel_) return std::nullopt;
    const std::optional<PlotItem> item = doc().itemForId(selectedLabel_->itemId);
    if (!item) return std::nullopt;
    const auto set = plotLabelSets.find(selectedLabel_->itemId);
    if (set == plotLabelSets.end()) return std::nullopt;
    for (const PlotLabelItem& label : set->second) {
        if (label.role != selectedLabel_->role) continue;
        const auto q = kestrilo::PlotLabels::rotatedQuad(item->x.value_or(0) + label.x, item->y.value_or(0) + label.y,
                                                         label.layout.w, label.layout.bh, label.rotate);
        return std::array<QPointF, 4>{QPointF(q[0].first, q[0].second), QPointF(q[1].first, q[1].second),
                                      QPointF(q[2].first, q[2].second), QPointF(q[3].first, q[3].second)};
    }
    return std::nullopt;
}

void LayoutView::drawLabelFocus(QPainter& p) {
    const std::optional<std::array<QPointF, 4>> quad = selectedLabelQuad();
    if (!quad) return;
    p.save();
    p.setBrush(QColor::fromRgbF(0.392f, 0.627f, 1.0f, 0.2f));
    // screenToPage keeps the outline 1.5 screen pixels wide at different zoom levels.
    p.setPen(QPen(QColor::fromRgbF(0.184f, 0.435f, 0.929f), editOverlay->screenToPage(1.5)));
    p.drawPolygon(quad->data(), 4);
    p.restore();
}

std::optional<kestrilo::LayoutDoc::LineSpacingTarget> LayoutView::editedLinesSpacingTarget() const {
    if (!annotTextEditor || annotTextEditor->annotId.empty()) return std::nullopt;
    // The target covers the lines reported for the caret and names the annotation by id, so it
    // does not depend on the editor staying open.
    const auto [first, last] = annotTextEditor->caretLineInfo();
    kestrilo::LayoutDoc::LineSpacingTarget target;
    target.isLine = true;
    target.lineAnnotId = annotTextEditor->annotId;
    target.paraStart = first;
    target.paraEnd = last;
    return target;
}

}  // namespace sorvane
