// Live edit sessions with preview: round corners, polygon fitting, opacity, gloss, colour and
// vector to PNG. Begin records what the previews will change, previews write without undo, cancel
// writes the record back, and commit writes it back, takes one checkpoint and writes the result,
// so one undo returns to the state before the session.
#include "layout_document/LayoutDoc.h"

#include "annotations/AnnotTextEdit.h"
#include "annotations/BezierFitting.h"
#include "annotations/SelectionExportBounds.h"
#include "vector_geometry/ShapeConversion.h"

#include <algorithm>
#include <cmath>

namespace kestrilo {

namespace {

// Turns the annotation into a closed path built from base alone, not from its present outline, so
// calling it again with another pct replaces the rounding instead of adding to it.
void makeRounded(Annotation& a, const LayoutDoc::Rect& base, double pct) {
    const double p = std::clamp(pct, 0.0, 100.0);
    // The radius is a share of half the shorter side. A 40 by 20 base at 25 percent gives 20 * 0.5
    // * 25 / 100 = 2.5, and at 100 percent it reaches 10, where the short sides become full arcs.
    const double r = std::min(base.w, base.h) * 0.5 * p / 100;
    ShapeConversion::BezierGeometry g = ShapeConversion::roundedRectBezier(base.x, base.y, base.w, base.h, r);
    a.type = "bezier";
    a.commands = std::move(g.commands);
    a.nodes = std::move(g.nodes);
    a.closed = true;
    // The path's commands now carry the extent, so the rectangle's own size is dropped rather than
    // left to disagree with them.
    a.w.reset();
    a.h.reset();
    // Keeps the base and the clamped percentage with the path, so that beginRoundCorners can
    // recognise it later and start from the same setting.
    RoundRectMeta meta;
    meta.x = base.x, meta.y = base.y, meta.w = base.w, meta.h = base.h, meta.pct = p;
    a._roundRect = meta;
}

// Annotations without an id are left out, and for a repeated id the first one is kept, because
// emplace does not overwrite.
std::unordered_map<std::string, Annotation> byId(const std::vector<Annotation>& list) {
    std::unordered_map<std::string, Annotation> out;
    for (const Annotation& a : list)
        if (a.id) out.emplace(*a.id, a);
    return out;
}

// Uses the same id test as byId, so an id listed here has an entry in the map built from the same
// list.
std::vector<std::string> idsOf(const std::vector<Annotation>& list) {
    std::vector<std::string> out;
    for (const Annotation& a : list)
        if (a.id) out.push_back(*a.id);
    return out;
}

// Converts a transparency percentage to a stored opacity: 30 gives 0.7, 120 is held at 0, and 0 or
// a negative value gives no field.
std::optional<double> opacityFor(double transparencyPercent) {
    double o = std::min(1 - transparencyPercent / 100, 1.0);
    if (o < 0) o = 0;
    if (o >= 1) return std::nullopt;  // opaque carries no field
    return o;
}

}  // namespace

// --- Round corners ---------------------------------------------------------------------------------------

std::optional<LayoutDoc::RoundCornersStart> LayoutDoc::beginRoundCorners(const std::string& id) {
    const std::vector<std::string> selection = selSet();
    // Rounding works on one shape at a time; an empty or larger selection is refused.
    if (selection.size() != 1) return std::nullopt;
    const std::optional<Annotation> a = annotationForId(id);
    if (!a) return std::nullopt;
    RoundCornersStart start;
    if (a->type == "rect") {
        // A side below 1 is raised to 1, so even a flat rectangle has room for a radius. A plain
        // rectangle starts at 25 percent.
        start = {{a->xv(), a->yv(), std::max(a->wv(), 1.0), std::max(a->hv(), 1.0)}, 25};
    } else if (a->type == "bezier" && a->_roundRect) {
        // The path's own box first: it follows every move and resize of the shape.
        const RoundRectMeta& meta = *a->_roundRect;
        // Missing commands are passed as an empty list. Without a box from the path, the rectangle
        // recorded at rounding time serves, with its sides raised to at least 1.
        if (const auto box = ShapeConversion::rectFromCommands(a->commands.value_or(std::vector<BezierCmd2>{})))
            start.baseRect = {box->x, box->y, box->width, box->height};
        else
            start.baseRect = {meta.x.value_or(0), meta.y.value_or(0), std::max(meta.w.value_or(0), 1.0),
                              std::max(meta.h.value_or(0), 1.0)};
        // Reopens with the percentage last applied to this path, or 5 when none was recorded.
        start.initPct = std::clamp(meta.pct.value_or(5), 0.0, 100.0);
    } else {
        return std::nullopt;
    }
    // Recorded after the last refusal, so a begin that returns nothing leaves these two members as
    // they were.
    roundCornersSnapshot_ = *a;
    roundCornersOrigSel_ = std::pair{activeRef().sel, selection};
    return start;
}

// The base comes from the caller on each call because the first preview turns the rectangle into a
// path and clears w and h, so it could no longer be read from the annotation.
void LayoutDoc::applyRoundCorners(const std::string& id, const Rect& baseRect, double pct) {
    const std::optional<size_t> slot = annotIndex(id);
    if (!slot) return;
    writeAnnotAtSlot(std::vector<std::string>{id}, *slot, id, [&](Annotation& a) { makeRounded(a, baseRect, pct); });
}

void LayoutDoc::cancelRoundCorners() {
    if (!roundCornersSnapshot_) return;
    // Moving the value out leaves the optional engaged; the resets at the end are what close the
    // session and make a second cancel do nothing.
    const Annotation snapshot = std::move(*roundCornersSnapshot_);
    // The slot is looked up anew, since the list may have shifted during the session. A shape
    // deleted meanwhile is not brought back.
    if (snapshot.id)
        if (const std::optional<size_t> slot = annotIndex(*snapshot.id))
            writeAnnotGeometry(std::vector<std::string>{*snapshot.id}, *slot, *snapshot.id, snapshot);
    // The selection goes back whether or not the shape was still found.
    if (roundCornersOrigSel_) {
        const std::optional<std::string> sel = roundCornersOrigSel_->first;
        const std::vector<std::string> selection = roundCornersOrigSel_->second;
        storeSelection([&](Layout& page) { page.sel = sel; });
        storeSelection([&](Layout& page) { page.selSet = selection; });
    }
    roundCornersSnapshot_.reset();
    roundCornersOrigSel_.reset();
}

void LayoutDoc::commitRoundCorners(const std::string& id, const Rect& baseRect, double pct) {
    if (!roundCornersSnapshot_) return;
    // Clears the snapshot too, which is why the shape to round is described by the parameters and
    // not by session state.
    cancelRoundCorners();
    // A shape deleted meanwhile gets no checkpoint: there is nothing to undo.
    if (!annotIndex(id)) return;
    // Has to stand between the cancel and the new write: before the cancel it would record the
    // preview, after the write the finished result.
    pushUndo();
    applyRoundCorners(id, baseRect, pct);
}

// --- Polygon to bezier ------------------------------------------------------------------------------------

std::optional<std::vector<Annotation>> LayoutDoc::beginPolygonFitBezier() {
    std::vector<Annotation> polys = selectedPolygonAnnots();
    if (polys.empty()) return std::nullopt;
    // The session keeps its own copy, so the caller may change the returned list without affecting
    // what cancel restores.
    polyFitSnapshot_ = polys;
    return polys;
}

void LayoutDoc::applyPolygonFitBezierPreview(double angleDeg) {
    if (!polyFitSnapshot_) return;
    std::unordered_map<std::string, Annotation> fitted;
    std::vector<std::string> ids;
    // Fits from the recorded polygons, not from the curves now on the page, so sweeping the angle
    // back and forth does not stack one approximation on another.
    for (const Annotation& poly : *polyFitSnapshot_) {
        if (!poly.id) continue;
        std::optional<Annotation> curve = BezierFit::polygonToFitBezier(poly, 1.5, 0.75, angleDeg);
        if (curve) {
            // The curve takes over the polygon's id and group, so the selection, the group and the
            // later cancel or commit still find it.
            curve->id = poly.id;
            if (poly.groupId) curve->groupId = poly.groupId;
        }
        // With no fit at this angle the recorded polygon is written instead, replacing a curve
        // left by an earlier preview. A repeated id is listed once, because the second emplace
        // fails.
        if (fitted.emplace(*poly.id, curve ? std::move(*curve) : poly).second) ids.push_back(*poly.id);
    }
    updateAnnotsForBezier(ids, fitted);
}

void LayoutDoc::cancelPolygonFitBezier() {
    if (!polyFitSnapshot_) return;
    updateAnnotsForBezier(idsOf(*polyFitSnapshot_), byId(*polyFitSnapshot_));
    polyFitSnapshot_.reset();
}

// A commit that would change nothing (no preview, or every curve put back) takes no checkpoint.
void LayoutDoc::commitPolygonFitBezier() {
    if (!polyFitSnapshot_) return;
    // Copies are taken because the snapshot is reset before the last write that uses them.
    const std::vector<std::string> ids = idsOf(*polyFitSnapshot_);
    const std::unordered_map<std::string, Annotation> recorded = byId(*polyFitSnapshot_);
    std::unordered_map<std::string, Annotation> current;
    bool changed = false;
    // There is no angle parameter here, so the result is collected from the page as the last
    // preview left it. Polygons deleted meanwhile are skipped and do not count as a change.
    for (const std::string& id : ids) {
        const std::optional<Slot> slot = resolveSlot(id, false);
        if (!slot || slot->kind != SlotKind::annotation) continue;
        const Annotation& now = activeRef().annots[slot->index];
        changed = changed || !(now == recorded.at(id));
        current.emplace(id, now);
    }
    // Puts the polygons back before the checkpoint, so undo lands on them and not on the previewed
    // curves.
    updateAnnotsForBezier(ids, recorded);
    polyFitSnapshot_.reset();
    if (!changed) return;
    pushUndo();
    updateAnnotsForBezier(ids, current);
}

// --- Opacity ------------------------------------------------------------------------------------------------

std::optional<std::vector<Annotation>> LayoutDoc::beginOpacityAdjust() {
    std::vector<Annotation> targets = selectedAnnots();
    if (targets.empty()) return std::nullopt;
    opacityTargetIds_.clear();
    opacityOrig_.clear();
    for (const Annotation& a : targets) {
        // An annotation without an id cannot be found again later, so it is not a target, though
        // it is still in the returned list.
        if (!a.id) continue;
        opacityTargetIds_.push_back(*a.id);
        // The optional is stored as it is, so cancel can tell a field that was absent from one
        // that held a value.
        opacityOrig_.emplace(*a.id, a.opacity);
    }
    return targets;
}

// The first target speaks for the whole selection. An opacity of 0.7 gives 30, and a missing field
// or a deleted target gives 0.
double LayoutDoc::initialOpacityTransparencyPercent() {
    if (opacityTargetIds_.empty()) return 0;
    const std::optional<Annotation> first = annotationForId(opacityTargetIds_.front());
    if (!first || !first->opacity) return 0;
    return std::clamp(std::round((1 - *first->opacity) * 100), 0.0, 100.0);
}

void LayoutDoc::applyOpacityLive(double transparencyPercent) {
    if (opacityTargetIds_.empty()) return;
    // Derived from the percentage alone, not from the present opacity, so repeated previews do not
    // compound. All targets get the same value.
    const std::optional<double> o = opacityFor(transparencyPercent);
    updateAnnots(opacityTargetIds_, [&](Annotation& a) { a.opacity = o; });
}

void LayoutDoc::cancelOpacityAdjust() {
    if (opacityTargetIds_.empty()) return;
    updateAnnots(opacityTargetIds_, [&](Annotation& a) {
        const auto orig = opacityOrig_.find(*a.id);
        // Assigning an empty optional removes the field again where there was none at the start.
        a.opacity = orig != opacityOrig_.end() ? orig->second : std::nullopt;
    });
    opacityTargetIds_.clear();
    opacityOrig_.clear();
}

void LayoutDoc::commitOpacityAdjust(double transparencyPercent) {
    if (opacityTargetIds_.empty()) return;
    // Copied first because cancelOpacityAdjust empties the member. For the same reason the final
    // write names these ids itself: applyOpacityLive would return at once on an empty target list.
    const std::vector<std::string> ids = opacityTargetIds_;
    cancelOpacityAdjust();
    pushUndo();
    const std::optional<double> o = opacityFor(transparencyPercent);
    updateAnnots(ids, [&](Annotation& a) { a.opacity = o; });
}

// --- Gloss --------------------------------------------------------------------------------------------------

std::optional<int64_t> LayoutDoc::beginGlossAdjust() {
    const std::vector<Annotation> annots = selectedAnnots();
    const std::vector<PlotItem> items = selectedItems();
    if (annots.empty() && items.empty()) return std::nullopt;
    // Starting again drops the previous record without restoring it, so an open session has to be
    // cancelled or committed first.
    glossTargetAnnotIds_.clear();
    glossTargetItemIds_.clear();
    glossAnnotOrig_.clear();
    glossItemOrig_.clear();
    // Annotations and plot items keep separate id lists and records, since they are looked up and
    // written through different methods. Those without an id are passed over, so the returned
    // count can be smaller than the selection.
    for (const Annotation& a : annots)
        if (a.id) glossTargetAnnotIds_.push_back(*a.id), glossAnnotOrig_.emplace(*a.id, a.gloss);
    for (const PlotItem& p : items)
        if (p.id) glossTargetItemIds_.push_back(*p.id), glossItemOrig_.emplace(*p.id, p.gloss);
    return static_cast<int64_t>(glossTargetAnnotIds_.size() + glossTargetItemIds_.size());
}

LayoutDoc::GlossValues LayoutDoc::glossRepValues() {
    std::optional<Gloss> gloss;
    // Annotations take precedence: if there is an annotation target without gloss, the defaults
    // are returned even when a plot item has one.
    if (!glossTargetAnnotIds_.empty()) {
        if (const auto a = annotationForId(glossTargetAnnotIds_.front())) gloss = a->gloss;
    } else if (!glossTargetItemIds_.empty()) {
        if (const auto p = itemForId(glossTargetItemIds_.front())) gloss = p->gloss;
    }
    GlossValues values{"#ffffff", 3.0, 100.0};
    if (!gloss) return values;
    values.sizePt = gloss->sizePt.value_or(3.0);
    values.opacity = gloss->opacity.value_or(100.0);
    // A colour in another form, such as a name, leaves the default in place; size and opacity are
    // still taken from the gloss.
    if (gloss->color && gloss->color->starts_with("#")) values.color = *gloss->color;
    return values;
}

void LayoutDoc::applyGlossLive(const std::string& color, double sizePt, double opacity) {
    // The whole gloss is replaced, so targets that differed before end up alike.
    const Gloss g(color, sizePt, opacity);
    if (!glossTargetAnnotIds_.empty()) updateAnnots(glossTargetAnnotIds_, [&](Annotation& a) { a.gloss = g; });
    if (!glossTargetItemIds_.empty()) updateItems(glossTargetItemIds_, [&](PlotItem& p) { p.gloss = g; });
}

void LayoutDoc::cancelGlossAdjust() {
    if (glossTargetAnnotIds_.empty() && glossTargetItemIds_.empty()) return;
    // Generic because the two records are separate members. An id without a record gets no gloss.
    const auto restore = [](const auto& orig, const std::string& id) -> std::optional<Gloss> {
        const auto found = orig.find(id);
        return found != orig.end() ? found->second : std::nullopt;
    };
    if (!glossTargetAnnotIds_.empty())
        updateAnnots(glossTargetAnnotIds_, [&](Annotation& a) { a.gloss = restore(glossAnnotOrig_, *a.id); });
    if (!glossTargetItemIds_.empty())
        updateItems(glossTargetItemIds_, [&](PlotItem& p) { p.gloss = restore(glossItemOrig_, *p.id); });
    glossTargetAnnotIds_.clear();
    glossTargetItemIds_.clear();
    glossAnnotOrig_.clear();
    glossItemOrig_.clear();
}

void LayoutDoc::commitGlossAdjust(const std::string& color, double sizePt, double opacity) {
    if (glossTargetAnnotIds_.empty() && glossTargetItemIds_.empty()) return;
    const std::vector<std::string> annots = glossTargetAnnotIds_, items = glossTargetItemIds_;
    cancelGlossAdjust();
    pushUndo();
    // applyGlossLive reads its targets from the members that the cancel has just emptied, so they
    // are filled again for this one call and cleared afterwards to end the session.
    glossTargetAnnotIds_ = annots;
    glossTargetItemIds_ = items;
    applyGlossLive(color, sizePt, opacity);
    glossTargetAnnotIds_.clear();
    glossTargetItemIds_.clear();
}

// --- Colour and gradient ------------------------------------------------------------------------------------

bool LayoutDoc::beginColorAdjust(const std::string& target) {
    // Lines and arrows can be given a stroke colour but no fill, so they appear in the second set
    // alone.
    static const std::unordered_set<std::string> fill{"rect", "ellipse", "polygon", "bezier", "text"};
    static const std::unordered_set<std::string> stroke{"text", "line", "arrow", "rect", "ellipse", "polygon", "bezier"};
    // A target other than "fill" is treated as the stroke, here and in the methods that follow.
    const bool isFill = target == "fill";
    const std::unordered_set<std::string>& eligible = isFill ? fill : stroke;
    const std::vector<std::string> ids =
        selectedAnnotIdsWhere([&](const Annotation& a) { return eligible.count(a.type.value_or("")) > 0; });
    // Assigned before the empty test, so a begin that returns false leaves no targets and the
    // later calls of the session do nothing.
    colorAdjustIds_ = ids;
    if (ids.empty()) return false;
    colorAdjustTarget_ = target;
    colorOrigColor_.clear();
    colorOrigGrad_.clear();
    colorOrigHtml_.clear();
    for (const std::string& id : ids) {
        const std::optional<Annotation> a = annotationForId(id);
        colorOrigColor_[id] = isFill ? a->fillColor : a->color;
        colorOrigGrad_[id] = isFill ? a->fillGradient : a->strokeGradient;
        // The stroke colour of a text is set through AnnotTextEdit, not by writing the color
        // field, so its html is recorded as well. An absent html is recorded too and restored as
        // absent.
        if (!isFill && a->type == "text") colorOrigHtml_[id] = a->html;
    }
    return true;
}

void LayoutDoc::applyColorLive(const std::string& color) {
    if (colorAdjustIds_.empty()) return;
    const bool fill = colorAdjustTarget_ == "fill";
    updateAnnots(colorAdjustIds_, [&](Annotation& a) {
        // A plain colour also removes the gradient of the same side, fill or stroke, so that it
        // does not stay behind the new colour.
        if (!fill && a.type == "text") AnnotTextEdit::setColor(a, color);
        else (fill ? a.fillColor : a.color) = color;
        (fill ? a.fillGradient : a.strokeGradient).reset();
    });
}

void LayoutDoc::applyGradientLive(const std::optional<Gradient>& gradient) {
    if (colorAdjustIds_.empty()) return;
    const bool fill = colorAdjustTarget_ == "fill";
    // The plain colour field is left as it is; an empty gradient removes the present one.
    updateAnnots(colorAdjustIds_, [&](Annotation& a) { (fill ? a.fillGradient : a.strokeGradient) = gradient; });
}

void LayoutDoc::cancelColorAdjust() {
    if (colorAdjustIds_.empty()) return;
    const bool fill = colorAdjustTarget_ == "fill";
    updateAnnots(colorAdjustIds_, [&](Annotation& a) {
        const auto color = colorOrigColor_.find(*a.id);
        const auto grad = colorOrigGrad_.find(*a.id);
        (fill ? a.fillColor : a.color) = color != colorOrigColor_.end() ? color->second : std::nullopt;
        (fill ? a.fillGradient : a.strokeGradient) = grad != colorOrigGrad_.end() ? grad->second : std::nullopt;
        // Entries exist for texts in a stroke session alone, so the html of other targets is not
        // touched.
        if (const auto html = colorOrigHtml_.find(*a.id); html != colorOrigHtml_.end()) a.html = html->second;
    });
    colorAdjustIds_.clear();
    colorOrigColor_.clear();
    colorOrigGrad_.clear();
    colorOrigHtml_.clear();
}

void LayoutDoc::commitColorAdjust(const std::string& color) {
    if (colorAdjustIds_.empty()) return;
    const std::vector<std::string> ids = colorAdjustIds_;
    cancelColorAdjust();
    pushUndo();
    // The cancel emptied the ids that applyColorLive works on, but left colorAdjustTarget_ alone,
    // so the choice between fill and stroke still holds.
    colorAdjustIds_ = ids;
    applyColorLive(color);
    colorAdjustIds_.clear();
}

void LayoutDoc::commitGradientAdjust(const std::optional<Gradient>& gradient) {
    if (colorAdjustIds_.empty()) return;
    const std::vector<std::string> ids = colorAdjustIds_;
    // Restores the plain colour as well, so a colour previewed earlier in the session does not
    // survive when a gradient is committed.
    cancelColorAdjust();
    pushUndo();
    colorAdjustIds_ = ids;
    applyGradientLive(gradient);
    colorAdjustIds_.clear();
}

// --- Vector to PNG ------------------------------------------------------------------------------------------

std::optional<LayoutDoc::VectorToPngStart> LayoutDoc::beginVectorToPng() {
    std::vector<Annotation> targets = selectedAnnots({"rect", "ellipse", "polygon", "bezier", "line", "arrow", "text"});
    const std::optional<SelectionExportGeometry::Rect> box = VectorToPngGeometry::paddedBBox(targets);
    // Refused before session state is written, both without a suitable selection and when no box
    // can be worked out.
    if (targets.empty() || !box) return std::nullopt;
    vecPngTargets_ = targets;
    // The whole list is kept, not just the targets, because cancel needs their original positions
    // among the other annotations.
    vecPngOrigSnapshot_ = activeRef().annots.toVector();
    vecPngOrigSel_ = selSet();
    vecPngBBox_ = {box->x, box->y, box->w, box->h};
    // No preview image exists yet, so the first preview appends one instead of overwriting.
    vecPngPreviewId_.reset();
    return VectorToPngStart{std::move(targets), vecPngBBox_};
}

// The image replaces the targets at the end of the list and becomes the selection.
void LayoutDoc::appendVectorToPngImage(const SharedText& dataUrl, double pxW, double pxH) {
    Annotation image;
    image.id = nextAnnotId();
    image.type = "image";
    // The frame is the padded box from the start of the session, the same one handed to the
    // caller, so pixels rendered for that box fit it.
    image.x = vecPngBBox_.x, image.y = vecPngBBox_.y, image.w = vecPngBBox_.w, image.h = vecPngBBox_.h;
    image.dataUrl = image.editImage().originalDataUrl = dataUrl;
    image.editImage().imgPxW = image.editImage().originalPxW = pxW;
    image.editImage().imgPxH = image.editImage().originalPxH = pxH;
    // Copied out because the image is moved into the page before its id is last used.
    const std::string id = *image.id;
    std::unordered_set<std::string> targets;
    for (const Annotation& a : vecPngTargets_)
        if (a.id) targets.insert(*a.id);
    Layout page = active();
    // Removal and insertion happen on a copy that is stored in one step, so the page is not left
    // with both the shapes and their picture, or with neither.
    page.annots.eraseIf([&](const Annotation& a) { return a.id && targets.count(*a.id); });
    page.annots.push_back(std::move(image));
    setActive(std::move(page));
    storeSelection([&](Layout& l) { l.selSet = std::vector<std::string>{id}; });
    storeSelection([&](Layout& l) { l.sel = id; });
    // Lets the next preview find this image and overwrite it.
    vecPngPreviewId_ = id;
}

void LayoutDoc::applyVectorToPngPreview(const SharedText& dataUrl, double pxW, double pxH) {
    if (vecPngTargets_.empty()) return;
    // If the preview image was deleted in the meantime, no slot is found and a new one is appended
    // below.
    if (vecPngPreviewId_)
        if (const std::optional<size_t> slot = annotIndex(*vecPngPreviewId_)) {
            const std::string id = *vecPngPreviewId_;
            // Replaces pixels and leaves the frame alone, so the image stays where it is on the
            // page.
            writeAnnotAtSlot(std::vector<std::string>{id}, *slot, id, [&](Annotation& a) {
                a.dataUrl = a.editImage().originalDataUrl = dataUrl;
                a.editImage().imgPxW = a.editImage().originalPxW = pxW;
                a.editImage().imgPxH = a.editImage().originalPxH = pxH;
            });
            return;
        }
    appendVectorToPngImage(dataUrl, pxW, pxH);
}

// Only the session's own changes are taken back: the preview image leaves and each target returns
// to its place, so edits made elsewhere on the page meanwhile survive. Outside a session, nothing.
void LayoutDoc::cancelVectorToPng() {
    if (vecPngTargets_.empty()) return;
    Layout page = active();
    bool changed = false;
    if (vecPngPreviewId_)
        changed = page.annots.eraseIf([&](const Annotation& a) { return a.id == vecPngPreviewId_; }) > 0;
    std::unordered_set<std::string> present;
    // Targets still on the page, as they are before the first preview, must not be inserted a
    // second time.
    for (const Annotation& a : page.annots)
        if (a.id) present.insert(*a.id);
    std::unordered_set<std::string> targets;
    for (const Annotation& a : vecPngTargets_)
        if (a.id) targets.insert(*a.id);
    // Going upwards puts earlier targets in place before later positions are used. From A B C D
    // with targets B and D, the page holds A C; B goes in at 1 and D at 3, which gives A B C D
    // again.
    for (size_t i = 0; i < vecPngOrigSnapshot_.size(); ++i) {
        const Annotation& original = vecPngOrigSnapshot_[i];
        if (!original.id || !targets.count(*original.id) || present.count(*original.id)) continue;
        // The position is capped at the end of the list, because the page may have become shorter
        // since the session began.
        page.annots.insert(std::min(i, page.annots.size()), original);
        changed = true;
    }
    if (changed) setActive(std::move(page));
    std::vector<std::string> selection = vecPngOrigSel_;
    // The primary selection was not recorded on its own, so the last id of the set stands in. It
    // is read here because the set is moved away just below.
    const std::optional<std::string> primary =
        selection.empty() ? std::nullopt : std::optional<std::string>(selection.back());
    storeSelection([&](Layout& l) { l.selSet = std::move(selection); });
    storeSelection([&](Layout& l) { l.sel = primary; });
    vecPngPreviewId_.reset();
    vecPngTargets_.clear();
}

void LayoutDoc::commitVectorToPng(const SharedText& dataUrl, double pxW, double pxH) {
    if (vecPngTargets_.empty()) return;
    const std::vector<Annotation> targets = vecPngTargets_;
    cancelVectorToPng();
    pushUndo();
    // The append needs the targets to know what to remove, and the cancel has cleared them. The
    // box survives the cancel, so the final image gets the same frame.
    vecPngTargets_ = targets;
    appendVectorToPngImage(dataUrl, pxW, pxH);
    // The image is now a lasting part of the page, so the session must no longer treat it as a
    // preview to overwrite or remove.
    vecPngPreviewId_.reset();
    vecPngTargets_.clear();
}

}  // namespace kestrilo
