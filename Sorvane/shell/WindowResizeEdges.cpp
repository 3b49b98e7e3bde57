/*
 * Lets the user resize a frameless window by dragging its edges, through an overlay laid over the
 * whole window. Free functions do the geometry in coordinates whose y grows upwards, so a QRectF's
 * top() is the lower edge; the overlay converts to and from Qt's downward y. The overlay masks
 * itself to the strips from resizeZones, and a press there starts a drag that later moves turn
 * into a new window frame. Wheel events over the strips are passed on to a nearby scroll area.
 */
#include "shell/WindowResizeEdges.h"

#include <QEvent>
#include <QMouseEvent>
#include <QRegion>
#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace sorvane {

// Returns the edges within reach of p, two at a corner and 0 for none. Over a scroll bar the reach
// shrinks to at most 40% of the bar, so one 10 wide gives up at most 4 to resizing and can still
// be grabbed.
ResizeEdges hitEdges(const ResizeEdgeGeometry& g, const QPointF& p) {
    if (!g.resizable || !g.bounds.contains(p)) return 0;
    double tx = kEdgeStrip, ty = kEdgeStrip;
    for (const QRectF& s : g.scrollers) {
        if (!s.contains(p)) continue;
        tx = std::min(tx, 0.4 * s.width());
        ty = std::min(ty, 0.4 * s.height());
    }
    ResizeEdges edges = 0;
    if (p.x() <= g.bounds.left() + tx) edges |= kEdgeLeft;
    if (p.x() >= g.bounds.right() - tx) edges |= kEdgeRight;
    if (p.y() <= g.bounds.top() + ty) edges |= kEdgeBottom;  // y up: top() is the minimum y
    if (g.topEdgeTakesPart && p.y() >= g.bounds.bottom() - ty) edges |= kEdgeTop;
    return edges;
}

// Splits one edge strip into pieces, thinner where scroll bars touch it; far picks the right or
// upper edge. With a strip from 0 to 100 and bars at 20 to 50 and 40 to 70, the pieces are 0 to
// 20, 20 to 50, 50 to 70 and 70 to 100: c marks how far the strip is covered, so overlapping bars
// yield no overlapping pieces.
std::vector<QRectF> edgeStripRects(const ResizeEdgeGeometry& g, bool vertical, bool far) {
    const QRectF& b = g.bounds;
    const double minX = b.left(), maxX = b.right(), minY = b.top(), maxY = b.bottom();
    // The horizontal strips leave out both ends, which the vertical strips already cover.
    const double start = vertical ? minY : minX + kEdgeStrip;
    const double end = vertical ? maxY : maxX - kEdgeStrip;
    if (end <= start) return {};
    const auto piece = [&](double s, double e, double t) {
        if (vertical) return QRectF(far ? maxX - t : minX, s, t, e - s);
        return QRectF(s, far ? maxY - t : minY, e - s, t);
    };
    const QRectF full = piece(start, end, kEdgeStrip);
    struct Interval {
        double a, b, t;
    };
    std::vector<Interval> intervals;
    for (const QRectF& s : g.scrollers) {
        if (!s.intersects(full)) continue;
        const double t = std::min(0.4 * (vertical ? s.width() : s.height()), kEdgeStrip);
        intervals.push_back(vertical ? Interval{s.top(), s.bottom(), t} : Interval{s.left(), s.right(), t});
    }
    std::stable_sort(intervals.begin(), intervals.end(), [](const Interval& x, const Interval& y) { return x.a < y.a; });
    std::vector<QRectF> out;
    double c = start;
    for (const Interval& iv : intervals) {
        const double a = std::max(iv.a, c), e = std::min(iv.b, end);
        if (e <= c) continue;
        if (a > c) out.push_back(piece(c, a, kEdgeStrip));
        out.push_back(piece(a, e, iv.t));
        c = e;
    }
    if (c < end) out.push_back(piece(c, end, kEdgeStrip));
    return out;
}

std::vector<ResizeZone> resizeZones(const ResizeEdgeGeometry& g) {
    if (!g.resizable || g.bounds.width() <= 22 || g.bounds.height() <= 22) return {};
    std::vector<ResizeZone> zones;
    for (bool far : {false, true})
        for (const QRectF& r : edgeStripRects(g, true, far)) zones.push_back({r, ResizeCursor::leftRight});
    for (const QRectF& r : edgeStripRects(g, false, false)) zones.push_back({r, ResizeCursor::upDown});
    if (g.topEdgeTakesPart)
        for (const QRectF& r : edgeStripRects(g, false, true)) zones.push_back({r, ResizeCursor::upDown});
    return zones;
}

// Moves the dragged edge and keeps the opposite one in place, also at the minimum size. For a
// frame from x 100 to 400, a left drag of 150 gives width 150; with minW 200 the width becomes 200
// and x = 400 - 200 = 200, so the right edge stays at 400.
QRectF dragResizeFrame(const QRectF& f, ResizeEdges edges, double dx, double dy, double minW, double minH) {
    double x = f.left(), y = f.top(), w = f.width(), h = f.height();
    if (edges & kEdgeLeft) {
        x = f.left() + dx;
        w = f.width() - dx;
    }
    if (edges & kEdgeRight) w = f.width() + dx;
    if (edges & kEdgeBottom) {
        y = f.top() + dy;
        h = f.height() - dy;
    }
    if (edges & kEdgeTop) h = f.height() + dy;
    if (w < minW) {
        w = minW;
        if (edges & kEdgeLeft) x = f.right() - minW;
    }
    if (h < minH) {
        h = minH;
        if (edges & kEdgeBottom) y = f.bottom() - minH;
    }
    return {x, y, w, h};
}

// --- The overlay ------------------------------------------------------------------------------------------

