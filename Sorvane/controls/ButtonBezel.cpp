/*
 * Paints a button through its style sheet and stores the same colour as a dynamic property, since
 * the sheet's text is awkward to read back.
 */
#include "controls/ButtonBezel.h"

#include <QApplication>
#include <QPalette>
#include <QPushButton>
#include <QVariant>

namespace sorvane {

QColor controlAccentColor() { return QApplication::palette().color(QPalette::Highlight); }

void setBezelColor(QPushButton& button, const QColor& color) {
    button.setStyleSheet(
        QString("QPushButton { background: %1; color: white; border-radius: 4px; padding: 2px 8px; }").arg(color.name()));
    button.setProperty(kBezelColorProperty, color);
}

// Gives none when the property was never set, holds no colour, or holds an invalid QColor.
std::optional<QColor> bezelColor(const QWidget& button) {
    const QVariant value = button.property(kBezelColorProperty);
    if (!value.isValid() || !value.canConvert<QColor>()) return std::nullopt;
    const QColor color = value.value<QColor>();
    if (!color.isValid()) return std::nullopt;
    return color;
}

}  // namespace sorvane
