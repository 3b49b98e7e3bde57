/*
 * Turns wheel, pinch and scroll bar input into two values, the origin in document units and the
 * magnification. Each change works out a wanted origin, limits it with clampedOrigin and ends in
 * applyOrigin, which stores it, updates the bars, asks for a repaint and emits boundsChanged. The
 * clamp depends on the current magnification, so a new one has to be stored before the clamp is
 * called. Wheel and pinch share one anchor, the document point that stays under the pointer during
 * a gesture.
 */
#include "controls/ZoomableLayoutScrollView.h"

#include "foundation/Dispatch.h"

#include <QNativeGestureEvent>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace sorvane {
namespace {

constexpr double kWheelNotch = 120;  // one notch of angle delta
constexpr double kNotchDelta = 40;   // a notch zooms by the fixed factor (|dy| >= 40)
constexpr double kLineScrollPx = 40;

}  // namespace

ZoomableLayoutScrollView::ZoomableLayoutScrollView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

ZoomableLayoutScrollView::~ZoomableLayoutScrollView() {
    // The reset may still be waiting in the main queue when the view goes away.
    if (wheelAnchorResetWorkItem) wheelAnchorResetWorkItem->cancel();
}

// The visible size shrinks as the magnification grows: a viewport 800 pixels wide shows 400 units
// at magnification 2.
QRectF ZoomableLayoutScrollView::clipBounds() const {
    const QSize size = viewport() ? viewport()->size() : QSize();
    return {origin_, QSizeF(size.width() / magnification_, size.height() / magnification_)};
}

// With a document 1000 wide and 400 visible, x stays within 0 to 600, so 700 becomes 600 and -50
// becomes 0. When more is visible than the document holds, the upper limit is 0 and the document
// sits at the top left.
QPointF ZoomableLayoutScrollView::clampedOrigin(QPointF wanted) const {
    const QRectF clip = clipBounds();
    const double x = std::min(std::max(documentSize_.width() - clip.width(), 0.0), std::max(wanted.x(), 0.0));
    const double y = std::min(std::max(documentSize_.height() - clip.height(), 0.0), std::max(wanted.y(), 0.0));
    return {x, y};
}

// Stores the origin as given, so callers clamp first. The signal goes out even if the origin did
// not change, since the magnification or the document size may have.
void ZoomableLayoutScrollView::applyOrigin(QPointF origin) {
    origin_ = origin;
    syncScrollBars();
    if (viewport()) viewport()->update();
    emit boundsChanged();
}

void ZoomableLayoutScrollView::setDocumentSize(QSizeF size) {
    documentSize_ = QSizeF(std::max(size.width(), 1.0), std::max(size.height(), 1.0));
    applyOrigin(clampedOrigin(origin_));
}

void ZoomableLayoutScrollView::scrollClipTo(QPointF origin) { applyOrigin(clampedOrigin(origin)); }

void ZoomableLayoutScrollView::setMagnification(double m) {
    const double limited = std::max(std::min(m, maxMagnification), minMagnification);
    // The centre has to be read at the old magnification. With 800 pixels and origin 100 at
    // magnification 1 it is 500; at 2 the visible width is 400, so the new origin is 300.
    const QPointF centre = clipBounds().center();
    magnification_ = limited;
    const QRectF clip = clipBounds();
    applyOrigin(clampedOrigin(centre - QPointF(clip.width() / 2, clip.height() / 2)));
}

void ZoomableLayoutScrollView::zoomWheelStep(double dy, QPointF p) {
    const double f = std::abs(dy) >= 40 ? (dy > 0 ? 1.05 : 1 / 1.05) : std::pow(1.03043, dy);
    double m = std::min(f * magnification_, maxMagnification);
    m = std::max(m, minMagnification);
    // Taken once per run of steps and before the magnification changes. Later steps reuse it, so
    // an origin limited at the document's edge does not shift the point being zoomed about.
    if (!wheelAnchorDesignPoint) wheelAnchorDesignPoint = viewportToDocument(p);
    // Each step restarts the wait, so the anchor is dropped 0.18 seconds after the last step and
    // not in the middle of a run.
    if (wheelAnchorResetWorkItem) wheelAnchorResetWorkItem->cancel();
    QPointer<ZoomableLayoutScrollView> weak(this);
    wheelAnchorResetWorkItem = kestrilo::DispatchWorkItem::make([weak] {
        if (weak) weak->wheelAnchorDesignPoint.reset();
    });
    kestrilo::DispatchQueue::main().asyncAfter(0.18, wheelAnchorResetWorkItem);
    magnification_ = m;
    const QPointF anchor = *wheelAnchorDesignPoint;
    // Solves the viewport mapping for the origin: with anchor 200 under pixel 200, going from 1 to
    // 1.05 gives 200 - 200 / 1.05, about 9.52, and pixel 200 still shows point 200.
    applyOrigin(clampedOrigin({anchor.x() - p.x() / m, anchor.y() - p.y() / m}));
}

