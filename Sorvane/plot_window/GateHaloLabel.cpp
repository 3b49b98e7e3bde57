#include "plot_window/GateHaloLabel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace sorvane {

GateHaloLabel::GateHaloLabel(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    font_.setBold(true);
    font_.setPixelSize(18);
}

void GateHaloLabel::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    updateGeometry();
    update();
}

void GateHaloLabel::setTextColor(const QColor& color) {
    textColor_ = color;
    update();
}

void GateHaloLabel::setLabelFont(const QFont& font) {
    font_ = font;
    updateGeometry();
    update();
}

QSizeF GateHaloLabel::textSize() const {
    if (text_.isEmpty()) return {0, 0};
    const QFontMetricsF metrics(font_);
    return {metrics.horizontalAdvance(text_), metrics.height()};
}

QSize GateHaloLabel::sizeHint() const {
    if (text_.isEmpty()) return {0, 0};
    const QSizeF t = textSize();
    return {int(std::ceil(t.width() + 2 * haloWidthPt)), int(std::ceil(t.height() + 2 * haloWidthPt))};
}

void GateHaloLabel::paintEvent(QPaintEvent*) {
    if (text_.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetricsF metrics(font_);
    const QSizeF t = textSize();
    const QPointF baseline((width() - t.width()) / 2, (height() - t.height()) / 2 + metrics.ascent());
    QPainterPath path;
    path.addText(baseline, font_, text_);
    // The halo first, a stroke around the glyphs, then the glyphs over it.
    QPen halo(haloColor, 2 * haloWidthPt);
    halo.setJoinStyle(Qt::RoundJoin);
    painter.strokePath(path, halo);
    painter.fillPath(path, textColor_);
}

}  // namespace sorvane
