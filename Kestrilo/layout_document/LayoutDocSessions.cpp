// Selection-wide annotation updates and the edit sessions that fold a run of live changes (a slider,
// a colour well) into one undo step.
#include "layout_document/LayoutDoc.h"

#include "annotations/AnnotTextEdit.h"
#include "render_records/ShapeText.h"
#include "text/RichTextCodec.h"

namespace kestrilo {

namespace {

// As a set, the same ids picked in another order, or listed twice, compare equal, so reordering a
// selection does not end an edit session.
std::unordered_set<std::string> idSet(const std::vector<std::string>& ids) { return {ids.begin(), ids.end()}; }

// An empty string counts as blank too, since the search finds nothing in it.
bool blank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

}  // namespace

// --- The one session rule ------------------------------------------------------------------------------

void LayoutDoc::ensureSessionUndo(UndoSession& session) {
    // An empty epoch means the session has no step open; otherwise its checkpoint is reused for as
    // long as undoEpoch_ keeps the value stored below.
    if (session.epoch && *session.epoch == undoEpoch_) return;
    pushUndo();
    // Read after pushUndo, because the checkpoint itself moves the epoch. If it goes from 7 to 8,
    // the session keeps 8 and the next change returns early; storing 7 would turn each change of a
    // run into an undo step of its own.
    session.epoch = undoEpoch_;
}

void LayoutDoc::ensureSessionUndo(UndoSession& session, const std::unordered_set<std::string>& selection) {
    // A different selection closes the run even when the history was not touched, so edits to one
    // set of objects are not undone together with edits to another.
    if (session.selection != selection) session.epoch.reset();
    session.selection = selection;
    ensureSessionUndo(session);
}

// --- Updates of the selection ------------------------------------------------------------------------

void LayoutDoc::updateSelectedAnnots(bool pushesUndo, const std::function<void(Annotation&)>& change) {
    const std::vector<std::string> ids = selSet();
    // Tested before pushUndo, so an empty selection leaves no undo step behind. With pushesUndo
    // false, the checkpoint is left to the caller.
    if (ids.empty()) return;
    if (pushesUndo) pushUndo();
    updateAnnots(ids, change);
}

void LayoutDoc::updateSelectedAnnotsCoalesced(const std::string& fieldKey,
                                              const std::function<void(Annotation&)>& change) {
    const std::vector<std::string> ids = selSet();
    if (ids.empty()) return;
    // Each field key has its own session, created on first use. Editing field A, then B, then A
    // again gives three undo steps, since the checkpoint for B moves the epoch past the one A
    // stored.
    ensureSessionUndo(fieldEditSessions_[fieldKey], idSet(ids));
    updateAnnots(ids, change);
}

std::optional<Annotation> LayoutDoc::primarySelectedAnnot() {
    const Layout& page = activeRef();
    // The primary is most often the last selected: its slot is the selection's, found without the id.
    const std::vector<std::string>& ids = page.selSetv();
    // The slot list runs parallel to the selected ids, so its last entry belongs to the last id,
    // which was just found equal to sel.
    if (page.sel && !ids.empty() && ids.back() == *page.sel)
        if (const std::optional<Slot>& slot = selectionSlots(false).back(); slot && slot->kind == SlotKind::annotation)
            return activeRef().annots[slot->index];
    if (page.sel)
        if (const std::optional<Slot> slot = resolveSlot(*page.sel, false); slot && slot->kind == SlotKind::annotation)
            return activeRef().annots[slot->index];
    // Reached when sel is unset, cannot be resolved or names a plot item. The selected annotation
    // lowest in the page's list then stands in: with annotations selected at slots 7 and 3, the
    // one at 3 is returned.
    std::optional<size_t> lowest;
    for (const std::string& id : selSet()) {
        const std::optional<Slot> slot = resolveSlot(id, false);
        if (slot && slot->kind == SlotKind::annotation && (!lowest || slot->index < *lowest)) lowest = slot->index;
    }
    if (!lowest) return std::nullopt;
    return activeRef().annots[*lowest];
}

bool LayoutDoc::updatePrimarySelectedAnnot(const std::function<void(Annotation&)>& change) {
    const std::optional<Annotation> primary = primarySelectedAnnot();
    // Without a primary that has an id, nothing is written and no checkpoint is taken.
    if (!primary || !primary->id) return false;
    pushUndo();
    const std::string id = *primary->id;
    if (const std::optional<size_t> slot = annotIndex(id)) writeAnnotAtSlot(std::vector<std::string>{id}, *slot, id, change);
    return true;
}

bool LayoutDoc::setRotationForSelection(double deg) {
    // The primary annotation ends up at deg and the others turn by the same amount, keeping their
    // angles to each other. With the primary at 30, another at 10 and deg 45, delta is 15 and they
    // end at 45 and 25.
    const std::optional<Annotation> primary = primarySelectedAnnot();
    if (!primary || !primary->id) return false;
    // The selected annotations as they stand, each once; plot items are never turned here.
    std::vector<std::string> ids;
    std::unordered_map<std::string, double> start;
    for (const std::string& id : selSet()) {
        const std::optional<Slot> slot = resolveSlot(id, false);
        if (!slot || slot->kind != SlotKind::annotation) continue;
        // emplace fails for an id seen before, which keeps ids free of duplicates.
        if (start.emplace(id, activeRef().annots[slot->index].rotationv()).second) ids.push_back(id);
    }
    if (ids.empty()) return false;
    // The primary can come from sel without being among the selected ids; its start angle then
    // counts as 0.
    const auto base = start.find(*primary->id);
    const double delta = deg - (base == start.end() ? 0.0 : base->second);
    pushUndo();
    writeAnnotsRotated(ids, start, delta);
    return true;
}

void LayoutDoc::writeAnnotsRotated(const std::vector<std::string>& ids,
                                   const std::unordered_map<std::string, double>& start, double delta) {
    writeAnnots({AnnotationWriteEffect::of(ids), false}, [&](CowList<Annotation>& annots) {
        for (size_t i = 0; i < annots.size(); ++i) {
            // Read through as_const so that going over the list does not ask for writable access;
            // mut is called just for the annotations that turn.
            const auto& id = std::as_const(annots)[i].id;
            if (!id) continue;
            const auto found = start.find(*id);
            // Set from the recorded start angle, not added to the current one, so repeating the
            // call with the same start does not add up. The sum is not wrapped into one full turn.
            if (found != start.end()) annots.mut(i).rotation = found->second + delta;
        }
    });
}

// --- Gradients and gloss ----------------------------------------------------------------------------------

std::unordered_set<std::string> LayoutDoc::gradientEligibleTypes(const std::string& target) {
    // Lines and arrows take a gradient on the stroke alone. Every target other than "stroke" is
    // treated as the fill.
    if (target == "stroke") return {"rect", "ellipse", "polygon", "bezier", "line", "arrow"};
    return {"rect", "ellipse", "polygon", "bezier"};
}

std::vector<Annotation> LayoutDoc::gradientEligibleAnnots(const std::string& target) {
    return selectedAnnots(gradientEligibleTypes(target));
}

// Forgets the stored epoch, so the next applyGradientToSelection takes a new checkpoint.
void LayoutDoc::resetGradientEditSession() { gradientSession_ = {}; }

// One undo step per editing run of the gradient editor; any other checkpoint, undo or redo in
// between starts a new one, so a change is never folded into a step that was undone.
void LayoutDoc::applyGradientToSelection(const std::optional<Gradient>& gradient, const std::string& target) {
    // The form without a selection is used here: selecting other objects does not by itself end
    // the run, unlike with gloss.
    ensureSessionUndo(gradientSession_);
    const std::unordered_set<std::string> types = gradientEligibleTypes(target);
    const bool stroke = target == "stroke";
    updateAnnots(
        selSet(), [&](const Annotation& a) { return a.type && types.count(*a.type); },
        [&](Annotation& a) { (stroke ? a.strokeGradient : a.fillGradient) = gradient; });
}

std::map<std::string, std::optional<Gradient>> LayoutDoc::gradientSnapshot(const std::string& target) {
    std::map<std::string, std::optional<Gradient>> out;
    // An annotation without a gradient is recorded with an empty value, so that gradientRestore
    // can take away one added since.
    for (const Annotation& a : gradientEligibleAnnots(target))
        if (a.id) out[*a.id] = target == "stroke" ? a.strokeGradient : a.fillGradient;
    return out;
}

void LayoutDoc::gradientRestore(const std::map<std::string, std::optional<Gradient>>& snapshot,
                                const std::string& target) {
    std::vector<std::string> ids;
    for (const auto& entry : snapshot) ids.push_back(entry.first);
    const bool stroke = target == "stroke";
    // The ids are the snapshot's own keys, so at() finds each of them. The target must be the one
    // the snapshot was taken with, or fill gradients would land on strokes. No checkpoint is taken
    // here.
    updateAnnots(ids, [&](Annotation& a) { (stroke ? a.strokeGradient : a.fillGradient) = snapshot.at(*a.id); });
}

void LayoutDoc::applyGlossToSelection(const std::optional<Gloss>& gloss) {
    const std::vector<std::string> ids = selSet();
    // Shares glossSession_ with applyGlossToSelectedItems: when both run on one mixed selection,
    // the second finds the epoch and the selection unchanged and joins the first one's undo step.
    ensureSessionUndo(glossSession_, idSet(ids));
    updateAnnots(ids, [&](Annotation& a) { a.gloss = gloss; });
}

void LayoutDoc::applyGlossToSelectedItems(const std::optional<Gloss>& gloss) {
    const std::vector<std::string> ids = selSet();
    ensureSessionUndo(glossSession_, idSet(ids));
    updateItems(ids, [&](PlotItem& item) { item.gloss = gloss; });
}

// Can be called before each live change; only the first call of a run takes a checkpoint.
void LayoutDoc::ensureImageDpiUndoPushed() { ensureSessionUndo(imageDpiSession_); }
void LayoutDoc::endImageDpiEditSession() { imageDpiSession_ = {}; }

// --- Text from the in-place editor -------------------------------------------------------------------------

void LayoutDoc::setAnnotFromEditor(const std::string& id, const std::vector<TextLayout::FlatRun>& runs) {
    const std::optional<size_t> slot = annotIndex(id);
    // An id that is no longer on the page is ignored. Neither editor setter pushes an undo step
    // itself.
    if (!slot) return;
    writeAnnotAtSlot(std::vector<std::string>{id}, *slot, id, [&](Annotation& a) { AnnotTextEdit::apply(a, runs); });
}

void LayoutDoc::setShapeTextFromEditor(const std::string& id, const std::vector<TextLayout::FlatRun>& runs) {
    const std::optional<size_t> slot = annotIndex(id);
    if (!slot) return;
    const bool empty = blank(RichTextCodec::plainText(runs));
    writeAnnotAtSlot(std::vector<std::string>{id}, *slot, id, [&](Annotation& a) {
        if (!empty) {
            ShapeText::apply(a, runs);
            return;
        }
        // Blank text is removed from the shape instead of being stored, so a shape emptied in the
        // editor is again one without text.
        a.text.reset();
        a.html.reset();
    });
}

// --- Vertical alignment of shape text -----------------------------------------------------------------------

namespace {
bool holdsShapeText(const Annotation& a) {
    return a.type == "rect" || a.type == "ellipse" || a.type == "polygon" || a.type == "bezier";
}
}  // namespace

// Uses the same test as setSelectedVAlign, so a true result means that setter has something to
// write.
bool LayoutDoc::hasVAlignTarget() { return !selectedAnnotIdsWhere(holdsShapeText).empty(); }

void LayoutDoc::setSelectedVAlign(const std::string& align) {
    styleSelectedWhere(holdsShapeText, [&](Annotation& a) { a.vAlign = align; });
}

}  // namespace kestrilo
