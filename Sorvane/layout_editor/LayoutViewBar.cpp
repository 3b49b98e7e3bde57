/*
 * Fills the bar's background with one palette colour and keeps a guarded pointer to its host view.
 */
#include "layout_editor/LayoutViewBar.h"

#include "layout_editor/LayoutView.h"

#include <QPalette>

namespace sorvane {

LayoutViewBar::LayoutViewBar(LayoutView* host, QColor background, QWidget* parent) : QWidget(parent), delegate(host) {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, background);
    setPalette(pal);
}

}  // namespace sorvane
