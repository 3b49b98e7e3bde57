/*
 * Answers which annotation lies under a point. hitShape turns a stored record into a plain
 * outline; appendShapes splits such outlines into small entries plus pools of geometry, and
 * registers each by its box in a grid of cells. hitTest gathers the entries near the point and
 * tests them, last appended first. ids_ and shapes_ run in step by index, and slots_, grid_ and
 * the pools all refer to those indexes or are referred to by them, so an entry may only change
 * together with its registration.
 */
#include "annotations/AnnotHitModel.h"

#include "annotations/AnnotStore.h"
#include "annotations/AnnotTessellate.h"
#include "render_records/LayoutRender.h"
#include "workspace_model/Annotation.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrilo {

// One shape's fields as the tests read them, whether given as a HitShape or held in the pools.
struct AnnotHitModel::ShapeRef {
    // A borrowed view: points and commands belong to the HitShape or to the pools, so it must not
    // be kept past a change to either.
    Kind kind = Kind::rect;
    bool filled = false, closed = false;
    double hitBase = 14;
    double x = 0, y = 0, w = 0, h = 0;  // a line's ends ax, ay, bx, by
    const std::vector<Point>* points = nullptr;
    const std::vector<AnnotTessellate::BezierCmd>* commands = nullptr;
    double rotationDeg = 0;
    Point rotationCenter;
};

