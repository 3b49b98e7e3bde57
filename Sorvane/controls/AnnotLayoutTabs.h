#pragma once
// The bar of layout tabs: one tab per page plus the new-layout tab, wrapping onto further rows, with
// rename in place, a menu to rename or delete, reordering by dragging, and at its right end the
// screen zoom and the print scale. Main thread only.
#include "controls/LayoutViewBar.h"

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QMenu;
class QPushButton;
class QSlider;

namespace sorvane {

class SliderFieldSync;

class TabButton final : public QWidget {
    Q_OBJECT
public:
    TabButton(std::string name, int index, bool isNewTab, QWidget* parent = nullptr);
    int index;
    bool isNewTab;
    std::string name;
    bool isActive = false;
    std::function<void()> onClick, onDoubleClick;
    std::function<void(QPoint globalPos)> onRightClick;
    std::function<void(QPointF windowPoint)> onDragBegin, onDragMove;
    std::function<void()> onDragEnd;
    QLineEdit* editField = nullptr;
    std::function<void(std::optional<std::string>)> renameCompletion;
    bool suppressEndEditing = false;
    std::optional<QPointF> dragMouseDownPoint;
    bool isDraggingForReorder = false;

    void beginRename(std::function<void(std::optional<std::string>)> completion);
    void endRename(bool commit);
    void cancelRename();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Measured {
        std::string name;
        bool active = false;
        QSize size;
    };
    mutable std::optional<Measured> measured;
};

class WrappingTabRow final : public QWidget {
    Q_OBJECT
public:
    explicit WrappingTabRow(QWidget* parent = nullptr);
    double spacing = 4, lineSpacing = 4;
    QMargins edgeInsets{10, 4, 4, 4};
    double computedHeight = 22;
    std::function<void(double)> onHeightChange;
    const std::vector<QWidget*>& arrangedViews() const { return arranged_; }
    void setArrangedViews(std::vector<QWidget*> views);
    QPointer<QWidget> draggingView;
    std::optional<double> draggingX;
    // The wrapping layout pass, run at once.
    void layoutNow();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::vector<QWidget*> arranged_;
};

class AnnotLayoutTabs final : public LayoutViewBar {
    Q_OBJECT
public:
    explicit AnnotLayoutTabs(LayoutBarHost* host, QWidget* parent = nullptr);
    WrappingTabRow* stack = nullptr;
    QSlider* zoomSlider = nullptr;
    QLineEdit* zoomField = nullptr;
    QLineEdit* printScaleField = nullptr;
    QPushButton *zoomMinusButton = nullptr, *zoomPlusButton = nullptr;
    SliderFieldSync* zoomSync = nullptr;
    std::vector<TabButton*> tabButtonsByOriginalIndex;
    TabButton* newTabButton = nullptr;
    std::optional<int> dragFromIndex;
    std::optional<std::vector<int>> dragVisualOrder;
    std::optional<int> dragCurrentPos;
    std::optional<double> dragGrabOffsetX;

    void rebuild();
    void syncZoom();
    void syncPrintScaleField();
    void setZoomPercent(double percent);
    void zoomMinus();
    void zoomPlus();
    void printScaleChanged();
    // The tab menu of a layout tab: its actions (rename, and delete with two layouts or more).
    QMenu* makeTabMenu(TabButton* tab, int index);
    void renameTab(TabButton* tab, int index);
    void confirmDelete(int index);
    void commitRename(int index, std::optional<std::string> name);
    void beginTabDrag(int index, QPointF windowPoint);
    void moveTabDrag(QPointF windowPoint);
    int dropSlot(QPointF rowPoint) const;
    void endTabDrag();
    // Probes of the diagnostic mode. simulateDrag drags tab `from` from its centre to 1 inside the
    // far edge of tab `to` in `steps` moves and answers the visual order after each move (empty for
    // an index that is not a layout tab's, or no steps); the direct drag moves once from centre to
    // centre; the drag within its own tab stops 1 inside its right edge and answers the visual order
    // seen before it ends. rowIndexPerTab: the row of each layout tab, in row order.
    std::vector<std::vector<int>> simulateDrag(int from, int to, int steps);
    void simulateDirectDrag(int from, int to);
    std::optional<std::vector<int>> simulateDragWithinOwnTab(int index);
    std::vector<int> rowIndexPerTab() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool fieldBeingEdited(const QLineEdit* field) const;
};

}  // namespace sorvane
