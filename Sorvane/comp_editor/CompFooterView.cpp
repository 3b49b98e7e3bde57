/*
 * Shows two coefficients, one per row, each as a slider, a bar and a percentage field that can be
 * edited. A row reads and writes its coefficient through getCoef and setCoef, and the bar's copy
 * serves painting only. A slider drag is spread over callbacks: begin on press, live on each value
 * change, commit on release. A number edit runs its begin, live and commit callbacks in one go.
 * After a change from outside, refresh must be called to bring a row up to date.
 */
#include "comp_editor/CompFooterView.h"

#include "comp_editor/CompEditorLogic.h"
#include "foundation/NumberText.h"
#include "sample_data/CompMath.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace sorvane {

namespace {

QFont footerFont(const QFont& base, double points, bool bold = false) {
    QFont font = base;
    font.setPixelSize(static_cast<int>(points));  // the sizes are in logical pixels, as points are on screen
    font.setBold(bold);
    return font;
}

// Coefficients are fractions inside and percentages on screen: 0.1234 reads 12.34.
QString percentText(double coef) { return QString::fromStdString(kestrilo::NumberText::fixed(coef * 100, 2)); }

}  // namespace

// --- Slider ----------------------------------------------------------------------------------------------

CompFooterSlider::CompFooterSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setRange(-kSteps, kSteps);
    setTracking(true);
    // Keys would change the coefficient outside a press and release, without an undo step.
    setFocusPolicy(Qt::NoFocus);
}

// Moves the slider without signals. Otherwise valueChanged would reach sliderChanged, which would
// write the coefficient back rounded to a slider step and clamped to the slider's range.
void CompFooterSlider::setPosition(double s) {
    const QSignalBlocker quiet(this);
    setValue(static_cast<int>(std::lround(std::clamp(s, -1.0, 1.0) * kSteps)));
}

void CompFooterSlider::mousePressEvent(QMouseEvent* event) {
    // Runs before the base class handles the press, because that may already move the slider and
    // change the coefficient; the begin callback has to see the old value.
    if (onBegin) onBegin();
    tracking_ = true;
    QSlider::mousePressEvent(event);
}

void CompFooterSlider::mouseReleaseEvent(QMouseEvent* event) {
    // The base class goes first so that a last value change arrives before the commit. Clearing
    // the flag in the same step as testing it gives one commit per press and none for a release
    // without a press.
    QSlider::mouseReleaseEvent(event);
    if (!std::exchange(tracking_, false)) return;
    if (onCommit) onCommit();
}

// --- Bar -------------------------------------------------------------------------------------------------

CompFooterBar::CompFooterBar(QWidget* parent) : QWidget(parent) { setFixedHeight(4); }

// Maps −1 to 1 onto 0 to 100 with zero in the middle and returns fractions of the bar's width. For
// 0.2, p is 60, so the span starts at 0.5 and is 0.1 wide; for −0.2, p is 40 and the same width
// starts at 0.4. Values beyond ±1 fill their half.
std::optional<CompFooterBar::Span> CompFooterBar::blueSpan(double coef) {
    const double p = std::clamp((coef + 1) * 50, 0.0, 100.0);
    const double length = coef >= 0 ? p - 50 : 50 - p;
    if (!(length > 0.01)) return std::nullopt;
    return Span{(coef >= 0 ? 50 : p) / 100, length / 100};
}

void CompFooterBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF bounds = rect();
    const double radius = bounds.height() / 2;
    painter.setBrush(QColor::fromRgbF(0.87f, 0.87f, 0.87f));
    painter.drawRoundedRect(bounds, radius, radius);
    if (const std::optional<Span> blue = blueSpan(coef)) {
        painter.setBrush(QColor::fromRgbF(0.29f, 0.56f, 0.91f));
        painter.drawRoundedRect(QRectF(bounds.width() * blue->start, 0, bounds.width() * blue->width, bounds.height()),
                                radius, radius);
    }
}

// --- Row -------------------------------------------------------------------------------------------------

CompFooterRow::CompFooterRow(const std::string& name, QWidget* parent) : QWidget(parent) {
    setObjectName(QString::fromStdString("footerRow" + name));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);

    label = new QLabel(QString::fromStdString(name + ":"), this);
    label->setFont(footerFont(font(), 11, true));
    label->setFixedWidth(18);
    row->addWidget(label);

    sliderStack = new QWidget(this);
    sliderStack->setObjectName("sliderStack");
    auto* stack = new QVBoxLayout(sliderStack);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(1);
    slider = new CompFooterSlider(sliderStack);
    bar = new CompFooterBar(sliderStack);
    stack->addWidget(slider);
    stack->addWidget(bar);
    row->addWidget(sliderStack);

    auto* hint = new QLabel(QStringLiteral("↑/↓ ±1;  Shift+↑/↓ ±0.1"), this);
    hint->setFont(footerFont(font(), 9));
    hint->setForegroundRole(QPalette::PlaceholderText);
    hint->setMinimumWidth(0);
    // Lets the layout squeeze the hint below its text width, so a narrow window cuts the hint and
    // not the number field.
    hint->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(hint, 1);

    numberField = new QLineEdit(this);
    numberField->setObjectName("numberField");
    numberField->setFont(footerFont(font(), 11));
    numberField->setAlignment(Qt::AlignCenter);
    numberField->setFixedWidth(56);
    // Lets the row take the Up and Down keys before the field handles them.
    numberField->installEventFilter(this);
    row->addWidget(numberField);

    percentLabel = new QLabel(QStringLiteral("%"), this);
    percentLabel->setFont(footerFont(font(), 11));
    row->addWidget(percentLabel);

    connect(slider, &QSlider::valueChanged, this, [this] { sliderChanged(); });
    // Typed digits take effect on Return or when the field loses focus, not with each keystroke.
    connect(numberField, &QLineEdit::editingFinished, this, [this] { numberChanged(); });
    // The lambdas look up the row's callbacks at the time of the call, so these can be set,
    // replaced or cleared later without wiring the slider again.
    const QPointer<CompFooterRow> self = this;
    slider->onBegin = [self] {
        if (self && self->onDragBeginStored) self->onDragBeginStored();
    };
    slider->onCommit = [self] {
        if (self && self->onCommit) self->onCommit();
    };
}

