/*
 * Draws gradient previews and turns mouse and slider input into callbacks. The bar and the swatch
 * both pass their stops through previewStops and paint them with fillPreview over a checkerboard.
 * The bar does not edit its stops: a press, drag or release only calls the callbacks, and the
 * owner changes the list. SliderNumSync sends slider and field input through one setValue, which
 * brings both controls to the same number before it reports.
 */
#include "controls/GradientStopBar.h"

#include "foundation/NumberText.h"
#include "controls/ColorWell.h"
#include "controls/WidgetText.h"
#include "sample_data/Localization.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QSlider>

#include <algorithm>
#include <cmath>
#include <limits>

namespace sorvane {

namespace {

// Expects the stops in ascending order, as previewStops returns them, and draws nothing for fewer
// than two.
void fillPreview(QPainter& p, const QRectF& r, const std::vector<PreviewStop>& stops) {
    if (stops.size() < 2) return;
    QLinearGradient gradient(r.topLeft(), r.topRight());
    // Qt keeps one colour a location; equal locations are nudged so that both colours show.
    double previous = -1;
    // With stops at 0.5 and 0.5 the second goes to 0.500001, which gives a hard edge. Starting
    // previous at -1 leaves a first stop at 0 where it is.
    for (const PreviewStop& s : stops) {
        double at = std::clamp(s.location, 0.0, 1.0);
        if (at <= previous) at = std::min(1.0, previous + 1e-6);
        gradient.setColorAt(at, s.color);
        previous = at;
    }
    p.fillRect(r, gradient);
}

}  // namespace

// Squares are counted from the rectangle's top left and the clip cuts those that stick out: an
// area of 23 × 15 takes 4 columns and 3 rows, the last of each cut short. The save and restore
// pair keeps the clip from the caller's later drawing.
void drawCheckerboard(QPainter& p, const QRectF& rect) {
    p.save();
    p.setClipRect(rect);
    p.fillRect(rect, QColor::fromRgbF(0.867f, 0.867f, 0.867f));
    for (int row = 0; rect.top() + row * 6 < rect.bottom(); ++row)
        for (int col = 0; rect.left() + col * 6 < rect.right(); ++col)
            if ((row + col) % 2 == 0) p.fillRect(QRectF(rect.left() + col * 6, rect.top() + row * 6, 6, 6), Qt::white);
    p.restore();
}

// Works on a copy, so the caller's stored order and its stop indices stay as they were. The stable
// sort keeps stops at equal positions in stored order, which decides the colour on each side of a
// hard edge.
std::vector<PreviewStop> previewStops(std::vector<GradientBar::Stop> stops) {
    std::stable_sort(stops.begin(), stops.end(), [](const auto& a, const auto& b) { return a.position < b.position; });
    std::vector<PreviewStop> out;
    for (const GradientBar::Stop& s : stops) {
        QColor c = colorFromText(s.color);
        // The stop's opacity replaces any alpha that came from the colour text; one that is not
        // finite counts as 1.
        c.setAlphaF(float(std::clamp(std::isfinite(s.opacity) ? s.opacity : 1.0, 0.0, 1.0)));
        out.push_back({std::clamp(std::isfinite(s.position) ? s.position : 0.0, 0.0, 1.0), c});
    }
    return out;
}

// --- The stop bar ------------------------------------------------------------------------------------------------

GradientBar::GradientBar(QWidget* parent) : QWidget(parent) {
    setObjectName("gradientBar");
    setFixedSize(220, 50);
}

// Position along the strip from 0 to 1. At the fixed width of 220 the strip starts at 2 and is 216
// wide, so x = 110 gives 108 / 216 = 0.5. Points beyond the ends are clamped, and a strip narrower
// than 1 avoids the division.
double GradientBar::fraction(double x) const {
    const QRectF s = strip();
    const double f = s.width() >= 1 ? (x - s.left()) / s.width() : x - s.left();
    return std::clamp(f, 0.0, 1.0);
}

// Finds a handle only at or below the strip's bottom edge, within 7 pixels sideways, one more than
// the knob's radius. Where handles overlap, the one stored first wins.
std::optional<int> GradientBar::stopIndex(QPointF point) const {
    const QRectF s = strip();
    if (point.y() < s.bottom()) return std::nullopt;
    for (size_t i = 0; i < stops.size(); ++i) {
        const double x = s.left() + s.width() * std::clamp(stops[i].position, 0.0, 1.0);
        if (std::abs(x - point.x()) <= 7) return static_cast<int>(i);
    }
    return std::nullopt;
}

void GradientBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(alpha);
    const QRectF s = strip();
    drawCheckerboard(p, s);
    fillPreview(p, s, previewStops(stops));
    p.setPen(QPen(QColor::fromRgbF(0.73f, 0.73f, 0.73f), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(s);
    const QColor accent = palette().color(QPalette::Highlight);
    for (size_t i = 0; i < stops.size(); ++i) {
        const double x = s.left() + s.width() * std::clamp(stops[i].position, 0.0, 1.0);
        p.fillRect(QRectF(x - 1, s.bottom(), 2, 4), QColor::fromRgbF(0.33f, 0.33f, 0.33f));
        const QRectF knob(x - 6, s.bottom() + 3, 12, 12);
        QColor fill = colorFromText(stops[i].color);
        // The knob shows the plain colour; the stop's opacity is seen only in the strip.
        fill.setAlphaF(1);
        p.setBrush(fill);
        const bool chosen = static_cast<int>(i) == selected;
        p.setPen(QPen(chosen ? accent : QColor::fromRgbF(0.33f, 0.33f, 0.33f), chosen ? 2 : 1));
        p.drawEllipse(knob);
    }
}

// A press on a handle selects it and starts a drag. Any other press within the strip's horizontal
// range asks for a new stop there, whatever its height.
void GradientBar::mousePressEvent(QMouseEvent* event) {
    const QPointF pt = event->position();
    if (const std::optional<int> hit = stopIndex(pt)) {
        dragIdx = selected = *hit;
        dragStartY = pt.y();
        willDelete = false;
        update();
        return;
    }
    const QRectF s = strip();
    if (pt.x() >= s.left() && pt.x() < s.right() && onAddStop) onAddStop(fraction(pt.x()));
}

void GradientBar::mouseMoveEvent(QMouseEvent* event) {
    if (dragIdx < 0) return;
    const QPointF pt = event->position();
    if (onMoveStop) onMoveStop(dragIdx, fraction(pt.x()));
    // Judged again on each move, so dragging back cancels the deletion. A press at y = 40 marks
    // the stop at 65 but not at 64. Requiring three stops leaves the two that a gradient needs.
    willDelete = stops.size() >= 3 && std::abs(pt.y() - dragStartY) > 24;
    alpha = willDelete ? 0.6 : 1;
    update();
}

void GradientBar::mouseReleaseEvent(QMouseEvent*) {
    if (dragIdx >= 0) {
        alpha = 1;
        // The drag state is copied and reset before the callbacks run, so they find the drag
        // already ended. A click without movement also comes through here and reports a selection.
        const int index = dragIdx;
        const bool remove = willDelete;
        dragIdx = -1;
        willDelete = false;
        if (!remove) {
            if (onSelectStop) onSelectStop(index);
            if (onLive) onLive();
        } else if (onDeleteStop) {
            onDeleteStop(index);
        }
        update();
    }
    dragIdx = -1;
    willDelete = false;
}

// --- Swatch ------------------------------------------------------------------------------------------------------

GradientSwatch::GradientSwatch(kestrilo::Gradient gradient, std::function<void()> onClick, QWidget* parent)
    : QWidget(parent), g(std::move(gradient)), onClick_(std::move(onClick)) {
    setFixedSize(24, 16);
    setToolTip(QString::fromStdString(kestrilo::Loc("最近使ったグラデーション")));
}

void GradientSwatch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    drawCheckerboard(p, r);
    // Missing fields become position 0, black and opacity 1. A single stop is filled as a plain
    // colour because fillPreview skips it; with no stops only the checkerboard shows.
    std::vector<GradientBar::Stop> stops;
    if (g.stops)
        for (const kestrilo::GradientStop& s : *g.stops)
            stops.push_back({s.pos.value_or(0), s.color.value_or("#000000"), s.opacity.value_or(1)});
    const std::vector<PreviewStop> preview = previewStops(stops);
    if (preview.size() == 1) p.fillRect(r, preview.front().color);
    fillPreview(p, r, preview);
    p.setPen(QPen(QColor::fromRgbF(0.7f, 0.7f, 0.7f), 1));
    p.drawRect(r);
}

void GradientSwatch::mousePressEvent(QMouseEvent*) {
    if (onClick_) onClick_();
}

// --- Slider pair --------------------------------------------------------------------------------------------------

SliderNumSync::SliderNumSync(int64_t mn, int64_t mx, QSlider* range, QLineEdit* num, std::function<void(int64_t)> onInput)
    : QObject(range), mn(mn), mx(mx), range(range), num(num), onInput(std::move(onInput)) {
    connect(range, &QSlider::valueChanged, this, [this] { fromRange(); });
    connect(num, &QLineEdit::editingFinished, this, [this] { fromNum(); });
}

void SliderNumSync::setValue(double d) {
    // Setting the slider below emits valueChanged, which comes back here through fromRange. The
    // flag ends that inner call; otherwise one change would reach onInput twice.
    if (applying_) return;
    // Rounded and clamped before any conversion to an integer (a typed 1e400 is only a large number).
    double n = std::isfinite(d) ? std::round(d) : double(mn);
    // In a range of 0 to 100, 12.6 becomes 13 and 250 becomes 100; NaN or infinity has already
    // become the minimum.
    n = std::clamp(n, double(mn), double(mx));
    const int64_t value = static_cast<int64_t>(n);
    applying_ = true;
    range->setValue(static_cast<int>(value));
    num->setText(QString::fromStdString(kestrilo::NumberText::integer(value)));
    applying_ = false;
    if (onInput) onInput(value);
}

void SliderNumSync::fromRange() { setValue(range->value()); }

// Text that is not a finite number sets the minimum, and the field is rewritten to match.
void SliderNumSync::fromNum() {
    const std::optional<double> typed = kestrilo::NumberText::parseDouble(num->text().toStdString());
    setValue(typed && std::isfinite(*typed) ? *typed : double(mn));
}

// The row is returned without a parent, so the caller has to place it in a layout or own it.
QWidget* makeSliderRow(const std::string& label, int64_t min, int64_t max, int64_t value,
                       std::function<void(int64_t)> onInput) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto* title = new QLabel(QString::fromStdString(label));
    title->setFont(pixelFont(11));
    title->setFixedWidth(64);
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setFixedWidth(110);
    // The range must come before the value: a new QSlider spans 0 to 99 and would cut 150 to 99.
    slider->setRange(static_cast<int>(min), static_cast<int>(max));
    slider->setValue(static_cast<int>(std::clamp(value, min, max)));
    auto* field = new QLineEdit(QString::fromStdString(kestrilo::NumberText::integer(value)));
    field->setAlignment(Qt::AlignRight);
    field->setFont(pixelFont(11));
    field->setFixedWidth(50);
    line->addWidget(title, 0, Qt::AlignVCenter);
    line->addWidget(slider, 0, Qt::AlignVCenter);
    line->addWidget(field, 0, Qt::AlignVCenter);
    // Connected only after the starting values are in place, so building the row does not call
    // onInput.
    new SliderNumSync(min, max, slider, field, std::move(onInput));
    return row;
}

}  // namespace sorvane
