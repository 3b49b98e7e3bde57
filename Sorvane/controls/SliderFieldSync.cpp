/*
 * Slider moves and finished edits of the field both end in apply, which snaps, clamps, shows the
 * result in both controls, stores it in last and then calls onChange. The flag applying blocks
 * re-entry: it is set while show writes to the controls and while the callback runs, so the
 * signals these cause are dropped. Values are kept unscaled; only the field's text is multiplied
 * by scale.
 */
#include "controls/SliderFieldSync.h"

#include "foundation/NumberText.h"
#include "vector_geometry/NumberFormat.h"

#include <QLineEdit>
#include <QSlider>

#include <algorithm>
#include <cmath>

namespace sorvane {

namespace {

constexpr int kMaxSliderPositions = 100000;

}  // namespace

SliderFieldSync::SliderFieldSync(QSlider* slider, QLineEdit* field, double mn, double mx, double step, double scale,
                                 std::function<void(double)> onChange, std::optional<double> initial)
    : QObject(slider), mn(mn), mx(mx), step(step), scale(scale),
      decimals(kestrilo::NumberFormat::decimalsForStep(step, scale)), slider(slider), field(field),
      onChange(std::move(onChange)) {
    // One position a step keeps every position on a multiple of the step.
    const double span = mx - mn;
    // A range that fails this test keeps the default of 1000 positions. From 0 to 10 with step 0.5
    // gives 20.
    if (step > 0 && std::isfinite(span) && span > 0 && span / step <= kMaxSliderPositions)
        positions_ = std::max(1, static_cast<int>(std::lround(span / step)));
    slider->setRange(0, positions_);
    slider->setTracking(true);
    connect(slider, &QSlider::valueChanged, this, [this](int position) {
        if (applying) return;
        apply(valueAtPosition(position));
    });
    connect(field, &QLineEdit::editingFinished, this, &SliderFieldSync::commitField);
    if (initial) apply(*initial, false);
}

QLineEdit* SliderFieldSync::makeNumberField(int width, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    QFont font = field->font();
    font.setPixelSize(11);
    field->setFont(font);
    field->setAlignment(Qt::AlignRight);
    field->setFixedWidth(width);
    return field;
}

double SliderFieldSync::valueAtPosition(int position) const {
    return mn + (mx - mn) * position / positions_;
}

int SliderFieldSync::sliderPosition(double value) const {
    // Also catches NaN bounds, and keeps the division below from running on an empty range.
    if (!(mx > mn)) return 0;
    return static_cast<int>(std::lround(std::clamp((value - mn) / (mx - mn), 0.0, 1.0) * positions_));
}

void SliderFieldSync::show(double value) {
    applying = true;
    slider->setValue(sliderPosition(value));
    field->setText(QString::fromStdString(kestrilo::NumberText::fixed(value * scale, static_cast<int>(decimals))));
    applying = false;
}

void SliderFieldSync::showCorrected(double value) {
    if (!std::isfinite(value)) return;
    // show clears applying when it ends. Inside onChange the flag must stay set, or a change made
    // later in the callback would start a new apply.
    const bool wasApplying = applying;
    show(value);
    applying = wasApplying;
    last = value;
}

void SliderFieldSync::commitField() {
    if (applying) return;
    // A text that is not a number is never taken for one: the field shows the value again.
    const std::optional<double> typed = kestrilo::NumberText::parseTypedNumber(field->text().toStdString());
    if (!typed) return show(last);
    apply(*typed / (scale == 0 ? 1 : scale));
}

void SliderFieldSync::apply(double value, bool notify) {
    if (applying) return;
    if (!std::isfinite(value)) return show(last);
    // Clamping after snapping lets a bound off the step be reached: with a range of 0 to 10 and
    // step 3, 11 snaps to 12 and becomes 10.
    double snapped = step > 0 ? step * std::round(value / step) : value;
    // Upper bound first, so that with mn above mx the minimum wins.
    snapped = snapped < mx ? snapped : mx;
    snapped = mn <= snapped ? snapped : mn;
    show(snapped);
    // last starts as NaN, which equals nothing, so the first value applied with notify is
    // reported.
    if (notify && snapped == last) return;
    last = snapped;
    if (notify && onChange) {
        applying = true;  // an update started from inside the callback is ignored
        onChange(snapped);
        applying = false;
    }
}

}  // namespace sorvane
