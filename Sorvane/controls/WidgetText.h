#pragma once
// The editor's widget texts and fonts: texts through the localisation table, sizes in pixels (a
// point here is a logical pixel, so "11 pt" is an 11-pixel font at any screen resolution).
#include "sample_data/Localization.h"

#include <QFont>
#include <QString>

namespace sorvane {

inline QString locText(const char* text) { return QString::fromStdString(kestrilo::Loc(text)); }

inline QFont pixelFont(int pixels, bool bold = false) {
    QFont font;
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

}  // namespace sorvane
