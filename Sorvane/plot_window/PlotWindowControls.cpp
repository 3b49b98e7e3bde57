/*
 * Draws and drives the small custom widgets around a plot: a toggle button, tool icons, turned
 * labels and popups, the drag grip and a slider for fractional values. They report to their owner
 * through signals or callback members, and a callback that is not set is skipped. The turned popup
 * keeps a hidden QComboBox as its model and does the painting and the menu itself. The grip tells
 * a click from a drag by the distance moved since the press, and the slider keeps its exact value
 * beside the whole-number position.
 */
#include "plot_window/PlotWindowControls.h"

#include <QComboBox>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace sorvane {

// --- ModeButton ------------------------------------------------------------------------------------

ModeButton::ModeButton(QWidget* parent) : QAbstractButton(parent) {
    setFixedSize(fixedSize_);
    setFocusPolicy(Qt::NoFocus);
    // onClick is looked up at each click, so the owner may set or replace it after construction.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onClick) onClick();
    });
}

void ModeButton::setFixedButtonSize(QSize size) {
    fixedSize_ = size;
    setFixedSize(size);
}

// Only the owner changes this state: a click reports through onClick and does not switch the
// button by itself.
void ModeButton::setOn(bool on) {
    isOn = on;
    update();
}

void ModeButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the one-pixel outline on pixel centres, which keeps it sharp and
    // inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor accent(47, 111, 237);
    p.setPen(QPen(isOn ? accent : QColor(190, 190, 190), 1));
    p.setBrush(isOn ? accent : (isDown() ? QColor(225, 225, 225) : QColor(248, 248, 248)));
    p.drawRoundedRect(box, 4, 4);
    // Text takes precedence: a button with a text does not draw its image.
    if (!text.isEmpty()) {
        QFont f = font();
        // Qt rejects pixel sizes below 1, hence the lower bound; 11.6 rounds to 12.
        f.setPixelSize(std::max(1, int(std::lround(fontSize))));
        p.setFont(f);
        p.setPen(isOn ? Qt::white : QColor(38, 38, 38));
        p.drawText(rect(), Qt::AlignCenter, text);
        return;
    }
    const QPixmap& image = isOn && !imgActive.isNull() ? imgActive : imgNormal;
    if (image.isNull()) return;
    // Size in logical units: a 36-pixel image with a device ratio of 2 is centred as 18 wide, at
    // x=6 in a button of width 30.
    const QSizeF size = image.deviceIndependentSize();
    p.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), image);
}

QPixmap annotToolIcon(const std::string& shape, const QColor& outline) {
    QPixmap image(18, 18);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fill = QColor::fromRgbF(0.667f, 1.0f, 1.0f);
    p.setBrush(fill);
    if (shape == "rect") {
        p.setPen(QPen(outline, 1.6));
        p.drawRect(QRectF(2.5, 2.5, 13, 13));
    } else if (shape == "ellipse") {
        p.setPen(QPen(outline, 1.6));
        p.drawEllipse(QRectF(2.7, 2.7, 12.6, 12.6));
    } else {
        // Any shape other than "rect" and "ellipse" gets this pentagon, with a dot on each corner.
        const QPointF points[5] = {{9, 2.5}, {15.5, 7}, {13, 15.5}, {5, 15.5}, {2.5, 7}};
        p.setPen(QPen(outline, 1.5));
        p.drawPolygon(points, 5);
        p.setPen(Qt::NoPen);
        p.setBrush(outline);
        for (const QPointF& v : points) p.drawEllipse(v, 1.4, 1.4);
    }
    return image;
}

// --- Labels ----------------------------------------------------------------------------------------

PassthroughLabel::PassthroughLabel(QWidget* parent) : QLabel(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// --- Turned controls -------------------------------------------------------------------------------

namespace {

// Paints `text` turned a quarter turn counter-clockwise, centred in `widget`.
void paintTurned(QWidget& widget, QPainter& p, const QString& text, const QFont& font, bool frame) {
    p.setRenderHint(QPainter::Antialiasing);
    // A point (x, y) of the unturned box lands at (y, height - x). In a widget 20 wide and 80
    // high, the text starts at the bottom edge and runs up to y=0.
    p.translate(0, widget.height());
    p.rotate(-90);
    const QRectF box(0, 0, widget.height(), widget.width());  // the unturned rectangle
    if (frame) {
        p.setPen(QPen(QColor(190, 190, 190), 1));
        p.setBrush(QColor(250, 250, 250));
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
    p.setFont(font);
    p.setPen(QColor::fromRgbF(0.2f, 0.2f, 0.2f));
    p.drawText(box, Qt::AlignCenter, text);
}

}  // namespace

RotatedPopup::RotatedPopup(QComboBox* popup, QWidget* parent) : QWidget(parent), popup_(popup) {
    // The combo box becomes a hidden child: it still holds the entries, the selection and the
    // signals, and is deleted with this widget.
    popup_->setParent(this);
    popup_->hide();
    connect(popup_, &QComboBox::currentIndexChanged, this, [this] {
        // A new choice can be longer or shorter, so the layout has to ask for the size again.
        updateGeometry();
        update();
    });
}

QSize RotatedPopup::unrotatedSize() const {
    const QFontMetrics metrics(popup_->font());
    const int text = metrics.horizontalAdvance(popup_->currentText() + QStringLiteral(" ▾"));
    // A text 60 wide in a font 14 high gives 76 by 20, which sizeHint() turns into 20 by 76.
    return {text + 16, std::max(20, metrics.height() + 6)};
}

QSize RotatedPopup::sizeHint() const { return unrotatedSize().transposed(); }

void RotatedPopup::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintTurned(*this, p, popup_->currentText() + QStringLiteral(" ▾"), popup_->font(), true);
}

void RotatedPopup::openMenu() {
    QMenu menu(this);
    for (int i = 0; i < popup_->count(); ++i) {
        QAction* action = menu.addAction(popup_->itemText(i));
        action->setCheckable(true);
        action->setChecked(i == popup_->currentIndex());
        action->setData(i);
    }
    QAction* chosen = menu.exec(mapToGlobal(QPoint(width(), 0)));
    // The menu was closed without a choice, so the selection stays and no signal is sent.
    if (!chosen) return;
    const int index = chosen->data().toInt();
    popup_->setCurrentIndex(index);
    // setCurrentIndex() does not emit activated(), so it is sent by hand, after the index is set,
    // for listeners that react to the user's choice.
    emit popup_->activated(index);
}

void RotatedPopup::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) openMenu();
}

