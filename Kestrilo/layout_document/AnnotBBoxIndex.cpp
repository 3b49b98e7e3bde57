/*
 * Finds the annotations whose boxes may lie near a point, without testing each one. A full rebuild
 * sorts the boxes into a uniform grid kept as flat arrays; later edits move single entries into a
 * sparse overlay keyed by cell, and boxes covering too many cells go to a list reported for every
 * point. forEachCandidate first syncs with the document's revision, then visits the cells around
 * the point. Entries are positions in the annotation vector, so their ids are compared before use
 * and a mismatch leads to a rebuild.
 */
#include "layout_document/AnnotBBoxIndex.h"

#include "layout_document/LayoutDoc.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <unordered_set>

namespace kestrilo {

namespace {

constexpr int64_t kMaxCellsPerBox = 64;
constexpr int64_t kMaxSpan = 63;
constexpr int64_t kMaxGridCells = 0x200000;
constexpr double kMinCell = 16, kMaxCell = 4096;

// Size 12 gives 12 × 4/3 + 8 = 24; the default size 2 gives 10.67 and is raised to 14.
double hitBase(const Annotation& a) { return std::max(a.size.value_or(2) * 1.3333333333333333 + 8, 14.0); }

bool usable(const AnnotBBoxIndex::Box& b) {
    return std::isfinite(double(b.x)) && std::isfinite(double(b.y)) && std::isfinite(double(b.x) + double(b.w)) &&
           std::isfinite(double(b.y) + double(b.h));
}

}  // namespace

// Rounds down rather than towards zero, so -1 with cells of 16 lands in cell -1 and not in 0.
// Quotients beyond int32_t saturate, since converting them would be undefined; NaN and infinity
// give 0.
int32_t AnnotBBoxIndex::cellIndex(double v, double cellSize) {
    const double c = std::floor(v / cellSize);
    if (std::isnan(c) || std::isinf(c)) return 0;
    if (c <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (c >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return int32_t(c);
}

// Half the largest hit base, turned from screen to layout units: base 14 at zoom 2 gives 3.5. The
// floor of 0.001 keeps a zoom of zero from dividing by zero.
float AnnotBBoxIndex::hitPadding(float zoom) const {
    return float(maxHitBaseDesign_ * 0.5 / std::max(double(zoom), 0.001));
}

// Forgets only what the index was built for; the stored cells stay until the next sync sees built_
// false and rebuilds.
void AnnotBBoxIndex::invalidate() {
    built_ = false;
    builtDoc_.reset();
    builtLayout_ = -1;
    builtRevision_ = -1;
}

// None means the box has no place in cells: it is not finite or covers more than 64 of them. 8 × 8
// cells pass, 9 × 8 = 72 do not. Taking the smaller and larger index of each pair allows for
// negative widths and heights.
std::optional<AnnotBBoxIndex::CellRange> AnnotBBoxIndex::cellRange(double x, double y, double w, double h) const {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(x + w) || !std::isfinite(y + h)) return std::nullopt;
    const int32_t ax = cellIndex(x, cellSize_), bx = cellIndex(x + w, cellSize_);
    const int32_t ay = cellIndex(y, cellSize_), by = cellIndex(y + h, cellSize_);
    const CellRange r{std::min(ax, bx), std::max(ax, bx), std::min(ay, by), std::max(ay, by)};
    const int64_t spanX = int64_t(r.cxMax) - r.cxMin, spanY = int64_t(r.cyMax) - r.cyMin;
    // The spans are tested first so that their product stays small enough not to overflow.
    if (spanX > kMaxSpan || spanY > kMaxSpan || (spanX + 1) * (spanY + 1) > kMaxCellsPerBox) return std::nullopt;
    return r;
}

void AnnotBBoxIndex::markBuilt(const std::shared_ptr<const LayoutDoc>& doc) {
    built_ = true;
    builtDoc_ = doc;
    builtLayout_ = doc->activeLayout();
    builtRevision_ = doc->annotationRevision();
}

// Drops the overlay and builds everything again from annots. The caller has to follow it with
// markBuilt, or the next sync would compare against an old state.
void AnnotBBoxIndex::rebuild(const std::vector<Annotation>& annots, const BBoxFor& bboxFor) {
    const size_t n = annots.size();
    // The one place where this maximum can shrink; updateEntry only raises it.
    maxHitBaseDesign_ = 14;
    for (const Annotation& a : annots) maxHitBaseDesign_ = std::max(maxHitBaseDesign_, hitBase(a));
    entryIds_.assign(n, std::nullopt);
    idToIndex_.clear();
    for (size_t i = 0; i < n; ++i) {
        entryIds_[i] = annots[i].id;
        if (annots[i].id) idToIndex_[*annots[i].id] = int32_t(i);  // the last of duplicates wins
    }
    std::vector<std::optional<Box>> boxes(n);
    int64_t valid = 0;
    double minX = std::numeric_limits<double>::infinity(), minY = minX, maxX = -minX, maxY = -minX;
    for (size_t i = 0; i < n; ++i) {
        boxes[i] = bboxFor(annots[i]);
        if (!boxes[i] || !usable(*boxes[i])) {
            boxes[i].reset();
            continue;
        }
        const Box& b = *boxes[i];
        ++valid;
        // Both edges go into both bounds because a width or height may be negative.
        minX = std::min({minX, double(b.x), double(b.x) + b.w});
        maxX = std::max({maxX, double(b.x), double(b.x) + b.w});
        minY = std::min({minY, double(b.y), double(b.y) + b.h});
        maxY = std::max({maxY, double(b.y), double(b.y) + b.h});
    }
    overlay_.clear();
    overlayCells_.clear();
    overlayPlacements_ = 0;
    oversized_.clear();
    isOversized_.assign(n, false);
    inGrid_.assign(n, false);
    lastSyncWasFullRebuild_ = true;
    // With a grid of zero width the base loop of visitCandidates has no cell to visit, so the
    // arrays are never indexed.
    if (valid == 0) {
        originCX_ = originCY_ = 0;
        gridW_ = gridH_ = 0;
        cellStart_ = {0};
        cellItems_.clear();
        return;
    }
    double cs = 16;
    // Aims at a cell area of eight times the average area per box: 100 boxes spread over 1600 ×
    // 800 give sqrt(1280000 / 100 × 8) = 320.
    if (minX < maxX || minY < maxY)
        cs = std::sqrt(std::max(maxX - minX, 1.0) * std::max(maxY - minY, 1.0) / double(valid) * 8);
    if (!std::isfinite(cs)) cs = 16;
    cellSize_ = std::min(std::max(cs, kMinCell), kMaxCell);
    // Doubles the cell size until the grid has at most kMaxGridCells cells. The tests of each side
    // come before the product, which could otherwise overflow.
    for (;;) {
        originCX_ = cellIndex(minX, cellSize_);
        originCY_ = cellIndex(minY, cellSize_);
        gridW_ = int64_t(cellIndex(maxX, cellSize_)) - originCX_ + 1;
        gridH_ = int64_t(cellIndex(maxY, cellSize_)) - originCY_ + 1;
        if (gridW_ - 1 < kMaxGridCells && gridH_ - 1 < kMaxGridCells && gridW_ * gridH_ <= kMaxGridCells) break;
        if (cellSize_ >= kMaxCell) {
            // Still too many cells at the largest size: one cell at the origin remains, and boxes
            // that do not touch it go to oversized_ below.
            gridW_ = gridH_ = 1;
            originCX_ = originCY_ = 0;
            break;
        }
        cellSize_ = std::min(2 * cellSize_, kMaxCell);
    }
    // Two passes: count per cell, then fill each cell's run of the flat list in ascending order.
    std::vector<int32_t> counts(size_t(gridW_ * gridH_), 0);
    // Grid-relative first and last column, then first and last row, kept so that both passes walk
    // exactly the same cells.
    std::vector<std::optional<std::array<int64_t, 4>>> clamped(n);
    for (size_t i = 0; i < n; ++i) {
        if (!boxes[i]) continue;
        const Box& b = *boxes[i];
        const std::optional<CellRange> r = cellRange(b.x, b.y, b.w, b.h);
        std::array<int64_t, 4> c{};
        if (r) c = {std::max<int64_t>(int64_t(r->cxMin) - originCX_, 0), std::min<int64_t>(int64_t(r->cxMax) - originCX_, gridW_ - 1),
                    std::max<int64_t>(int64_t(r->cyMin) - originCY_, 0), std::min<int64_t>(int64_t(r->cyMax) - originCY_, gridH_ - 1)};
        if (!r || c[0] > c[1] || c[2] > c[3]) {
            oversized_.push_back(int32_t(i));
            isOversized_[i] = true;
            continue;
        }
        inGrid_[i] = true;
        clamped[i] = c;
        for (int64_t ly = c[2]; ly <= c[3]; ++ly)
            for (int64_t lx = c[0]; lx <= c[1]; ++lx) ++counts[size_t(ly * gridW_ + lx)];
    }
    cellStart_.assign(counts.size() + 1, 0);
    // Running sums turn counts into bounds: counts 2, 0, 3 give starts 0, 2, 2, 5, and cell c owns
    // the items from cellStart_[c] up to cellStart_[c + 1].
    for (size_t c = 0; c < counts.size(); ++c) cellStart_[c + 1] = cellStart_[c] + counts[c];
    cellItems_.assign(size_t(cellStart_.back()), 0);
    // The next free slot of each cell, moved on as the items are written.
    std::vector<int32_t> next(cellStart_.begin(), cellStart_.end() - 1);
    for (size_t i = 0; i < n; ++i) {
        if (!clamped[i]) continue;
        const auto& c = *clamped[i];
        for (int64_t ly = c[2]; ly <= c[3]; ++ly)
            for (int64_t lx = c[0]; lx <= c[1]; ++lx) cellItems_[size_t(next[size_t(ly * gridW_ + lx)]++)] = int32_t(i);
    }
}

// Takes entry i out of wherever it is stored and files its new box in the overlay, leaving the
// flat grid arrays untouched. Without a box the entry ends up nowhere and is not reported.
void AnnotBBoxIndex::updateEntry(int32_t i, const std::optional<Box>& box, const Annotation* annot) {
    if (annot) maxHitBaseDesign_ = std::max(maxHitBaseDesign_, hitBase(*annot));
    inGrid_[size_t(i)] = false;  // its grid placements stay stored; queries skip them
    if (isOversized_[size_t(i)]) {
        oversized_.erase(std::find(oversized_.begin(), oversized_.end(), i));
        isOversized_[size_t(i)] = false;
    }
    if (const auto cells = overlayCells_.find(i); cells != overlayCells_.end()) {
        for (const CellKey& key : cells->second) {
            std::vector<int32_t>& list = overlay_[key];
            list.erase(std::find(list.begin(), list.end(), i));
            // Empty lists are removed so that overlay_.size() counts occupied cells only;
            // visitCandidates chooses its way of searching by that number.
            if (list.empty()) overlay_.erase(key);
        }
        overlayPlacements_ -= int64_t(cells->second.size());
        overlayCells_.erase(cells);
    }
    if (!box) return;
    const std::optional<CellRange> r = cellRange(box->x, box->y, box->w, box->h);
    if (!r) {
        oversized_.push_back(i);
        isOversized_[size_t(i)] = true;
        return;
    }
    std::vector<CellKey> keys;
    for (int64_t cy = r->cyMin; cy <= r->cyMax; ++cy)
        for (int64_t cx = r->cxMin; cx <= r->cxMax; ++cx) {
            const CellKey key{int32_t(cx), int32_t(cy)};
            overlay_[key].push_back(i);
            keys.push_back(key);
        }
    // Counted before the move below empties keys.
    overlayPlacements_ += int64_t(keys.size());
    overlayCells_[i] = std::move(keys);
}

// Brings the index up to the document's revision, by single updates where the change list allows
// it and by a full rebuild otherwise. doc must not be null.
void AnnotBBoxIndex::sync(const std::shared_ptr<const LayoutDoc>& doc, const std::vector<Annotation>& annots,
                          const BBoxFor& bboxFor) {
    lastSyncWasFullRebuild_ = false;
    const int64_t layout = doc->activeLayout(), revision = doc->annotationRevision();
    const auto rebuildAll = [&] {
        rebuild(annots, bboxFor);
        markBuilt(doc);
    };
    // Another document, another layout or a different number of annotations makes the stored
    // positions meaningless. An expired document locks to null and so never equals doc.
    if (!built_ || builtDoc_.lock() != doc || builtLayout_ != layout || entryIds_.size() != annots.size())
        return rebuildAll();
    if (builtRevision_ == revision) return;
    const LayoutDoc::AnnotationChanges changes = doc->annotationChanges(builtRevision_);
    if (changes.requiresFullScan) return rebuildAll();
    // Allowed overlay placements: 1024 below 8192 entries, then an eighth of the entries, so 16384
    // allow 2048. It is tested before the updates, so one sync may exceed it and the next one with
    // changes rebuilds.
    const int64_t budget = entryIds_.size() < 8192 ? 1024 : int64_t(entryIds_.size() / 8);
    if (overlayPlacements_ > budget) return rebuildAll();
    for (const std::string& id : changes.changedIds) {
        const auto found = idToIndex_.find(id);
        // A changed id that is unknown or no longer at its stored position means annotations were
        // added or reordered; the rebuild also replaces updates already made in this loop.
        if (found == idToIndex_.end() || size_t(found->second) >= annots.size() || annots[size_t(found->second)].id != id)
            return rebuildAll();
        const Annotation& a = annots[size_t(found->second)];
        updateEntry(found->second, bboxFor(a), &a);
    }
    // Set only once all changes are in, as the next change list starts from this revision.
    builtRevision_ = revision;
}

// The visited cells are those of the square around the point that hold anything: the base grid's
// part of it and the overlay's keys inside it, so a huge margin costs no more than the index holds.
bool AnnotBBoxIndex::visitCandidates(float x, float y, const std::vector<Annotation>& annots, float padding,
                                     const std::function<void(int64_t)>& body) {
    // A box is stored in each cell it covers, so this set keeps body from getting it twice in one
    // visit.
    std::unordered_set<int32_t> seen;
    int64_t count = 0;
    const auto valid = [&](int32_t i) {
        return size_t(i) < annots.size() && size_t(i) < entryIds_.size() && entryIds_[size_t(i)] == annots[size_t(i)].id;
    };
    const auto report = [&](int32_t i) {
        if (!seen.insert(i).second) return;
        body(i);
        ++count;
    };
    // These have no cells, so they come first and are reported even for a point that is not
    // finite.
    for (const int32_t i : oversized_) {
        if (!valid(i)) return false;
        report(i);
    }
    if (!std::isfinite(x) || !std::isfinite(y)) {
        lastCandidateCount_ = count;
        return true;
    }
    const double m = padding >= 0 ? double(padding) : 0;  // NaN fails the test too
    const int64_t cx0 = cellIndex(double(x) - m, cellSize_), cx1 = cellIndex(double(x) + m, cellSize_);
    const int64_t cy0 = cellIndex(double(y) - m, cellSize_), cy1 = cellIndex(double(y) + m, cellSize_);

    // Overlay keys inside the square, in row order.
    std::vector<CellKey> keys;
    const uint64_t spanX = uint64_t(cx1 - cx0 + 1), spanY = uint64_t(cy1 - cy0 + 1), held = overlay_.size();
    // Probes each cell of the square when there are no more of them than overlay keys, otherwise
    // filters the keys. Each span is compared first because two full int32_t spans would wrap the
    // product to 0.
    if (spanX <= held && spanY <= held && spanX * spanY <= held) {
        for (int64_t cy = cy0; cy <= cy1; ++cy)
            for (int64_t cx = cx0; cx <= cx1; ++cx)
                if (overlay_.count({int32_t(cx), int32_t(cy)})) keys.push_back({int32_t(cx), int32_t(cy)});
    } else {
        for (const auto& entry : overlay_)
            if (entry.first.cx >= cx0 && entry.first.cx <= cx1 && entry.first.cy >= cy0 && entry.first.cy <= cy1)
                keys.push_back(entry.first);
        // Gives the same row order as the probing branch, which the merge below depends on.
        std::sort(keys.begin(), keys.end(),
                  [](const CellKey& a, const CellKey& b) { return std::pair(a.cy, a.cx) < std::pair(b.cy, b.cx); });
    }
    size_t nextKey = 0;
    // Reports the overlay entries of the keys before the given cell, or up to and including it.
    // nextKey only moves forward, so a key is handled once; false means a stale entry was met.
    const auto overlayBefore = [&](int64_t cy, int64_t cx, bool inclusive) -> bool {
        while (nextKey < keys.size()) {
            const CellKey& k = keys[nextKey];
            const auto at = std::pair<int64_t, int64_t>(k.cy, k.cx), limit = std::pair(cy, cx);
            if (inclusive ? at > limit : at >= limit) break;
            for (int32_t i : overlay_[k]) {
                if (!valid(i)) return false;
                report(i);
            }
            ++nextKey;
        }
        return true;
    };
    // Cuts the square down to the base grid. If they do not meet, the loop is skipped and the last
    // overlayBefore call reports the overlay alone.
    const int64_t bx0 = std::max<int64_t>(cx0, originCX_), bx1 = std::min<int64_t>(cx1, int64_t(originCX_) + gridW_ - 1);
    const int64_t by0 = std::max<int64_t>(cy0, originCY_), by1 = std::min<int64_t>(cy1, int64_t(originCY_) + gridH_ - 1);
    for (int64_t cy = by0; cy <= by1 && bx0 <= bx1; ++cy)
        for (int64_t cx = bx0; cx <= bx1; ++cx) {
            if (!overlayBefore(cy, cx, false)) return false;
            const size_t c = size_t((cy - originCY_) * gridW_ + (cx - originCX_));
            for (int32_t k = cellStart_[c]; k < cellStart_[c + 1]; ++k) {
                const int32_t i = cellItems_[size_t(k)];
                if (!valid(i)) return false;
                // False for entries that updateEntry has moved; their old placements are still in
                // cellItems_ and must not count.
                if (inGrid_[size_t(i)]) report(i);
            }
            if (!overlayBefore(cy, cx, true)) return false;
        }
    // The keys after the last grid cell visited.
    if (!overlayBefore(std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max(), true)) return false;
    lastCandidateCount_ = count;
    return true;
}

// Visits the candidates, and rebuilds once if the visit meets an entry whose id no longer matches
// annots. The second visit starts afresh, so body can get an index again that it got before the
// first one stopped.
void AnnotBBoxIndex::forEachCandidate(float x, float y, const std::shared_ptr<const LayoutDoc>& doc,
                                      const std::vector<Annotation>& annots, const BBoxFor& bboxFor, float padding,
                                      const std::function<void(int64_t)>& body) {
    sync(doc, annots, bboxFor);
    if (visitCandidates(x, y, annots, padding, body)) return;
    rebuild(annots, bboxFor);
    markBuilt(doc);
    // entryIds_ was just taken from these annots, so the ids match and the result needs no test.
    visitCandidates(x, y, annots, padding, body);
}

}  // namespace kestrilo
