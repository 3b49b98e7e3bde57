// The overlay's keys: the space bar's pan, crop Return and Escape, the Ctrl shortcuts (undo and redo
// by the platform's key sequences, group, ungroup, select all, clipboard), deleting, nudging (one undo step a press) and
// stepping between layouts. Shortcuts whose commands live elsewhere are left to the window.
#include "layout_editor/LayoutEditOverlay.h"

#include "layout_editor/LayoutView.h"

#include <QApplication>
#include <QKeyEvent>

namespace sorvane {

namespace {

bool isDeleteKey(int key) { return key == Qt::Key_Delete || key == Qt::Key_Backspace; }
bool isClipboardKey(int key) { return key == Qt::Key_C || key == Qt::Key_X || key == Qt::Key_V || key == Qt::Key_D; }
bool isArrow(int key) { return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down; }

}  // namespace

bool LayoutEditOverlay::event(QEvent* e) {
    // Keys the overlay owns win over the window's shortcuts while it has the focus, so one code
    // answers them in every window.
    if (e->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(e);
        const bool command = key->modifiers() & Qt::ControlModifier;
        const bool shift = key->modifiers() & Qt::ShiftModifier;
        if (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo) ||
            (command && key->key() == Qt::Key_G && !shift) || (command && key->key() == Qt::Key_A) ||
            (command && key->key() == Qt::Key_U) || (command && isClipboardKey(key->key()) && !(shift && key->key() == Qt::Key_C)) ||
            (!command && (isDeleteKey(key->key()) || isArrow(key->key()) || key->key() == Qt::Key_Space ||
                          key->key() == Qt::Key_Escape || key->key() == Qt::Key_Return))) {
            e->accept();
            return true;
        }
    }
    return QWidget::event(e);
}

void LayoutEditOverlay::keyPressEvent(QKeyEvent* event) {
    if (!handleKeyDown(event)) QWidget::keyPressEvent(event);
}

void LayoutEditOverlay::keyReleaseEvent(QKeyEvent* event) {
    if (!handleKeyUp(event)) QWidget::keyReleaseEvent(event);
}

void LayoutEditOverlay::focusOutEvent(QFocusEvent* event) {
    // A pan cannot outlive the focus: its key-up would go elsewhere.
    spaceDown = false;
    endPan();
    holdToolbarHeight(false);  // a press whose release goes elsewhere (a dialog) must not keep the bar's height
    if (lastSetCursor && lastSetCursor->kind == HoverCursor::Kind::openHand) setHoverCursor({});
    QWidget::focusOutEvent(event);
}

bool LayoutEditOverlay::handleKeyDown(QKeyEvent* event) {
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool shift = mods & Qt::ShiftModifier, command = mods & Qt::ControlModifier;
    if (key == Qt::Key_Space && !command) {
        if (!spaceDown) {
            spaceDown = true;
            setHoverCursor({HoverCursor::Kind::openHand});
        }
        return true;
    }
    if (host && host->crop().annotId()) {
        if (key == Qt::Key_Escape) {
            host->endCrop();
        } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            host->commitCrop();
        }
        update();
        return true;
    }
    if (command) {
        if (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)) {
            if (host) host->undoLayoutStep(event->matches(QKeySequence::Redo));
            update();
            return true;
        }
        if (key == Qt::Key_G && !shift) {
            if (host) {
                host->doc().groupSelected();
                host->selectionDidChange();
                host->syncOverlaySelection();
                host->rebuildDisplayList(false);
            }
            update();
            return true;
        }
        // Ctrl+U ungroups with or without Shift; Shift+Ctrl+G is not grouping and goes on.
        if (key == Qt::Key_U) {
            if (host) host->ungroupSelectedPlotItems();
            update();
            return true;
        }
        // Shift+Ctrl+C is the window's copy as SVG; cut, paste and duplicate take Shift alike.
        if (isClipboardKey(key) && !(shift && key == Qt::Key_C)) {
            if (host) {
                if (key == Qt::Key_C) host->copySelection();
                else if (key == Qt::Key_X) host->cutSelection();
                else if (key == Qt::Key_V) host->paste();
                else host->duplicateSelection();
            }
            update();
            return true;
        }
        if (key == Qt::Key_A) {
            if (host) {
                host->doc().selectAll();
                host->syncOverlaySelection();
                host->selectionDidChange();
                host->rebuildDisplayList(false);
            }
            // Painted in a turn of its own: on a heavy page the key's turn is long enough already.
            update();
            return true;
        }
        return false;
    }
    const bool hasSelection = host && !host->doc().activeRef().selSetv().empty();
    if (isDeleteKey(key)) {
        if (hasSelection) {
            host->deleteSelection();
            selId.reset();
            update();
        }
        return true;
    }
    if (key == Qt::Key_Escape) {
        if (host && (host->tools().mode() == "poly" || host->tools().mode() == "bezier")) {
            host->doc().draftCancel();
            host->resetToolToSelect();
            update();
        }
        return true;
    }
    if (isArrow(key)) {
        if (hasSelection) {
            const double step = shift ? 10 : 1;
            double dx = 0, dy = 0;
            if (key == Qt::Key_Left) dx = -step;
            if (key == Qt::Key_Right) dx = step;
            if (key == Qt::Key_Down) dy = step;
            if (key == Qt::Key_Up) dy = -step;
            host->doc().pushUndo();
            host->nudgeSelection(dx, dy);
            update();
        } else if (host && (key == Qt::Key_Left || key == Qt::Key_Right)) {
            host->switchLayoutBy(key == Qt::Key_Left ? -1 : 1);
        }
        return true;
    }
    return false;
}

bool LayoutEditOverlay::handleKeyUp(QKeyEvent* event) {
    if (event->key() != Qt::Key_Space) return false;
    if (event->isAutoRepeat()) return true;
    spaceDown = false;
    endPan();
    if (lastSetCursor && lastSetCursor->kind == HoverCursor::Kind::openHand) setHoverCursor({});
    return true;
}

}  // namespace sorvane
