/*
 * Turns slider moves and typed text into one value and writes it back to both controls. Both
 * signals lead to apply, which snaps and clamps, shows the result and reports a change through
 * onChange. While show writes, applying is set, so the signals it causes do not come back in.
 */
#include "comp_editor/SliderFieldSync.h"

#include "foundation/NumberText.h"
#include "vector_geometry/NumberFormat.h"

#include <QLineEdit>
#include <QSlider>

#include <algorithm>
#include <cmath>

namespace sorvane {

SliderFieldSync::SliderFieldSync(QSlider* slider, QLineEdit* field, double mn, double mx, double step, double scale)
    : QObject(slider), mn(mn), mx(mx), step(step), scale(scale),
      decimals(kestrilo::NumberFormat::decimalsForStep(step, scale)), slider(slider), field(field) {
    slider->setRange(0, kSliderSteps);
    connect(slider, &QSlider::valueChanged, this, [this](int position) {
        if (applying) return;
        apply(this->mn + (this->mx - this->mn) * position / kSliderSteps);
    });
    connect(field, &QLineEdit::editingFinished, this, [this] {
        if (applying) return;
        const std::optional<double> typed = kestrilo::NumberText::parseTypedNumber(this->field->text().toStdString());
        if (!typed || this->scale == 0) return show(last);
        apply(*typed / this->scale);
    });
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

int SliderFieldSync::sliderPosition(double value) const {
    // An empty range would divide by zero below.
    if (mx <= mn) return 0;
    return static_cast<int>(std::lround((value - mn) / (mx - mn) * kSliderSteps));
}

void SliderFieldSync::show(double value) {
    applying = true;
    slider->setValue(sliderPosition(value));
    field->setText(QString::fromStdString(kestrilo::NumberText::fixed(value * scale, static_cast<int>(decimals))));
    applying = false;
}

void SliderFieldSync::apply(double value) {
    if (!std::isfinite(value)) return show(last);
    double snapped = step > 0 ? std::round(value / step) * step : value;
    // Clamping after snapping keeps the ends reachable: with step 10 and mx 95, 97 snaps to 100
    // and ends at 95.
    snapped = std::clamp(snapped, mn, mx);
    // Shown even when nothing changed, so that a typed 12.3 at step 1 turns back into 12.
    show(snapped);
    if (snapped == last) return;
    // Stored before the call, so onChange can read the new value or set last itself.
    last = snapped;
    if (onChange) onChange(snapped);
}

}  // namespace sorvane
