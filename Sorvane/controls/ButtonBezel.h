#pragma once
// A push button's bezel colour: the fill its style sheet paints, also kept in the button's
// "bezelColor" property, where tests and the diagnostic mode read it back. Main thread only.
#include <QColor>

#include <optional>

class QPushButton;
class QWidget;

namespace sorvane {

inline constexpr const char* kBezelColorProperty = "bezelColor";
// The control accent colour that highlighted buttons take: the palette's highlight.
QColor controlAccentColor();
// Fills the button with the colour (white title, rounded corners) and records it.
void setBezelColor(QPushButton& button, const QColor& color);
// The colour set on the button; none for a plain bezel.
std::optional<QColor> bezelColor(const QWidget& button);

}  // namespace sorvane
