#pragma once
// A colour control of the side panels: a small swatch that shows a colour and, when clicked, opens
// the colour picker for itself. What opens is one replaceable function; until the layout editor's
// own picker takes over it is the platform's colour dialog, non-modal, following every change live.
#include <QColor>
#include <QPointer>
#include <QToolButton>

#include <functional>
#include <string>

class QColorDialog;

namespace sorvane {

class ColorWell final : public QToolButton {
    Q_OBJECT
public:
    ColorWell(QSize size, QWidget* parent = nullptr);

    QColor color() const { return color_; }
    // Shows a colour without announcing it.
    void setColor(const QColor& color);
    // A colour the user chose (from the picker): shown and announced.
    void choose(const QColor& color);
    // Whether the picker offers an alpha channel for this well.
    bool showsAlpha = false;
    // Offered by the picker as its gradient mode when set (fills and strokes of shapes).
    std::function<void()> onGradientMode;
    // The stand-in picker open for this well, if any.
    QPointer<QWidget> picker;
    // What a click opens instead of the stand-in: the editor's colour window for the well's target.
    std::function<void()> onOpen;

signals:
    void colorChanged(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_ = Qt::black;
};

// Opens the colour picker for a well. Repoint it to the layout editor's picker once that exists.
std::function<void(ColorWell& well)>& colorPickerOpener();

// A colour as "#" and six lower-case hexadecimal digits in sRGB, the alpha dropped.
std::string hexStringFromColor(const QColor& color);
// A colour text as the document holds it ("#rgb", "#rrggbb", CSS names, "transparent") at opacity 1.
QColor colorFromText(const std::string& text);

}  // namespace sorvane