namespace {

using Point = AnnotHitModel::Point;
using Kind = AnnotHitModel::HitShape::Kind;

// Stand in for the lists a kind does not have, so that a view of a stored shape never carries a
// null pointer.
const std::vector<Point> kNoPoints;
const std::vector<AnnotTessellate::BezierCmd> kNoCommands;

// Turns p about c; callers pass a negative angle to undo a shape's rotation.
Point turn(Point p, double deg, Point c) {
    const double th = deg * M_PI / 180.0;
    const double cs = std::cos(th), sn = std::sin(th);
    const double dx = p.x - c.x, dy = p.y - c.y;
    return {c.x + cs * dx - sn * dy, c.y + sn * dx + cs * dy};
}

// Lines and quads are left out: their points are already given as they lie on the page.
bool rotates(Kind k) { return k == Kind::rect || k == Kind::ellipse || k == Kind::polygon || k == Kind::bezier; }
// These two tests decide which pool holds a shape's geometry, and what neither accepts is a bezier
// path. Storing, reading back, counting and replacing all rely on them, so a new kind has to be
// placed here first.
bool boxed(Kind k) { return k == Kind::rect || k == Kind::ellipse || k == Kind::line; }
bool outlined(Kind k) { return k == Kind::polygon || k == Kind::quad; }

double distToPolyline(const std::vector<Point>& pts, bool closed, double px, double py) {
    // With no segment to measure, the distance is the largest double, which no tolerance reaches.
    if (pts.size() < 2) return std::numeric_limits<double>::max();
    double best = std::numeric_limits<double>::max();
    for (size_t k = 1; k < pts.size(); ++k)
        best = std::min(best, AnnotHitModel::distToSegment(px, py, pts[k - 1].x, pts[k - 1].y, pts[k].x, pts[k].y));
    if (closed)
        best = std::min(best, AnnotHitModel::distToSegment(px, py, pts.back().x, pts.back().y, pts[0].x, pts[0].y));
    return best;
}

template <class Ref>
std::vector<Point> outlinePoints(const Ref& s) {
    switch (s.kind) {
    case Kind::rect:
        return {{s.x, s.y}, {s.x + s.w, s.y}, {s.x + s.w, s.y + s.h}, {s.x, s.y + s.h}};
    case Kind::ellipse: {
        std::vector<Point> out;
        // An ellipse is tested as a polygon of 96 corners.
        out.reserve(96);
        for (int k = 0; k < 96; ++k) {
            const double t = 2 * M_PI * k / 96;
            out.push_back({s.x + s.w / 2 + (s.w / 2) * std::cos(t), s.y + s.h / 2 + (s.h / 2) * std::sin(t)});
        }
        return out;
    }
    case Kind::bezier: {
        std::vector<Point> out = AnnotHitModel::flattenCommands(*s.commands);
        for (Point& p : out) p = {p.x + s.x, p.y + s.y};
        return out;
    }
    default:
        // The remaining kinds are tested from their own points and never ask for an outline.
        return {};
    }
}

constexpr double kCellLimit = 1073741824.0;  // 2^30 cells each way

bool finiteRect(const AnnotHitModel::Rect& r) {
    return std::isfinite(r.minX) && std::isfinite(r.minY) && std::isfinite(r.maxX) && std::isfinite(r.maxY);
}

template <class Ref>
AnnotHitModel::Rect bboxOf(const Ref& s) {
    std::vector<Point> pts;
    switch (s.kind) {
    case Kind::rect:
    case Kind::ellipse:
    case Kind::line:
        // A line's ends are held where a box's corner and size are.
        if (s.kind == Kind::line) pts = {{s.x, s.y}, {s.w, s.h}};
        else pts = {{s.x, s.y}, {s.x + s.w, s.y}, {s.x + s.w, s.y + s.h}, {s.x, s.y + s.h}};
        break;
    case Kind::polygon:
    case Kind::quad:
        pts = *s.points;
        break;
    case Kind::bezier:
        for (const AnnotTessellate::BezierCmd& c : *s.commands) {
            // A cubic curve stays within the hull of its ends and control points, so boxing those
            // points is enough. The box may be larger than the curve, but it never cuts it off.
            pts.push_back({s.x + c.x, s.y + c.y});
            if (c.hasC) pts.push_back({s.x + c.x1, s.y + c.y1}), pts.push_back({s.x + c.x2, s.y + c.y2});
        }
        break;
    }
    // Without points the box shrinks to the single spot (x, y).
    if (pts.empty()) return {s.x, s.y, s.x, s.y};
    if (rotates(s.kind) && s.rotationDeg != 0)
        for (Point& p : pts) p = turn(p, s.rotationDeg, s.rotationCenter);
    AnnotHitModel::Rect r{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
    for (const Point& p : pts) {
        r.minX = std::min(r.minX, p.x), r.maxX = std::max(r.maxX, p.x);
        r.minY = std::min(r.minY, p.y), r.maxY = std::max(r.maxY, p.y);
    }
    return r;
}

template <class Ref>
bool hitsRef(const Ref& s, const AnnotHitModel::Rect& b, double px, double py, double z) {
    // The reach is half of hitBase in screen units, so it shrinks on the page as the zoom grows:
    // 14 at zoom 2 gives 3.5.
    const double tol = s.hitBase * 0.5 / z;
    // A cheap rejection by the box before any outline is built. The comparisons are negated so
    // that a NaN box is rejected too.
    if (!(px >= b.minX - tol) || !(px <= b.maxX + tol) || !(py >= b.minY - tol) || !(py <= b.maxY + tol)) return false;
    Point p{px, py};
    // The point is turned back instead of turning the shape, so one angle serves for all the tests
    // below.
    if (rotates(s.kind) && s.rotationDeg != 0) p = turn(p, -s.rotationDeg, s.rotationCenter);
    switch (s.kind) {
    case Kind::line:
        return AnnotHitModel::distToSegment(px, py, s.x, s.y, s.w, s.h) <= tol;
    case Kind::quad:
        // A quad counts only where the point is inside it; its border has no extra reach.
        return AnnotHitModel::pointInQuad(px, py, *s.points);
    case Kind::polygon:
        // The border is tested whether or not the polygon is filled, but its inside only when it
        // is.
        if (s.points->size() >= 2 && distToPolyline(*s.points, s.closed, p.x, p.y) <= tol) return true;
        return s.filled && AnnotHitModel::pointInQuad(p.x, p.y, *s.points);
    case Kind::rect:
    case Kind::ellipse:
    case Kind::bezier: {
        const std::vector<Point> o = outlinePoints(s);
        if (o.size() < 2) return false;
        if (s.filled && AnnotHitModel::pointInQuad(p.x, p.y, o)) return true;
        // Rectangles and ellipses are always closed; a path says so itself, and without the flag
        // its last side is not tested.
        const bool closed = s.kind == Kind::bezier ? s.closed : true;
        return distToPolyline(o, closed, p.x, p.y) <= tol;
    }
    }
    return false;
}

}  // namespace

AnnotHitModel::ShapeRef AnnotHitModel::refOfGiven(const HitShape& s) {
    ShapeRef r;
    r.kind = s.kind, r.filled = s.filled, r.closed = s.closed, r.hitBase = s.hitBase;
    // A line keeps its two ends in the four numbers that otherwise hold corner and size. bboxOf
    // and hitsRef read them back the same way.
    if (s.kind == Kind::line) r.x = s.ax, r.y = s.ay, r.w = s.bx, r.h = s.by;
    else r.x = s.x, r.y = s.y, r.w = s.w, r.h = s.h;
    // These point into s, so the view is good only while s lives and stays unchanged.
    r.points = &s.points;
    r.commands = &s.commands.get();
    r.rotationDeg = s.rotationDeg, r.rotationCenter = s.rotationCenter;
    return r;
}

AnnotHitModel::Rect AnnotHitModel::shapeBBox(const HitShape& s) { return bboxOf(refOfGiven(s)); }

bool AnnotHitModel::hits(const HitShape& s, const Rect& b, double px, double py, double z) {
    return hitsRef(refOfGiven(s), b, px, py, z);
}

AnnotHitModel::ShapeRef AnnotHitModel::refOf(size_t i) const {
    const Stored& s = shapes_[i];
    ShapeRef r;
    r.kind = s.kind, r.filled = s.filled, r.closed = s.closed, r.hitBase = s.hitBase;
    // Set before the pools are looked at, since each branch below fills in at most one of the two.
    r.points = &kNoPoints, r.commands = &kNoCommands;
    if (boxed(s.kind)) {
        const Box& b = boxes_[s.at];
        r.x = b.a, r.y = b.b, r.w = b.c, r.h = b.d;
    } else if (outlined(s.kind)) {
        r.points = &outlines_[s.at];
    } else {
        r.commands = &paths_[s.at].commands.get();
        r.x = paths_[s.at].at.x, r.y = paths_[s.at].at.y;
    }
    if (s.turn != noTurn) r.rotationDeg = turns_[s.turn].deg, r.rotationCenter = turns_[s.turn].centre;
    return r;
}

AnnotHitModel::Stored AnnotHitModel::store(HitShape&& shape) {
    Stored s;
    // The box has to be taken first: the points and commands it is worked out from are moved out
    // further down.
    s.bb = shapeBBox(shape);
    s.hitBase = shape.hitBase;
    s.kind = shape.kind, s.filled = shape.filled, s.closed = shape.closed;
    if (boxed(shape.kind)) {
        // The index is read before the push, so it names the entry about to be added.
        s.at = uint32_t(boxes_.size());
        if (shape.kind == Kind::line) boxes_.push_back({shape.ax, shape.ay, shape.bx, shape.by});
        else boxes_.push_back({shape.x, shape.y, shape.w, shape.h});
    } else if (outlined(shape.kind)) {
        s.at = uint32_t(outlines_.size());
        outlines_.push_back(std::move(shape.points));
    } else {
        s.at = uint32_t(paths_.size());
        paths_.push_back({std::move(shape.commands), {shape.x, shape.y}});
    }
    // Only shapes that are really turned take an entry in turns_, which keeps the pool small for a
    // page of upright ones.
    if (rotates(shape.kind) && shape.rotationDeg != 0) {
        s.turn = uint32_t(turns_.size());
        turns_.push_back({shape.rotationDeg, shape.rotationCenter});
    }
    return s;
}

// Works out which cells a box touches. A box that is not finite or is inside out gets placement
// none and is not registered anywhere, so hitTest will not find it.
AnnotHitModel::CellRange AnnotHitModel::gridRange(double hitBase, const Rect& b, Placement* placement) {
    // Half the reach plus 4 around the box: hitBase 14 gives 11. A point just outside the shape
    // then still finds it in its own cell.
    const double m = hitBase * 0.5 + 4;
    const double fx0 = std::floor((b.minX - m) / cell), fx1 = std::floor((b.maxX + m) / cell);
    const double fy0 = std::floor((b.minY - m) / cell), fy1 = std::floor((b.maxY + m) / cell);
    *placement = Placement::none;
    if (!finiteRect(b) || !std::isfinite(m) || !std::isfinite(fx0) || !std::isfinite(fx1) || !std::isfinite(fy0) ||
        !std::isfinite(fy1))
        return {};
    if (fx1 < fx0 || fy1 < fy0) return {};
    // Cells (and a query's neighbours) must fit the 32-bit halves of a key; a box beyond that, or
    // one covering too many cells, goes to the list tested every time.
    const double limit = kCellLimit;
    const bool fits = fx0 >= -limit && fx1 <= limit && fy0 >= -limit && fy1 <= limit;
    // Counted in doubles, where the product of two large spans cannot overflow as integers could.
    const double cells = (fx1 - fx0 + 1) * (fy1 - fy0 + 1);
    if (!fits || cells > double(maxRegisteredCells)) {
        *placement = Placement::oversized;
        return {};
    }
    *placement = Placement::grid;
    return {int64_t(fx0), int64_t(fx1), int64_t(fy0), int64_t(fy1)};
}

// The cells follow from hitBase and box alone, so both must be final before this runs.
void AnnotHitModel::insertIntoGrid(size_t i) {
    Placement placement;
    const CellRange r = gridRange(shapes_[i].hitBase, shapes_[i].bb, &placement);
    if (placement == Placement::oversized) {
        oversized_.push_back(i);
        return;
    }
    if (r.empty()) return;
    for (int64_t cx = r.cx0; cx <= r.cx1; ++cx)
        for (int64_t cy = r.cy0; cy <= r.cy1; ++cy) grid_[cellKey(cx, cy)].push_back(uint32_t(i));
}

void AnnotHitModel::removeFromGrid(size_t i) {
    Placement placement;
    // The cells are worked out again instead of being remembered. The entry must therefore still
    // hold the box and hitBase it was inserted with, and removal has to come before any change to
    // them.
    const CellRange r = gridRange(shapes_[i].hitBase, shapes_[i].bb, &placement);
    if (placement == Placement::oversized) {
        oversized_.erase(std::remove(oversized_.begin(), oversized_.end(), i), oversized_.end());
        return;
    }
    if (r.empty()) return;
    for (int64_t cx = r.cx0; cx <= r.cx1; ++cx)
        for (int64_t cy = r.cy0; cy <= r.cy1; ++cy) {
            const auto it = grid_.find(cellKey(cx, cy));
            if (it == grid_.end()) continue;
            it->second.erase(std::remove(it->second.begin(), it->second.end(), uint32_t(i)), it->second.end());
            // Cells left empty are dropped, so shapes that move about do not leave a trail of
            // them.
            if (it->second.empty()) grid_.erase(it);
        }
}

// Open addressing: starts at the slot the hash points to and steps on, wrapping round, until it
// meets the id or a free slot. A slot holds the index plus one, since 0 means free; index 0 is
// kept as 1.
std::optional<size_t> AnnotHitModel::find(std::string_view id) const {
    if (slots_.empty()) return std::nullopt;
    // Works as a modulo because the number of slots is a power of two.
    const size_t mask = slots_.size() - 1;
    for (size_t k = std::hash<std::string_view>()(id) & mask;; k = (k + 1) & mask) {
        const uint32_t at = slots_[k];
        if (at == 0) return std::nullopt;
        if (ids_[at - 1] == id) return at - 1;
    }
}

// growIndex must have made room beforehand, as the loop ends only at a free slot or an equal id.
// ids_[i] has to be in place as well.
void AnnotHitModel::index(size_t i) {
    const size_t mask = slots_.size() - 1;
    for (size_t k = std::hash<std::string_view>()(ids_[i]) & mask;; k = (k + 1) & mask) {
        uint32_t& at = slots_[k];
        // A later shape of an id already held takes its place, as a map assignment would.
        if (at == 0 || ids_[at - 1] == ids_[i]) {
            at = uint32_t(i + 1);
            return;
        }
    }
}

void AnnotHitModel::growIndex(size_t shapes) {
    // At most half full, so a probe ends soon; grown by doubling, the places found again.
    size_t want = 16;
    while (want < 2 * shapes) want *= 2;
    // For 20 shapes the loop above goes 16, 32, 64 and stops, so 64 slots are wanted. The index
    // never shrinks here.
    if (slots_.size() >= want) return;
    slots_.assign(want, 0);
    // Placed again in the old order, so that of two equal ids the later one still wins.
    for (size_t i = 0; i < ids_.size(); ++i) index(i);
}

void AnnotHitModel::setShapes(std::vector<HitShape> shapes) {
    clear();
    appendShapes(std::move(shapes));
}

namespace {

// Room for `more` in a pool, grown by doubling but never past what the shapes still to come could
// need of it: a model reserved for a page of markers holds one path each, not half as many again.
template <class Pool>
void growPool(Pool& pool, size_t more, size_t stillToCome) {
    const size_t need = pool.size() + more;
    if (pool.capacity() >= need) return;
    // The ceiling cannot fall below need, which keeps the clamp valid. A full pool of 100 with 10
    // more and 50 still to come doubles to 200 but is held to 150.
    const size_t most = std::max(need, pool.size() + stillToCome);
    pool.reserve(std::clamp(2 * pool.capacity(), need, most));
}

}  // namespace

void AnnotHitModel::appendShapes(std::vector<HitShape> more) {
    const size_t first = shapes_.size();
    // Comes before anything is added: it sizes the index for all the new ids, and raises
    // reservedFor_ to at least this total, so the subtraction below cannot go under zero.
    reserve(first + more.size());
    // The shapes are counted per pool first, so each pool grows at most once for the batch.
    size_t boxCount = 0, outlineCount = 0, pathCount = 0, turnCount = 0;
    for (const HitShape& shape : more) {
        if (boxed(shape.kind)) ++boxCount;
        else if (outlined(shape.kind)) ++outlineCount;
        else ++pathCount;
        turnCount += rotates(shape.kind) && shape.rotationDeg != 0;
    }
    const size_t stillToCome = reservedFor_ - first;
    growPool(boxes_, boxCount, stillToCome);
    growPool(outlines_, outlineCount, stillToCome);
    growPool(paths_, pathCount, stillToCome);
    growPool(turns_, turnCount, stillToCome);
    for (HitShape& shape : more) {
        maxHitBase_ = std::fmax(maxHitBase_, shape.hitBase);
        // The id goes first because the rest of the shape is moved away by store, and index reads
        // it from ids_.
        ids_.push_back(std::move(shape.id));
        shapes_.push_back(store(std::move(shape)));
        index(shapes_.size() - 1);
    }
    for (size_t i = first; i < shapes_.size(); ++i) insertIntoGrid(i);
}

// Swaps the geometry of shapes already held and keeps their indexes, and with them their order in
// hit tests. It is all or nothing: every id must be held and have a shape given before the first
// one is touched.
bool AnnotHitModel::replaceShapes(const std::vector<std::string>& ids, const std::vector<HitShape>& shapes) {
    if (ids.empty()) return true;
    std::unordered_map<std::string, const HitShape*> byId;
    // Of several shapes with one id the last counts. The pointers lead into the argument, which
    // outlives the map.
    for (const HitShape& s : shapes) byId[s.id] = &s;
    for (const std::string& id : ids)
        if (!find(id) || !byId.count(id)) return false;
    for (const std::string& id : ids) {
        const size_t i = *find(id);
        // Must run while the entry still has its old box; afterwards the old cells could no longer
        // be found.
        removeFromGrid(i);
        const HitShape& given = *byId.at(id);
        const Kind was = shapes_[i].kind;
        const uint32_t wasTurn = shapes_[i].turn;
        HitShape copy = given;
        copy.id.clear();
        // Its geometry in place where the kind stays, so a run of edits leaves no pool growing.
        if (copy.kind == was || (boxed(copy.kind) && boxed(was)) || (outlined(copy.kind) && outlined(was))) {
            Stored s = shapes_[i];
            // Taken before the points or commands are moved out of the copy just below.
            const Rect bb = shapeBBox(copy);
            s.bb = bb, s.hitBase = copy.hitBase, s.kind = copy.kind, s.filled = copy.filled, s.closed = copy.closed;
            if (boxed(copy.kind))
                boxes_[s.at] = copy.kind == Kind::line ? Box{copy.ax, copy.ay, copy.bx, copy.by}
                                                       : Box{copy.x, copy.y, copy.w, copy.h};
            else if (outlined(copy.kind)) outlines_[s.at] = std::move(copy.points);
            else paths_[s.at] = {std::move(copy.commands), {copy.x, copy.y}};
            const bool turned = rotates(copy.kind) && copy.rotationDeg != 0;
            // A shape turned before reuses its own entry; one turned for the first time gets a new
            // one.
            if (turned && wasTurn != noTurn) turns_[wasTurn] = {copy.rotationDeg, copy.rotationCenter};
            else if (turned) s.turn = uint32_t(turns_.size()), turns_.push_back({copy.rotationDeg, copy.rotationCenter});
            else s.turn = noTurn;
            shapes_[i] = s;
        } else {
            // The geometry now belongs in another pool, so store adds a fresh entry there.
            shapes_[i] = store(std::move(copy));
        }
        insertIntoGrid(i);
        // The maximum only rises, even if the widest shape has just become thinner. Too large a
        // value costs hitTest a few more cells but loses no hit.
        maxHitBase_ = std::fmax(maxHitBase_, shapes_[i].hitBase);
    }
    return true;
}

void AnnotHitModel::reserve(size_t shapes) {
    // Remembered as the number of shapes expected in all; growPool uses it as a ceiling, and only
    // clear takes it back.
    reservedFor_ = std::max(reservedFor_, shapes);
    shapes_.reserve(shapes);
    ids_.reserve(shapes);
    growIndex(shapes);
}

void AnnotHitModel::clear() {
    shapes_.clear();
    ids_.clear();
    slots_.clear();
    boxes_.clear();
    outlines_.clear();
    paths_.clear();
    turns_.clear();
    reservedFor_ = 0;
    grid_.clear();
    oversized_.clear();
    maxHitBase_ = 14;
}

std::optional<AnnotHitModel::Rect> AnnotHitModel::bbox(const std::string& id) const {
    const std::optional<size_t> i = find(id);
    if (!i) return std::nullopt;
    return shapes_[*i].bb;
}

// Gathers candidates from the grid and tests them exactly. An empty model or a point that is not
// finite gives no result.
std::optional<AnnotHitModel::HitResult> AnnotHitModel::hitTest(double x, double y, double zoom) const {
    if (shapes_.empty() || !std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    // A zoom of zero, below zero or NaN counts as 1.
    const double z = zoom > 0 ? zoom : 1;
    // How many cells to look beyond the point's own. Zooming out widens the reach on the page past
    // the margin the shapes were registered with. The cap of 8 limits the search to 17 by 17
    // cells.
    const int64_t r = int64_t(std::clamp(std::ceil(maxHitBase_ * 0.5 / z / cell), 0.0, 8.0));
    const double fcx = std::floor(x / cell), fcy = std::floor(y / cell);
    // Shapes too large for the grid are candidates at every point.
    std::vector<size_t> found = oversized_;
    if (std::fabs(fcx) <= kCellLimit + 16 && std::fabs(fcy) <= kCellLimit + 16) {
        const int64_t cx = int64_t(fcx), cy = int64_t(fcy);
        for (int64_t i = -r; i <= r; ++i)
            for (int64_t j = -r; j <= r; ++j) {
                const auto it = grid_.find(cellKey(cx + i, cy + j));
                if (it != grid_.end()) found.insert(found.end(), it->second.begin(), it->second.end());
            }
    }
    if (found.empty()) return std::nullopt;
    // Highest index first, so where shapes overlap the one appended last is returned. The order
    // also brings equal indexes together, which the next line needs: a shape is found once for
    // each cell it shares with the search.
    std::sort(found.begin(), found.end(), std::greater<size_t>());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    for (size_t i : found)
        if (hitsRef(refOf(i), shapes_[i].bb, x, y, z)) return HitResult{ids_[i], shapes_[i].bb};
    return std::nullopt;
}

double AnnotHitModel::distToSegment(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
    // A segment of almost no length is treated as the point a, which avoids dividing by nearly
    // zero.
    if (l2 < 1e-9) return std::hypot(px - ax, py - ay);
    // The nearest spot along the segment, held between its ends. From (0, 0) to (10, 0), the point
    // (5, 3) gives t = 0.5 and distance 3, while (13, 4) is held at t = 1 and gives 5.
    const double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / l2, 0.0, 1.0);
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

bool AnnotHitModel::hitsRectBorder(double px, double py, double minX, double minY, double maxX, double maxY,
                                   double tolerance) {
    // Measures to the four sides only, so a point well inside the rectangle is no hit.
    return distToSegment(px, py, minX, minY, maxX, minY) <= tolerance ||
           distToSegment(px, py, maxX, minY, maxX, maxY) <= tolerance ||
           distToSegment(px, py, maxX, maxY, minX, maxY) <= tolerance ||
           distToSegment(px, py, minX, maxY, minX, minY) <= tolerance;
}

// Counts how many edges a ray towards +x crosses; an odd number means inside. It takes a ring with
// any number of points, and the edge from the last to the first is included.
bool AnnotHitModel::pointInQuad(double x, double y, const std::vector<Point>& pts) {
    if (pts.empty()) return false;
    bool inside = false;
    const size_t n = pts.size();
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const Point& pi = pts[i];
        const Point& pj = pts[j];
        // Strict on both ends, so a corner is counted once: at y = 5 an edge from 0 to 5 does not
        // count but the next one from 5 to 10 does. Level edges are skipped.
        if ((y < pi.y) != (y < pj.y)) {
            double d = pj.y - pi.y;
            if (d == 0) d = 1e-9;
            const double xc = pi.x + (y - pi.y) * (pj.x - pi.x) / d;
            if (x < xc) inside = !inside;
        }
    }
    return inside;
}

std::vector<AnnotHitModel::Point> AnnotHitModel::flattenCommands(const std::vector<AnnotTessellate::BezierCmd>& commands) {
    std::vector<Point> out;
    std::optional<Point> cur;
    for (const AnnotTessellate::BezierCmd& c : commands) {
        const Point end{c.x, c.y};
        if (c.op == 'M' || c.op == 'L') {
            out.push_back(end);
            cur = end;
        } else if (c.op == 'C') {
            if (cur) {
                const Point p0 = *cur, p1{c.x1, c.y1}, p2{c.x2, c.y2};
                // Starts at 1 because the curve's first point is already in the list as the end of
                // the command before it. Each curve adds 16 points, the last being its end.
                for (int k = 1; k <= 16; ++k) {
                    const double t = k / 16.0, mt = 1 - t;
                    const double b0 = mt * mt * mt, b1 = 3 * t * mt * mt, b2 = 3 * t * t * mt, b3 = t * t * t;
                    out.push_back({b0 * p0.x + b1 * p1.x + b2 * p2.x + b3 * end.x, b0 * p0.y + b1 * p1.y + b2 * p2.y + b3 * end.y});
                }
            } else {
                // A curve with nothing before it has no start, so just its end is kept.
                out.push_back(end);
            }
            cur = end;
        }
    }
    return out;
}

namespace {

// Asks AnnotTessellate for the pivot, so that there is one rule for it rather than a second one
// here.
Point centreOf(AnnotTessellate::ShapeKind kind, const std::vector<Float2>& points,
               const std::vector<AnnotTessellate::BezierCmd>& commands) {
    AnnotTessellate::RingInput in;
    in.kind = kind;
    in.points = points;
    in.commands = commands;
    const Float2 c = AnnotTessellate::rotationCenter(in);
    return {c.x, c.y};
}

std::vector<Point> widen(const std::vector<Float2>& pts) {
    std::vector<Point> out;
    out.reserve(pts.size());
    for (const Float2& p : pts) out.push_back({p.x, p.y});
    return out;
}

// Gives a reach of half the stroke plus 4, and at least 7, at zoom 1: a stroke of 2 stays at 14, a
// stroke of 20 gives 28.
double strokeBase(float strokeW) { return std::fmax(double(strokeW) + 8, 14); }

}  // namespace

// Reduces each body of a record to one of the five outline kinds. A textSize is used for text
// bodies alone.
std::optional<AnnotHitModel::HitShape> AnnotHitModel::hitShape(const std::string& id, const AnnotStoreRecord& record,
                                                               const std::optional<TextSize>& textSize) {
    using SK = AnnotTessellate::ShapeKind;
    HitShape h;
    h.id = id;
    if (const AnnotStoreShape* s = std::get_if<AnnotStoreShape>(&record.body)) {
        h.hitBase = strokeBase(s->strokeW);
        switch (s->kind) {
        case SK::rect:
        case SK::ellipse:
            h.kind = s->kind == SK::rect ? Kind::rect : Kind::ellipse;
            h.x = s->x, h.y = s->y, h.w = s->w, h.h = s->h;
            // A fully transparent fill counts as none, so such a shape can be hit only along its
            // outline.
            h.filled = s->fill.a > 0;
            h.rotationDeg = s->rotationDeg;
            h.rotationCenter = {s->x + s->w / 2, s->y + s->h / 2};
            return h;
        case SK::line:
        case SK::arrow:
            h.kind = Kind::line;
            h.ax = s->x, h.ay = s->y, h.bx = s->x2, h.by = s->y2;
            return h;
        case SK::polygon:
            h.kind = Kind::polygon;
            h.points = widen(s->points);
            h.filled = s->fill.a > 0;
            h.closed = s->closed;
            h.rotationDeg = s->rotationDeg;
            h.rotationCenter = centreOf(SK::polygon, s->points, {});
            return h;
        case SK::bezier:
            h.kind = Kind::bezier;
            h.commands = s->commands;
            h.x = s->commandsAt.x, h.y = s->commandsAt.y;
            h.filled = s->fill.a > 0;
            h.closed = s->closed;
            h.rotationDeg = s->rotationDeg;
            h.rotationCenter = centreOf(SK::bezier, {}, s->commands);
            // The centre was found in the commands' own coordinates, so it is moved by the path's
            // position, as its points are when tested.
            h.rotationCenter = {h.rotationCenter.x + h.x, h.rotationCenter.y + h.y};
            return h;
        }
        return std::nullopt;
    }
    if (const AnnotTextBody* t = std::get_if<AnnotTextBody>(&record.body)) {
        // Without a layout at hand the record's own model is laid out: a text is always hit where it is drawn.
        std::optional<TextSize> size = textSize;
        if (!size)
            if (const std::optional<TextLayout::Result> laid = TextLayout::layout(*t->model)) size = TextSize{laid->w, laid->bh};
        if (!size) return std::nullopt;
        const double th = t->rotationDeg * M_PI / 180.0, c = std::cos(th), sn = std::sin(th);
        const double x = t->x, y = t->y, w = size->w, ht = size->h;
        h.kind = Kind::quad;
        // The corners are turned about the text's origin right here, which is why a quad is not
        // turned again later. At (0, 0), 100 by 20 and 90°, they are (0, 0), (0, 100), (-20, 100)
        // and (-20, 0).
        h.points = {{x, y}, {x + w * c, y + w * sn}, {x + w * c - ht * sn, y + w * sn + ht * c}, {x - ht * sn, y + ht * c}};
        h.filled = true;
        return h;
    }
    if (const AnnotImageBody* im = std::get_if<AnnotImageBody>(&record.body)) {
        h.kind = Kind::rect;
        h.x = im->x, h.y = im->y, h.w = im->w, h.h = im->h;
        // An image is hit anywhere within its frame, whatever its pixels are.
        h.filled = true;
        h.rotationDeg = im->rotationDeg;
        h.rotationCenter = {im->x + im->w / 2, im->y + im->h / 2};
        return h;
    }
    if (const AnnotRasterBody* ra = std::get_if<AnnotRasterBody>(&record.body)) {
        h.kind = Kind::rect;
        h.x = ra->x, h.y = ra->y, h.w = ra->w, h.h = ra->h;
        h.filled = true;
        return h;
    }
    // std::get throws for any other body, so this line depends on the tests above having returned
    // for all the rest.
    const AnnotGradientBody& g = std::get<AnnotGradientBody>(record.body);
    h.hitBase = strokeBase(g.strokeW);
    // A gradient counts as filled without looking at its colours, so its whole inside can be hit.
    h.filled = true;
    h.rotationDeg = g.rotationDeg;
    switch (g.kind) {
    case SK::rect:
    case SK::ellipse:
        h.kind = g.kind == SK::rect ? Kind::rect : Kind::ellipse;
        h.x = g.x, h.y = g.y, h.w = g.w, h.h = g.h;
        h.rotationCenter = {g.x + g.w / 2, g.y + g.h / 2};
        return h;
    case SK::polygon:
        h.kind = Kind::polygon;
        h.points = widen(g.points);
        h.closed = g.closed;
        h.rotationCenter = centreOf(SK::polygon, g.points, {});
        return h;
    case SK::bezier:
        h.kind = Kind::bezier;
        h.commands = g.commands;
        h.closed = g.closed;
        h.rotationCenter = centreOf(SK::bezier, {}, g.commands);
        return h;
    case SK::line:
    case SK::arrow:
        return std::nullopt;
    }
    return std::nullopt;
}

std::vector<AnnotHitModel::HitShape> AnnotHitModel::buildHitShapes(const std::vector<std::string>& ids,
                                                                   const AnnotStore& store) {
    std::vector<HitShape> out;
    // The result keeps the order of ids, which becomes the order of hit tests once it is given to
    // the model. Ids without a record or a shape are left out, so it can be shorter than ids.
    out.reserve(ids.size());
    for (const std::string& id : ids) {
        const AnnotStoreRecord* r = store.findRecord(id);
        if (!r) continue;
        std::optional<TextSize> size;
        // A layout already in the cache supplies the size; without one, size stays empty and
        // hitShape lays the text out itself.
        if (const AnnotStore::Cached* c = store.findCached(id))
            if (const AnnotStore::CachedText* t = std::get_if<AnnotStore::CachedText>(c))
                if (t->layout) size = TextSize{t->layout->w, t->layout->bh};
        if (std::optional<HitShape> h = hitShape(id, *r, size)) out.push_back(std::move(*h));
    }
    return out;
}

std::optional<AnnotHitModel::HitShape> AnnotHitModel::buildHitShape(const std::string& id, const AnnotStore& store) {
    const AnnotStoreRecord* r = store.findRecord(id);
    if (!r) return std::nullopt;
    std::optional<TextSize> size;
    // Here the store is asked for the size of the text box; when it has none, hitShape falls back
    // on its own layout.
    if (std::optional<AnnotStore::TextBoxSize> box = store.textBox(id)) size = TextSize{box->w, box->bh};
    return hitShape(id, *r, size);
}

std::optional<AnnotHitModel::HitShape> AnnotHitModel::buildHitShape(const Annotation& a) {
    // A shape is found again by its id, so an annotation without one gives none.
    if (!a.id) return std::nullopt;
    const std::optional<AnnotStoreRecord> r = LayoutRender::record(a);
    if (!r) return std::nullopt;
    std::optional<TextSize> size;
    // There is no store to ask here, so text is laid out from the annotation's own model.
    if (std::holds_alternative<AnnotTextBody>(r->body))
        if (std::optional<TextLayout::Result> laid = TextLayout::layout(LayoutRender::textModel(a)))
            size = TextSize{laid->w, laid->bh};
    return hitShape(*a.id, *r, size);
}

}  // namespace kestrilo
