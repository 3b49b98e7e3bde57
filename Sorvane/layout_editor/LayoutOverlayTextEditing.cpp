// The overlay's presses on the text being edited: inside, they place the caret or start a
// selection drag; on the border band they end the edit and pick the text up for a drag.
#include "layout_editor/LayoutEditOverlay.h"

#include "text_editing/AnnotTextEditor.h"
#include "layout_editor/LayoutView.h"

#include <algorithm>

namespace sorvane {

namespace {

bool selected(LayoutView& view, const std::string& id) {
    const std::vector<std::string> sel = view.doc().selSet();
    return std::find(sel.begin(), sel.end(), id) != sel.end();
}

}  // namespace

bool LayoutEditOverlay::pressInEditedText(QPointF pt, Qt::KeyboardModifiers mods) {
    if (!host || !host->editingAnnotId()) return false;
    LayoutView& view = *host;
    if (!view.pointInEditedText(pt, 0)) {
        // A press elsewhere ends the edit at once, whether or not the window has the keys to move.
        if (view.annotTextEditor) view.annotTextEditor->finish();
        return false;
    }
    target = {};
    if (!view.pointInEditedText(pt, screenToPage(kTextEditBorderWidth))) {
        if (const std::optional<std::string> id = view.finishEditingAndSelect(); id && selected(view, *id)) {
            target.kind = Target::Kind::annot;
            target.id = *id;
            selId = id;
            selIsAnnot = true;
        }
        update();
        return true;
    }
    if (clickIsDouble_) {
        // A double click picks the word under it (the first click already placed the caret).
        view.placeEditorCaret(pt);
        if (view.annotTextEditor) {
            const QPointF local = view.editorLocalPoint(pt);
            view.annotTextEditor->selectWordAtPoint(local.x(), local.y());
        }
    } else
        editSelAnchor = view.extendEditorSelection(mods & Qt::ShiftModifier, editSelAnchor, pt);
    update();
    return true;
}

}  // namespace sorvane
