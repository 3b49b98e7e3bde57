/*
 * Turns mouse and key events into gestures and draws the shape in progress. Presses, moves and
 * releases go through press, drag, hover and release, which branch first on gateMode_ and then on
 * gateShape. Rubber bands and freehand trails start at a press, grow with drags and end at the
 * release; polygons grow click by click, and quad and bisector finish at the press. Shapes in
 * progress are taken out of the members before their callback runs, so the callback finds the
 * widget idle and may change its mode.
 */
#include "plot_window/GateOverlayView.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace sorvane {
namespace {

const QColor kPolyColor(232, 18, 58);
const QColor kCloseRingColor(26, 160, 109);
constexpr double kRotateKnobRadius = 7.8;
constexpr double kHandleSide = 8;

// QPen dashes count in pen widths; the drawing's are in points.
QPen dashedPen(const QColor& color, double width, double on, double off) {
    // For 4 points on and 3 off at width 1.5 the pattern is 2.67 and 2 pen widths.
    QPen pen(color, width);
    pen.setDashPattern({on / width, off / width});
    return pen;
}

// The test is a square, not a circle: a point 12 right and 12 below the first vertex still counts,
// though it is about 17 away. The list must not be empty, so callers check its size first.
bool nearFirstVertex(const std::vector<QPointF>& pts, QPointF p) {
    return std::abs(p.x() - pts.front().x()) <= GateOverlayView::kCloseDistance &&
           std::abs(p.y() - pts.front().y()) <= GateOverlayView::kCloseDistance;
}

void fillDot(QPainter& painter, QPointF centre, double diameter, const QColor& color) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(centre, diameter / 2, diameter / 2);
}

// A white disc with a curved arrow: the rotation handle of an ellipse.
void drawRotateKnob(QPainter& painter, const QColor& outline, const QColor& glyph, QPointF centre, double radius) {
    painter.setPen(QPen(outline, radius * 3 / 40));
    painter.setBrush(Qt::white);
    painter.drawEllipse(centre, radius, radius);
    const double r = 0.45 * radius;
    const QRectF arcBox(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
    QPen arcPen(glyph, radius * 0.16);
    arcPen.setCapStyle(Qt::RoundCap);
    painter.setPen(arcPen);
    painter.setBrush(Qt::NoBrush);
    // Angles are in sixteenths of a degree, hence the factor 16: start 90 plus span 270 ends at
    // 360, where the arrow head sits.
    painter.drawArc(arcBox, 90 * 16, 270 * 16);  // from the top, counter-clockwise to the right side
    // Arrow head at the arc's end (the right-hand point), pointing up.
    const QPointF tip(centre.x() + r, centre.y());
    const double head = radius * 0.28;
    QPainterPath arrow;
    arrow.moveTo(tip.x() - head, tip.y() + head * 0.2);
    arrow.lineTo(tip.x() + head, tip.y() + head * 0.2);
    arrow.lineTo(tip.x(), tip.y() - head);
    arrow.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(glyph);
    painter.drawPath(arrow);
}

}  // namespace

GateOverlayView::GateOverlayView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    setMouseTracking(true);  // hover cursors and the polygon's floating point
    setFocusPolicy(Qt::StrongFocus);
}

void GateOverlayView::setGateMode(bool on) {
    gateMode_ = on;
    if (!on) {
        polyPts_.clear();
        polyCur_.reset();
    }
    update();
}

// Covers the polygon, the freehand trail and the rubber band. A select-mode drag is not a shape
// and keeps its flag.
void GateOverlayView::resetDrawing() {
    polyPts_.clear();
    polyCur_.reset();
    freehandPts_.clear();
    freehandDragging_ = false;
    start_.reset();
    cur_.reset();
    update();
}

// Handle names are matched exactly, except that a leading "v" is enough for the pointing hand.
// Names not listed get that cursor too, so a new handle still looks clickable.
Qt::CursorShape GateOverlayView::cursorShapeForHandle(const std::optional<std::string>& handle) {
    if (!handle) return Qt::ArrowCursor;
    const std::string& h = *handle;
    if (h == "body" || h == "center") return Qt::SizeAllCursor;
    if (h == "rot") return Qt::OpenHandCursor;
    if (!h.empty() && h.front() == 'v') return Qt::PointingHandCursor;
    if (h == "n" || h == "s") return Qt::SizeVerCursor;
    if (h == "e" || h == "w" || h == "x0" || h == "x1" || h == "c") return Qt::SizeHorCursor;
    if (h == "ne" || h == "sw") return Qt::SizeBDiagCursor;
    if (h == "nw" || h == "se") return Qt::SizeFDiagCursor;
    return Qt::PointingHandCursor;
}