RotatedLabel::RotatedLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize RotatedLabel::unrotatedSize() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text_) + 4, metrics.height()};
}

QSize RotatedLabel::sizeHint() const { return unrotatedSize().transposed(); }

void RotatedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintTurned(*this, p, text_, font(), false);
}

// --- GripDragButton --------------------------------------------------------------------------------

GripDragButton::GripDragButton(QWidget* parent) : QAbstractButton(parent) {
    setFixedSize(30, 23);
    setFocusPolicy(Qt::NoFocus);
    setText(QStringLiteral("⤴"));
    QFont f = font();
    f.setBold(true);
    f.setPixelSize(14);
    setFont(f);
}

void GripDragButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(0.184f, 0.435f, 0.929f));
    p.drawRoundedRect(QRectF(rect()), 4, 4);
    p.setPen(Qt::white);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

void GripDragButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractButton::mousePressEvent(event);
    pressAt_ = event->position();
    event->accept();
}

// Moving by no more than the threshold on both axes still counts as a press, so a slightly shaky
// click does not turn into a drag.
void GripDragButton::mouseMoveEvent(QMouseEvent* event) {
    if (!pressAt_) return;
    const QPointF d = event->position() - *pressAt_;
    if (std::abs(d.x()) <= kDragThreshold && std::abs(d.y()) <= kDragThreshold) return;
    pressAt_.reset();  // the drag ends the press: its release is no click
    startDrag();
}

// After a drag pressAt_ is empty, so the release ends here without a click.
void GripDragButton::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressAt_ || event->button() != Qt::LeftButton) return;
    pressAt_.reset();
    emit clicked();
}

// Returns false, with no drag begun, when there is no provider, no description or no encoded text.
// The mime data is created after these checks, so the early returns leave nothing to free.
bool GripDragButton::startDrag() {
    if (!configProvider) return false;
    const std::optional<GraphWinDragConfig> config = configProvider();
    if (!config) return false;
    const std::optional<std::string> json = encodeGraphWinDragConfig(*config);
    if (!json) return false;
    auto* data = new QMimeData;
    data->setData(QString::fromUtf8(graphWinPasteboardType.data(), qsizetype(graphWinPasteboardType.size())),
                  QByteArray::fromStdString(*json));
    // When runDrag stands in for the platform's drag, no QDrag takes over the data, so it is
    // deleted here and runDrag must not keep the pointer.
    if (runDrag) {
        runDrag(data);
        delete data;
        return true;
    }
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(snapshotImage());
    drag->exec(Qt::CopyAction);
    return true;
}

QPixmap GripDragButton::snapshotImage() { return grab(); }

// --- ClosureSlider ---------------------------------------------------------------------------------

ClosureSlider::ClosureSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setRange(0, kSteps);
    setTracking(true);  // continuous
    connect(this, &QSlider::valueChanged, this, [this](int step) {
        // setDoubleValue() moves the slider too. Without this test the rounded step would
        // overwrite the exact value and onChange would fire for a change made by code.
        if (setting_) return;
        exact_ = max_ <= min_ ? min_ : min_ + (max_ - min_) * double(step) / kSteps;
        fire();
    });
}

void ClosureSlider::setDoubleRange(double minimum, double maximum) {
    min_ = minimum;
    // Keeps max_ from falling below min_, which std::clamp in setDoubleValue() requires; the
    // present value is then fitted into the new range.
    max_ = std::max(minimum, maximum);
    setDoubleValue(exact_);
}

double ClosureSlider::doubleValue() const { return exact_; }

void ClosureSlider::setDoubleValue(double v) {
    // NaN and both infinities become the minimum.
    const double clamped = std::clamp(std::isfinite(v) ? v : min_, min_, max_);
    // An empty range would divide by zero, so it maps to step 0. In a range from 0 to 10, the
    // value 5 lands on half of kSteps.
    const int step = max_ <= min_ ? 0 : int(std::lround((clamped - min_) / (max_ - min_) * kSteps));
    exact_ = clamped;
    setting_ = true;
    setValue(step);
    setting_ = false;
}

void ClosureSlider::fire() {
    if (onChange) onChange(doubleValue());
}

}  // namespace sorvane
