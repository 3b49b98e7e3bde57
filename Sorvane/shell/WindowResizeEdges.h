#pragma once
// Resize strips along a window's edges for windows without a frame of the window manager's. Framed
// windows (every session window on Linux) are resized by the window manager, so the overlay is only
// installed on frameless ones. The geometry works in y-up coordinates (minimum y is the bottom edge);
// the overlay converts at its boundary.
#include <QRectF>
#include <QWidget>

#include <cstdint>
#include <vector>

namespace sorvane {

// left 1, right 2, bottom 4, top 8.
using ResizeEdges = uint8_t;
inline constexpr ResizeEdges kEdgeLeft = 1, kEdgeRight = 2, kEdgeBottom = 4, kEdgeTop = 8;

struct ResizeEdgeGeometry {
    QRectF bounds;                     // the overlay, y up
    std::vector<QRectF> scrollers;     // visible scrollers under the overlay, same coordinates
    bool resizable = true;
    bool topEdgeTakesPart = false;     // full-size content or no title bar
};

enum class ResizeCursor { leftRight, upDown };
struct ResizeZone {
    QRectF rect;
    ResizeCursor cursor;
};

inline constexpr double kEdgeStrip = 11;
inline constexpr double kMinDragWidth = 480;
inline constexpr double kMinDragHeight = 320;

ResizeEdges hitEdges(const ResizeEdgeGeometry& g, const QPointF& point);
// The pieces of one edge's strip: thinner where a scroller lies under it.
std::vector<QRectF> edgeStripRects(const ResizeEdgeGeometry& g, bool vertical, bool far);
std::vector<ResizeZone> resizeZones(const ResizeEdgeGeometry& g);
// The window frame (y up) while dragging `edges` by (dx, dy) from `start`; the opposite edge stays.
QRectF dragResizeFrame(const QRectF& start, ResizeEdges edges, double dx, double dy, double minWidth, double minHeight);

// The transparent overlay of a frameless window: takes the mouse only in the strips.
class WindowResizeEdgeView final : public QWidget {
    Q_OBJECT
public:
    // The window's overlay (one, on top), or none for a window the window manager frames.
    static WindowResizeEdgeView* install(QWidget* window);
    ResizeEdgeGeometry geometryNow() const;
    void updateMask();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // A wheel over a strip scrolls the scroll area beneath it.
    void wheelEvent(QWheelEvent* event) override;

private:
    explicit WindowResizeEdgeView(QWidget* window);
    QPointF toYUp(const QPointF& p) const { return {p.x(), height() - p.y()}; }
    ResizeEdges dragEdges_ = 0;
    QRectF startFrame_;
    QPointF startMouse_;
};

}  // namespace sorvane
