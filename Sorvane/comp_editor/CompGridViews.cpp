/*
 * Draws the plot cells and header labels of the compensation grid and passes input on: a cell
 * hands its mouse events to the editor, the header strip its wheel events to the grid.
 * CompCellView first turns its value vectors into marks and then paints them, so the placing of
 * events needs no painter. The cells and the strip hold their partners by weak pointers and test
 * them at each event.
 */
#include "comp_editor/CompGridViews.h"

#include "comp_editor/CompEditor.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <map>

namespace sorvane {

// --- Plot cell -------------------------------------------------------------------------------------------

CompCellView::CompCellView(CompEditor* editor, int64_t rowMi, int64_t rowCi, int64_t colMi, int64_t colCi,
                           double xRange, double yRange, QWidget* parent)
    : QWidget(parent), editor(editor), rowMi(rowMi), rowCi(rowCi), colMi(colMi), colCi(colCi), xRange(xRange),
      yRange(yRange) {
    // Qt does not clear the background with this set, so paintEvent must cover the whole cell
    // itself, which its white fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    label = new QLabel(this);
    label->setObjectName("cellLabel");
    QFont font = label->font();
    font.setPixelSize(11);
    label->setFont(font);
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, QColor(255, 255, 255, 191));
    label->setPalette(palette);
    // Clicks on the label belong to the plot.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
}

CompCellView::Marks CompCellView::marks(double w, double h) const {
    Marks out;
    // The floor of 1.01 keeps both logarithms above zero, as they are divisors below.
    const double lx = std::log10(std::max(xRange, 1.01)), ly = std::log10(std::max(yRange, 1.01));
    std::map<int64_t, AxisPoint> counted;
    const size_t n = std::min(xVals.size(), yVals.size());
    out.dots.reserve(n);
    for (size_t k = 0; k < n; ++k) {
        const double u = std::log10(std::max(xVals[k], 1.0)) / lx;
        const double v = std::log10(std::max(yVals[k], 1.0)) / ly;
        // Both values above 1, or both at or below it, give a plain dot; the latter land in the
        // lower left corner. With w = 100 and xRange = 10000 a value of 100 has u = 2 / 4 and lies
        // at 50.
        if ((u > 0) == (v > 0)) {
            out.dots.emplace_back(w * u - 0.6, h - h * v - 0.6, 1.2, 1.2);
            continue;
        }
        AxisPoint point;
        if (u <= 0) {
            point.px = 0;
            point.py = static_cast<int64_t>(std::clamp(std::round(h - h * v), 0.0, h));
        } else {
            point.px = static_cast<int64_t>(std::clamp(std::round(w * u), 0.0, w));
            point.py = static_cast<int64_t>(h);
        }
        // Events rounded to one position share a slot. At w = h = 100, px 50 on the bottom edge
        // has the key 5000100; keys stay distinct while py is below 100000.
        AxisPoint& slot = counted[point.px * 100000 + point.py];
        slot.px = point.px;
        slot.py = point.py;
        ++slot.count;
    }
    for (const auto& entry : counted) out.axisPoints.push_back(entry.second);
    return out;
}

// The area grows with the count: at a scale of 0.5, 16 events give a radius of 2, while 1 to 4
// events give the least radius, 1.
double CompCellView::axisRadius(int64_t count) const {
    return std::max(redScale * std::sqrt(static_cast<double>(count)), 1.0);
}

void CompCellView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const double w = width(), h = height();
    painter.fillRect(rect(), Qt::white);
    const Marks drawn = marks(w, h);
    // One path filled once: overlapping dots do not darken each other.
    QPainterPath dots;
    // With the odd-even rule of a new path, places covered by two dots would stay empty.
    dots.setFillRule(Qt::WindingFill);
    for (const QRectF& dot : drawn.dots) dots.addRect(dot);
    painter.fillPath(dots, isSelected ? QColor(Qt::black) : QColor(20, 30, 50, 140));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(220, 40, 40, 209));
    for (const AxisPoint& point : drawn.axisPoints) {
        const double r = axisRadius(point.count);
        painter.drawEllipse(QPointF(static_cast<double>(point.px), static_cast<double>(point.py)), r, r);
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgbF(0.6f, 0.6f, 0.6f), 1));
    painter.drawRect(QRectF(0.5, 0.5, w - 1, h - 1));
}

void CompCellView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    if (editor) editor->cellMouseDown(this, event->globalPosition());
}

// Qt sends the moves and the release to the widget that took the press, so this stays the cell
// where the drag began, even with the pointer over another one.
void CompCellView::mouseMoveEvent(QMouseEvent* event) {
    if (editor) editor->cellMouseDragged(this, event->globalPosition());
}

void CompCellView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    if (editor) editor->cellMouseUp(this);
}

// --- Header label ----------------------------------------------------------------------------------------

RotatedAxisLabel::RotatedAxisLabel(QWidget* parent) : QWidget(parent), textColor(palette().color(QPalette::WindowText)) {
    textFont = font();
    textFont.setPixelSize(14);
}

void RotatedAxisLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), fillColor);
    if (text.empty()) return;
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(textFont);
    painter.setPen(textColor);
    const QString shown = QString::fromStdString(text);
    const QFontMetricsF metrics(textFont);
    const QRectF box(-metrics.horizontalAdvance(shown) / 2, -metrics.height() / 2, metrics.horizontalAdvance(shown),
                     metrics.height());
    // The origin moves to the centre before the turn, so the text turns about its own middle. The
    // box takes its size from the text, as a turned text can be longer than the widget is wide.
    painter.translate(width() / 2.0, height() / 2.0);
    if (rotationDegrees != 0) painter.rotate(-rotationDegrees);  // Qt turns clockwise; y points down
    painter.drawText(box, Qt::AlignCenter, shown);
}

// --- Header strip ----------------------------------------------------------------------------------------

HeaderMirrorScrollView::HeaderMirrorScrollView(QWidget* parent) : QScrollArea(parent) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
}

void HeaderMirrorScrollView::wheelEvent(QWheelEvent* event) {
    // Without a grid the strip scrolls itself like a plain scroll area.
    if (!syncTarget) return QScrollArea::wheelEvent(event);
    QApplication::sendEvent(syncTarget->viewport(), event);
}

}  // namespace sorvane