void GateOverlayView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    press(event->position(), 1);
}

// Qt sends an ordinary press before the double click, so press has already run with count 1 at
// this spot.
void GateOverlayView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
    setFocus(Qt::MouseFocusReason);
    press(event->position(), 2);
}

void GateOverlayView::mouseMoveEvent(QMouseEvent* event) {
    // buttons() tells what is held during the move. With mouse tracking on, moves also arrive with
    // no button down, and those are hovers.
    if (event->buttons() & Qt::LeftButton) drag(event->position());
    else hover(event->position());
}

void GateOverlayView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    release();
}

// Starts, extends or completes a gesture. A shape without a branch of its own, such as rect,
// ellipse or range, begins a rubber band.
void GateOverlayView::press(QPointF p, int clickCount) {
    if (!gateMode_) {
        if (clickCount < 2) {
            // The answer decides whether later moves count as a drag; with no callback there is
            // none.
            selectDragging_ = onSelectDown ? onSelectDown(p) : false;
        } else {
            if (onSelectDouble) onSelectDouble(p);
            selectDragging_ = false;
        }
        return;
    }
    if (gateShape == "quad") {
        if (onQuad) onQuad(p);
        return;
    }
    if (gateShape == "bisector") {
        if (onBisector) onBisector(p.x());
        return;
    }
    if (gateShape == "poly") {
        if (clickCount < 2) {
            // With two vertices placed, a click on the first one adds a third; with three placed,
            // the same click closes the triangle.
            if (polyPts_.size() < kMinPolyPoints || !nearFirstVertex(polyPts_, p)) {
                polyPts_.push_back(p);
                polyCur_ = p;
            } else {
                // The closing click adds no vertex.
                std::vector<QPointF> pts = std::move(polyPts_);
                // A moved-from vector has an unspecified content, so it is cleared explicitly.
                polyPts_.clear();
                polyCur_.reset();
                if (onPoly) onPoly(std::move(pts));
            }
        } else {
            // The first click of the double click has already placed the vertex.
            std::vector<QPointF> pts = std::move(polyPts_);
            polyPts_.clear();
            polyCur_.reset();
            // One or two vertices are dropped without a report. A double click whose first click
            // closed the polygon also ends here, with an empty list, so the polygon is not
            // reported twice.
            if (pts.size() >= kMinPolyPoints && onPoly) onPoly(std::move(pts));
        }
    } else if (gateShape == "freehand") {
        freehandPts_ = {p};
        freehandDragging_ = true;
    } else {
        // Both corners start at the press, so a click without a drag gives a band of size zero,
        // which release rejects.
        start_ = p;
        cur_ = p;
    }
    update();
}

void GateOverlayView::hover(QPointF p) {
    if (gateMode_) {
        if (gateShape == "poly" && !polyPts_.empty()) {
            // The floating end follows the pointer; paintGateMode draws the next edge to it and
            // tests it for closing.
            polyCur_ = p;
            update();
        }
        return;
    }
    setCursor(cursorShapeForHandle(onSelectHover ? onSelectHover(p) : std::nullopt));
}

void GateOverlayView::drag(QPointF p) {
    if (!gateMode_) {
        if (selectDragging_ && onSelectDrag) onSelectDrag(p);
        return;
    }
    if (gateShape == "freehand") {
        if (!freehandDragging_) return;
        freehandPts_.push_back(p);
        update();
    } else if ((gateShape == "rect" || gateShape == "ellipse" || gateShape == "range") && start_) {
        // Without a start point no press began this band, so the move is ignored.
        cur_ = p;
        update();
    }
}

void GateOverlayView::release() {
    if (!gateMode_) {
        if (selectDragging_) {
            // Cleared before the callback, so a second release cannot report the same drag again.
            selectDragging_ = false;
            if (onSelectUp) onSelectUp();
        }
        return;
    }
    if (gateShape == "freehand") {
        if (!freehandDragging_) return;
        std::vector<QPointF> trail = std::move(freehandPts_);
        freehandPts_.clear();
        freehandDragging_ = false;
        update();
        // The press counts as the first point, so at least three moves are needed.
        if (trail.size() >= kMinFreehandPoints && onFreehand) onFreehand(std::move(trail));
        return;
    }
    if (gateShape != "rect" && gateShape != "ellipse" && gateShape != "range") return;
    // The release point itself is not used: only the last drag point.
    const std::optional<QPointF> a = start_, b = cur_;
    // Cleared before the size test, so a band that is too small also disappears from the screen.
    start_.reset();
    cur_.reset();
    update();
    if (!a || !b) return;
    if (gateShape == "range") {
        // The limit itself is excluded: a band 4 wide is dropped, one 4.5 wide is reported.
        // Sorting the ends makes dragging left equal to dragging right.
        if (std::abs(a->x() - b->x()) > kMinRubberBand && onRange) onRange(std::min(a->x(), b->x()), std::max(a->x(), b->x()));
        return;
    }
    const QRectF box(std::min(a->x(), b->x()), std::min(a->y(), b->y()), std::abs(a->x() - b->x()),
                     std::abs(a->y() - b->y()));
    // An ellipse is reported as its bounding box through the same callback as a rectangle.
    if (box.width() > kMinRubberBand && box.height() > kMinRubberBand && onRect) onRect(box);
}

