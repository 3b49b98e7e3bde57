#pragma once
// A slider and a number field kept in step: either one sets the value, which is snapped to the step,
// clamped to the range and then shown by both; the change callback hears only real changes.
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>

#include <QObject>

class QLineEdit;
class QSlider;
class QWidget;

namespace sorvane {

class SliderFieldSync final : public QObject {
public:
    // The sync belongs to the slider (its Qt parent) and lives as long as it. A Qt slider holds
    // integers, so the sync gives it one position per step of the range. With a starting value it
    // is shown snapped and clamped at once, without a call of onChange.
    SliderFieldSync(QSlider* slider, QLineEdit* field, double mn, double mx, double step, double scale,
                    std::function<void(double)> onChange = nullptr, std::optional<double> initial = std::nullopt);

    // A small editable number field, right-aligned, system font 11.
    static QLineEdit* makeNumberField(int width, QWidget* parent = nullptr);

    // Snaps, clamps and shows the value; with notify, a changed value goes to onChange.
    void apply(double value, bool notify = true);
    double value() const { return last; }
    // A listener's correction of the value it heard (a bound kept below another), allowed from inside
    // onChange: the slider and field show it and it becomes the value, with no callback.
    void showCorrected(double value);
    // The value a slider position stands for.
    double valueAtPosition(int position) const;
    // Reads the field's text and applies it (what Return and leaving the field do).
    void commitField();

    double mn, mx, step, scale;
    int64_t decimals;
    QSlider* slider;
    QLineEdit* field;
    std::function<void(double)> onChange;
    bool applying = false;
    double last = std::numeric_limits<double>::quiet_NaN();

private:
    int positions_ = 1000;
    int sliderPosition(double value) const;
    void show(double value);
};

}  // namespace sorvane
