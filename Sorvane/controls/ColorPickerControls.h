#pragma once
// The small views the colour picker is made of: a clickable swatch, a slider drawn over a colour
// gradient that only produces whole numbers, and a text field that reports its text when editing
// ends. Made in code only; main thread only.
#include <QColor>
#include <QLineEdit>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sorvane {

// One swatch of the palette or recent grid; no colour draws white with a red slash.
class ClosureColorCell final : public QWidget {
    Q_OBJECT
public:
    ClosureColorCell(std::optional<std::string> color, std::function<void()> handler, QWidget* parent = nullptr);

    std::function<void()> handler;
    bool selected = false;
    std::optional<std::string> color;
    bool hover = false;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

// A horizontal slider over a gradient of track colours; the mouse sets maxV × t rounded, halves away
// from zero. Setting value or trackColors from outside reports nothing; the owner asks for the redraw.
class ColorSlider final : public QWidget {
    Q_OBJECT
public:
    ColorSlider(double minV, double maxV, double value, std::function<void(double)> onChange, QWidget* parent = nullptr);

    double minV = 0, maxV = 0, value = 0;
    std::vector<QColor> trackColors{Qt::white, Qt::black};
    std::function<void(double)> onChange;

    // Where the knob's centre lies for the current value (widget x).
    double knobCenterX() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void setFromMouse(double x);
};

// Reports its text when editing ends (Return, Tab or focus loss), changed or not.
class ClosureTextField final : public QLineEdit {
    Q_OBJECT
public:
    explicit ClosureTextField(QWidget* parent = nullptr);
    std::function<void(const std::string&)> onCommit;

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    void endEditing();
};

// The sRGB colour of "#rrggbb" (either case); black for any other text, as the picker shows it.
QColor colorFromHex(const std::string& hex);

}  // namespace sorvane
