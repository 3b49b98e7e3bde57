#pragma once
// The transparent view over a plot that takes its mouse and key events: it recognises the gestures of
// the gate tools and of select mode, draws what is in progress and the selected gate's handles, and
// reports finished gestures in its own coordinates (origin top left, y downward) through callbacks.
// It knows nothing of gates, axes or sessions.
#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMenu;

namespace sorvane {

struct GateHandleSpec {
    std::string name;
    QPointF pt;
};

class GateOverlayView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kCloseDistance = 12;   // a click this near the first vertex closes a polygon
    static constexpr double kMinRubberBand = 4;    // a band must be larger than this in each direction
    static constexpr size_t kMinFreehandPoints = 4;
    static constexpr size_t kMinPolyPoints = 3;

    explicit GateOverlayView(QWidget* parent = nullptr);

    // Off: select mode. Switching it off also drops the polygon being clicked.
    void setGateMode(bool on);
    bool gateMode() const { return gateMode_; }
    // Drops every shape in progress and redraws.
    void resetDrawing();

    std::string gateShape = "rect";

    std::function<void(QRectF)> onRect;
    std::function<void(std::vector<QPointF>)> onPoly;
    std::function<void(std::vector<QPointF>)> onFreehand;
    std::function<void(QPointF)> onQuad;
    std::function<void(double left, double right)> onRange;
    std::function<void(double x)> onBisector;
    std::function<bool(QPointF)> onSelectDown;  // true: a gate was picked and a drag may follow
    std::function<void(QPointF)> onSelectDrag;
    std::function<void()> onSelectUp;
    std::function<void(QPointF)> onSelectDouble;
    std::function<std::optional<std::string>(QPointF)> onSelectHover;  // the handle under the pointer
    std::function<bool()> onDeleteSelected;                           // true: the key was handled
    std::function<std::unique_ptr<QMenu>()> onContextMenu;

    std::optional<QRectF> selectedRect;
    std::vector<GateHandleSpec> handleSpecs;

    QColor gateColor = QColor::fromRgbF(0.878f, 0.0f, 0.302f, 1.0f);
    QColor selColor = QColor::fromRgbF(0.184f, 0.435f, 0.929f, 1.0f);

    // What is in progress, for the plot view and for tests.
    bool selectDragging() const { return selectDragging_; }
    const std::vector<QPointF>& polyPoints() const { return polyPts_; }
    const std::vector<QPointF>& freehandPoints() const { return freehandPts_; }
    bool rubberBandActive() const { return start_.has_value(); }
    // The cursor shape a hover over this handle sets (none: the arrow).
    static Qt::CursorShape cursorShapeForHandle(const std::optional<std::string>& handle);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void press(QPointF p, int clickCount);
    void hover(QPointF p);
    void drag(QPointF p);
    void release();
    void paintGateMode(class QPainter& painter) const;

    bool gateMode_ = false;
    bool selectDragging_ = false;
    std::optional<QPointF> start_, cur_;
    std::vector<QPointF> polyPts_;
    std::optional<QPointF> polyCur_;
    std::vector<QPointF> freehandPts_;
    bool freehandDragging_ = false;
};

}  // namespace sorvane