double CompFooterRow::sliderStackWidth(double rowWidth) const {
    // With a percent sign 12 wide, a row of 404 gives 0.7 × (404 − 104) = 210. The lower bound
    // keeps a very narrow row from asking for a negative width.
    return std::max(0.0, 0.7 * rowWidth - 0.7 * (percentLabel->sizeHint().width() + 74 + 18));
}

void CompFooterRow::resizeEvent(QResizeEvent* event) {
    sliderStack->setFixedWidth(static_cast<int>(std::round(sliderStackWidth(width()))));
    QWidget::resizeEvent(event);
}

// Detaches the row from its coefficient. Moving the slider then still changes the text and the bar
// but stores nothing, and refresh returns at once, leaving the last number on display.
void CompFooterRow::clearCallbacks() {
    getCoef = nullptr;
    setCoef = nullptr;
    onLive = onCommit = onNumberEditBegin = onDragBeginStored = nullptr;
}

// Setting the text from code does not emit editingFinished, so this cannot loop back into
// numberChanged.
void CompFooterRow::showCoef(double coef) {
    numberField->setText(percentText(coef));
    bar->coef = coef;
    bar->update();
}

void CompFooterRow::refresh() {
    if (!getCoef) return;
    const double c = getCoef();
    slider->setPosition(kestrilo::CompMath::coefToSlider(c));
    showCoef(c);
}

void CompFooterRow::sliderChanged() {
    const double s = slider->position();
    // Squares the position but keeps its sign, which gives finer control near zero: 0.5 becomes
    // 0.25, or 25.00 percent, and −0.1 becomes −0.01. The way back in refresh goes through
    // coefToSlider.
    const double c = s * std::abs(s);
    if (setCoef) setCoef(c);
    // Updates only the text and the bar. A full refresh would also set the slider's position while
    // the user is dragging it.
    showCoef(c);
    if (onLive) onLive();
}

void CompFooterRow::numberChanged() {
    const std::optional<double> value = kestrilo::NumberText::parseTypedNumber(numberField->text().toStdString());
    // Text that is not a number is replaced by the current coefficient, and none of the edit
    // callbacks run.
    if (!value) return refresh();
    // Comes before the store so that the listener can still record the old matrix.
    if (onNumberEditBegin) onNumberEditBegin();
    if (setCoef) setCoef(*value / 100);
    // Reads the coefficient back, so the row shows what was really stored. Typing 12.5 stores
    // 0.125 and the field then reads 12.50.
    refresh();
    if (onLive) onLive();
    if (onCommit) onCommit();
}

void CompFooterRow::stepNumber(double step) {
    // Steps from the text in the field, including digits not yet entered; unreadable text counts
    // as 0, so Up then gives 1.00.
    const double current = kestrilo::NumberText::parseTypedNumber(numberField->text().toStdString()).value_or(0);
    numberField->setText(QString::fromStdString(kestrilo::NumberText::fixed(current + step, 2)));
    // Called directly because the new text raises no editingFinished by itself.
    numberChanged();
}

bool CompFooterRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched != numberField || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Up && key->key() != Qt::Key_Down) return QWidget::eventFilter(watched, event);
    const double size = key->modifiers() & Qt::ShiftModifier ? 0.1 : 1.0;
    stepNumber(key->key() == Qt::Key_Up ? size : -size);
    // Marks the key as handled, so the field does not see it as well.
    return true;
}

// --- Footer ----------------------------------------------------------------------------------------------

CompFooterView::CompFooterView(QWidget* parent) : QWidget(parent) {
    setObjectName("footerPanel");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 2, 0, 0);
    column->setSpacing(4);
    titleLabel = new QLabel(this);
    titleLabel->setObjectName("footerTitle");
    titleLabel->setFont(footerFont(font(), 10, true));
    QPalette palette = titleLabel->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgbF(0.27f, 0.27f, 0.27f));
    titleLabel->setPalette(palette);
    // Keeps a long title from widening the footer and with it the window.
    titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(titleLabel);
    auto* rows = new QHBoxLayout;
    rows->setSpacing(16);
    rowH = new CompFooterRow("H", this);
    rowV = new CompFooterRow("V", this);
    // Equal stretch gives both rows the same share of the width.
    rows->addWidget(rowH, 1);
    rows->addWidget(rowV, 1);
    column->addLayout(rows);
    column->addStretch(1);
}

}  // namespace sorvane