void GateOverlayView::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) && onDeleteSelected &&
        onDeleteSelected()) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);  // ignored: the parent gets it
}

void GateOverlayView::contextMenuEvent(QContextMenuEvent* event) {
    if (!onContextMenu) return QWidget::contextMenuEvent(event);
    std::unique_ptr<QMenu> menu = onContextMenu();
    if (!menu) return QWidget::contextMenuEvent(event);
    // exec returns once the menu has closed, so the unique_ptr deletes it only after its action
    // has run.
    menu->exec(event->globalPos());
}

void GateOverlayView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (selectedRect) {
        painter.setPen(QPen(selColor, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(selectedRect->adjusted(-2, -2, 2, 2));
    }
    if (!gateMode_) {
        for (const GateHandleSpec& h : handleSpecs) {
            if (h.name == "rot") {
                drawRotateKnob(painter, QColor::fromRgbF(0.6f, 0.6f, 0.6f), Qt::black, h.pt, kRotateKnobRadius);
                continue;
            }
            painter.setPen(QPen(selColor, 1.5));
            painter.setBrush(Qt::white);
            // Centred on the handle point: a handle at (100, 50) covers 96 to 104 across and 46 to
            // 54 down.
            painter.drawRect(QRectF(h.pt.x() - kHandleSide / 2, h.pt.y() - kHandleSide / 2, kHandleSide, kHandleSide));
        }
        return;
    }
    paintGateMode(painter);
}

void GateOverlayView::paintGateMode(QPainter& painter) const {
    painter.setBrush(Qt::NoBrush);
    if (gateShape == "poly" && !polyPts_.empty()) {
        QPen line(kPolyColor, 2.4);
        line.setJoinStyle(Qt::RoundJoin);
        painter.setPen(line);
        painter.drawPolyline(polyPts_.data(), int(polyPts_.size()));
        if (polyCur_) {
            painter.setPen(line);
            painter.drawLine(polyPts_.back(), *polyCur_);
            // With a single vertex the closing line would lie on top of the edge just drawn.
            if (polyPts_.size() > 1) {
                QColor faint = kPolyColor;
                faint.setAlphaF(0.6f);
                painter.setPen(dashedPen(faint, 1.4, 6, 4));
                painter.drawLine(*polyCur_, polyPts_.front());
            }
            fillDot(painter, *polyCur_, 8, kPolyColor);
            fillDot(painter, *polyCur_, 3.2, Qt::white);
        }
        // Drawn after the lines so that the dots cover their ends.
        for (const QPointF& v : polyPts_) fillDot(painter, v, 6.4, kPolyColor);
        // Uses the same size and distance tests as press, so the ring appears exactly when a click
        // at the pointer would close the polygon.
        if (polyPts_.size() >= kMinPolyPoints && polyCur_ && nearFirstVertex(polyPts_, *polyCur_)) {
            QColor fill = kCloseRingColor;
            fill.setAlphaF(0.25f);
            painter.setPen(QPen(kCloseRingColor, 2.5));
            painter.setBrush(fill);
            painter.drawEllipse(polyPts_.front(), 8, 8);
        }
        return;
    }
    if (gateShape == "freehand" && !freehandPts_.empty()) {
        painter.setPen(dashedPen(gateColor, 1.5, 4, 3));
        painter.drawPolyline(freehandPts_.data(), int(freehandPts_.size()));
        return;
    }
    if (!start_ || !cur_) return;
    painter.setPen(dashedPen(gateColor, 1.5, 4, 3));
    const double x0 = std::min(start_->x(), cur_->x()), x1 = std::max(start_->x(), cur_->x());
    if (gateShape == "range") {
        // A range limits x alone, so the band spans the full height whatever the pointer's y.
        painter.drawRect(QRectF(x0, 0, x1 - x0, height()));
        return;
    }
    const QRectF box(QPointF(x0, std::min(start_->y(), cur_->y())), QPointF(x1, std::max(start_->y(), cur_->y())));
    if (gateShape == "ellipse") painter.drawEllipse(box);
    else painter.drawRect(box);
}

}  // namespace sorvane
