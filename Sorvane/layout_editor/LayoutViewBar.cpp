#include "layout_editor/LayoutViewBar.h"

#include "layout_editor/NativeLayoutView.h"

#include <QPalette>

namespace sorvane {

LayoutViewBar::LayoutViewBar(NativeLayoutView* host, QColor background, QWidget* parent) : QWidget(parent), delegate(host) {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, background);
    setPalette(pal);
}

}  // namespace sorvane
