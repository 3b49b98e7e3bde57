#pragma once
// The fine-tune footer below the grid: one row per direction of the selected cell's two
// coefficients, each with a slider, a bar showing the value and a number field in percent.
#include <functional>
#include <optional>
#include <string>

#include <QSlider>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace sorvane {

// Slider whose press and release bracket one drag: onBegin before the tracking, onCommit after it.
class CompFooterSlider final : public QSlider {
public:
    explicit CompFooterSlider(QWidget* parent = nullptr);
    std::function<void()> onBegin;
    std::function<void()> onCommit;
    // Positions are −1 … 1 over the integer steps of the slider.
    static constexpr int kSteps = 10000;
    double position() const { return static_cast<double>(value()) / kSteps; }
    void setPosition(double s);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool tracking_ = false;
};

// A centred bar: blue to the right for positive coefficients, to the left for negative ones.
class CompFooterBar final : public QWidget {
public:
    explicit CompFooterBar(QWidget* parent = nullptr);
    double coef = 0;
    // The blue part as fractions of the width (start, width); none when it is too short to show.
    struct Span {
        double start = 0, width = 0;
    };
    static std::optional<Span> blueSpan(double coef);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class CompFooterRow final : public QWidget {
public:
    CompFooterRow(const std::string& name, QWidget* parent = nullptr);

    void refresh();
    void sliderChanged();
    void numberChanged();
    // The arrow keys of the number field: a step in percent from the field's text.
    void stepNumber(double step);
    void clearCallbacks();

    QLabel* label;
    QWidget* sliderStack;  // the slider above the bar
    QLabel* percentLabel;
    CompFooterSlider* slider;
    CompFooterBar* bar;
    QLineEdit* numberField;

    std::function<double()> getCoef;
    std::function<void(double)> setCoef;
    std::function<void()> onLive;
    std::function<void()> onCommit;
    std::function<void()> onNumberEditBegin;
    std::function<void()> onDragBeginStored;

    // The slider stack's width in a row of that width; the hint takes what is left.
    double sliderStackWidth(double rowWidth) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showCoef(double coef);
};

class CompFooterView final : public QWidget {
public:
    explicit CompFooterView(QWidget* parent = nullptr);
    QLabel* titleLabel;
    CompFooterRow* rowH;
    CompFooterRow* rowV;
};

}  // namespace sorvane
