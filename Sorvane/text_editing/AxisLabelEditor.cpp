/*
 * Runs a one-line edit from focus() to a single call of commit. Each text change goes through
 * grow(), which widens the frame and its field, while the key filter and a deferred focus check
 * both end in finish(), where the finished flag lets only the first through.
 */
#include "text_editing/AxisLabelEditor.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

namespace sorvane {

AxisLabelEditor::AxisLabelEditor(QWidget* parent) : QFrame(parent) {
    setObjectName("axisLabelEditor");
    setAutoFillBackground(false);
    // White at 92 % with a one-pixel blue border.
    setStyleSheet("sorvane--AxisLabelEditor { background: rgba(255,255,255,235); border: 1px solid rgb(47,111,237); }");
    field = new QLineEdit(this);
    field->setObjectName("axisLabelField");
    field->setFrame(false);
    field->setStyleSheet("QLineEdit { background: transparent; border: none; }");
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    field->installEventFilter(this);
    QPointer<AxisLabelEditor> self(this);
    connect(field, &QLineEdit::textChanged, this, [self] {
        if (self) self->grow();
    });
    connect(field, &QLineEdit::editingFinished, this, [self] {
        // Focus lost (Return is taken by the filter first); decided after the event that moved it.
        QTimer::singleShot(0, self, [self] {
            // If focus is back in the field by now, the edit goes on.
            if (self && !self->field->hasFocus()) self->finish();
        });
    });
}

void AxisLabelEditor::focus() {
    field->setFocus(Qt::OtherFocusReason);
    field->deselect();
    // With nothing selected and the caret at the end, the first key typed adds to the text instead
    // of replacing it.
    field->setCursorPosition(int(field->text().size()));
}

void AxisLabelEditor::finish() {
    if (finished) return;
    // Set before hide(), which can take focus from the field and so lead back here.
    finished = true;
    const std::string text = field->text().trimmed().toStdString();
    hide();
    if (commit) commit(itemId, role, text);
}

double AxisLabelEditor::textWidth() const { return QFontMetricsF(field->font()).horizontalAdvance(field->text()); }

bool AxisLabelEditor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
            // Accepting ShortcutOverride makes Qt deliver the key as a KeyPress instead of firing
            // a shortcut; only that press finishes.
            if (event->type() == QEvent::KeyPress) finish();
            event->accept();
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void AxisLabelEditor::grow() {
    const double needed = textWidth() + 12;
    // Never shrinks: a text width of 87.3 needs 99.3, so a narrower frame becomes 100 wide and the
    // field 96.
    if (width() >= needed) return;
    resize(int(std::ceil(needed)), height());
    field->resize(int(std::ceil(needed)) - 4, field->height());
}

}  // namespace sorvane
