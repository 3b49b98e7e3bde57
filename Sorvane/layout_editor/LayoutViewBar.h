#pragma once
// What the bars above the layout view share: the view they talk to, and a background of their own.
#include <QColor>
#include <QPointer>
#include <QWidget>

namespace sorvane {

class NativeLayoutView;

class LayoutViewBar : public QWidget {
public:
    QPointer<NativeLayoutView> delegate;

protected:
    LayoutViewBar(NativeLayoutView* host, QColor background, QWidget* parent);
};

}  // namespace sorvane
