#pragma once
// The views of the compensation grid: the channel-pair plot cell, the header labels and the header
// strip that scrolls with the grid.
#include <cstdint>
#include <string>
#include <vector>

#include <QPointer>
#include <QScrollArea>
#include <QWidget>

class QLabel;

namespace sorvane {

class CompEditor;

// One plot cell: the column channel across, the row channel up, both logarithmic.
class CompCellView final : public QWidget {
public:
    CompCellView(CompEditor* editor, int64_t rowMi, int64_t rowCi, int64_t colMi, int64_t colCi, double xRange,
                 double yRange, QWidget* parent);

    QPointer<CompEditor> editor;
    int64_t rowMi, rowCi, colMi, colCi;
    double xRange, yRange;
    std::vector<double> xVals, yVals;
    double redScale = 0.5;
    bool isSelected = false;
    QLabel* label;

    // What a paint draws: dots (1.2 wide squares) and the events at or below 1 on one axis, counted
    // per whole-point position on that axis's edge.
    struct AxisPoint {
        int64_t px = 0, py = 0, count = 0;
    };
    struct Marks {
        std::vector<QRectF> dots;
        std::vector<AxisPoint> axisPoints;  // by position key px × 100000 + py
    };
    Marks marks(double w, double h) const;
    double axisRadius(int64_t count) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// A header label, its text centred and turned by rotationDegrees (counter-clockwise).
class RotatedAxisLabel final : public QWidget {
public:
    explicit RotatedAxisLabel(QWidget* parent = nullptr);
    std::string text;
    QFont textFont;
    QColor textColor;
    QColor fillColor = Qt::transparent;
    double rotationDegrees = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The column header strip: no scroll bars of its own; the wheel over it scrolls the grid.
class HeaderMirrorScrollView final : public QScrollArea {
public:
    explicit HeaderMirrorScrollView(QWidget* parent = nullptr);
    QPointer<QScrollArea> syncTarget;

protected:
    void wheelEvent(QWheelEvent* event) override;
};

}  // namespace sorvane
