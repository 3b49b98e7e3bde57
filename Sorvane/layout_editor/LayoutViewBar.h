#pragma once
// What the bars above the layout view share: the view they talk to, and a background of their own.
#include <QColor>
#include <QPointer>
#include <QWidget>

namespace sorvane {

class LayoutView;

class LayoutViewBar : public QWidget {
public:
    QPointer<LayoutView> delegate;

protected:
    LayoutViewBar(LayoutView* host, QColor background, QWidget* parent);
};

}  // namespace sorvane
