/*
 * Draws toolbar controls by hand, all but ClosureButton: a rounded background first, then an icon
 * or else bold text. The plain widgets call onClick as soon as the left button goes down, while
 * the classes built on Qt's buttons call their handler on the clicked signal. The state fields are
 * plain members, so code that changes isOn, barColor or forceActive from outside has to call
 * update for the change to be seen.
 */
#include "controls/ToolbarButtons.h"

#include "controls/ToolbarPalette.h"
#include "controls/WidgetText.h"
#include "render_records/ColorMath.h"

#include <QFrame>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace sorvane {
namespace {

// An image fitted into the bounds less 4 across and 2 down, never scaled up, centred.
QRectF fittedImageRect(const ToolbarIcon& image, const QRectF& bounds) {
    const QSizeF avail(bounds.width() - 4, bounds.height() - 2);
    double scale = 1;
    // A 40 by 20 image in 24 by 24 bounds has 20 by 22 to fill, so the scale is the smaller of 0.5
    // and 1.1 and it is drawn 20 by 10 at (2, 7).
    if (image.size.width() > avail.width() || image.size.height() > avail.height())
        scale = std::min(avail.width() / image.size.width(), avail.height() / image.size.height());
    // Bounds narrower than 4 or lower than 2 make the scale negative; zero gives an empty
    // rectangle instead, which ToolbarIcon::paint skips.
    const QSizeF drawn = image.size * std::max(scale, 0.0);
    return QRectF(bounds.center().x() - drawn.width() / 2, bounds.center().y() - drawn.height() / 2, drawn.width(),
                  drawn.height());
}

void drawCentredText(QPainter& painter, const QRectF& bounds, const QString& text, const QFont& font, QColor color) {
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(bounds, Qt::AlignCenter, text);
}

}  // namespace

void drawToolButtonBackground(QPainter& painter, bool active, const QRectF& bounds) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset centres the outline, 1 wide, on pixel middles, so it stays sharp and
    // inside the bounds.
    path.addRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    if (active) {
        painter.fillPath(path, ToolbarPalette::accent());
    } else {
        painter.fillPath(path, ToolbarPalette::face());
        painter.strokePath(path, QPen(ToolbarPalette::edge(), 1));
    }
    painter.restore();
}

ClosureButton::ClosureButton(const QString& title, std::function<void()> handler, QWidget* parent)
    : QPushButton(title, parent), handler(std::move(handler)) {
    connect(this, &QPushButton::clicked, this, [this] {
        // The member is looked up on each click, so handler may be replaced or emptied after
        // construction. The parameter of the same name has already been moved from.
        if (this->handler) this->handler();
    });
}

ToolModeButton::ToolModeButton(ToolbarIcon normal, ToolbarIcon active, QSize size, QWidget* parent)
    : QWidget(parent), imgNormal(std::move(normal)), imgActive(std::move(active)) {
    setFixedSize(size);
}

ToolModeButton::ToolModeButton(const QString& text, double fontSize, QSize size, QWidget* parent)
    : QWidget(parent), text(text), fontSize(fontSize) {
    setFixedSize(size);
}

void ToolModeButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF bounds = rect();
    drawToolButtonBackground(painter, isOn, bounds);
    // Without an active image the normal one also serves the on state, and only the background
    // tells the two apart.
    const ToolbarIcon& image = isOn && !imgActive.isNull() ? imgActive : imgNormal;
    if (!image.isNull()) {
        image.paint(painter, fittedImageRect(image, bounds));
        return;
    }
    if (!text.isEmpty())
        drawCentredText(painter, bounds, text, pixelFont(int(std::lround(fontSize)), true), isOn ? Qt::white : ToolbarPalette::ink());
}

void ToolModeButton::mousePressEvent(QMouseEvent* event) {
    // The base class ignores the press, which lets it travel on to the parent widget.
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    if (onClick) onClick();
}

AspectLockToggle::AspectLockToggle(QWidget* parent) : QWidget(parent) { setFixedSize(24, 24); }

void AspectLockToggle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawToolButtonBackground(painter, isOn, rect());
    const QPointF c = QRectF(rect()).center();
    ToolbarIcons::aspectLock(isOn ? QColor(Qt::white) : ToolbarPalette::ink()).paint(painter, QRectF(c.x() - 9, c.y() - 9, 18, 18));
}

