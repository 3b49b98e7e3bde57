#pragma once
// What the side panels share in building themselves: their light background and the removal of
// every row before a rebuild.
#include <QColor>
#include <QLayout>
#include <QPalette>
#include <QWidget>

namespace sorvane {

// The panels' background, calibrated white 0.97.
inline void setPanelBackground(QWidget& panel) {
    panel.setAutoFillBackground(true);
    QPalette pal = panel.palette();
    pal.setColor(QPalette::Window, QColor::fromRgbF(0.97f, 0.97f, 0.97f));
    panel.setPalette(pal);
}

// Takes every row out of the layout (`keep` stays a child, only hidden). A row may hold the control
// whose signal runs the rebuild, so it is deleted on the next turn of the event loop.
inline void removeRows(QLayout& layout, QWidget* keep = nullptr) {
    while (QLayoutItem* row = layout.takeAt(0)) {
        if (QWidget* w = row->widget()) {
            w->hide();
            if (w != keep) {
                w->setParent(nullptr);
                w->deleteLater();
            }
        }
        delete row;
    }
}

}  // namespace sorvane
