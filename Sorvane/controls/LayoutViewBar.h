#pragma once
// What the bars above the layout view share: the host they talk to, and a background of their own.
#include "controls/LayoutBarHost.h"

#include <QColor>
#include <QWidget>

namespace sorvane {

class LayoutViewBar : public QWidget {
public:
    // The host while the object that implements it lives, else none.
    LayoutBarHost* delegate() const { return host_.get(); }
    // From now on the bar does nothing: its host is going (a field that has the focus commits its
    // text when it goes with its bar, after the host is half gone).
    void forgetHost() { host_ = {}; }

protected:
    LayoutViewBar(LayoutBarHost* host, QColor background, QWidget* parent);

private:
    LayoutBarHostPointer host_;
};

}  // namespace sorvane