void AspectLockToggle::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // The state flips before the call, so onClick reads the new isOn.
    isOn = !isOn;
    update();
    if (onClick) onClick();
}

ColorBarButton::ColorBarButton(const std::string& kind, QWidget* parent)
    : QWidget(parent), icon(kind == "stroke" ? ToolbarIcons::strokeColor() : ToolbarIcons::fillColor()) {
    setFixedSize(34, 26);
}

void ColorBarButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    drawToolButtonBackground(painter, false, bounds);
    icon.paint(painter, QRectF(bounds.center().x() - 10, 3, 20, 14));
    // The bar sits 3 above the bottom edge, 4 high.
    QPainterPath bar;
    // At the fixed height of 26 the bar runs from 19 to 23, clear of the icon, which ends at 17.
    bar.addRoundedRect(QRectF(6, bounds.height() - 7, bounds.width() - 12, 4), 1, 1);
    // A white bar with a grey outline stands for no colour, and the return keeps "transparent"
    // away from hexToRGB.
    if (kestrilo::ColorMath::norm(barColor) == "transparent") {
        painter.fillPath(bar, Qt::white);
        painter.strokePath(bar, QPen(QColor::fromRgbF(0.73f, 0.73f, 0.73f), 1));
        return;
    }
    const std::array<int, 3> rgb = kestrilo::ColorMath::hexToRGB(barColor);
    painter.fillPath(bar, QColor(rgb[0], rgb[1], rgb[2]));
}

void ColorBarButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    if (onClick) onClick();
}

FlatToolButton::FlatToolButton(std::optional<ToolbarIcon> image, const QString& title, std::function<void()> handler,
                               QWidget* parent)
    : QAbstractButton(parent), handler(std::move(handler)), image(image.value_or(ToolbarIcon{})) {
    setText(title);
    setFont(pixelFont(15, true));
    // A click leaves the keyboard focus where it was, so a field being edited keeps it.
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (this->handler) this->handler();
    });
    // The pressed look follows the mouse while it holds the button.
    connect(this, &QAbstractButton::pressed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::released, this, qOverload<>(&QWidget::update));
}

// isDown is Qt's own pressed state, so even a button that ignores its checked state looks active
// while held.
bool FlatToolButton::drawnActive() const { return forceActive || (observesState && isChecked()) || isDown(); }

QSize FlatToolButton::sizeHint() const {
    // The 4 and 2 are the margins fittedImageRect takes off, so a 17 by 17 image asks for 21 by 19
    // and is then drawn unscaled.
    if (!image.isNull()) return QSize(int(std::ceil(image.size.width())) + 4, int(std::ceil(image.size.height())) + 2);
    const QFontMetrics metrics(font());
    const int extra = text().isEmpty() ? 0 : 14;
    return QSize(metrics.horizontalAdvance(text()) + extra, metrics.height());
}

void FlatToolButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool active = drawnActive();
    const qreal opacity = isEnabled() ? 1.0 : 0.4;
    painter.setOpacity(opacity);
    const QRectF bounds = rect();
    drawToolButtonBackground(painter, active, bounds);
    if (!image.isNull()) {
        // The painter already carries the opacity and paint multiplies it in again, so a disabled
        // button's image comes out at 0.4 times 0.4, or 0.16, over a background at 0.4. The alpha
        // of ink below does the same for text.
        image.paint(painter, fittedImageRect(image, bounds), opacity);
        return;
    }
    if (text().isEmpty()) return;
    QFont bold = font();
    bold.setBold(true);
    QColor ink = active ? QColor(Qt::white) : ToolbarPalette::ink();
    ink.setAlphaF(float(opacity));
    drawCentredText(painter, bounds, text(), bold, ink);
}

FlatToolButton* makePrimaryButton(const QString& title, const QString& tooltip, std::function<void()> handler,
                                  QWidget* parent) {
    auto* button = new FlatToolButton(std::nullopt, title, std::move(handler), parent);
    button->setToolTip(tooltip);
    button->setFont(pixelFont(12, true));
    // The accent look is forced, so holding the button down changes nothing in the drawing.
    button->forceActive = true;
    button->setFixedHeight(22);
    return button;
}

QFrame* makeToolbarSeparator(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedSize(1, 20);
    return line;
}

}  // namespace sorvane
