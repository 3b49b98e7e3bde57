/*
 * Paints the swatch and slider by hand and turns mouse and keyboard events into callbacks. A press
 * on a swatch runs its handler, slider presses and drags meet in setFromMouse, and both ways of
 * ending a text edit meet in endEditing. Each callback is tested first, so it may be left empty.
 */
#include "controls/ColorPickerControls.h"

#include "render_records/ColorMath.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace sorvane {

QColor colorFromHex(const std::string& hex) {
    const std::array<int, 3> rgb = kestrilo::ColorMath::hexToRGB(hex);
    return QColor(rgb[0], rgb[1], rgb[2]);
}

namespace {
QColor cellsWhite(double w) { return QColor::fromRgbF(float(w), float(w), float(w)); }
}  // namespace

ClosureColorCell::ClosureColorCell(std::optional<std::string> c, std::function<void()> h, QWidget* parent)
    : QWidget(parent), handler(std::move(h)), color(std::move(c)) {
    // Makes Qt repaint the widget when the pointer enters or leaves.
    setAttribute(Qt::WA_Hover);
}

void ClosureColorCell::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half pixel inset centres the one pixel outline on whole pixels, which keeps it sharp and
    // inside the widget.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(shape, 3, 3);
    if (color) {
        p.fillPath(path, colorFromHex(*color));
    } else {
        p.fillPath(path, Qt::white);
        QPen slash(QColor::fromRgbF(0.93f, 0.2f, 0.2f), 1.5);
        slash.setCapStyle(Qt::RoundCap);
        p.setPen(slash);
        p.drawLine(QPointF(2, height() - 2), QPointF(width() - 2, 2));  // lower left to upper right
    }
    p.setPen(selected ? QPen(QColor::fromRgbF(0, 0.478f, 1), 2) : QPen(cellsWhite(0.8), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

void ClosureColorCell::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (handler) handler();
}

void ClosureColorCell::enterEvent(QEnterEvent*) {
    hover = true;
    update();
}

void ClosureColorCell::leaveEvent(QEvent*) {
    hover = false;
    update();
}

ColorSlider::ColorSlider(double mn, double mx, double v, std::function<void(double)> change, QWidget* parent)
    : QWidget(parent), minV(mn), maxV(mx), value(v), onChange(std::move(change)) {}

// The track leaves 5 pixels at each end for half the knob: at width 110 and maxV 255, a value of
// 51 gives 0.2 × 100 + 5 = 25.
double ColorSlider::knobCenterX() const {
    const double t = maxV > 0 ? value / maxV : 0;  // above 1 the knob is drawn past the track's end
    return t * (width() - 10) + 5;
}

void ColorSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width(), midY = height() / 2.0;
    QPainterPath track;
    track.addRoundedRect(QRectF(1, midY - 6, w - 2, 12), 6, 6);
    // Stops are spread evenly, so three colours sit at 0, 0.5 and 1. A single colour would divide
    // by zero, hence the plain grey below two.
    if (trackColors.size() >= 2) {
        QLinearGradient gradient(QPointF(1, 0), QPointF(w - 1, 0));
        for (size_t i = 0; i < trackColors.size(); ++i)
            gradient.setColorAt(double(i) / double(trackColors.size() - 1), trackColors[i]);
        p.fillPath(track, gradient);
    } else {
        p.fillPath(track, Qt::gray);
    }
    p.setPen(QPen(cellsWhite(0.81), 1));
    p.drawPath(track);
    const double cx = knobCenterX();
    QPainterPath knob;
    knob.addRoundedRect(QRectF(cx - 5, midY - 11, 10, 22), 5, 5);
    p.fillPath(knob, Qt::white);
    p.setPen(QPen(cellsWhite(0.78), 1));
    p.drawPath(knob);
}

// Reverses knobCenterX: at width 110 and maxV 255, x = 30 gives t = 0.25, and 63.75 rounds to 64.
// Positions beyond the ends are clamped, and a widget 10 pixels wide or less gives 0. The value is
// stored before onChange runs, so the callback can read it.
void ColorSlider::setFromMouse(double mouseX) {
    const double x = mouseX - 5;
    const double span = width() - 10;
    const double t = span > 0 ? std::clamp(x / span, 0.0, 1.0) : 0.0;
    value = std::round(maxV * t);
    update();
    if (onChange) onChange(value);
}

void ColorSlider::mousePressEvent(QMouseEvent* event) { setFromMouse(event->position().x()); }

void ColorSlider::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) setFromMouse(event->position().x());
}

ClosureTextField::ClosureTextField(QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::returnPressed, this, &ClosureTextField::endEditing);
}

void ClosureTextField::focusOutEvent(QFocusEvent* event) {
    // QLineEdit finishes its own focus handling before the callback runs. After Return, a later
    // focus loss reports again, so onCommit must accept the same text twice.
    QLineEdit::focusOutEvent(event);
    endEditing();
}

void ClosureTextField::endEditing() {
    if (onCommit) onCommit(text().toStdString());
}

}  // namespace sorvane
