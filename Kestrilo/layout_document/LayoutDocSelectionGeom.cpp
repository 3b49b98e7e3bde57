// The selection as one box (numeric resize, move and flip, copies for export) and its status lines.
#include "layout_document/LayoutDoc.h"

#include "annotations/AnnotBBoxGeneral.h"
#include "annotations/ParametricShape.h"
#include "foundation/NumberText.h"
#include "render_records/LayoutRender.h"
#include "sample_data/Localization.h"

#include <cmath>
#include <limits>
#include <unordered_set>

namespace kestrilo {

namespace {

// Starts inside out, with minima at plus infinity and maxima at minus infinity, so the first box
// added sets all four sides and finite() is false while nothing was added. The other fields are
// initialised from minX, which therefore has to be declared first. A NaN side fails the
// comparisons and leaves the extremes as they were.
struct Extremes {
    double minX = std::numeric_limits<double>::infinity(), minY = minX, maxX = -minX, maxY = -minX;
    void add(double l, double t, double r, double b) {
        minX = std::min(minX, l), minY = std::min(minY, t), maxX = std::max(maxX, r), maxY = std::max(maxY, b);
    }
    bool finite() const { return std::isfinite(minX) && std::isfinite(minY) && std::isfinite(maxX) && std::isfinite(maxY); }
};

// A rounded rectangle remembers the rectangle it was made from; it follows the shape's own points.
void scaleRoundRect(Annotation& a, const std::function<double(double)>& X, const std::function<double(double)>& Y,
                    double sx, double sy) {
    // Positions go through the mapping, while lengths are only multiplied by the factor. Scaling
    // by 2 from a left edge at 10 takes x 15 to 20 and a width of 5 to 10.
    if (!a._roundRect) return;
    RoundRectMeta& m = *a._roundRect;
    if (m.x) m.x = X(*m.x);
    if (m.y) m.y = Y(*m.y);
    if (m.w) m.w = *m.w * sx;
    if (m.h) m.h = *m.h * sy;
}

// Equal in all a text box's lines are laid out from: every field but where it stands and its turn.
bool sameButPlace(const Annotation& was, const Annotation& now) {
    // Place and turn are copied over and the rest is left to the annotation's own equality, so
    // this function needs no list of the fields that affect layout.
    Annotation placed = was;
    placed.x = now.x, placed.y = now.y, placed.rotation = now.rotation;
    return placed == now;
}

}  // namespace

std::optional<LayoutRender::TextMetrics> LayoutDoc::measuredTextAt(size_t index) {
    // Looks in the slot memo first, then in the memo by id, and lays the text out only when both
    // fail. A text without an id has no key to be kept under and is laid out on each call.
    const CowList<Annotation>& annots = activeRef().annots;
    const Annotation& a = annots[index];
    if (a.type != "text") return std::nullopt;
    if (!a.id) return LayoutRender::textMetrics(a);
    // A layout that gave no result is remembered too, as not laid, so it isn't tried again for the
    // same element.
    const auto answer = [](const MeasuredText& kept) -> std::optional<LayoutRender::TextMetrics> {
        if (!kept.laid) return std::nullopt;
        return LayoutRender::TextMetrics{kept.w, kept.bh, kept.topInset};
    };
    // The element at its slot measured before: no lookup by id.
    if (const auto at = measuredAt_.find(index);
        at != measuredAt_.end() && (at->second.element.get() == &a || at->second.twin.get() == &a))
        return answer(at->second);
    // A changed count means slots may have shifted, so the slot memo is dropped while the one by
    // id stays. A reorder that keeps the count is caught by the element comparison above.
    if (measuredAtPageSize_ != annots.size()) measuredAt_.clear(), measuredAtPageSize_ = annots.size();
    // The memo shares ownership of the element it measured. Its address can't be reused while it
    // is kept, which is what makes comparing pointers enough to recognise it.
    std::shared_ptr<const Annotation> element = annots.shared(index);
    ++measuredTextsFoundById_;
    if (const auto found = measuredTexts_.find(*a.id); found != measuredTexts_.end()) {
        MeasuredText& kept = found->second;
        // Moving or turning a text gives a new element with the same wording and style. Its
        // measurements still hold, so the new element takes the old one's place in the memo and no
        // layout is run.
        if (kept.element != element && kept.twin != element && sameButPlace(*kept.element, a)) kept.element = element;
        if (kept.element == element || kept.twin == element) {
            // Noted under the slot as well, so the next question about this slot needs no lookup
            // by id.
            measuredAt_[index] = kept;
            return answer(kept);
        }
    }
    // Texts long gone would otherwise stay with their elements.
    if (measuredTexts_.size() > 2 * annots.size() + 64) measuredTexts_.clear();
    if (measuredTexts_.bucket_count() < annots.size() / 2) measuredTexts_.reserve(annots.size());  // one growth, not many
    const std::optional<LayoutRender::TextMetrics> laid = LayoutRender::textMetrics(a);
    // The element is moved into the memo entry here and must not be used afterwards.
    MeasuredText kept{std::move(element), laid.has_value()};
    if (laid) kept.w = laid->w, kept.bh = laid->bh, kept.topInset = laid->topInset;
    // The slot memo takes its copy before the next line moves the entry into the memo by id.
    measuredAt_[index] = kept;
    measuredTexts_.insert_or_assign(*a.id, std::move(kept));
    return laid;
}

// Fills the text memos in portions and returns the index to go on from, or the annotation count
// when the end is reached. keepOn is asked only after a text was handled, so each call gets at
// least one text further if any is left.
size_t LayoutDoc::measureTextsAhead(size_t from, const std::function<bool()>& keepOn) {
    const CowList<Annotation>& annots = activeRef().annots;
    for (size_t i = from; i < annots.size(); ++i) {
        // Texts without an id are passed over because their measurements wouldn't be kept.
        if (annots[i].type != "text" || !annots[i].id) continue;
        (void)measuredTextAt(i);
        if (!keepOn()) return i + 1;
    }
    return annots.size();
}

std::optional<LayoutDoc::Bounds> LayoutDoc::geomBBoxWithoutStroke(const Annotation& annotation) {
    // Only rectangles and ellipses pass the extra arguments, ending in false. The other kinds get
    // the box that annotBBox gives by default.
    const std::optional<LayoutRender::LocalBounds> box =
        annotation.type == "rect" || annotation.type == "ellipse" ? LayoutRender::annotBBox(annotation, std::nullopt, false)
                                                                  : LayoutRender::annotBBox(annotation);
    if (!box) return std::nullopt;
    return Bounds{box->l, box->t, box->r, box->b};
}

std::optional<LayoutDoc::Rect> LayoutDoc::selectionGeomBox() {
    // The memo holds an optional inside an optional: the outer one says the box was worked out for
    // this revision, the inner one whether there is a box. An empty selection is thus remembered
    // like any other answer.
    if (geomBoxMemo_.revision != revision_ || !geomBoxMemo_.value) workOutSelectionBoxes();
    return *geomBoxMemo_.value;
}

// The toolbar asks for the one box and the overlay for the other after the same change: both are
// worked out in one walk of the selection, each text measured once for both.
void LayoutDoc::workOutSelectionBoxes() {
    Extremes e;
    std::optional<Bounds> bulk;
    const auto grow = [&](double l, double t, double r, double b) {
        if (!bulk) bulk = Bounds{l, t, r, b};
        else bulk->l = std::min(bulk->l, l), bulk->t = std::min(bulk->t, t), bulk->r = std::max(bulk->r, r), bulk->b = std::max(bulk->b, b);
    };
    selectionObjectReads_ += int64_t(activeRef().selSetv().size());
    for (const std::optional<Slot>& slot : selectionSlots(true)) {
        if (!slot) continue;
        if (slot->kind == SlotKind::item) {
            const PlotItem& p = activeRef().items[slot->index];
            // A missing or tiny side counts as 0.01 in the numeric box, which resizing later
            // divides by. The other box, grown below, takes the sides as they are.
            const double w = std::max(p.w.value_or(0.01), 0.01), h = std::max(p.h.value_or(0.01), 0.01);
            e.add(p.xv(), p.yv(), p.xv() + w, p.yv() + h);
            grow(p.xv(), p.yv(), p.xv() + p.wv(), p.yv() + p.hv());
            continue;
        }
        const Annotation& a = activeRef().annots[slot->index];
        // Measured once and handed to both box computations. For anything but a text this is
        // empty.
        const std::optional<LayoutRender::TextMetrics> measured = measuredTextAt(slot->index);
        if (const auto general = AnnotBBoxGeneral::compute(a, measured)) grow(general->l, general->t, general->r, general->b);
        std::optional<Bounds> b;
        if (a.type == "text") {
            if (const auto box = LayoutRender::annotBBox(a, measured)) b = Bounds{box->l, box->t, box->r, box->b};
        } else {
            b = geomBBoxWithoutStroke(a);
        }
        // A vertical or horizontal line has a flat box, and the minimum extent gives it a side
        // that can be scaled.
        if (b) e.add(b->l, b->t, std::max(b->r, b->l + 0.01), std::max(b->b, b->t + 0.01));
    }
    if (bulk && !std::isfinite(bulk->l)) bulk.reset();
    // emplace marks the value as worked out even when there is no box. Assigning an empty optional
    // directly could clear the outer one and have the walk repeated on each request.
    bulkBoxMemo_.value.emplace(bulk);
    bulkBoxMemo_.revision = revision_;
    geomBoxMemo_.value.emplace(std::nullopt);
    // Extremes that were never fed or hold an infinite side leave the "no box" answer set just
    // above.
    if (e.finite())
        geomBoxMemo_.value.emplace(Rect{e.minX, e.minY, std::max(e.maxX - e.minX, 0.01), std::max(e.maxY - e.minY, 0.01)});
    geomBoxMemo_.revision = revision_;
}

void LayoutDoc::resizeAnnot(Annotation& a, const Rect& from, double newW, double newH) {
    // Parametric shapes rescale by their own rules. When that reports success, the general mapping
    // below must not run as well, or the shape would be scaled twice.
    if (ParametricShapeEdit::rescale(a, {from.x, from.y, from.w, from.h}, newW, newH)) return;
    const double sx = newW / std::max(from.w, 0.01), sy = newH / std::max(from.h, 0.01);
    // The left edge maps to itself, so the box grows to the right, and Y does the same from the
    // top edge. With the edge at 10 and the width going from 50 to 100, the point 35 moves to 60.
    const auto X = [&](double u) { return from.x + sx * (u - from.x); };
    const auto Y = [&](double v) { return from.y + sy * (v - from.y); };
    // Missing coordinates stay missing here, unlike for lines below, where they count as 0 and are
    // written back.
    const auto mapX = [&](auto& v) { if (v) v = X(*v); };
    const auto mapY = [&](auto& v) { if (v) v = Y(*v); };
    const std::string type = a.type.value_or("");
    if (type == "line" || type == "arrow") {
        a.x = X(a.x.value_or(0)), a.x2 = X(a.x2.value_or(0));
        a.y = Y(a.y.value_or(0)), a.y2 = Y(a.y2.value_or(0));
    } else if (type == "polygon") {
        if (a.points)
            for (auto&& p : *a.points)
                if (p.size() >= 2) p = {X(p[0]), Y(p[1])};
    } else if (type == "bezier") {
        if (a.commands)
            for (BezierCmd2& c : *a.commands) mapX(c.x), mapX(c.x1), mapX(c.x2), mapY(c.y), mapY(c.y1), mapY(c.y2);
        if (a.nodes)
            for (BezierNode& n : *a.nodes) {
                mapX(n.x), mapY(n.y);
                // Control points are stored as coordinate lists, and one that is absent or too
                // short is left alone.
                for (auto* h : {&n.inCtrl, &n.outCtrl})
                    if (*h && (*h)->size() >= 2) *h = std::vector<double>{X((**h)[0]), Y((**h)[1])};
            }
        scaleRoundRect(a, X, Y, sx, sy);
    } else if (type == "text") {
        // The new width must be set, and automatic width turned off, before the layout, so that
        // the lines are measured as they break at that width.
        a.w = newW;
        a.autoWidth = false;
        const std::optional<TextLayout::Result> laid = TextLayout::layout(LayoutRender::textModel(a));
        const double measured = laid ? std::max(std::ceil(laid->bh - laid->topInset), 2.0) : 2.0;
        // The height is met by changing the text size. A text measured 40 high at size 16 gets
        // size 24 for a height of 60. The size never falls below 1.
        a.size = std::max(newH / measured * a.size.value_or(16), 1.0);
    } else {
        // The box around a turned shape is w|c| + h|s| wide and w|s| + h|c| high. The sides are
        // found by solving these two equations for w and h. Without rotation this gives newW and
        // newH themselves, and at 90 degrees it swaps them.
        const double theta = a.rotationv() * M_PI / 180, c = std::cos(theta), s = std::sin(theta);
        const double det = c * c - s * s;
        // Near 45 degrees both equations only tell the sum of the sides and can't be solved, so
        // each side is scaled by its own factor instead.
        if (std::fabs(det) <= 1e-6) {
            a.w = std::max(sx * a.w.value_or(0), 0.01);
            a.h = std::max(sy * a.h.value_or(0), 0.01);
        } else {
            a.w = std::max((newW * std::fabs(c) - newH * std::fabs(s)) / det, 0.01);
            a.h = std::max((newH * std::fabs(c) - newW * std::fabs(s)) / det, 0.01);
        }
    }
}

// A side that isn't given keeps its present length, so width and height can be changed separately.
// False means nothing was changed and no undo step was pushed.
bool LayoutDoc::resizeSelectionTo(std::optional<double> w, std::optional<double> h) {
    const std::optional<Rect> box = selectionGeomBox();
    if (!box) return false;
    const double newW = std::max(w.value_or(box->w), 0.01), newH = std::max(h.value_or(box->h), 0.01);
    // Entering the size already shown ends here, so it doesn't fill the undo history with empty
    // steps.
    if (std::fabs(newW - box->w) <= 1e-9 && std::fabs(newH - box->h) <= 1e-9) return false;
    const std::vector<std::string> ids = selSet();
    if (ids.empty()) return false;
    if (ids.size() > 1) {
        // Several objects scale about the box's top-left corner by the group-resize rules of each kind.
        pushUndo();
        const std::unordered_set<std::string> selected(ids.begin(), ids.end());
        applyScaleToMembers(snapshotMembers(selected), box->x, box->y, box->x, box->y, newW / std::max(box->w, 0.01),
                            newH / std::max(box->h, 0.01), false);
        return true;
    }
    const std::string& id = ids.front();
    if (const std::optional<size_t> slot = itemIndex(id)) {
        pushUndo();
        // A single plot takes the new size directly and its position stays, so no scaling is
        // needed.
        writeItemAtSlot(*slot, id, [&](PlotItem& p) { p.w = newW, p.h = newH; });
        return true;
    }
    const std::optional<size_t> slot = annotIndex(id);
    if (!slot) return false;
    pushUndo();
    // The box was copied out before the write, as resizeAnnot needs the old extent to work out its
    // factors.
    writeAnnotAtSlot(std::vector<std::string>{id}, *slot, id, [&](Annotation& a) { resizeAnnot(a, *box, newW, newH); });
    return true;
}

bool LayoutDoc::moveSelectionTo(std::optional<double> x, std::optional<double> y) {
    const std::optional<Rect> box = selectionGeomBox();
    if (!box) return false;
    // The target is the top-left corner of the box. For a box at x 20, asking for x 50 without a y
    // moves everything by 30 and 0.
    const double dx = x.value_or(box->x) - box->x, dy = y.value_or(box->y) - box->y;
    if (std::fabs(dx) <= 1e-9 && std::fabs(dy) <= 1e-9) return false;
    pushUndo();
    moveSelectedBy(dx, dy);
    return true;
}

bool LayoutDoc::flipSelected(bool horizontal) {
    const std::optional<Rect> box = selectionGeomBox();
    const std::vector<std::string> ids = selSet();
    if (!box || ids.empty()) return false;
    pushUndo();
    std::vector<size_t> itemSlots;
    std::vector<SlotId> annotEntries;
    std::vector<std::string> annotIds;
    // Slots are found before anything is written, and split by kind because plots and annotations
    // go through different writers. An id that matches neither is dropped.
    for (const std::string& id : ids) {
        if (const std::optional<size_t> slot = itemIndex(id)) {
            itemSlots.push_back(*slot);
        } else if (const std::optional<size_t> annot = annotIndex(id)) {
            annotEntries.emplace_back(*annot, id);
            annotIds.push_back(id);
        }
    }
    const double cx = box->x + box->w / 2, cy = box->y + box->h / 2;
    // Mirrors about the middle of the whole selection box, so several objects also trade places.
    // With the middle at 50, a point at 10 goes to 90, and a second flip brings it back.
    const auto X = [&](double u) { return horizontal ? 2 * cx - u : u; };
    const auto Y = [&](double v) { return horizontal ? v : 2 * cy - v; };
    if (!itemSlots.empty()) writeItemsFlipped(itemSlots, horizontal, cx, cy);
    if (annotEntries.empty()) return true;
    writeAnnotsAtSlots(annotIds, annotEntries, [&](Annotation& a) {
        const std::string type = a.type.value_or("");
        const auto mapX = [&](auto& v) { if (v) v = X(*v); };
        const auto mapY = [&](auto& v) { if (v) v = Y(*v); };
        const auto toggle = [&] {
            std::optional<bool>& flag = horizontal ? a.flipH : a.flipV;
            flag = !flag.value_or(false);
        };
        if (type == "text") {
            // The extent is taken from a copy without rotation, because x and y are mirrored
            // together with the unturned width and height.
            Annotation upright = a;
            upright.rotation = 0;
            const std::optional<Bounds> b = geomBBoxWithoutStroke(upright);
            const double bw = b ? b->r - b->l : 0, bh = b ? b->b - b->t : 0;
            // The old far edge becomes the new near edge. With the middle at 100, a text from 20
            // to 50 ends up from 150 to 180.
            if (horizontal)
                a.x = 2 * cx - (bw + a.x.value_or(0));
            else
                a.y = 2 * cy - (bh + a.y.value_or(0));
            // Moving the box doesn't mirror the letters, so the flag for this axis is switched. A
            // second flip switches it back.
            toggle();
        } else if (type == "line" || type == "arrow") {
            a.x = X(a.x.value_or(0)), a.x2 = X(a.x2.value_or(0));
            a.y = Y(a.y.value_or(0)), a.y2 = Y(a.y2.value_or(0));
        } else if (type == "polygon") {
            if (a.points)
                for (auto&& p : *a.points)
                    if (p.size() >= 2) p = {X(p[0]), Y(p[1])};
        } else if (type == "bezier") {
            if (a.commands)
                for (BezierCmd2& c : *a.commands) mapX(c.x), mapX(c.x1), mapX(c.x2), mapY(c.y), mapY(c.y1), mapY(c.y2);
            if (a.nodes)
                for (BezierNode& n : *a.nodes) {
                    // A node is mirrored only when both its coordinates are present, while the
                    // path commands above map each coordinate by itself.
                    if (n.x && n.y) mapX(n.x), mapY(n.y);
                    for (auto* hd : {&n.inCtrl, &n.outCtrl})
                        if (*hd && (*hd)->size() >= 2) *hd = std::vector<double>{X((**hd)[0]), Y((**hd)[1])};
                }
            // The remembered rectangle mirrors with the path, so round corners reopen in place.
            if (a._roundRect) {
                RoundRectMeta& m = *a._roundRect;
                // The stored corner is the left or top one, so the rectangle's own length has to
                // be taken off as well, which mapping x or y alone would miss.
                if (horizontal && m.x) m.x = 2 * cx - (*m.x + m.w.value_or(0));
                if (!horizontal && m.y) m.y = 2 * cy - (*m.y + m.h.value_or(0));
            }
        } else {
            if (horizontal)
                a.x = 2 * cx - (a.x.value_or(0) + a.w.value_or(0));
            else
                a.y = 2 * cy - (a.y.value_or(0) + a.h.value_or(0));
            // Pictures have content that must be mirrored too. For the other kinds here, only the
            // position changes.
            if (type == "image" || type == "pdf") toggle();
        }
        // A mirror image turns the other way, whichever axis is used, so 30 degrees becomes -30.
        // Subtracting from 0.0 gives plain zero for zero, where a minus sign would not.
        if (a.rotation) a.rotation = 0.0 - *a.rotation;  // never -0
    });
    return true;
}

// Copies the selected objects in page order, not in the order they were selected. Ids that match
// nothing are ignored, and if none match there is no snapshot at all.
std::optional<LayoutDoc::SelectionSnapshot> LayoutDoc::selectionSnapshot() const {
    const std::vector<std::string>& ids = activeRef().selSetv();
    if (ids.empty()) return std::nullopt;
    const std::unordered_set<std::string> selected(ids.begin(), ids.end());
    SelectionSnapshot out;
    for (const PlotItem& p : activeRef().items)
        if (p.id && selected.count(*p.id)) out.items.push_back(p);
    out.annots = selectedAnnotsInDocumentOrder();
    if (out.items.empty() && out.annots.empty()) return std::nullopt;
    if (activeRef().groupOpacity) out.groupOpacity = *activeRef().groupOpacity;
    return out;
}

std::vector<Annotation> LayoutDoc::selectedAnnotsInDocumentOrder() const {
    const std::vector<std::string>& ids = activeRef().selSetv();
    // A set for the lookups, as the walk covers the whole page and asks once per annotation with
    // an id.
    const std::unordered_set<std::string> selected(ids.begin(), ids.end());
    std::vector<Annotation> out;
    for (const Annotation& a : activeRef().annots)
        if (a.id && selected.count(*a.id)) out.push_back(a);
    return out;
}

// --- Status lines ---------------------------------------------------------------------------------------------

namespace {

std::string kindLabel(const std::optional<std::string>& type) {
    static const std::unordered_map<std::string, std::string> labels{
        {"text", "テキスト"}, {"line", "線"},       {"arrow", "矢印"}, {"rect", "長方形"},
        {"ellipse", "円"},   {"polygon", "ポリゴン"}, {"bezier", "ベジェ"}, {"image", "画像"}};
    // Answered before the table and without Loc. An absent or unlisted type falls through to the
    // general word for an object.
    if (type == "pdf") return "PDF";
    const auto found = type ? labels.find(*type) : labels.end();
    return Loc(found != labels.end() ? found->second : "オブジェクト");
}

// Reads exactly two characters from the given position, so the caller has to check the length
// first. Both cases of letters are accepted, and "ff" gives 15 * 16 + 15 = 255.
std::optional<int> hexByte(const std::string& text, size_t at) {
    int value = 0;
    for (size_t i = at; i < at + 2; ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return std::nullopt;
        value = value * 16 + digit;
    }
    return value;
}

std::optional<std::string> colorDescription(const std::optional<std::string>& color) {
    if (!color || *color == "transparent") return std::nullopt;
    // The leading # is optional, but exactly six hex digits must follow. "#1a2B3c" reads as 26r
    // 43g 60b, and shorter or longer forms give no description.
    const std::string digits = color->starts_with("#") ? color->substr(1) : *color;
    if (digits.size() != 6) return std::nullopt;
    const auto r = hexByte(digits, 0), g = hexByte(digits, 2), b = hexByte(digits, 4);
    if (!r || !g || !b) return std::nullopt;
    return NumberText::integer(*r) + "r " + NumberText::integer(*g) + "g " + NumberText::integer(*b) + "b";
}

// The whole number of a value that fits an integer exactly (below 2^53), else none.
std::optional<int64_t> wholeNumber(double value) {
    const double rounded = std::round(value);
    // Tested before the cast, because converting NaN, an infinity or a value out of range to an
    // integer is undefined.
    if (!std::isfinite(rounded) || std::fabs(rounded) >= 9007199254740992.0) return std::nullopt;
    return static_cast<int64_t>(rounded);
}

// An empty answer means the figures can't be shown, and selectionInfoLines then puts its loading
// text in their place.
std::string imageInfoText(const Annotation& a) {
    const std::optional<int64_t> W = wholeNumber(a.image().imgPxW.value_or(0)), H = wholeNumber(a.image().imgPxH.value_or(0));
    if (!W || !H || *W < 1 || *H < 1) return "";
    // Written as "not greater than zero" so that NaN is turned away along with zero and negative
    // sizes.
    if (!a.w || !a.h || !(*a.w > 0) || !(*a.h > 0)) return "";
    // An image 1920 pixels wide that is placed 960 wide gives 1920 * 96 / 960 = 192.
    const double dpiX = double(*W) * 96 / std::max(*a.w, 1.0), dpiY = double(*H) * 96 / std::max(*a.h, 1.0);
    std::string text = NumberText::integer(*W) + " x " + NumberText::integer(*H) + " px | ";
    // Nearly equal figures are shown as one: 192.0 and 192.4 differ by less than 0.6, and their
    // mean is printed as 192.
    if (std::fabs(dpiX - dpiY) < 0.6) {
        const std::optional<int64_t> d = wholeNumber((dpiX + dpiY) / 2);
        return d ? text + NumberText::integer(*d) + " dpi" : "";
    }
    const std::optional<int64_t> x = wholeNumber(dpiX), y = wholeNumber(dpiY);
    return x && y ? text + NumberText::integer(*x) + " x " + NumberText::integer(*y) + " dpi" : "";
}

void styleInfoLines(const Annotation& a, LayoutDoc::SelectionInfoLines& out) {
    if (const auto stroke = colorDescription(a.color))
        out.stroke = Loc(a.type == "text" ? "文字" : "線") + ": " + *stroke;
    // An explicitly transparent fill gets a line of its own. A missing or unreadable colour gives
    // no fill line at all.
    if (a.fillColor == "transparent")
        out.fill = Loc("背景: なし");
    else if (const auto fill = colorDescription(a.fillColor))
        out.fill = LocF("背景: %@", {*fill});
}

}  // namespace

LayoutDoc::SelectionInfoLines LayoutDoc::selectionInfoLines() {
    const std::vector<std::string> ids = selSet();
    SelectionInfoLines out;
    if (ids.empty()) return out;
    // For several objects only their number is shown, and the stroke and fill lines stay empty.
    if (ids.size() > 1) {
        out.main = LocF("%@ オブジェクト選択中", {static_cast<int64_t>(ids.size())});
        return out;
    }
    if (const std::optional<PlotItem> p = itemForId(ids.front())) {
        out.main = LocF("プロット | %@ x %@", {NumberText::fixed(p->wv(), 1), NumberText::fixed(p->hv(), 1)});
        return out;
    }
    const std::optional<Annotation> a = annotationForId(ids.front());
    if (!a) return out;
    const std::string label = kindLabel(a->type);
    if (a->type == "image") {
        const std::string info = imageInfoText(*a);
        out.main = info.empty() ? LocF("%@ | 解像度を読込中", {label}) : LocF("%@ | %@", {label, info});
        // Images return here, before the stroke and fill lines are added.
        return out;
    }
    if (a->type == "text") {
        // Rounded to one decimal, so 12.34 shows as 12.3. A text without a size shows 14.0.
        const double size = a->size ? std::round(*a->size * 10) / 10 : 14.0;
        out.main = LocF("%@ | %@ pt", {label, NumberText::fixed(size, 1)});
    } else {
        // A missing, zero or non-finite width is shown as 1.0.
        const double width = a->size && *a->size != 0 && std::isfinite(*a->size) ? *a->size : 1.0;
        out.main = LocF("%@ | 線 %@ pt", {label, NumberText::fixed(width, 1)});
    }
    styleInfoLines(*a, out);
    return out;
}

}  // namespace kestrilo
