#pragma once
// The fixed colours of the toolbar's controls and icons.
#include <QColor>

namespace sorvane::ToolbarPalette {

inline QColor face() { return QColor::fromRgbF(0.99f, 0.99f, 0.99f); }
inline QColor edge() { return QColor::fromRgbF(0.75f, 0.75f, 0.75f); }
inline QColor ink() { return QColor::fromRgbF(0.15f, 0.15f, 0.15f); }  // inactive text and images
inline QColor accent() { return QColor::fromRgbF(0.184f, 0.435f, 0.929f); }
inline QColor iconFill() { return QColor::fromRgbF(0.667f, 1.0f, 1.0f); }
inline QColor nodeDot() { return QColor::fromRgbF(1.0f, 0.0f, 1.0f); }
inline QColor gold() { return QColor::fromRgbF(1.0f, 0.8f, 0.0f); }
inline QColor blue() { return QColor::fromRgbF(0.0f, 0.478f, 1.0f); }
inline QColor orange() { return QColor::fromRgbF(1.0f, 0.584f, 0.0f); }
inline QColor green() { return QColor::fromRgbF(0.0f, 0.667f, 0.0f); }
// The ink of menu images.
inline QColor menuInk() { return QColor::fromRgbF(0.1f, 0.1f, 0.1f); }

}  // namespace sorvane::ToolbarPalette
