/*
 * Gives a bar its background through the palette's Window colour, which a child widget fills only
 * with autoFillBackground on.
 */
#include "controls/LayoutViewBar.h"

#include <QPalette>

namespace sorvane {

LayoutViewBar::LayoutViewBar(LayoutBarHost* host, QColor background, QWidget* parent) : QWidget(parent), host_(host) {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, background);
    setPalette(pal);
}

}  // namespace sorvane
