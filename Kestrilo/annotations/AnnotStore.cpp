/*
 * Keeps annotation records beside the drawing data composed from them and hands that data out as a
 * flat list shifted by an offset, or as resident entries with keys and revisions. A write passes
 * through update, which reuses what a merely moved record holds, and ends in commitComposed, which
 * shares equal geometry and marks the resident entry dirty. Those marks become higher revisions in
 * settleResidentDirty, so readers of resident entries settle first. A new pixel scale is noted by
 * setPixelScaleLater and worked off by calls to composeRescaled until it returns true; the
 * resident layout is rebuilt in pieces much the same way.
 */
#include "annotations/AnnotStore.h"
#include "annotations/AnnotTessellate.h"

#include "foundation/Dispatch.h"
#include "foundation/NumberText.h"
#include "render_records/ShapeText.h"

#include <algorithm>
#include <tuple>
#include <bit>
#include <cmath>
#include <utility>

namespace kestrilo {
namespace {

// Shapes may be packed together into one geometry run, other kinds may not, so a record whose
// answer changes here forces the resident layout to be walked again.
bool isShape(const AnnotStore::Cached& c) { return std::holds_alternative<AnnotStore::CachedShape>(c); }

Float2 minus(Float2 p, Float2 off) { return {p.x - off.x, p.y - off.y}; }

// More zooms than this minded by one change of scale, and it composes every curve and ellipse again.
constexpr size_t kMindedZooms = 16;

}  // namespace

// The threshold is a fraction of the zoom left: from 2 with a fraction of 0.01, the new zoom must
// differ by more than 0.02. The new zoom is floored at 0.01 before the comparison.
bool AnnotStore::shouldRetessellate(float newZoom, float lastZoom, float thresholdFraction) {
    return std::fabs(std::max(newZoom, 0.01f) - lastZoom) > lastZoom * thresholdFraction;
}

// One record can give two items, the shape and its text, and they need different ids. The control
// character keeps the derived id apart from ids that hold no such character; the escape ends
// before the s, which is no hex digit.
std::string AnnotStore::shapeTextId(const std::string& id) { return id + "\x01shapetext"; }

// A count of zero or less is allowed: composeBatch then asks activeProcessorCount at each batch.
AnnotStore::AnnotStore(int64_t processors) : processors_(processors) {}

std::vector<AnnotStore::Cached> AnnotStore::composeBatch(const std::vector<Record>& records) const {
    std::vector<const Record*> each;
    each.reserve(records.size());
    for (const Record& r : records) each.push_back(&r);
    return composeBatch(each);
}

// Result i belongs to records[i]. The list of results is sized beforehand and a piece writes its
// own range of it, so pieces on different threads share no element. Zoom and least width are read
// once up front, so the whole batch is composed at one scale.
std::vector<AnnotStore::Cached> AnnotStore::composeBatch(const std::vector<const Record*>& records) const {
    const int64_t processors = processors_ > 0 ? processors_ : activeProcessorCount();
    const float zoom = tessellationZoom_, minWidth = minStrokeWidth_;
    std::vector<Cached> out(records.size());
    // Small pieces claimed as they come: a helper the scheduler starts late holds up one piece, not a
    // quarter of the batch, and the caller goes on composing meanwhile.
    constexpr size_t kPiece = 64;
    // Rounded up so a short last piece is counted: 130 records make 3 pieces, of 64, 64 and 2.
    const int64_t pieces = int64_t((records.size() + kPiece - 1) / kPiece);
    auto composePiece = [&](int64_t piece) {
        const size_t start = size_t(piece) * kPiece, end = std::min(start + kPiece, records.size());
        for (size_t i = start; i < end; ++i) out[i] = composeRecord(*records[i], zoom, minWidth);
    };
    if (processors < 2 || pieces < 2) {
        for (int64_t piece = 0; piece < pieces; ++piece) composePiece(piece);
        return out;
    }
    concurrentPerform(pieces, composePiece);
    return out;
}

// Removals are done before changes, so an id present in both lists ends up held, with the changed
// record.
void AnnotStore::update(const std::vector<Record>& changed, const std::vector<std::string>& removed) {
    // As many as a heavy page holds are freed on a worker: taken out here, they are gone from the store.
    std::vector<Entries::node_type> gone;
    const bool apart = removed.size() >= kReleasedOnWorkerFrom;
    if (apart) gone.reserve(removed.size());
    for (const std::string& id : removed) {
        ++recordWrites_;
        if (apart) {
            // Extracting unlinks the node without destroying the record in it; the costly freeing
            // is left to releaseOnWorker. An id that is not held gives an empty node and is passed
            // over.
            if (auto node = entries_.extract(id)) gone.push_back(std::move(node));
        } else {
            entries_.erase(id);
        }
        if (shapeTextCache_.erase(id) > 0) invalidateResidentLayout();
        markResidentDirty(id);
    }
    if (apart) releaseOnWorker(std::move(gone));
    // Helpers win only past tens of thousands of records: below, committing each result and the
    // helpers' own allocations cost more than they compose (bench/annotations, one thread beside all).
    if (changed.size() < kParallelComposeMin) {
        // One record at a time: a moved text's old entry is replaced right after, so its lines move
        // over rather than being copied.
        for (const Record& r : changed) {
            // Looked up once and handed on to all three steps. The slot stays valid because
            // nothing between here and the commit inserts or erases an entry.
            const Slot at = entries_.find(r.id);
            std::optional<Cached> moved = movedText(r, true, at);
            if (!moved) moved = movedShape(r, at);
            if (moved) ++recordsMoved_;
            commitComposed(r, moved ? std::move(*moved) : composedAnew(r), at);
        }
        return;
    }
    // Nothing is written to the store until the last loop, so a record is compared with the entry
    // as it stood before the batch, and the lines of moved texts are copied, not taken. Of
    // duplicate ids the last one committed stays.
    std::vector<std::optional<Cached>> moved(changed.size());
    std::vector<Record> rest;
    for (size_t k = 0; k < changed.size(); ++k) {
        moved[k] = movedText(changed[k], false);
        if (!moved[k]) moved[k] = movedShape(changed[k], entries_.find(changed[k].id));
        if (!moved[k]) rest.push_back(changed[k]);
    }
    recordsMoved_ += int64_t(changed.size() - rest.size());
    recordsComposed_ += int64_t(rest.size());
    std::vector<Cached> composed = composeBatch(rest);
    // The composed list holds the unmoved records only, in their order, so next advances just when
    // one is used. With A, B, C changed and B merely moved, composed has two results: A takes 0, B
    // takes its moved form, C takes 1.
    for (size_t k = 0, next = 0; k < changed.size(); ++k)
        commitComposed(changed[k], moved[k] ? std::move(*moved[k]) : std::move(composed[next++]));
}

AnnotStore::Cached AnnotStore::composedAnew(const Record& r) {
    ++recordsComposed_;
    return composeRecord(r, tessellationZoom_, minStrokeWidth_);
}

std::optional<AnnotStore::Cached> AnnotStore::movedShape(const Record& r, Slot at) const {
    // The composed form is the shape's on the grid about its first point: a shape moved whole (only
    // that point differs) composes to the form it holds, at the point it moved to. While a change of
    // scale is under way, or ellipses stand from a zoom left, what it holds may be of another scale.
    const Shape* now = std::get_if<Shape>(&r.body);
    // The result built below carries an empty gloss, so gloss on either the new or the held record
    // rules this shortcut out.
    if (!now || r.gloss || at == entries_.end() || at->second.record.gloss) return std::nullopt;
    const Shape* before = std::get_if<Shape>(&at->second.record.body);
    const CachedShape* held = std::get_if<CachedShape>(&at->second.cached);
    if (!before || !held || !held->gloss.empty() || !held->body.form() || rescalePending() > 0) return std::nullopt;
    using AnnotTessellate::ShapeKind;
    // Plain fields and list sizes are compared first, which spares most changed shapes the
    // building and full comparison of two local forms.
    if (now->kind != before->kind || now->strokeW != before->strokeW || !(now->fill == before->fill) ||
        !(now->stroke == before->stroke) || now->rotationDeg != before->rotationDeg ||
        now->points.size() != before->points.size() || now->commands.size() != before->commands.size())
        return std::nullopt;
    if (formsOfAnotherZoom_ && now->kind == ShapeKind::ellipse) return std::nullopt;
    std::optional<PlacedShape> to = placedLocal(*now), from = placedLocal(*before);
    if (!to || !from) return std::nullopt;
    // What a closed shape is not drawn from says, on the grid, only where it stands: its second point,
    // and a polygon's or a path's box beside its points.
    const auto undrawn = [](Shape& s) {
        s.x2 = s.y2 = 0;
        if ((s.kind == ShapeKind::polygon && !s.points.empty()) || (s.kind == ShapeKind::bezier && !s.commands.empty()))
            s.x = s.y = s.w = s.h = 0;
    };
    undrawn(to->local), undrawn(from->local);
    if (!(to->local == from->local)) return std::nullopt;
    // The held form is pointed to again, not copied, and placed at the new point. Its colour can
    // be taken over because fill and stroke were found equal above.
    return CachedShape{{}, ShapeVertices::placed(held->body.form(), to->at, held->body.oneColor(), held->body.packedColor())};
}

// The kind is checked before the lookup, so a record that is not text costs no search of the
// table.
std::optional<AnnotStore::Cached> AnnotStore::movedText(const Record& r, bool takeLines) {
    if (!std::holds_alternative<AnnotTextBody>(r.body)) return std::nullopt;
    return movedText(r, takeLines, entries_.find(r.id));
}

std::optional<AnnotStore::Cached> AnnotStore::movedText(const Record& r, bool takeLines, Slot at) {
    // Lines are laid out from the model alone: a text moved, turned or flipped keeps its layout.
    const AnnotTextBody* text = std::get_if<AnnotTextBody>(&r.body);
    if (!text) return std::nullopt;
    if (at == entries_.end()) return std::nullopt;
    const AnnotTextBody* was = std::get_if<AnnotTextBody>(&at->second.record.body);
    CachedText* laid = std::get_if<CachedText>(&at->second.cached);
    if (!was || !laid || !(was->model == text->model)) return std::nullopt;
    // With takeLines the held layout is left moved from, so the caller must replace that entry
    // before anything reads it. Without it the entry stays whole and the lines are copied.
    return CachedText{takeLines ? std::move(laid->layout) : laid->layout, text->x, text->y, text->rotationDeg,
                      text->flipH, text->flipV};
}

void AnnotStore::commitComposed(const Record& r, Cached c) {
    commitComposed(r, std::move(c), entries_.find(r.id));
}

namespace {

// The hash picks a bucket and nothing more; heldEqual still compares the lists. It works on the
// bits of the floats, so 0 and -0 hash apart even where they compare equal, which costs a missed
// sharing and not a wrong one.
uint64_t formHash(const std::vector<GeomVertexGPU>& form) {
    uint64_t h = 1469598103934665603ull ^ form.size();
    for (const GeomVertexGPU& v : form) {
        const uint64_t words[2] = {uint64_t(std::bit_cast<uint32_t>(v.position.x)) | uint64_t(std::bit_cast<uint32_t>(v.position.y)) << 32,
                                   uint64_t(v.packedColor)};
        for (uint64_t w : words) {
            h ^= w;
            h *= 1099511628211ull;
            // Multiplying carries a difference towards the high bits only; the shift folds them
            // back down, so they count in the low bits too.
            h ^= h >> 29;
        }
    }
    return h;
}

uint64_t pathHash(const std::vector<AnnotTessellate::BezierCmd>& path) {
    uint64_t h = 1469598103934665603ull ^ path.size();
    for (const AnnotTessellate::BezierCmd& c : path) {
        const float values[6] = {c.x, c.y, c.x1, c.y1, c.x2, c.y2};
        uint64_t w = uint64_t(uint8_t(c.op)) | uint64_t(c.hasC) << 8;
        for (float v : values) {
            // The word carries the op, the flag and the values before it along, so the same
            // numbers in another order give another hash.
            w = w * 0x9E3779B97F4A7C15ull ^ std::bit_cast<uint32_t>(v);
            h ^= w;
            h *= 1099511628211ull;
            h ^= h >> 29;
        }
    }
    return h;
}

}  // namespace

// The list equal to `items` that the table holds already, or `items` itself, now held (weakly).
template <class T>
std::shared_ptr<const T> AnnotStore::heldEqual(SharedTable<T>& table, std::shared_ptr<const T> items, uint64_t hash) {
    // The reference is good until the sweep below, which may erase buckets; nothing uses it after
    // that.
    std::vector<std::weak_ptr<const T>>& bucket = table.buckets[hash];
    // The table holds weak pointers and so keeps no list alive. Pointers whose list is gone are
    // dropped here as they are met, and the sweep below deals with buckets that are not visited
    // again.
    for (auto it = bucket.begin(); it != bucket.end();) {
        std::shared_ptr<const T> held = it->lock();
        if (!held) {
            it = bucket.erase(it);
            continue;
        }
        // Comparing the pointers first spares the walk over all elements when a list already
        // shared comes back.
        if (held == items || *held == *items) return held;
        ++it;
    }
    bucket.push_back(items);
    // Buckets of lists gone are dropped once the table has doubled since the last sweep.
    if (table.buckets.size() > 2 * table.atSweep + 64) {
        // With atSweep at 0 the first sweep comes when there are 65 buckets; if 100 are left after
        // a sweep, the next comes at 265. The cost of sweeping is thus spread over the insertions
        // in between. The bucket just filled survives, as items still owns its list.
        for (auto it = table.buckets.begin(); it != table.buckets.end();) {
            std::erase_if(it->second, [](const auto& weak) { return weak.expired(); });
            it = it->second.empty() ? table.buckets.erase(it) : std::next(it);
        }
        table.atSweep = table.buckets.size();
    }
    return items;
}

void AnnotStore::shareForm(Cached& c) {
    CachedShape* shape = std::get_if<CachedShape>(&c);
    if (!shape || !shape->body.form()) return;
    ShapeVertices::Form form = shape->body.form();
    // Hashed in a statement of its own: the pointer is moved in the call below, and arguments have
    // no fixed order of evaluation.
    const uint64_t hash = formHash(*form);
    ShapeVertices::Form held = heldEqual(forms_, std::move(form), hash);
    // Set only when another list was found, so a form that is the first of its kind is left
    // untouched. From then on equal forms are one pointer, which residentGeometryPieces relies on
    // to find runs of the same form.
    if (held != shape->body.form()) shape->body.setForm(std::move(held));
}

// Rewrites the record it is given, so it is run on the store's own copy after the entry is
// written. Records with equal paths then hold one list of commands between them.
void AnnotStore::sharePath(Record& r) {
    Shape* shape = std::get_if<Shape>(&r.body);
    if (!shape || !shape->commands.storage()) return;
    const uint64_t hash = pathHash(shape->commands);
    shape->commands = SharedList<AnnotTessellate::BezierCmd>::sharing(heldEqual(paths_, shape->commands.storage(), hash));
}

// Walks the whole table and counts the lists still alive; pointers that have expired but await a
// sweep are left out.
size_t AnnotStore::formCount() const {
    size_t n = 0;
    for (const auto& [hash, bucket] : forms_.buckets)
        for (const auto& weak : bucket) n += weak.expired() ? 0 : 1;
    return n;
}

// The slot must be the present one for r.id, or end() for a record not held. The old entry is read
// for its kind and its shape text before it is overwritten, so the replacement has to come after
// both checks.
void AnnotStore::commitComposed(const Record& r, Cached c, Slot at) {
    const std::string& k = r.id;
    shareForm(c);
    const bool held = at != entries_.end();
    if (!held || isShape(at->second.cached) != isShape(c)) invalidateResidentLayout();
    // This iterator is used to take over the old layout, so it has to be used up before the cache
    // is written or erased below.
    const auto had = shapeTextCache_.find(k);
    const bool hadText = had != shapeTextCache_.end();
    std::optional<TextLayout::Result> laid;
    if (r.shapeText) {
        // A shape moved keeps its text's layout: only the model decides the lines.
        if (had != shapeTextCache_.end() && held && at->second.record.shapeText &&
            at->second.record.shapeText->model == r.shapeText->model)
            laid = std::move(had->second.layout);  // the entry is replaced below
        else
            laid = TextLayout::layout(r.shapeText->model);
    }
    if (laid) {
        // Height and inset are read before the layout is moved into the cache on the next line.
        // The place is worked out again even when the lines were kept, since the shape may have
        // moved or turned.
        const ShapeText::TurnedPoint to = ShapeText::resolve(*r.shapeText, laid->bh, laid->topInset);
        shapeTextCache_[k] = ShapeTextCached{std::move(*laid), float(to.x), float(to.y), float(to.rotationDeg)};
    } else {
        shapeTextCache_.erase(k);
    }
    // A shape with text has a resident entry to itself, while one without is packed into a run, so
    // gaining or losing text changes which entries there are. A text that is merely edited keeps
    // the layout and raises a revision.
    if (hadText != (shapeTextCache_.count(k) > 0)) invalidateResidentLayout();
    if (held) at->second = Entry{r, std::move(c)};
    else at = entries_.emplace(k, Entry{r, std::move(c)}).first;
    sharePath(at->second.record);
    ++recordWrites_;
    markResidentDirty(k);
}

// The mark belongs to the entry, not the record: writing one shape of a run marks the whole run,
// and further writes to it before the next settling add nothing. An id outside the adopted layout
// raises the write count alone.
void AnnotStore::markResidentDirty(const std::string& id) {
    ++residentWrites_;
    // Marked while a rebuild is awaited too: an entry of the layout before that comes again whole
    // keeps its key and revision only while none of its records was written.
    const auto it = residentIdToEntry_.find(id);
    if (it == residentIdToEntry_.end() || it->second >= residentEntryDirty_.size()) return;
    residentEntryDirty_[it->second] = 1;
    residentAnyDirty_ = true;
}

// Does its work before returning, unlike setPixelScaleLater. The result says whether any record
// was composed, so false can also mean that the zoom was taken but no held record depends on it.
bool AnnotStore::setTessellationZoom(float zoom) {
    const float z = std::max(zoom, 0.01f);
    if (!shouldRetessellate(z, tessellationZoom_, 0.01f)) return false;
    if (rescalePending() > 0) {
        // A change of scale under way minds this zoom too.
        rescaleFromZooms_.push_back(tessellationZoom_);
        rescaleEvery_ = rescaleEvery_ || rescaleFromZooms_.size() > kMindedZooms;
        beginRescaleLook();
    }
    std::vector<std::string> ids;
    // Copies, gathered so that the walk over the table is over before the first commit writes to
    // it.
    std::vector<Record> curved;
    for (const auto& [id, entry] : entries_) {
        const Record& r = entry.record;
        const Shape* s = std::get_if<Shape>(&r.body);
        const AnnotGradientBody* g = std::get_if<AnnotGradientBody>(&r.body);
        if ((s && s->kind == AnnotTessellate::ShapeKind::ellipse) ||
            (g && g->kind == AnnotTessellate::ShapeKind::ellipse))
            ids.push_back(id);
        else if (s && !AnnotTessellate::curvesFlattenAlike(s->kind, s->commands, z, tessellationZoom_))
            curved.push_back(r);
    }
    // Set after the walk, which compares the new zoom with the one left, and before recomposeAll,
    // which composes at the member's value.
    tessellationZoom_ = z;
    // At the limit all ellipses are still composed again; one more and none are. They then keep
    // segments of an earlier zoom, and the flag stops movedShape from passing those on to a moved
    // ellipse.
    if (int64_t(ids.size()) <= zoomAdaptiveEllipseLimit)
        for (const std::string& id : ids) curved.push_back(entries_.at(id).record);
    else
        formsOfAnotherZoom_ = true;
    return recomposeAll(curved);
}

bool AnnotStore::recomposeAll(const std::vector<Record>& again) {
    if (again.empty()) return false;
    recordsComposed_ += int64_t(again.size());
    if (again.size() < kParallelComposeMin) {
        for (const Record& r : again) commitComposed(r, composeRecord(r, tessellationZoom_, minStrokeWidth_));
        return true;
    }
    std::vector<Cached> composed = composeBatch(again);
    for (size_t k = 0; k < composed.size(); ++k) commitComposed(again[k], std::move(composed[k]));
    return true;
}

// With no bound on records one call works off everything, including what an earlier
// setPixelScaleLater left pending. So the result can be true even when the scale given is the one
// that stands.
bool AnnotStore::setPixelScale(float pixelsPerUnit) {
    const int64_t before = rescaledRecords_;
    setPixelScaleLater(pixelsPerUnit);
    composeRescaled(SIZE_MAX);
    return rescaledRecords_ > before;
}

// Takes the scale at once and composes nothing. Returns whether work is pending, in which case
// composeRescaled is to be called until it returns true; until then some records still stand at an
// earlier scale.
bool AnnotStore::setPixelScaleLater(float pixelsPerUnit) {
    // An infinite or NaN scale counts as 1, and the floor of 0.01 keeps the division below from a
    // zero or negative divisor.
    const float z = std::isfinite(pixelsPerUnit) ? std::max(pixelsPerUnit, 0.01f) : 1.0f;
    // The size of one pixel in layout units: at 4 pixels per unit it is 0.25, and the floor above
    // limits it to about 100.
    const float newMin = 1 / z;
    // Both must hold to leave early. Going from 2 to 2.01 is within the zoom's threshold, yet a
    // pixel shrinks from 0.5 to about 0.4975, so thin strokes still need another look.
    if (!shouldRetessellate(z, tessellationZoom_, 0.01f) && minStrokeWidth_ == newMin) return rescalePending() > 0;
    // What stands, composed or yet to be, was composed at the scale now left or at one minded before.
    if (!rescaleLooking_ && rescaleCarried_.empty() && rescaleEllipseNext_ >= rescaleEllipses_.size()) {
        rescaleFromMin_ = 0;
        rescaleFromZooms_.clear();
        rescaleEvery_ = false;
    }
    // The largest pixel size among the scales left is kept. Going from 1 to 2 to 4 before the work
    // is done leaves it at 1, so a stroke 0.8 wide, thinner than a pixel at the first scale, is
    // still found.
    rescaleFromMin_ = std::max(rescaleFromMin_, minStrokeWidth_);
    // A zoom is listed once here, so going back and forth between two zooms does not use up the
    // number minded.
    if (std::find(rescaleFromZooms_.begin(), rescaleFromZooms_.end(), tessellationZoom_) == rescaleFromZooms_.end())
        rescaleFromZooms_.push_back(tessellationZoom_);
    if (rescaleFromZooms_.size() > kMindedZooms) rescaleEvery_ = true;
    tessellationZoom_ = z;
    minStrokeWidth_ = newMin;
    beginRescaleLook();
    return true;
}

// Starts the walk over the table again from its first bucket. The scales left are not cleared, so
// records found earlier and dropped here are found again by the same tests.
void AnnotStore::beginRescaleLook() {
    rescaleLooking_ = true;
    rescaleBucket_ = 0;
    // A position by bucket means something only while the table is not rehashed; composeRescaled
    // compares this count to notice that it was.
    rescaleBuckets_ = entries_.bucket_count();
    // Found before are looked at again against the scale that stands now.
    rescaleCarried_.clear();
    rescaleEllipses_.clear();
    rescaleEllipsesOver_ = false;
    rescaleEllipseNext_ = 0;
}

// More than zero while work remains, but not a count of records: an unfinished look counts as 1
// whatever it may still find. With the look done and 4 of 10 ellipses taken, it gives 6.
size_t AnnotStore::rescalePending() const {
    return rescaleCarried_.size() + (rescaleEllipses_.size() - rescaleEllipseNext_) + (rescaleLooking_ ? 1 : 0);
}

// Gives 0 for a record that can stay, 1 for one that must be composed, and 2 for an ellipse that
// is composed only if there are not too many. Thinness is tested first, so a thin ellipse gives 1
// and escapes that limit.
int AnnotStore::rescaleNeed(const Record& r) const {
    using AnnotTessellate::ShapeKind;
    const float z = tessellationZoom_;
    // One zoom left that differs enough is sufficient. After going from 1 to 2 and back, the list
    // holds both, and 2 differs from 1, so ellipses composed while it stood at 2 are not missed.
    const auto retessellated = [&] {
        return rescaleEvery_ || std::any_of(rescaleFromZooms_.begin(), rescaleFromZooms_.end(),
                                            [&](float from) { return shouldRetessellate(z, from, 0.01f); });
    };
    if (const Shape* s = std::get_if<Shape>(&r.body)) {
        // Only what is thinner than a pixel at either scale draws differently: hairlines and rules,
        // and the ellipses and curves, whose segments follow the zoom. A curve changes only where the
        // zoom crosses a power of two and its steps with it.
        if (thinness(*s) < std::max(rescaleFromMin_, minStrokeWidth_)) return 1;
        if (s->kind == ShapeKind::bezier &&
            (rescaleEvery_ || std::any_of(rescaleFromZooms_.begin(), rescaleFromZooms_.end(), [&](float from) {
                 return !AnnotTessellate::curvesFlattenAlike(s->kind, s->commands, z, from);
             })))
            return 1;
        return s->kind == ShapeKind::ellipse && retessellated() ? 2 : 0;
    }
    if (const AnnotGradientBody* g = std::get_if<AnnotGradientBody>(&r.body))
        return g->kind == ShapeKind::ellipse && retessellated() ? 2 : 0;
    return 0;
}

// Works off a bounded share of a change of scale and returns true when nothing is pending. Ids
// carried over go first, then the walk, then the ellipses. A bound of 0 makes no progress, so a
// loop that waits for true needs at least 1.
bool AnnotStore::composeRescaled(size_t maxRecords) {
    // Looking is bounded apart from composing, so a long stretch of records that need nothing
    // cannot hold up the call. The division guards the product, which would wrap around for a
    // bound such as SIZE_MAX.
    const size_t maxLooks = maxRecords > SIZE_MAX / kRescaleLooksPerRecord ? SIZE_MAX : maxRecords * kRescaleLooksPerRecord;
    // Pointers to the table's nodes, which hold until the node is erased; nothing is erased before
    // recomposeStanding has used them.
    std::vector<EntryNode*> piece;
    const auto take = [&](const std::string& id) {
        const Slot at = entries_.find(id);
        if (at != entries_.end()) piece.push_back(&*at);  // a record removed meanwhile is gone
    };
    while (!rescaleCarried_.empty() && piece.size() < maxRecords) {
        take(rescaleCarried_.back());
        rescaleCarried_.pop_back();
    }
    // A rehash spreads the records over other buckets, and a walk that went on from its old place
    // could pass some by.
    if (rescaleLooking_ && entries_.bucket_count() != rescaleBuckets_) beginRescaleLook();  // the table grew
    size_t looks = 0;
    while (rescaleLooking_ && piece.size() < maxRecords && looks < maxLooks) {
        if (rescaleBucket_ >= rescaleBuckets_) {
            rescaleLooking_ = false;
            break;
        }
        // A bucket once begun is walked to its end, because the position has already moved past
        // it. With room for 1 record and a bucket of 3 that need composing, one is taken and two
        // wait in rescaleCarried_ for the next call.
        const size_t bucket = rescaleBucket_++;
        for (auto it = entries_.begin(bucket); it != entries_.end(bucket); ++it) {
            ++looks;
            const int need = rescaleNeed(it->second.record);
            if (need == 1 && piece.size() < maxRecords) piece.push_back(&*it);
            else if (need == 1) rescaleCarried_.push_back(it->first);
            else if (need == 2 && !rescaleEllipsesOver_) {
                rescaleEllipses_.push_back(it->first);
                // As many ellipses as this are left as they are: composing them all costs too much.
                if (int64_t(rescaleEllipses_.size()) > zoomAdaptiveEllipseLimit) {
                    rescaleEllipsesOver_ = true;
                    formsOfAnotherZoom_ = true;
                    rescaleEllipses_.clear();
                }
            }
        }
    }
    // Ellipses wait until the look is over: before that their number is not known, and going over
    // the limit drops them all.
    if (!rescaleLooking_)
        while (rescaleEllipseNext_ < rescaleEllipses_.size() && piece.size() < maxRecords) take(rescaleEllipses_[rescaleEllipseNext_++]);
    rescaleLooked_ += int64_t(looks);
    rescaledRecords_ += int64_t(piece.size());
    recomposeStanding(piece);
    if (rescalePending() > 0) return false;
    rescaleEllipses_.clear();
    rescaleEllipseNext_ = 0;
    return true;
}

// Replaces the composed form alone. Unlike commitComposed it leaves record, path and shape text as
// they are and does not raise recordWrites_, since no record was written; the resident entry is
// still marked, because its drawing changed.
void AnnotStore::recomposeStanding(const std::vector<EntryNode*>& again) {
    if (again.empty()) return;
    recordsComposed_ += int64_t(again.size());
    std::vector<Cached> composed;
    if (again.size() >= kParallelComposeMin) {
        // Pointers spare a copy of the records. The batch is finished before the loop below writes
        // to the same entries.
        std::vector<const Record*> records;
        records.reserve(again.size());
        for (const EntryNode* e : again) records.push_back(&e->second.record);
        composed = composeBatch(records);
    }
    for (size_t k = 0; k < again.size(); ++k) {
        EntryNode* e = again[k];
        Cached c = composed.empty() ? composeRecord(e->second.record, tessellationZoom_, minStrokeWidth_) : std::move(composed[k]);
        // The record stands as it was: its text, laid out from the model alone, stands with it.
        shareForm(c);
        if (isShape(e->second.cached) != isShape(c)) invalidateResidentLayout();
        e->second.cached = std::move(c);
        markResidentDirty(e->first);
    }
}

std::optional<AnnotStore::TextItem> AnnotStore::shapeTextItem(const std::string& id, Float2 off) const {
    const auto it = shapeTextCache_.find(id);
    if (it == shapeTextCache_.end()) return std::nullopt;
    return TextItem{shapeTextId(id), it->second.layout, it->second.ox - off.x, it->second.oy - off.y,
                    it->second.rotDeg, false, false};
}

// Neighbouring shapes gather into one geometry item until something else has to be drawn between
// them. Shapes A and B, text T and shape C give three items: A with B, T, then C, so the stacking
// order holds. Ids that are not held are passed over.
std::vector<AnnotStore::ComposedItem> AnnotStore::compose(const std::vector<std::string>& orderedIds, Float2 off) const {
    std::vector<ComposedItem> out;
    std::vector<GeomVertexGPU> pending;
    auto flush = [&] {
        if (pending.empty()) return;
        // Copied and not moved, so the gathering list keeps its room for the next run.
        out.push_back(GeomItem{pending});
        pending.clear();
    };
    for (const std::string& id : orderedIds) {
        const Cached* found = findCached(id);
        if (!found) continue;
        const Cached& c = *found;
        if (const CachedShape* s = std::get_if<CachedShape>(&c)) {
            appendMoved(pending, s->gloss, off);
            s->body.appendTo(pending, off);
            if (std::optional<TextItem> t = shapeTextItem(id, off)) {
                flush();
                out.push_back(std::move(*t));
            }
        } else if (const CachedTex* t = std::get_if<CachedTex>(&c)) {
            // The gloss joins the geometry gathered so far and is flushed before the quad is
            // added, so it is drawn beneath the texture.
            appendMoved(pending, t->gloss, off);
            flush();
            TexItem item{id, {}};
            for (const Float2& p : t->quad) item.quad.push_back(minus(p, off));
            out.push_back(std::move(item));
        } else if (const CachedPath* p = std::get_if<CachedPath>(&c)) {
            flush();
            PathItem item{id, {}, p->closed, p->stroke, p->strokeW, *p->grad};
            for (const Float2& q : p->pts) item.pts.push_back(minus(q, off));
            // The gradient's points lie in the same coordinates as the path, so they are shifted
            // with it; left alone, the colours would slide over the shape as the offset changes.
            // The item's own copy is changed, not the cached one.
            item.grad.ax -= off.x, item.grad.ay -= off.y;
            item.grad.bx -= off.x, item.grad.by -= off.y;
            item.grad.cx -= off.x, item.grad.cy -= off.y;
            item.grad.fx -= off.x, item.grad.fy -= off.y;
            out.push_back(std::move(item));
            if (std::optional<TextItem> t = shapeTextItem(id, off)) out.push_back(std::move(*t));
        } else {
            const CachedText& t = std::get<CachedText>(c);
            // Leaving before the flush means a text without a layout does not split the run of
            // shapes around it.
            if (!t.layout) continue;
            flush();
            out.push_back(TextItem{id, *t.layout, t.ox - off.x, t.oy - off.y, t.rotDeg, t.flipH, t.flipV});
        }
    }
    flush();
    return out;
}

std::optional<AnnotStore::TextBoxSize> AnnotStore::textBox(const std::string& id) const {
    if (std::optional<TextBoxMetrics> m = textBoxMetrics(id)) return TextBoxSize{m->w, m->bh};
    return std::nullopt;
}

// Gives nothing for an id not held, a record that is not text, or a text without a layout.
std::optional<AnnotStore::TextBoxMetrics> AnnotStore::textBoxMetrics(const std::string& id) const {
    const Cached* found = findCached(id);
    const CachedText* t = found ? std::get_if<CachedText>(found) : nullptr;
    if (!t || !t->layout) return std::nullopt;
    return TextBoxMetrics{t->layout->w, t->layout->bh, t->layout->topInset};
}

std::optional<AnnotStore::Record> AnnotStore::record(const std::string& id) const {
    if (const Record* r = findRecord(id)) return *r;
    return std::nullopt;
}

// Points into the table, so it holds until that record is removed or the store cleared. A write to
// the same id changes what it points to; callers that need the old state take the copy from
// record.
const AnnotStore::Record* AnnotStore::findRecord(const std::string& id) const {
    const auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : &it->second.record;
}

const AnnotStore::Cached* AnnotStore::findCached(const std::string& id) const {
    const auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : &it->second.cached;
}

// May change the number of buckets, in which case a look for rescaled records under way begins
// again.
void AnnotStore::reserve(size_t records) { entries_.reserve(records); }

// Empties records, layouts and pending work but keeps the zoom and the least stroke width, so
// records added next are composed at the scale that stands.
void AnnotStore::clearAll() {
    entries_.clear();
    forms_ = {};
    paths_ = {};
    shapeTextCache_.clear();
    formsOfAnotherZoom_ = false;
    residentOrder_.clear();
    residentEntries_.clear();
    residentEntryRevisions_.clear();
    residentEntryValues_.clear();
    residentEntryValuesMade_.clear();
    residentIdToEntry_.clear();
    residentEntryDirty_.clear();
    residentAnyDirty_ = false;
    pendingLayout_.reset();
    rescaleLooking_ = false;
    rescaleCarried_.clear();
    rescaleEllipses_.clear();
    rescaleEllipseNext_ = 0;
    invalidateResidentLayout();
    // The counters go up and not back to zero, so a value read before the clear is told apart from
    // one read after it.
    ++residentWrites_;
    ++recordWrites_;
    ++residentLayoutGeneration_;
    ++residentExclusionGeneration_;
    // Requests are raised to at least 1, so 0 matches none of them and the next one lays out anew.
    residentGeomChunkSize_ = 0;
    residentGeomVertexBudget_ = 0;
}

// The generation is part of the key because an index is used again by each layout: prefix r,
// generation 3 and index 12 give r3:12.
std::string AnnotStore::residentKey(char prefix, uint64_t generation, size_t index) const {
    return std::string(1, prefix) + NumberText::integer(generation) + ":" + NumberText::integer(uint64_t(index));
}

// The flag makes the adopted layout stale, the count a pending one. The flag may stay up
// throughout a pending walk, so it alone could not show that another change came after the walk
// began.
void AnnotStore::invalidateResidentLayout() {
    residentLayoutInvalidated_ = true;
    ++residentInvalidations_;
}

void AnnotStore::rebuildResidentLayout(const std::vector<std::string>& orderedIds, int64_t c, int64_t b) {
    // Any walk under way is dropped, and the bound covers all ids, so the call below finishes at
    // once and its result needs no look. An empty list works too and gives a layout without
    // entries.
    pendingLayout_.reset();
    (void)layOutResident(orderedIds, c, b, orderedIds.size());
}

// Meant to be called with the same arguments until it returns true, walking at most maxIds ids at
// a time. Until then the layout adopted before goes on serving, as the new one is built aside.
bool AnnotStore::layOutResident(const std::vector<std::string>& orderedIds, int64_t geomChunkSize,
                                int64_t geomVertexBudget, size_t maxIds) {
    const int64_t c = std::max<int64_t>(geomChunkSize, 1), b = std::max<int64_t>(geomVertexBudget, 1);
    if (!residentLayoutInvalidated_ && c == residentGeomChunkSize_ && b == residentGeomVertexBudget_ &&
        orderedIds == residentOrder_) {
        pendingLayout_.reset();
        return true;
    }
    // A write that changes which entries there are (a record new, gone, or of another kind) makes
    // the walk so far stale: it begins again.
    if (!pendingLayout_ || pendingLayout_->invalidations != residentInvalidations_ || pendingLayout_->chunk != c ||
        pendingLayout_->budget != b || pendingLayout_->order != orderedIds) {
        pendingLayout_.emplace();
        pendingLayout_->order = orderedIds;
        pendingLayout_->chunk = c;
        pendingLayout_->budget = b;
        pendingLayout_->generation = residentLayoutGeneration_ + 1;
        pendingLayout_->invalidations = residentInvalidations_;
    }
    // At least one id is walked per call, so a bound of 0 still comes to an end.
    if (!layOutPending(std::max<size_t>(maxIds, 1))) return false;
    adoptPendingLayout();
    return true;
}

bool AnnotStore::layOutPending(size_t maxIds) {
    PendingLayout& p = *pendingLayout_;
    const auto closeRun = [&] {
        if (p.run.empty()) return;
        const size_t index = p.entries.size();
        for (const std::string& id : p.run) p.idToEntry[id] = index;
        p.entries.push_back({true, std::move(p.run), residentKey('r', p.generation, index)});
        // The list was moved from just above; clearing it brings it back to a known empty state
        // for the next run.
        p.run.clear();
        p.runVertices = 0;
    };
    // The bound is applied to what is left before it is added, so a huge maxIds cannot overflow
    // the sum.
    const size_t stop = p.next + std::min(maxIds, p.order.size() - p.next);
    for (; p.next < stop; ++p.next) {
        const std::string& id = p.order[p.next];
        const Cached* found = findCached(id);
        if (!found) continue;
        const CachedShape* s = std::get_if<CachedShape>(found);
        if (s && shapeTextCache_.count(id) == 0) {
            const int64_t n = int64_t(s->gloss.size() + s->body.size());
            // A run is closed before a shape that would take it over the budget. With a budget of
            // 100, shapes of 40, 40 and 30 vertices give a run of 80 and start another with the
            // third. A shape of 150 is not refused: it gets a run to itself, closed right after
            // it.
            if (!p.run.empty() && (int64_t(p.run.size()) >= p.chunk || p.budget - p.runVertices < n)) closeRun();
            p.run.push_back(id);
            p.runVertices += n;
            if (int64_t(p.run.size()) >= p.chunk || p.runVertices >= p.budget) closeRun();
            continue;
        }
        // Texts, pictures, paths and shapes with text of their own stand alone. The run before
        // them is closed first, so entries stay in stacking order.
        closeRun();
        const size_t index = p.entries.size();
        p.idToEntry[id] = index;
        p.entries.push_back({false, std::vector<std::string>{id}, residentKey('r', p.generation, index)});
    }
    // The open run is kept between calls and closed only after the last id, so the entries do not
    // depend on how the walk was cut into pieces.
    if (p.next < p.order.size()) return false;
    closeRun();
    return true;
}

void AnnotStore::adoptPendingLayout() {
    PendingLayout& p = *pendingLayout_;
    // An entry of the same records as one of the layout before (a page that grew by a drop) takes its
    // key and revision, so the buffers made for it, and the draws grouped from them, stand.
    settleResidentDirty();
    // Taken after the marks were settled, so a record written since the last read has already
    // raised the revision copied here. An entry with no match in the old layout begins at 1.
    std::vector<uint64_t> revisions(p.entries.size(), 1);
    for (size_t i = 0; i < p.entries.size(); ++i) {
        ResidentEntry& entry = p.entries[i];
        const auto was = residentIdToEntry_.find(entry.ids.front());
        if (was == residentIdToEntry_.end() || was->second >= residentEntries_.size()) continue;
        const ResidentEntry& old = residentEntries_[was->second];
        if (old.isGeom != entry.isGeom || !(old.ids == entry.ids)) continue;
        // A kept key still names the generation that made it, so it may differ from the entry's
        // index now. It cannot meet a new key, because those carry the new generation.
        entry.key = old.key;
        revisions[i] = residentEntryRevisions_[was->second];
    }
    // The layout before, of as many entries as a heavy page has: its ids and values freed on a worker.
    constexpr size_t kReleasedOnWorkerFrom = 4096;
    // Done after the loop above, which still reads the old layout. What is moved out here is
    // assigned afresh below.
    if (residentOrder_.size() >= kReleasedOnWorkerFrom || residentEntries_.size() >= kReleasedOnWorkerFrom)
        releaseOnWorker(std::make_tuple(std::move(residentOrder_), std::move(residentEntries_),
                                        std::move(residentIdToEntry_), std::move(residentEntryValues_)));
    residentLayoutGeneration_ = p.generation;
    residentGeomChunkSize_ = p.chunk;
    residentGeomVertexBudget_ = p.budget;
    residentOrder_ = std::move(p.order);
    residentEntries_ = std::move(p.entries);
    residentIdToEntry_ = std::move(p.idToEntry);
    // p refers into this object, so nothing may read p after the reset; chunk, budget and lists
    // were taken out before.
    pendingLayout_.reset();
    residentEntryRevisions_ = std::move(revisions);
    // Values are dropped even for entries that kept key and revision; residentValuesOf makes them
    // again when they are asked for.
    residentEntryValues_.assign(residentEntries_.size(), {});
    residentEntryValuesMade_.assign(residentEntries_.size(), 0);
    residentEntryDirty_.assign(residentEntries_.size(), 0);
    residentAnyDirty_ = false;
    residentLayoutInvalidated_ = false;
}

// An entry's revision goes up by one however many writes marked it: three moves between two reads
// count once. Its values are let go at the same time, so what is made next matches the new
// revision.
void AnnotStore::settleResidentDirty() {
    if (!residentAnyDirty_) return;
    // The values written over (each text's lines, when every object of a heavy page moved): as many
    // as a heavy page holds are freed on a worker.
    std::vector<SharedList<ComposedItem>> gone;
    for (size_t i = 0; i < residentEntryDirty_.size() && i < residentEntryRevisions_.size(); ++i)
        if (residentEntryDirty_[i]) {
            ++residentEntryRevisions_[i];
            if (residentEntryValuesMade_[i]) gone.push_back(std::exchange(residentEntryValues_[i], {}));
            residentEntryValuesMade_[i] = 0;
            residentEntryDirty_[i] = 0;
        }
    residentAnyDirty_ = false;
    if (gone.size() >= kReleasedOnWorkerFrom) releaseOnWorker(std::move(gone));
}

// Made on first use and kept until the entry is written or the layout changes. The marks must be
// settled first, or values from before a write could come back. It reads the first id alone, which
// suits entries that are not geometry runs.
const SharedList<AnnotStore::ComposedItem>& AnnotStore::residentValuesOf(size_t entry) {
    if (!residentEntryValuesMade_[entry]) {
        residentEntryValues_[entry] = residentItemValues(residentEntries_[entry].ids.front());
        residentEntryValuesMade_[entry] = 1;
        ++residentValuesMade_;
    }
    return residentEntryValues_[entry];
}

// The same parts compose would give for one record, but without an offset, so they stay good
// wherever the page is drawn. The result may be empty, for instance for a text without a layout.
std::vector<AnnotStore::ComposedItem> AnnotStore::residentItemValues(const std::string& id) const {
    std::vector<ComposedItem> out;
    const Cached* found = findCached(id);
    if (!found) return out;
    const Cached& c = *found;
    if (const CachedPath* p = std::get_if<CachedPath>(&c)) {
        out.push_back(PathItem{id, p->pts, p->closed, p->stroke, p->strokeW, *p->grad});
        if (std::optional<TextItem> t = shapeTextItem(id, {0, 0})) out.push_back(std::move(*t));
    } else if (const CachedTex* t = std::get_if<CachedTex>(&c)) {
        if (!t->gloss.empty()) out.push_back(GeomItem{t->gloss});
        out.push_back(TexItem{id, t->quad});
    } else if (const CachedText* t = std::get_if<CachedText>(&c)) {
        if (t->layout) out.push_back(TextItem{id, *t->layout, t->ox, t->oy, t->rotDeg, t->flipH, t->flipV});
    } else {
        const CachedShape& s = std::get<CachedShape>(c);
        std::vector<GeomVertexGPU> v;
        appendMoved(v, s.gloss, {0, 0});
        s.body.appendTo(v);
        if (!v.empty()) out.push_back(GeomItem{std::move(v)});
        if (std::optional<TextItem> t = shapeTextItem(id, {0, 0})) out.push_back(std::move(*t));
    }
    return out;
}

// The range is cut to the entries there are, and from at or past to gives nothing. Entries without
// values are left out, so an item's place in the result need not be its entry's index.
std::vector<AnnotStore::ResidentComposedItem> AnnotStore::residentEntries(size_t from, size_t to) {
    settleResidentDirty();
    std::vector<ResidentComposedItem> out;
    to = std::min(to, residentEntries_.size());
    if (from < to) out.reserve(to - from);
    for (size_t i = from; i < to; ++i) {
        const ResidentEntry& e = residentEntries_[i];
        const uint64_t rev = residentEntryRevisions_[i];
        // A run goes out as ids with key and revision and no vertices, so a caller that holds this
        // revision copies none; residentGeometryVertices or residentGeometryPieces gives them from
        // the ids.
        if (e.isGeom) {
            out.push_back(ResidentGeom{e.key, rev, e.ids});
            continue;
        }
        const SharedList<ComposedItem>& values = residentValuesOf(i);
        if (!values.empty()) out.push_back(ResidentItem{e.key, rev, values, e.ids.front()});
    }
    return out;
}

std::vector<AnnotStore::ResidentComposedItem> AnnotStore::composeResident(const std::vector<std::string>& orderedIds,
                                                                          int64_t geomChunkSize,
                                                                          int64_t geomVertexBudget) {
    // Raised to at least 1 as in layOutResident; compared unclamped, a request of 0 would differ
    // from the stored 1 and cause a rebuild each time.
    const int64_t c = std::max<int64_t>(geomChunkSize, 1), b = std::max<int64_t>(geomVertexBudget, 1);
    if (residentLayoutInvalidated_ || orderedIds != residentOrder_ || c != residentGeomChunkSize_ ||
        b != residentGeomVertexBudget_)
        rebuildResidentLayout(orderedIds, c, b);
    return residentEntries(0, residentEntries_.size());
}

std::vector<AnnotStore::ResidentComposedItem> AnnotStore::composeResidentExcluding(
    const std::vector<std::string>& orderedIds, const std::unordered_set<std::string>& excludedIds,
    int64_t geomChunkSize, int64_t geomVertexBudget) {
    // Needed beyond its result: it brings layout and revisions up to date, and the loop below
    // reads those directly.
    std::vector<ResidentComposedItem> full = composeResident(orderedIds, geomChunkSize, geomVertexBudget);
    if (excludedIds.empty()) return full;
    // Fresh for each call with exclusions, so a run cut down now does not share a key with one cut
    // differently before.
    const uint64_t x = ++residentExclusionGeneration_;
    std::vector<ResidentComposedItem> out;
    for (size_t i = 0; i < residentEntries_.size(); ++i) {
        const ResidentEntry& e = residentEntries_[i];
        const uint64_t rev = residentEntryRevisions_[i];
        if (!e.isGeom) {
            if (excludedIds.count(e.ids.front())) continue;
            const SharedList<ComposedItem>& values = residentValuesOf(i);
            if (!values.empty()) out.push_back(ResidentItem{e.key, rev, values, e.ids.front()});
            continue;
        }
        std::vector<std::string> kept;
        for (const std::string& id : e.ids)
            if (!excludedIds.count(id)) kept.push_back(id);
        if (kept.empty()) continue;
        // A run that lost nothing keeps its key, so what was built for it stands. A run of A, B
        // and C without B goes out as A and C under a key of its own.
        if (kept.size() == e.ids.size()) out.push_back(ResidentGeom{e.key, rev, e.ids});
        else out.push_back(ResidentGeom{residentKey('x', x, i), rev, std::move(kept)});
    }
    return out;
}

std::vector<GeomVertexGPU> AnnotStore::residentGeometryVertices(const std::vector<std::string>& ids) const {
    // A first pass adds up the vertices so the list is allocated once; both passes skip ids that
    // are not held or not shapes.
    size_t total = 0;
    for (const std::string& id : ids)
        if (const Cached* c = findCached(id))
            if (const CachedShape* s = std::get_if<CachedShape>(c)) total += s->gloss.size() + s->body.size();
    std::vector<GeomVertexGPU> out;
    out.reserve(total);
    for (const std::string& id : ids)
        if (const Cached* c = findCached(id))
            if (const CachedShape* s = std::get_if<CachedShape>(c)) {
                out.insert(out.end(), s->gloss.begin(), s->gloss.end());
                s->body.appendTo(out);
            }
    return out;
}

// Splits a run into vertex lists and groups of instances of one form, in drawing order. Shapes
// join a group only when they follow one another; gathering them from further apart would change
// what lies on top.
std::vector<AnnotStore::GeomPiece> AnnotStore::residentGeometryPieces(const std::vector<std::string>& ids) const {
    std::vector<GeomPiece> out;
    const auto vertices = [&]() -> std::vector<GeomVertexGPU>& {
        if (out.empty() || !std::holds_alternative<std::vector<GeomVertexGPU>>(out.back())) out.emplace_back(std::vector<GeomVertexGPU>{});
        return std::get<std::vector<GeomVertexGPU>>(out.back());
    };
    // A short run is drawn as vertices: a draw of its own costs more than copies of a few forms.
    const auto closeLoneRun = [&] {
        if (out.empty()) return;
        auto* run = std::get_if<GeomInstances>(&out.back());
        if (!run || run->instances.size() >= kMinInstances) return;
        // Moved out before the pop destroys it. Its shapes then join the vertex piece before it,
        // if there is one, so short groups do not break up the vertices around them.
        const GeomInstances lone = std::move(*run);
        out.pop_back();
        std::vector<GeomVertexGPU>& v = vertices();
        for (const GeomVertexGPU& at : lone.instances)
            ShapeVertices::placed(lone.form, at.position, true, at.packedColor).appendTo(v);
    };
    for (const std::string& id : ids) {
        const Cached* c = findCached(id);
        const CachedShape* s = c ? std::get_if<CachedShape>(c) : nullptr;
        if (!s) continue;
        // An instance carries a position and a single colour, so a shape with gloss or several
        // colours goes out as vertices.
        if (s->gloss.empty() && s->body.form() && s->body.oneColor()) {
            auto* run = out.empty() ? nullptr : std::get_if<GeomInstances>(&out.back());
            // Comparing pointers is enough, since shareForm has given equal forms the same list.
            if (!run || run->form != s->body.form()) {
                closeLoneRun();
                out.emplace_back(GeomInstances{s->body.form(), {}});
                // Fetched again because adding to the list may have moved its elements, and
                // closing the group before may have removed one.
                run = &std::get<GeomInstances>(out.back());
            }
            GeomVertexGPU instance;
            instance.position = s->body.at();
            instance.packedColor = s->body.packedColor();
            run->instances.push_back(instance);
            continue;
        }
        closeLoneRun();
        std::vector<GeomVertexGPU>& v = vertices();
        v.insert(v.end(), s->gloss.begin(), s->gloss.end());
        s->body.appendTo(v);
    }
    // The last group has no following shape to close it, so it is checked here.
    closeLoneRun();
    // A shape without vertices can open a vertex piece and add nothing to it; such pieces are
    // dropped so the caller gets no empty draw.
    std::erase_if(out, [](const GeomPiece& piece) {
        const auto* v = std::get_if<std::vector<GeomVertexGPU>>(&piece);
        return v && v->empty();
    });
    return out;
}

}  // namespace kestrilo
