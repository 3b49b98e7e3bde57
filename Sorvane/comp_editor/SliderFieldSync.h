#pragma once
// A slider and a number field kept in step: either one sets the value, which is snapped to the step,
// clamped to the range and then shown by both.
#include <cstdint>
#include <functional>

#include <QObject>

class QLineEdit;
class QSlider;
class QWidget;

namespace sorvane {

class SliderFieldSync final : public QObject {
public:
    // The sync belongs to the slider (its Qt parent) and lives as long as it.
    SliderFieldSync(QSlider* slider, QLineEdit* field, double mn, double mx, double step, double scale);

    // A small editable number field, right-aligned, system font 11.
    static QLineEdit* makeNumberField(int width, QWidget* parent = nullptr);

    void apply(double value);
    double value() const { return last; }

    double mn, mx, step, scale;
    int64_t decimals;
    QSlider* slider;
    QLineEdit* field;
    std::function<void(double)> onChange;
    bool applying = false;
    double last = 0;

private:
    static constexpr int kSliderSteps = 1000;
    int sliderPosition(double value) const;
    void show(double value);
};

}  // namespace sorvane