WindowResizeEdgeView::WindowResizeEdgeView(QWidget* window) : QWidget(window) {
    setObjectName("windowResizeEdges");
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
}

WindowResizeEdgeView* WindowResizeEdgeView::install(QWidget* window) {
    if (!window || !(window->windowFlags() & Qt::FramelessWindowHint)) return nullptr;
    WindowResizeEdgeView* overlay = window->findChild<WindowResizeEdgeView*>(QString(), Qt::FindDirectChildrenOnly);
    if (!overlay) overlay = new WindowResizeEdgeView(window);
    overlay->setGeometry(window->rect());
    overlay->raise();
    overlay->show();
    window->installEventFilter(overlay);
    // On a repeated call the size and visibility may be unchanged and send no event, yet the
    // scroll bars may differ, so the mask is rebuilt here.
    overlay->updateMask();
    return overlay;
}

ResizeEdgeGeometry WindowResizeEdgeView::geometryNow() const {
    ResizeEdgeGeometry g;
    g.bounds = QRectF(0, 0, width(), height());
    const QWidget* w = window();
    g.resizable = w && w->minimumSize() != w->maximumSize();
    g.topEdgeTakesPart = true;  // a frameless window has no title bar
    if (const QWidget* host = parentWidget()) {
        for (const QScrollBar* bar : host->findChildren<QScrollBar*>()) {
            if (!bar->isVisible()) continue;
            const QRect r(bar->mapTo(host, QPoint(0, 0)), bar->size());
            // Flipped to y up: in a height of 600, a bar from y 100 and 200 tall has bottom() 299,
            // so it starts at 600 - 299 - 1 = 300.
            g.scrollers.emplace_back(r.left(), height() - r.bottom() - 1, r.width(), r.height());
        }
    }
    return g;
}

// Outside the mask the overlay neither paints nor takes the mouse, so the widgets beneath stay
// usable. Sizes are rounded up so that a fractional strip thickness does not lose its last pixel.
void WindowResizeEdgeView::updateMask() {
    QRegion region;
    for (const ResizeZone& z : resizeZones(geometryNow())) {
        const QRectF r = z.rect;
        region += QRect(int(r.left()), int(height() - r.bottom()), int(std::ceil(r.width())), int(std::ceil(r.height())));
    }
    // An empty mask would show the whole overlay: keep one pixel outside it instead.
    setMask(region.isEmpty() ? QRegion(-1, -1, 1, 1) : region);
}

bool WindowResizeEdgeView::event(QEvent* event) {
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show) updateMask();
    return QWidget::event(event);
}

bool WindowResizeEdgeView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    if (watched == parentWidget() && event->type() == QEvent::ChildAdded) raise();
    return false;
}

void WindowResizeEdgeView::mousePressEvent(QMouseEvent* event) {
    dragEdges_ = hitEdges(geometryNow(), toYUp(event->position()));
    if (!dragEdges_) return QWidget::mousePressEvent(event);
    startFrame_ = window()->geometry();
    // Global, because the window itself can move during the drag and take local coordinates with
    // it.
    startMouse_ = event->globalPosition();
}

void WindowResizeEdgeView::mouseMoveEvent(QMouseEvent* event) {
    if (!dragEdges_) {
        const ResizeEdges e = hitEdges(geometryNow(), toYUp(event->position()));
        setCursor(e & (kEdgeLeft | kEdgeRight) ? Qt::SizeHorCursor : e ? Qt::SizeVerCursor : Qt::ArrowCursor);
        return;
    }
    // The whole distance since the press is applied to the starting frame, so movement beyond the
    // minimum size does not add up as an error.
    const QPointF d = event->globalPosition() - startMouse_;
    const QSize own = window()->minimumSize();
    // Screen y grows downwards: the frame is turned y-up around its own top for the drag rule.
    const QRectF upFrame(startFrame_.left(), -startFrame_.bottom(), startFrame_.width(), startFrame_.height());
    const QRectF up = dragResizeFrame(upFrame, dragEdges_, d.x(), -d.y(), std::max<double>(kMinDragWidth, own.width()),
                                      std::max<double>(kMinDragHeight, own.height()));
    window()->setGeometry(QRect(int(up.left()), int(-up.bottom()), int(up.width()), int(up.height())));
}

void WindowResizeEdgeView::wheelEvent(QWheelEvent* event) {
    QWidget* host = parentWidget();
    if (!host) return QWidget::wheelEvent(event);
    const QPointF at = event->position();
    // The pointer may be on a strip beside the scroll area; the probe reaches 11 pixels each way,
    // so from x 3 it extends to 14 and finds an area starting at x 10.
    const QRectF probe(at.x() - 11, at.y() - 11, 22, 22);
    QAbstractScrollArea* target = nullptr;
    // Parents before children: the innermost scroll area under the probe wins.
    for (QAbstractScrollArea* area : host->findChildren<QAbstractScrollArea*>()) {
        if (!area->isVisible()) continue;
        const QRectF r(area->mapTo(host, QPoint(0, 0)), area->size());
        if (r.intersects(probe)) target = area;
    }
    if (!target) return QWidget::wheelEvent(event);
    const QPointF local = target->viewport()->mapFrom(host, mapToParent(at));
    QWheelEvent forwarded(local, event->globalPosition(), event->pixelDelta(), event->angleDelta(), event->buttons(),
                          event->modifiers(), event->phase(), event->inverted());
    QCoreApplication::sendEvent(target->viewport(), &forwarded);
    // Accepted here so that the same wheel step does not go on to the parent as well.
    event->accept();
}

void WindowResizeEdgeView::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragEdges_) return QWidget::mouseReleaseEvent(event);
    dragEdges_ = 0;
}

}  // namespace sorvane