void ZoomableLayoutScrollView::pinch(double delta, int phase, QPointF p) {
    double m = std::min(magnification_ * (1 + delta), maxMagnification);
    m = std::max(m, minMagnification);
    QPointF anchor;
    // A beginning pinch takes a fresh anchor, even if one is left from the wheel; later phases
    // keep it, or take one if there is none.
    if (phase != 1 && wheelAnchorDesignPoint) {
        anchor = *wheelAnchorDesignPoint;
    } else {
        anchor = viewportToDocument(p);
        wheelAnchorDesignPoint = anchor;
    }
    if (phase == 8 || phase == 16) wheelAnchorDesignPoint.reset();
    magnification_ = m;
    applyOrigin(clampedOrigin({anchor.x() - p.x() / m, anchor.y() - p.y() / m}));
}

void ZoomableLayoutScrollView::scrollByPixels(QPointF pixels) {
    applyOrigin(clampedOrigin(origin_ + pixels / magnification_));
}

void ZoomableLayoutScrollView::wheelEvent(QWheelEvent* event) {
    const QPointF p = event->position();
    const QPoint pixel = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    if (event->modifiers() & Qt::ShiftModifier) {
        // Shift scrolls (sideways where the platform turned the wheel so) and ends the zoom gesture.
        wheelAnchorDesignPoint.reset();
        if (wheelAnchorResetWorkItem) wheelAnchorResetWorkItem->cancel();
        const QPointF step = !pixel.isNull() ? QPointF(pixel) : QPointF(angle) / kWheelNotch * kLineScrollPx;
        // The sideways part wins if there is one, else the vertical part is used, so both forms of
        // a Shift wheel scroll horizontally.
        const double along = step.x() != 0 ? step.x() : step.y();
        scrollByPixels({-along, 0});
        event->accept();
        return;
    }
    const bool vertical = pixel.y() != 0 || angle.y() != 0;
    if (!vertical) {
        const QPointF step = !pixel.isNull() ? QPointF(pixel) : QPointF(angle) / kWheelNotch * kLineScrollPx;
        scrollByPixels(-step);
        event->accept();
        return;
    }
    if (pixel.y() != 0) {
        zoomWheelStep(pixel.y(), p);
    } else {
        // A notch is one zoom step; finer wheels gather their deltas until a notch is full.
        pendingAngleY_ += angle.y();
        // Three events of 50 add up to 150, which makes one step and leaves 30 for the next event;
        // a single 240 makes two steps.
        while (std::abs(pendingAngleY_) >= kWheelNotch) {
            const double sign = pendingAngleY_ > 0 ? 1 : -1;
            pendingAngleY_ -= sign * kWheelNotch;
            zoomWheelStep(sign * kNotchDelta, p);
        }
    }
    event->accept();
}

bool ZoomableLayoutScrollView::viewportEvent(QEvent* event) {
    // The viewport is a GL widget that paints itself and makes its framebuffer on its resize event:
    // the scroll area must neither take those events nor hand them to it a second time.
    if (event->type() == QEvent::Paint || event->type() == QEvent::UpdateRequest) return false;
    if (event->type() == QEvent::Resize) {
        applyOrigin(clampedOrigin(origin_));
        return false;
    }
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture || gesture->gestureType() == Qt::BeginNativeGesture ||
            gesture->gestureType() == Qt::EndNativeGesture) {
            const int phase = gesture->gestureType() == Qt::BeginNativeGesture ? 1
                              : gesture->gestureType() == Qt::EndNativeGesture ? 8
                                                                               : 4;
            // Only a zoom gesture carries a magnification delta; begin and end pass 0, which
            // leaves the scale alone and just sets or drops the anchor.
            pinch(gesture->gestureType() == Qt::ZoomNativeGesture ? gesture->value() : 0.0, phase, gesture->position());
            return true;
        }
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void ZoomableLayoutScrollView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    applyOrigin(clampedOrigin(origin_));
}

void ZoomableLayoutScrollView::syncScrollBars() {
    // Setting a bar calls scrollContentsBy, which would replace the exact origin by the bar's
    // whole number, such as 9.52 by 10 at magnification 1.
    syncingBars_ = true;
    const QRectF clip = clipBounds();
    const auto setBar = [&](QScrollBar* bar, double doc, double visible, double at) {
        // The bars count viewport pixels: a document of 1000 with 400 visible at magnification 2
        // gives a range of 1200. Rounding up keeps the far edge within reach.
        const int range = int(std::max(std::ceil((doc - visible) * magnification_), 0.0));
        bar->setRange(0, range);
        bar->setPageStep(int(visible * magnification_));
        bar->setSingleStep(int(kLineScrollPx));
        bar->setValue(int(std::lround(at * magnification_)));
    };
    setBar(horizontalScrollBar(), documentSize_.width(), clip.width(), origin_.x());
    setBar(verticalScrollBar(), documentSize_.height(), clip.height(), origin_.y());
    syncingBars_ = false;
}

void ZoomableLayoutScrollView::scrollContentsBy(int, int) {
    if (syncingBars_) return;
    // Reads both bars' positions instead of using the deltas, and divides them back into document
    // units: 600 at magnification 2 is origin 300.
    applyOrigin(clampedOrigin({horizontalScrollBar()->value() / magnification_, verticalScrollBar()->value() / magnification_}));
}

}  // namespace sorvane
