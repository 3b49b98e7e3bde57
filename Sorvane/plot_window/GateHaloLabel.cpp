/*
 * Paints one line of haloed text and keeps the result as an image. A paint compares the current
 * look with the one last drawn, renders again only on a difference, and otherwise just copies the
 * image. Text, colours, size and pixel ratio all count, so changing a field needs no explicit
 * invalidation, only a repaint.
 */
#include "plot_window/GateHaloLabel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace sorvane {

GateHaloLabel::GateHaloLabel(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    font.setBold(true);
    font.setPixelSize(18);
}

QSizeF GateHaloLabel::textSize() const {
    if (text.isEmpty()) return {0, 0};
    const QFontMetricsF metrics(font);
    return {metrics.horizontalAdvance(text), metrics.height()};
}

QSize GateHaloLabel::intrinsicContentSize() const {
    if (text.isEmpty()) return {0, 0};
    const QSizeF t = textSize();
    // Text 40.3 wide with a halo of 2 needs 44.3, so the label is 45 wide.
    return {int(std::ceil(t.width() + 2 * haloWidthPt)), int(std::ceil(t.height() + 2 * haloWidthPt))};
}

void GateHaloLabel::draw(QPainter& painter) const {
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetricsF metrics(font);
    const QSizeF t = textSize();
    // addText places the baseline, not the top, hence the added ascent.
    const QPointF baseline((width() - t.width()) / 2, (height() - t.height()) / 2 + metrics.ascent());
    QPainterPath path;
    path.addText(baseline, font, text);
    // The halo first, a stroke around the glyphs, then the glyphs over it.
    QPen halo(haloColor, 2 * haloWidthPt);
    halo.setJoinStyle(Qt::RoundJoin);
    // The stroke is centred on the outline, so half the pen's width lies outside the glyphs.
    painter.strokePath(path, halo);
    painter.fillPath(path, textColor);
}

void GateHaloLabel::paintEvent(QPaintEvent*) {
    if (text.isEmpty()) return;
    const Look look{text, font, textColor, haloColor, haloWidthPt, size(), devicePixelRatioF()};
    if (drawn_.isNull() || !(look == drawnLook_)) {
        const QSize pixels(int(std::ceil(look.size.width() * look.pixelRatio)),
                           int(std::ceil(look.size.height() * look.pixelRatio)));
        drawn_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        // Set before painting starts, so draw() works in widget units.
        drawn_.setDevicePixelRatio(look.pixelRatio);
        drawn_.fill(Qt::transparent);
        QPainter onImage(&drawn_);
        draw(onImage);
        drawnLook_ = look;
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), drawn_);
}

}  // namespace sorvane
