// Typed selections, text and line styling of the selection, and the line spacing edit.
#include "layout_document/LayoutDoc.h"

#include "annotations/AnnotTextEdit.h"
#include "render_records/LayoutRender.h"
#include "render_records/ShapeText.h"
#include "text/RichTextCodec.h"
#include "text/TextLayout.h"
#include "text/UnderlineStyle.h"

#include <algorithm>

namespace kestrilo {

namespace {

using Types = std::unordered_set<std::string>;

// Kinds whose text the run setters edit: text itself and the shapes that can hold some.
const Types kTextBearing{"text", "rect", "ellipse", "polygon", "bezier"};
const Types kShapeText{"rect", "ellipse", "polygon", "bezier"};
const Types kVector{"rect", "ellipse", "polygon", "bezier", "line", "arrow", "text"};
const Types kStrokeEligible{"text", "line", "arrow", "rect", "ellipse", "polygon", "bezier"};
// Lines and arrows are absent, so setSelectedFillColor passes over them even in a mixed selection.
const Types kFillEligible{"rect", "ellipse", "polygon", "bezier", "text"};
// Text is absent, so setSelectedLineWidth does not overwrite its size field.
const Types kLineWidthTargets{"line", "arrow", "rect", "ellipse", "polygon", "bezier"};
// Arrows stay out: their render records and writers draw them solid whatever the field holds.
const Types kDashable{"line", "rect", "ellipse", "polygon", "bezier"};

// A missing type is looked up as an empty string, which none of the sets above contains.
bool ofTypes(const Annotation& a, const Types& types) { return types.count(a.type.value_or("")) > 0; }

size_t pointCount(const Annotation& a) { return a.points ? a.points->size() : 0; }

// Despite the name, text with any visible character comes back unchanged, outer spaces included;
// just a wholly blank string becomes empty.
std::string trimmedBlank(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    return first == std::string::npos ? std::string() : text;
}

// A style change of one annotation's rich-text runs, stored back the way its kind stores text.
void editAnnotRuns(Annotation& a, const std::function<void(std::vector<TextLayout::FlatRun>&)>& edit) {
    // Shapes and plain texts keep their runs through different helpers, so the runs must be seeded
    // and applied by the same one. The edit works on a temporary list, and nothing reaches the
    // annotation until apply.
    if (ShapeText::supports(a.type)) {
        std::vector<TextLayout::FlatRun> runs = ShapeText::seedRuns(a);
        edit(runs);
        // A shape whose text is blank loses its text and markup, as setShapeTextFromEditor does.
        // Styling a selected shape that has no text therefore does not give it any.
        if (trimmedBlank(RichTextCodec::plainText(runs)).empty()) {
            a.text.reset();
            a.html.reset();
            return;
        }
        ShapeText::apply(a, runs);
        return;
    }
    std::vector<TextLayout::FlatRun> runs = AnnotTextEdit::seedRuns(a);
    edit(runs);
    AnnotTextEdit::apply(a, runs);
}

// Moves the annotation only when normalizedOrigin returns a position; otherwise x and y stay as
// they are. It reads the annotation as it stands, so callers change the font fields first.
void normalizeOrigin(Annotation& a) {
    if (const auto origin = LayoutRender::normalizedOrigin(a)) {
        a.x = origin->first;
        a.y = origin->second;
    }
}

}  // namespace

// --- Typed selections ------------------------------------------------------------------------------------

std::vector<std::string> LayoutDoc::selectedAnnotIdsWhere(const std::function<bool(const Annotation&)>& accept) {
    std::vector<std::string> out;
    const std::vector<std::string>& ids = activeRef().selSetv();
    // One entry per selected id at the same position, empty where the id was not found. This
    // spares a lookup for each id, but holds only while the two lists match index by index.
    const std::vector<std::optional<Slot>>& slots = selectionSlots(false);
    selectionObjectReads_ += int64_t(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        const std::optional<Slot>& slot = slots[i];
        // Ids come out in selection order, and an id selected twice is returned twice;
        // selectedAnnotsWhere gives page order without repeats instead.
        if (slot && slot->kind == SlotKind::annotation && accept(activeRef().annots[slot->index])) out.push_back(ids[i]);
    }
    return out;
}

// Few selected ids in a large page are looked up one by one; otherwise one pass over the page.
std::vector<Annotation> LayoutDoc::selectedAnnotsWhere(const std::function<bool(const Annotation&)>& accept) {
    const std::vector<std::string> ids = selSet();
    const CowList<Annotation>& annots = activeRef().annots;
    std::vector<Annotation> out;
    // With 100 annotations, up to 25 ids are looked up singly and 26 or more lead to the full
    // pass. Below four annotations the limit is 0, so any selection takes the pass.
    if (ids.size() <= annots.size() / 4) {
        std::vector<size_t> slots;
        std::unordered_set<size_t> taken;
        for (const std::string& id : ids) {
            const std::optional<Slot> slot = resolveSlot(id, false);
            // Skips plot items, unknown ids and slots already visited, so an annotation appears
            // once as it does in the full pass.
            if (!slot || slot->kind != SlotKind::annotation || !taken.insert(slot->index).second) continue;
            if (accept(activeRef().annots[slot->index])) slots.push_back(slot->index);
        }
        // Restores page order, in which the full pass returns its results; the outcome must not
        // depend on the branch taken.
        std::sort(slots.begin(), slots.end());
        for (size_t slot : slots) out.push_back(activeRef().annots[slot]);
        return out;
    }
    const std::unordered_set<std::string> selected(ids.begin(), ids.end());
    for (const Annotation& a : annots)
        if (a.id && selected.count(*a.id) && accept(a)) out.push_back(a);
    return out;
}

// Returns a reference into the memo. A caller that goes on to change the document should work on a
// copy, as setSelectedMono does.
const std::vector<std::string>& LayoutDoc::selectedTextIds() {
    return memoized(textIdsMemo_, [this] { return selectedTextIdsNow(); });
}

std::vector<std::string> LayoutDoc::selectedTextIdsNow() {
    return selectedAnnotIdsWhere([](const Annotation& a) { return a.type == "text"; });
}

std::vector<std::string> LayoutDoc::selectedTextEditableIds() {
    return selectedAnnotIdsWhere([](const Annotation& a) { return ofTypes(a, kTextBearing); });
}

std::vector<Annotation> LayoutDoc::selectedVectorAnnots() {
    return selectedAnnotsWhere([](const Annotation& a) { return ofTypes(a, kVector); });
}

std::vector<Annotation> LayoutDoc::selectedRectEllipseAnnots() {
    return selectedAnnotsWhere([](const Annotation& a) { return a.type == "rect" || a.type == "ellipse"; });
}

std::vector<Annotation> LayoutDoc::selectedPolygonAnnots() {
    // The minimum of two points also guarantees that points is set, which
    // selectedTwoPointPolygonAnnots relies on.
    return selectedAnnotsWhere([](const Annotation& a) { return a.type == "polygon" && pointCount(a) >= 2; });
}

std::vector<Annotation> LayoutDoc::selectedAnnots() {
    return selectedAnnotsWhere([](const Annotation&) { return true; });
}

std::vector<Annotation> LayoutDoc::selectedAnnots(const std::unordered_set<std::string>& types) {
    return selectedAnnotsWhere([&](const Annotation& a) { return a.type && types.count(*a.type); });
}

std::vector<PlotItem> LayoutDoc::selectedItems() {
    const std::vector<std::string> ids = selSet();
    const CowList<PlotItem>& items = activeRef().items;
    std::vector<PlotItem> out;
    // The same choice as in selectedAnnotsWhere, with the slots sorted so that both branches
    // return the items in page order.
    if (ids.size() <= items.size() / 4) {
        std::vector<size_t> slots;
        for (const SlotId& entry : collectItemSlots(ids)) slots.push_back(entry.first);
        std::sort(slots.begin(), slots.end());
        for (size_t slot : slots) out.push_back(activeRef().items[slot]);
        return out;
    }
    const std::unordered_set<std::string> selected(ids.begin(), ids.end());
    for (const PlotItem& p : items)
        if (p.id && selected.count(*p.id)) out.push_back(p);
    return out;
}

bool LayoutDoc::hasVectorBooleanSelection() {
    int count = 0;
    for (const std::string& id : selSet()) {
        const std::optional<Slot> slot = resolveSlot(id, false);
        if (!slot || slot->kind != SlotKind::annotation) continue;
        const Annotation& a = activeRef().annots[slot->index];
        // An absent closed field counts as open.
        const bool closed = a.closed == true;
        // Rectangles and ellipses enclose an area by nature; a polygon must be closed with three
        // points or more, and a bezier must be closed. The search stops at the second match, as
        // two operands are enough.
        if (a.type == "rect" || a.type == "ellipse" || (a.type == "polygon" && closed && pointCount(a) >= 3) ||
            (a.type == "bezier" && closed))
            if (++count >= 2) return true;
    }
    return false;
}

bool LayoutDoc::hasEligibleStrokeSelection() {
    return !selectedAnnotIdsWhere([](const Annotation& a) { return ofTypes(a, kStrokeEligible); }).empty();
}

bool LayoutDoc::hasEligibleFillSelection() {
    return !selectedAnnotIdsWhere([](const Annotation& a) { return ofTypes(a, kFillEligible); }).empty();
}

bool LayoutDoc::allSelectedTextMono() {
    const std::vector<std::string> ids = selectedTextIds();
    // No selected text gives false, so an empty selection does not read as monospaced.
    if (ids.empty()) return false;
    for (const std::string& id : ids) {
        const std::optional<size_t> slot = annotIndex(id);
        // An unset mono field compares unequal to true and so counts as not monospaced.
        if (!slot || activeRef().annots[*slot].mono != true) return false;
    }
    return true;
}

bool LayoutDoc::hasSelectedEmbeddedFontText() {
    for (const std::string& id : selectedTextEditableIds()) {
        const std::optional<size_t> slot = annotIndex(id);
        if (slot && activeRef().annots[*slot].embeddedFontId) return true;
    }
    return false;
}

LayoutDoc::TextStyleState LayoutDoc::textStyleState() {
    // The state is kept in a memo, so repeated queries need not walk the selected texts;
    // textStyleStateNow does the actual work.
    return memoized(textStyleMemo_, [this] { return textStyleStateNow(); });
}

namespace {

// What a text's runs share, worked out from the annotation alone when it holds no markup: its runs
// (AnnotTextEdit::seedRuns) then all carry its own bold and italic, and its script on every run but
// the line breaks between lines. None for a text with markup, whose runs are read.
struct PlainRunStyle {
    bool bold = false, italic = false, sup = false, sub = false;
};
std::optional<PlainRunStyle> plainRunStyle(const Annotation& a) {
    // Markup that is empty or does not look like markup is ignored, and the text field decides.
    if (a.html && !a.html->str().empty() && TextLayout::looksLikeMarkup(a.html->str())) return std::nullopt;
    static const std::string kNoText;
    const std::string& text = a.text ? *a.text : kNoText;
    if (text.empty()) return PlainRunStyle{};  // no runs: nothing is bold
    // A line break run has no script, so a text with a break can be neither all superscript nor
    // all subscript: "a\nb" with script "sup" reports sup false, while its bold and italic still
    // count.
    bool broken = false, ascii = true;
    for (const char c : text) {
        broken = broken || c == '\n' || c == '\r' || c == '\v' || c == '\f';
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    }
    // Breaks beyond ASCII (U+0085, U+2028, U+2029) as the runs find them.
    if (!broken && !ascii) broken = TextLayout::normalizeLineBreaks(text).find('\n') != std::string::npos;
    return PlainRunStyle{a.bold.value_or(false), a.italic.value_or(false), !broken && a.script == "sup",
                         !broken && a.script == "sub"};
}

}  // namespace

LayoutDoc::TextStyleState LayoutDoc::textStyleStateNow() {
    // The selected texts by their slots, as selectedTextIds finds them.
    std::vector<size_t> texts;
    selectionObjectReads_ += int64_t(activeRef().selSetv().size());
    for (const std::optional<Slot>& slot : selectionSlots(false))
        if (slot && slot->kind == SlotKind::annotation && activeRef().annots[slot->index].type == "text")
            texts.push_back(slot->index);
    if (texts.empty()) return {};
    // Every flag starts true and is cleared by the first text or run that lacks the style, so a
    // flag that survives holds for the whole selection.
    TextStyleState state{true, true, true, true, std::nullopt};
    const std::string* align = nullptr;
    bool oneAlign = true;
    static const std::string kLeft = "left";
    for (const size_t slot : texts) {
        const Annotation& a = activeRef().annots[slot];
        if (const std::optional<PlainRunStyle> plain = plainRunStyle(a)) {
            state.bold = state.bold && plain->bold;
            state.italic = state.italic && plain->italic;
            state.sup = state.sup && plain->sup;
            state.sub = state.sub && plain->sub;
        } else {
            const std::vector<TextLayout::FlatRun> runs = AnnotTextEdit::seedRuns(a);
            textStyleRunsRead_ += int64_t(runs.size());
            // Without runs the loop below would leave the flags true; a text with nothing in it
            // counts as unstyled, as in plainRunStyle.
            if (runs.empty()) state.bold = state.italic = state.sup = state.sub = false;
            for (const TextLayout::FlatRun& run : runs) {
                state.bold = state.bold && run.bold;
                state.italic = state.italic && run.italic;
                state.sup = state.sup && run.script == "sup";
                state.sub = state.sub && run.script == "sub";
            }
        }
        // A missing alignment reads as left, so an unset text and one set to "left" agree, while
        // "left" and "center" together leave state.align empty. align points into the page or at
        // kLeft, so the page must not be written during this loop.
        const std::string& mine = a.textAlign ? *a.textAlign : kLeft;
        if (!align) align = &mine;
        else oneAlign = oneAlign && *align == mine;
    }
    if (oneAlign) state.align = *align;
    return state;
}

std::optional<std::string> LayoutDoc::uniformSelectedTextUnderline() {
    bool seen = false;
    std::optional<std::string> reference;
    for (const std::string& id : selectedTextEditableIds()) {
        const CowList<Annotation>& annots = activeRef().annots;
        const auto found = std::find_if(annots.begin(), annots.end(), [&](const Annotation& a) { return a.id == id; });
        if (found == annots.end()) continue;
        const std::vector<TextLayout::FlatRun> runs =
            ShapeText::supports(found->type) ? ShapeText::seedRuns(*found) : AnnotTextEdit::seedRuns(*found);
        for (const TextLayout::FlatRun& run : runs) {
            // Bare line breaks are skipped; otherwise one without an underline would make a fully
            // underlined text look mixed.
            if (run.text == "\n") continue;
            // Compared in normalized form, so two spellings that normalize alike count as the same
            // style.
            const std::optional<std::string> value =
                run.underline ? UnderlineStyle::normalized(*run.underline) : std::nullopt;
            if (!seen) {
                seen = true;
                reference = value;
            } else if (value != reference) {
                // An empty result has more than one meaning: mixed styles, no underline at all, or
                // no text to look at.
                return std::nullopt;
            }
        }
    }
    return reference;
}

// --- Setters ------------------------------------------------------------------------------------------------

void LayoutDoc::styleSelected(const std::vector<std::string>& targets, const std::function<void(Annotation&)>& change) {
    // Returns before the checkpoint, so a setter with no target does not add an undo step.
    if (targets.empty()) return;
    pushUndo();
    updateAnnots(targets, change);
}

bool LayoutDoc::styleSelectedWhere(const std::function<bool(const Annotation&)>& accept,
                                   const std::function<void(Annotation&)>& change) {
    // Finds the targets and writes them by slot in one go, without a second lookup by id. The
    // checkpoint waits until at least one annotation was accepted.
    const std::vector<std::string>& ids = activeRef().selSetv();
    const std::vector<std::optional<Slot>>& slots = selectionSlots(false);
    const CowList<Annotation>& annots = activeRef().annots;
    selectionObjectReads_ += int64_t(ids.size());
    std::vector<SlotId> entries;
    std::vector<std::string> kept;
    std::vector<bool> taken(annots.size(), false);  // an id selected twice is written once
    for (size_t i = 0; i < ids.size(); ++i) {
        const std::optional<Slot>& slot = slots[i];
        if (!slot || slot->kind != SlotKind::annotation || slot->index >= annots.size() || taken[slot->index]) continue;
        if (!accept(annots[slot->index])) continue;
        taken[slot->index] = true;
        // Slot and id are copied into lists of their own, which pushUndo and the write then use in
        // place of the selection's lists. Both lists stay in the same order.
        entries.emplace_back(slot->index, ids[i]);
        kept.push_back(ids[i]);
    }
    if (entries.empty()) return false;
    pushUndo();
    writeAnnotsAtSlots(std::move(kept), entries, change);
    return true;
}

void LayoutDoc::editSelectedRuns(const std::function<void(std::vector<TextLayout::FlatRun>&)>& edit) {
    // The edit runs once per annotation on that annotation's runs alone, so the toggles below
    // decide for each text separately, all within one undo step.
    styleSelected(selectedTextEditableIds(), [&](Annotation& a) { editAnnotRuns(a, edit); });
}

bool LayoutDoc::setSelectedLineWidth(double width) {
    return styleSelectedWhere([](const Annotation& a) { return ofTypes(a, kLineWidthTargets); },
                              [&](Annotation& a) { a.size = width; });
}

void LayoutDoc::setTextAlign(const std::string& align) {
    styleSelected(selectedTextEditableIds(), [&](Annotation& a) { a.textAlign = align; });
}

void LayoutDoc::toggleTextBold() {
    editSelectedRuns([](std::vector<TextLayout::FlatRun>& runs) {
        // A text with bold and plain runs becomes wholly bold first and plain on the next call.
        // With two texts selected, one bold and one mixed, the first turns plain and the second
        // bold.
        const bool all = std::all_of(runs.begin(), runs.end(), [](const auto& r) { return r.bold; });
        for (auto& r : runs) r.bold = !all;
    });
}

void LayoutDoc::toggleTextItalic() {
    editSelectedRuns([](std::vector<TextLayout::FlatRun>& runs) {
        // Follows toggleTextBold: only a text whose runs are all italic already loses the style.
        const bool all = std::all_of(runs.begin(), runs.end(), [](const auto& r) { return r.italic; });
        for (auto& r : runs) r.italic = !all;
    });
}

void LayoutDoc::toggleTextScript(const std::string& script) {
    editSelectedRuns([&](std::vector<TextLayout::FlatRun>& runs) {
        // The script is removed only when every run already has this same one. Runs mixing "sup"
        // and "sub" all become "sup" when that is asked for, since a run holds one script at a
        // time.
        const bool all = std::all_of(runs.begin(), runs.end(), [&](const auto& r) { return r.script == script; });
        for (auto& r : runs) {
            if (all)
                r.script.reset();
            else
                r.script = script;
        }
    });
}

void LayoutDoc::setTextUnderline(const std::optional<std::string>& style) {
    const std::optional<std::string> u = style ? UnderlineStyle::normalized(*style) : std::nullopt;
    editSelectedRuns([&](std::vector<TextLayout::FlatRun>& runs) {
        // Asking for the style that all runs already have removes it. Without a usable style, u is
        // empty and the underline is cleared whatever the runs hold.
        const bool all = u && std::all_of(runs.begin(), runs.end(), [&](const auto& r) { return r.underline == u; });
        for (auto& r : runs) r.underline = (!u || all) ? std::nullopt : u;
    });
}

void LayoutDoc::setSelectedTextUnderline(const std::optional<std::string>& style) {
    const std::optional<std::string> u = style ? UnderlineStyle::normalized(*style) : std::nullopt;
    editSelectedRuns([&](std::vector<TextLayout::FlatRun>& runs) {
        // Sets the style without toggling, so calling it twice with the same style keeps the
        // underline, where setTextUnderline would remove it.
        for (auto& r : runs) r.underline = u;
    });
}

void LayoutDoc::setTextSize(double size) {
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // sizes.
    if (!(size > 0)) return;
    editSelectedRuns([&](std::vector<TextLayout::FlatRun>& runs) {
        for (auto& r : runs) r.sizePt = size;
    });
}

void LayoutDoc::setSelectedStrokeColor(const std::string& color) {
    styleSelectedWhere([](const Annotation& a) { return ofTypes(a, kStrokeEligible); },
                       [&](Annotation& a) {
                           // Text takes its colour through AnnotTextEdit, the helper that also
                           // handles its runs; for the other kinds the field is set directly.
                           if (a.type == "text") AnnotTextEdit::setColor(a, color);
                           else a.color = color;
                           // Choosing a flat colour drops the stroke gradient, so the two are not
                           // left side by side in the record.
                           a.strokeGradient.reset();
                       });
}

void LayoutDoc::setSelectedFillColor(const std::string& color) {
    styleSelectedWhere([](const Annotation& a) { return ofTypes(a, kFillEligible); },
                       [&](Annotation& a) {
                           a.fillColor = color;
                           // As with the stroke, the flat colour replaces a gradient set earlier.
                           a.fillGradient.reset();
                       });
}

bool LayoutDoc::retypeSelectedLineVariant(const std::string& variant, const std::string& arrowStyle,
                                          const std::string& arrowSize) {
    // Collected up front because the list also gives the return value; the retyped annotations
    // could not tell whether there were any.
    const std::vector<std::string> targets =
        selectedAnnotIdsWhere([](const Annotation& a) { return a.type == "line" || a.type == "arrow"; });
    styleSelected(targets, [&](Annotation& a) {
        if (variant == "line") {
            a.type = "line";
            // Only the head is cleared. The style and size of the arrow stay in the record of the
            // new line.
            a.arrowHead.reset();
            return;
        }
        a.type = "arrow";
        // "arrow-start" puts the head at the start; any other variant except "line" puts it at the
        // end.
        a.arrowHead = variant == "arrow-start" ? "start" : "end";
        a.arrowStyle = arrowStyle;
        a.arrowSize = arrowSize;
    });
    return !targets.empty();
}

void LayoutDoc::setArrowPreset(const std::string& style, const std::string& size) {
    // Plain lines in the selection are passed over, so a preset does not turn them into arrows.
    styleSelectedWhere([](const Annotation& a) { return a.type == "arrow"; }, [&](Annotation& a) {
        a.arrowStyle = style;
        a.arrowSize = size;
    });
}

void LayoutDoc::setLineDash(const std::optional<std::string>& dash) {
    // An empty dash clears the field. When nothing dashable is selected, styleSelectedWhere leaves
    // the history alone.
    styleSelectedWhere([](const Annotation& a) { return ofTypes(a, kDashable); },
                       [&](Annotation& a) { a.lineDash = dash; });
}

void LayoutDoc::setSelectedMono(bool mono) {
    // The memoized list is copied, so the targets stay the same whatever the write does to the
    // memo.
    styleSelected(std::vector<std::string>(selectedTextIds()), [&](Annotation& a) {
        a.mono = mono;
        // Runs after mono is set, so the origin is worked out for the new font choice.
        normalizeOrigin(a);
    });
}

void LayoutDoc::clearSelectedEmbeddedFont() {
    // Annotations without an embedded font are filtered out here, so a selection holding none gets
    // no undo step.
    styleSelectedWhere([](const Annotation& a) { return ofTypes(a, kTextBearing) && a.embeddedFontId; },
                       [](Annotation& a) {
                           a.embeddedFontId.reset();
                           normalizeOrigin(a);
                       });
}

void LayoutDoc::setEndpoint(const std::string& id, const std::string& which, double x, double y) {
    const std::optional<size_t> slot = annotIndex(id);
    if (!slot) return;
    writeAnnotAtSlot(std::vector<std::string>{id}, *slot, id, [&](Annotation& a) {
        // Anything other than "p1" moves the second endpoint. No checkpoint is pushed here, so a
        // caller dragging an endpoint has to take one itself.
        if (which == "p1") {
            a.x = x;
            a.y = y;
        } else {
            a.x2 = x;
            a.y2 = y;
        }
    });
}

// --- Line spacing ---------------------------------------------------------------------------------------------

void LayoutDoc::beginLineSpacing(LineSpacingTarget target) {
    // Clearing the session makes the first applyLineSpacing for the new target take a checkpoint,
    // even if the history has not moved since the last edit.
    lineSpacingSession_ = {};
    lsTarget_ = std::move(target);
}

bool LayoutDoc::lineSpacingIsLineScope() const { return lsTarget_ && lsTarget_->isLine; }

int64_t LayoutDoc::lineSpacingLineCount() const {
    // No target, a box target and a reversed range all count as one line.
    if (!lsTarget_ || !lsTarget_->isLine || lsTarget_->paraEnd < lsTarget_->paraStart) return 1;
    int64_t count = 0;
    // Both ends are inclusive, so paragraphs 2 to 5 make 4. A difference that overflows, or one
    // that would overflow when 1 is added, is capped at INT64_MAX.
    if (__builtin_sub_overflow(lsTarget_->paraEnd, lsTarget_->paraStart, &count) || count == INT64_MAX) return INT64_MAX;
    return count + 1;
}

std::optional<LayoutDoc::LineSpacingValue> LayoutDoc::lineSpacingInitial() {
    if (!lsTarget_) return std::nullopt;
    if (!lsTarget_->isLine && lsTarget_->boxIds.empty()) return std::nullopt;
    // Several boxes may differ in spacing; the first one supplies the value to show.
    const std::string& id = lsTarget_->isLine ? lsTarget_->lineAnnotId : lsTarget_->boxIds.front();
    const std::optional<size_t> slot = annotIndex(id);
    if (!slot) return std::nullopt;
    // For a line target the setting is read at the first paragraph of the range; for a box no
    // paragraph is given.
    const TextLayout::LineSpacingSetting spacing = TextLayout::lineSpacingSetting(
        LayoutRender::textModel(activeRef().annots[*slot]),
        lsTarget_->isLine ? std::optional<int64_t>(lsTarget_->paraStart) : std::nullopt);
    return LineSpacingValue{spacing.mode, spacing.value};
}

// The edit is one undo step while nothing else touched the history; an undo in between starts a
// new one, so the later values can be undone too.
void LayoutDoc::applyLineSpacing(const std::string& mode, double value) {
    if (!lsTarget_) return;
    ensureSessionUndo(lineSpacingSession_);
    if (!lsTarget_->isLine) {
        // A box has one value for all its text, stored in a different field for each mode. Any
        // mode other than "mult" is saved as points.
        updateAnnots(lsTarget_->boxIds, [&](Annotation& a) {
            if (mode == "mult") {
                a.lineSpacingMode = "mult";
                a.lineSpacing = value;
            } else {
                a.lineSpacingMode = "pt";
                a.editSpacing().lineSpacingPt = value;
            }
        });
        return;
    }
    const std::string id = lsTarget_->lineAnnotId;
    const std::optional<size_t> slot = annotIndex(id);
    if (!slot) return;
    // The range ends at the text's last paragraph: entries past it would never be read.
    const int64_t paragraphs =
        static_cast<int64_t>(TextLayout::splitLines(activeRef().annots[*slot].text.value_or("")).size());
    // Cuts the range to paragraphs that exist. With four paragraphs and a target of 1 to 9, end
    // becomes 3 and entries 1 to 3 are written. Empty text counts as one paragraph, so end does
    // not fall to -1 on its account.
    const int64_t start = std::max<int64_t>(lsTarget_->paraStart, 0);
    const int64_t end = std::min<int64_t>(lsTarget_->paraEnd, std::max<int64_t>(paragraphs, 1) - 1);
    // A range lying wholly past the text is left unwritten; it also keeps the loops below from
    // running with a negative end.
    if (end < start) return;
    writeAnnotAtSlot(std::vector<std::string>{id}, *slot, id, [&](Annotation& a) {
        // Starts from the spacing already stored, so paragraphs outside the range keep theirs.
        // Missing entries up to end are filled with defaults: writing only paragraph 3 into an
        // empty list gives four entries, the first three untouched.
        std::vector<ParaSpacing> list = a.spacing().paraLineSpacing.value_or(std::vector<ParaSpacing>{});
        while (static_cast<int64_t>(list.size()) <= end) list.emplace_back();
        for (int64_t i = start; i <= end; ++i) {
            list[static_cast<size_t>(i)].mode = mode;
            list[static_cast<size_t>(i)].value = value;
        }
        // Read through spacing() and stored through editSpacing(), so the finished list replaces
        // the old one in a single assignment.
        a.editSpacing().paraLineSpacing = std::move(list);
    });
}

}  // namespace kestrilo
