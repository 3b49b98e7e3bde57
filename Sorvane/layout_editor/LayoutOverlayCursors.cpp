// The hover cursor: what a press at the pointer would do, found in the order a press tests, and the
// glyph cursors the overlay draws itself (double arrows at any angle, the four-way move arrows).
#include "layout_editor/LayoutEditOverlay.h"

#include "annotations/AnnotHitModel.h"
#include "layout_editor/LayoutView.h"
#include "controls/ZoomableLayoutScrollView.h"
#include "render_records/LayoutRender.h"
#include "render_records/LayoutSheetGeom.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

#include <cmath>
#include <functional>
#include <map>

namespace sorvane {

namespace {

using Cursor = LayoutEditOverlay::HoverCursor;

// The tolerance is a square, not a circle, and includes its edge. With a tolerance of 5, an offset
// of (5, 5) matches although it is about 7 away, and (6, 0) does not.
bool near(QPointF a, QPointF b, double tol) { return std::abs(a.x() - b.x()) <= tol && std::abs(a.y() - b.y()) <= tol; }

// A 20 × 20 glyph about its centre, stroked white under black; angles counter-clockwise, y up.
QCursor glyphCursor(const std::function<void(QPainterPath&)>& glyph, double angle) {
    QPixmap pixmap(20, 20);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Painter transforms reach the glyph in reverse order: it is rotated, flipped so that y points
    // up, then moved to the centre. At 90 degrees the tip (7, 0) becomes (0, 7), then (0, -7), and
    // lands at (10, 3), near the top.
    p.translate(10, 10);
    p.scale(1, -1);
    p.rotate(angle);
    QPainterPath path;
    glyph(path);
    // The wide white stroke must come first. The black one over it leaves a rim of (3.4 - 1.6) / 2
    // = 0.9 pixels on each side, which keeps the glyph visible on dark content.
    for (const auto& [colour, width] : {std::pair{QColor(Qt::white), 3.4}, std::pair{QColor(Qt::black), 1.6}}) {
        QPen pen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.strokePath(path, pen);
    }
    // Painting has to end before the pixmap is copied into the cursor. The hot spot (10, 10) is
    // the centre the glyph was drawn about.
    p.end();
    return QCursor(pixmap, 10, 10);
}

// Lies along the x axis at angle 0, from -7 to 7, which leaves room in the 20 pixel square for the
// stroke at any rotation.
void doubleArrow(QPainterPath& path) {
    path.moveTo(-7, 0), path.lineTo(7, 0);
    path.moveTo(-3, 3), path.lineTo(-7, 0), path.lineTo(-3, -3);
    path.moveTo(3, 3), path.lineTo(7, 0), path.lineTo(3, -3);
}

void moveArrows(QPainterPath& path) {
    // One arrow is turned in quarter steps. Each starts 2 units out, so the centre under the hot
    // spot stays open.
    for (int k = 0; k < 4; ++k) {
        QTransform turn;
        turn.rotate(90 * k);
        QPainterPath arrow;
        arrow.moveTo(2, 0), arrow.lineTo(8, 0);
        arrow.moveTo(5, 3), arrow.lineTo(8, 0), arrow.lineTo(5, -3);
        path.addPath(turn.map(arrow));
    }
}

}  // namespace

QCursor LayoutEditOverlay::qtCursor(const HoverCursor& c) {
    switch (c.kind) {
    case Cursor::Kind::arrow: return Qt::ArrowCursor;
    case Cursor::Kind::crosshair: return Qt::CrossCursor;
    case Cursor::Kind::iBeam: return Qt::IBeamCursor;
    case Cursor::Kind::openHand: return Qt::OpenHandCursor;
    case Cursor::Kind::resizeUpDown: return Qt::SizeVerCursor;
    case Cursor::Kind::resizeLeftRight: return Qt::SizeHorCursor;
    case Cursor::Kind::move: {
        // This glyph needs no angle, so a single cursor is made on first use and kept.
        static const QCursor made = glyphCursor(moveArrows, 0);
        return made;
    }
    case Cursor::Kind::doubleArrow: {
        // Made once per whole degree.
        static std::map<int, QCursor> made;
        // A double arrow looks the same after half a turn, so the angle is folded into 0 to 180
        // before rounding: -45 becomes 135 and 225 becomes 45. The folding also keeps the map
        // small, since the keys can only run from 0 to 180.
        const int degree = int(std::lround(std::fmod(std::fmod(c.angle, 180) + 180, 180)));
        auto found = made.find(degree);
        if (found == made.end()) found = made.emplace(degree, glyphCursor(doubleArrow, degree)).first;
        return found->second;
    }
    }
    return Qt::ArrowCursor;
}

// Opposite handles share a cursor. Angles are counter-clockwise with y up, so -45 runs from top
// left to bottom right, matching nw and se. An unknown name gives the default cursor.
Cursor LayoutEditOverlay::resizeCursor(std::string_view h) {
    if (h == "n" || h == "s") return {Cursor::Kind::resizeUpDown};
    if (h == "e" || h == "w") return {Cursor::Kind::resizeLeftRight};
    if (h == "nw" || h == "se") return {Cursor::Kind::doubleArrow, -45};
    if (h == "ne" || h == "sw") return {Cursor::Kind::doubleArrow, 45};
    return {};
}

// The base is the handle's direction on an unturned box, counter-clockwise, while annotation
// rotation is clockwise on the page, hence the subtraction. For ne on a box turned by 30 this
// gives 45 - 30 = 15. Without rotation the platform's own shapes are used where there are some.
Cursor LayoutEditOverlay::rotatedResizeCursor(std::string_view h, double rotationDeg) {
    if (rotationDeg == 0) return resizeCursor(h);
    double base = 0;
    if (h == "e" || h == "w")
        base = 0;
    else if (h == "ne" || h == "sw")
        base = 45;
    else if (h == "n" || h == "s")
        base = 90;
    else if (h == "nw" || h == "se")
        base = 135;
    else
        return {};
    return {Cursor::Kind::doubleArrow, base - rotationDeg};
}

bool LayoutEditOverlay::isTextInteriorPoint(const std::string& id, QPointF page) {
    if (!host) return false;
    const std::optional<kestrilo::Annotation> a = host->doc().annotationForId(id);
    if (!a || a->type.value_or("") != "text") return false;
    const double r = a->rotation.value_or(0) * M_PI / 180, c = std::cos(r), s = std::sin(r);
    const double dx = page.x() - a->x.value_or(0), dy = page.y() - a->y.value_or(0);
    // Turns the page offset back by the annotation's rotation, about its x, y origin, so the test
    // below can use an upright box. At 90 degrees an offset of (0, 10) becomes (10, 0), a point
    // along the box's own top edge.
    const QPointF local(c * dx + s * dy, c * dy - s * dx);
    const std::optional<kestrilo::AnnotStore::TextBoxSize> box = host->annotStore->textBox(id);
    if (!box) return false;
    const double t = handleTolerance();
    // A box no larger than two margins in either direction has no interior left after the margins
    // are taken off, so it counts as interior throughout. With a margin of 4, a box 8 wide does,
    // while one 20 by 20 keeps 4 to 16 as interior. The point itself is not tested in the small
    // case; cursorAt asks only after the annotation was hit.
    if (2 * t >= box->w || 2 * t >= box->bh) return true;
    return local.x() >= t && local.x() <= box->w - t && local.y() >= t && local.y() <= box->bh - t;
}

// Tests the rotate knob, then line ends, then the resize handles. nullopt means that nothing of
// this id is under the pointer, and lets cursorAt go on to the next one.
std::optional<Cursor> LayoutEditOverlay::selectionHandleCursor(const std::string& id, bool isAnnot, bool allowRotate,
                                                               QPointF at) {
    kestrilo::LayoutDoc* d = host ? &host->doc() : nullptr;
    if (!d) return std::nullopt;
    const std::optional<kestrilo::Annotation> a = d->annotationForId(id);
    if (allowRotate && a)
        if (const auto knob = kestrilo::LayoutHandleGeom::rotateGeom(*a, screenToPage(32)))
            if (near(at, {knob->handle.x, knob->handle.y}, screenToPage(5))) return Cursor{Cursor::Kind::openHand};
    const std::optional<LineEnds> ends = lineEndpoints(id);
    if (ends && (near(at, {ends->x1, ends->y1}, screenToPage(5.5)) || near(at, {ends->x2, ends->y2}, screenToPage(5.5))))
        return Cursor{Cursor::Kind::crosshair};
    if (isAnnot) {
        // Annotations with line ends are shaped by those ends, and ones in node editing by their
        // nodes, so neither offers box handles.
        if (!a || ends || isNodeEditing(id)) return std::nullopt;
        const std::optional<kestrilo::LayoutRender::HandleGeom> g = kestrilo::LayoutRender::handleLocalGeom(*a);
        if (!g) return std::nullopt;
        const double rot = a->rotation.value_or(0);
        // The pointer is turned back about the box centre so that handleAt can work on the upright
        // box. The cursor is then turned forward by the same rotation.
        const QPointF local = rot != 0 ? rotatedAbout(at, {g->cx, g->cy}, -rot) : at;
        const QRectF box(g->bbox.l, g->bbox.t, g->bbox.r - g->bbox.l, g->bbox.b - g->bbox.t);
        const std::optional<std::string> handle = handleAt(local, box);
        if (!handle) return std::nullopt;
        // One-letter handles are the edges. Text offers only its corners, so an edge hit counts as
        // no handle.
        if (a->type.value_or("") == "text" && handle->size() == 1) return std::nullopt;
        return rotatedResizeCursor(*handle, rot);
    }
    // Plot items are tested against their upright frame, so the unrotated resize cursor is enough.
    const std::optional<QRectF> frame = itemFrame(id);
    if (!frame) return std::nullopt;
    if (const std::optional<std::string> handle = handleAt(at, *frame)) return resizeCursor(*handle);
    return std::nullopt;
}

// The first match wins, so the order of the tests carries the priority: handles and edges come
// before the bodies beneath them. A new test has to be placed where a press would check it.
Cursor LayoutEditOverlay::cursorAt(QPointF p) {
    if (spaceDown) return {Cursor::Kind::openHand};
    if (!host) return {};
    LayoutView& view = *host;
    kestrilo::LayoutDoc& d = view.doc();
    if (view.editingAnnotId())
        if (const std::optional<std::array<QPointF, 4>> outer = view.editingTextFrame(0)) {
            const auto inside = [&](const std::array<QPointF, 4>& q) {
                std::vector<kestrilo::AnnotHitModel::Point> quad;
                for (QPointF c : q) quad.push_back({c.x(), c.y()});
                return kestrilo::AnnotHitModel::pointInQuad(p.x(), p.y(), quad);
            };
            const std::optional<std::array<QPointF, 4>> inner = view.editingTextFrame(screenToPage(8));
            // The band between the edited box and the frame 8 screen units further in moves the
            // box. If there is no inner frame, the whole box counts as band. Points inside the
            // inner frame fall through to the tests below.
            if (inside(*outer) && !(inner && inside(*inner))) return {Cursor::Kind::move};
        }
    if (view.tools().mode() != "select") return {Cursor::Kind::crosshair};
    // While an image is being cropped only the crop handles answer. The return after them keeps
    // selection handles and other objects from showing their cursors.
    if (view.crop().annotId()) {
        if (const std::optional<kestrilo::Annotation> image = d.annotationForId(*view.crop().annotId())) {
            const double w = image->w.value_or(0), h = image->h.value_or(0);
            const LayoutView::CropInsets c = view.crop().insets().value_or(LayoutView::CropInsets{});
            const kestrilo::GeoRect f = kestrilo::ImageCropGeometry::cropBox(
                image->x.value_or(0), image->y.value_or(0), w, h, kestrilo::ImageCropGeometry::clamped({c.l, c.t, c.r, c.b}, w, h));
            if (const std::optional<std::string> handle = handleAt(p, QRectF(f.x, f.y, f.width, f.height)))
                return resizeCursor(*handle);
        }
        return {};
    }
    const double unclamped = view.scroll ? view.scroll->magnification() : 1.0;
    if (d.polyEditId && view.hitNodePoint(p, polygonVertices(*d.polyEditId))) return {Cursor::Kind::crosshair};
    if (d.bezierEditId) {
        const std::string& id = *d.bezierEditId;
        if (view.hitNodeHandle(p, bezierNodeControls(id)) || view.hitNodePoint(p, bezierNodePoints(id)) ||
            view.hitNodeHandle(p, bezierCmdControls(id)) || view.hitNodePoint(p, bezierCmdVertices(id)))
            return {Cursor::Kind::crosshair};
    }
    // Skipped while the paper has no width. A direction other than e or s is treated as the bottom
    // right corner and gets the same angle as an se handle.
    if (paperSize.width() > 0)
        if (const std::optional<std::string> dir =
                kestrilo::LayoutSheetGeom::paperResizeDir(p.x(), p.y(), paperSize.width(), paperSize.height())) {
            if (*dir == "e") return {Cursor::Kind::resizeLeftRight};
            if (*dir == "s") return {Cursor::Kind::resizeUpDown};
            return {Cursor::Kind::doubleArrow, -45};
        }
    const kestrilo::LayoutDoc::SelectionHandleClassification cls = d.classifySelectionForHandles();
    if (cls.bulkFrameOnly) {
        if (const std::optional<kestrilo::LayoutDoc::Bounds> b = d.bulkSelectionBBox()) {
            // Each side is at least 1, because QRectF::contains is false for an empty rectangle. A
            // selection made up of one horizontal line, with height 0, can thus still show the
            // move cursor.
            const QRectF box(b->l, b->t, std::max(b->r - b->l, 1.0), std::max(b->b - b->t, 1.0));
            if (box.contains(p)) return {Cursor::Kind::move};
        }
        return {};
    }
    // Groups that are fully selected offer just their resize handles here. The focused group below
    // also answers along its border, within 4 screen units of an edge.
    for (const std::string& gid : cls.fullySelectedGroupIds)
        if (const std::optional<QRectF> f = groupFrameRect(gid))
            if (const std::optional<std::string> handle = handleAt(p, *f)) return resizeCursor(*handle);
    if (cls.focusedGroupId)
        if (const std::optional<QRectF> f = groupFrameRect(*cls.focusedGroupId)) {
            if (const std::optional<std::string> handle = handleAt(p, *f)) return resizeCursor(*handle);
            const QPointF c[] = {f->topLeft(), f->topRight(), f->bottomRight(), f->bottomLeft()};
            for (int i = 0; i < 4; ++i) {
                // The modulo closes the outline: for i = 3 the edge runs from the bottom left
                // corner back to the top left.
                const QPointF a = c[i], b = c[(i + 1) % 4];
                if (kestrilo::AnnotHitModel::distToSegment(p.x(), p.y(), a.x(), a.y(), b.x(), b.y()) <= screenToPage(4))
                    return {Cursor::Kind::move};
            }
        }
    const std::optional<LayoutView::RotateGeometry> knob = view.groupRotateGeometry();
    if (knob && near(p, knob->handle, screenToPage(5))) return {Cursor::Kind::openHand};
    // When a group knob exists, individual rotate knobs are switched off through the !knob
    // argument, so only one knob can react. annotIndex tells annotations from plot items.
    for (const std::string& id : cls.individualHandleIds)
        if (std::optional<Cursor> c = selectionHandleCursor(id, d.annotIndex(id).has_value(), !knob, p)) return *c;
    view.rebuildHitModelIfDirty();
    if (const auto hit = view.annotHitModel.hitTest(p.x(), p.y(), unclamped)) {
        const std::optional<kestrilo::Annotation> a = d.annotationForId(hit->id);
        // Inside a text box the cursor announces text entry; the margin around that interior still
        // announces a move.
        if (a && a->type.value_or("") == "text" && isTextInteriorPoint(hit->id, p)) return {Cursor::Kind::iBeam};
        return {Cursor::Kind::move};
    }
    if (view.plotItemAt(p)) return {Cursor::Kind::move};
    return {};
}

void LayoutEditOverlay::setHoverCursor(const HoverCursor& c) {
    // Runs on mouse moves, so an unchanged cursor is not set again. lastSetCursor also supplies
    // the base cursor in resetCursorRects and has to follow each change.
    if (lastSetCursor == c) return;
    lastSetCursor = c;
    setCursor(qtCursor(c));
}

void LayoutEditOverlay::handleMouseMoved(QMouseEvent* event) {
    const QPointF p = pagePoint(event->position());
    if (host && host->doc().isDrafting()) {
        QPointF c = p;
        if ((event->modifiers() & Qt::ShiftModifier))
            if (const auto last = host->doc().draftLastPoint()) {
                // Shift keeps the draft segment level or upright, whichever the pointer is nearer
                // to; a tie goes to level. From (10, 10) with the pointer at (50, 30), 20 is at
                // most 40, so the point becomes (50, 10).
                if (std::abs(p.y() - last->second) <= std::abs(p.x() - last->first))
                    c.setY(last->second);
                else
                    c.setX(last->first);
            }
        draftCursor = c;
        update();
    }
    const HoverCursor c = cursorAt(p);
    if (host && host->editingAnnotId()) {
        // The rectangles around the edited box decide; outside it the last hover cursor stays.
        lastSetCursor = c;
        resetCursorRects();
        // A point outside all the rectangles, such as one off the page, returns nothing, and the
        // widget keeps the cursor it has.
        if (const std::optional<HoverCursor> shown = cursorFromRects(p)) setCursor(qtCursor(*shown));
        return;
    }
    setHoverCursor(c);
}

// The smallest and largest x where a horizontal line at y meets the outline, or nothing if it
// misses or the polygon is empty. For the diamond (5, 0), (10, 5), (5, 10), (0, 5) at y = 2.5 the
// span is 2.5 to 7.5. Gaps inside a concave shape would be covered too.
std::optional<std::pair<double, double>> LayoutEditOverlay::polygonSpan(const std::vector<QPointF>& polygon, double y) {
    std::optional<std::pair<double, double>> span;
    const auto take = [&](double x) {
        if (!span)
            span = std::pair{x, x};
        else
            span = std::pair{std::min(span->first, x), std::max(span->second, x)};
    };
    for (size_t i = 0; i < polygon.size(); ++i) {
        const QPointF a = polygon[i], b = polygon[(i + 1) % polygon.size()];
        if (y < std::min(a.y(), b.y()) || y > std::max(a.y(), b.y())) continue;
        // A level edge would divide by nearly zero in the interpolation below, so both of its ends
        // are taken instead.
        if (std::abs(b.y() - a.y()) < 1e-9) {
            take(a.x());
            take(b.x());
        } else {
            take(a.x() + (y - a.y()) * (b.x() - a.x()) / (b.y() - a.y()));
        }
    }
    return span;
}

// Rectangles cannot follow a turned box, so the page is cut into thin horizontal strips, each
// split into base cursor, move border and text interior. The strips are appended to cursorRects,
// which the caller has already cleared.
void LayoutEditOverlay::addRotatedEditorCursorRects(const std::vector<QPointF>& outer, const std::vector<QPointF>& inner,
                                                    const HoverCursor& cursor) {
    const QRectF bounds(QPointF(0, 0), paperSize);
    const auto add = [&](double l, double t, double r, double b, const HoverCursor& c) {
        // Clips sideways to the page and drops pieces with no area, so the calls below need not
        // check for overlaps with the page edge.
        l = std::max(l, bounds.left()), r = std::min(r, bounds.right());
        if (r - l > 0 && b - t > 0) cursorRects.push_back({QRectF(l, t, r - l, b - t), c});
    };
    if (outer.empty()) {
        cursorRects.push_back({bounds, cursor});
        return;
    }
    double lowest = outer[0].y(), highest = outer[0].y();
    for (QPointF p : outer) lowest = std::min(lowest, p.y()), highest = std::max(highest, p.y());
    const double y0 = std::max(bounds.top(), lowest), y1 = std::min(bounds.bottom(), highest);
    add(bounds.left(), bounds.top(), bounds.right(), y0, cursor);
    add(bounds.left(), y1, bounds.right(), bounds.bottom(), cursor);
    if (y0 >= y1) return;
    // A strip is about 2 screen units high, but not below 0.25 page units. The floor limits the
    // number of rectangles at high zoom and guarantees that the loop advances.
    const double strip = std::max(0.25, screenToPage(2));
    const HoverCursor move{HoverCursor::Kind::move}, iBeam{HoverCursor::Kind::iBeam};
    for (double ya = y0; ya < y1; ya += strip) {
        // The last strip is cut to fit: from 0 to 5 with a height of 2 the strips are 0 to 2, 2 to
        // 4 and 4 to 5.
        const double yb = std::min(ya + strip, y1);
        const auto a = polygonSpan(outer, ya), b = polygonSpan(outer, yb);
        if (!a && !b) {
            add(bounds.left(), ya, bounds.right(), yb, cursor);
            continue;
        }
        // The outer span takes the wider limits of the strip's two edges. Spans of 10 to 50 and 8
        // to 48 give 8 to 50, so a slanted side is not left with the base cursor.
        const double left = a && b ? std::min(a->first, b->first) : (a ? a->first : b->first);
        const double right = a && b ? std::max(a->second, b->second) : (a ? a->second : b->second);
        add(bounds.left(), ya, left, yb, cursor);
        const auto ia = polygonSpan(inner, ya), ib = polygonSpan(inner, yb);
        // The inner span takes the narrower limits instead: 14 to 46 and 12 to 44 give 14 to 44.
        // With the outer example, 8 to 14 and 44 to 50 show move and 14 to 44 shows the I-beam. If
        // either edge misses the inner box, the whole strip is border.
        const double l = ia && ib ? std::max(ia->first, ib->first) : 0, r = ia && ib ? std::min(ia->second, ib->second) : 0;
        if (ia && ib && l < r) {
            add(left, ya, l, yb, move);
            add(l, ya, r, yb, iBeam);
            add(r, ya, right, yb, move);
        } else {
            add(left, ya, right, yb, move);
        }
        add(right, ya, bounds.right(), yb, cursor);
    }
}

// Rebuilds the list from nothing. It reads lastSetCursor as the cursor for the area outside the
// edited box, so handleMouseMoved stores the new one before calling it.
void LayoutEditOverlay::resetCursorRects() {
    cursorRects.clear();
    const QRectF bounds(QPointF(0, 0), paperSize);
    const HoverCursor base = lastSetCursor.value_or(HoverCursor{});
    if (!host || host->tools().mode() != "select") {
        cursorRects.push_back({bounds, {HoverCursor::Kind::crosshair}});
        return;
    }
    const std::optional<std::array<QPointF, 4>> outer =
        host->editingAnnotId() ? host->editingTextFrame(0) : std::nullopt;
    if (!outer) {
        cursorRects.push_back({bounds, base});
        return;
    }
    // On an upright box the first two corners have the same y. A turned one goes to the strip
    // version, provided the inner frame is available.
    if (std::abs((*outer)[1].y() - (*outer)[0].y()) > 1e-9)  // the box is turned
        if (const std::optional<std::array<QPointF, 4>> inner = host->editingTextFrame(screenToPage(8))) {
            addRotatedEditorCursorRects({outer->begin(), outer->end()}, {inner->begin(), inner->end()}, base);
            return;
        }
    // Cut to the page first. A box that lies wholly off the page leaves an empty rectangle, and
    // the base cursor then covers everything.
    const QRectF r = QPolygonF({(*outer)[0], (*outer)[1], (*outer)[2], (*outer)[3]}).boundingRect() & bounds;
    if (r.isEmpty()) {
        cursorRects.push_back({bounds, base});
        return;
    }
    const auto add = [&](QRectF rect, const HoverCursor& c) {
        if (rect.width() > 0 && rect.height() > 0) cursorRects.push_back({rect, c});
    };
    // The four bands around the box do not overlap: above and below take the full page width, left
    // and right only the height of the box.
    add({bounds.left(), bounds.top(), bounds.width(), r.top() - bounds.top()}, base);
    add({bounds.left(), r.bottom(), bounds.width(), bounds.bottom() - r.bottom()}, base);
    add({bounds.left(), r.top(), r.left() - bounds.left(), r.height()}, base);
    add({r.right(), r.top(), bounds.right() - r.right(), r.height()}, base);
    // The border is 8 screen units, but at most a quarter of the side, so at least half remains
    // for the text. At a width of 20 with 8 page units asked for, ex is 5 and the middle keeps 10.
    const double ex = std::max(0.0, std::min(r.width() / 4, screenToPage(8)));
    const double ey = std::max(0.0, std::min(r.height() / 4, screenToPage(8)));
    const HoverCursor move{HoverCursor::Kind::move};
    add({r.left(), r.top(), r.width(), ey}, move);
    add({r.left(), r.bottom() - ey, r.width(), ey}, move);
    if (r.height() - 2 * ey <= 0) return;
    // The side borders run only between the top and bottom ones, which already cover the corners.
    add({r.left(), r.top() + ey, ex, r.height() - 2 * ey}, move);
    add({r.right() - ex, r.top() + ey, ex, r.height() - 2 * ey}, move);
    if (r.width() - 2 * ex > 0) add({r.left() + ex, r.top() + ey, r.width() - 2 * ex, r.height() - 2 * ey}, {HoverCursor::Kind::iBeam});
}

std::optional<LayoutEditOverlay::HoverCursor> LayoutEditOverlay::cursorFromRects(QPointF p) const {
    // QRectF::contains includes the edges, so a point on a shared edge lies in two rectangles. The
    // one added first wins, which makes the order of the add calls matter.
    for (const CursorRect& c : cursorRects)
        if (c.rect.contains(p)) return c.cursor;
    return std::nullopt;
}

}  // namespace sorvane
