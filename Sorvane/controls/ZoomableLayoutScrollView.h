#pragma once
// The page's scroll view: document coordinates (the paper gutter, 96 units per inch), a
// magnification between the limits, the wheel and the pinch zooming about the page point under the
// pointer, and the origin clamp that keeps the visible area inside the document. Main thread only.
#include <QAbstractScrollArea>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <memory>
#include <optional>

class QNativeGestureEvent;

namespace kestrilo {
class DispatchWorkItem;
}

namespace sorvane {

class ZoomableLayoutScrollView final : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit ZoomableLayoutScrollView(QWidget* parent = nullptr);
    ~ZoomableLayoutScrollView() override;

    double magnification() const { return magnification_; }
    double minMagnification = 0.05, maxMagnification = 29.2;
    // Sets the magnification (limited), keeping the centre of the visible area where it is.
    void setMagnification(double m);
    // The visible area in document units, and the document's size.
    QRectF clipBounds() const;
    QSizeF documentSize() const { return documentSize_; }
    void setDocumentSize(QSizeF size);
    // Scrolls the clip's origin to the point, clamped.
    void scrollClipTo(QPointF origin);
    QPointF origin() const { return origin_; }
    // The wanted origin limited so the visible area stays inside the document.
    QPointF clampedOrigin(QPointF wanted) const;
    // Viewport pixels and document units.
    QPointF viewportToDocument(QPointF p) const { return origin_ + p / magnification_; }
    QPointF documentToViewport(QPointF p) const { return (p - origin_) * magnification_; }

    std::optional<QPointF> wheelAnchorDesignPoint;
    std::shared_ptr<kestrilo::DispatchWorkItem> wheelAnchorResetWorkItem;

    // One zooming wheel step with the platform's vertical delta dy at a viewport point (Shift not held).
    void zoomWheelStep(double dy, QPointF viewportPoint);
    // One pinch event: magnification delta, phase (1 began, 8 ended, 16 cancelled, else changed).
    void pinch(double delta, int phase, QPointF viewportPoint);

signals:
    void boundsChanged();

protected:
    void wheelEvent(QWheelEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void scrollByPixels(QPointF pixels);
    void syncScrollBars();
    void applyOrigin(QPointF origin);
    double magnification_ = 1;
    QPointF origin_;
    QSizeF documentSize_{1, 1};
    double pendingAngleY_ = 0;
    bool syncingBars_ = false;
};

}  // namespace sorvane
