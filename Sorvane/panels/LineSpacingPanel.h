#pragma once
// The line spacing of text annotations, as a multiple of the normal line or in points: every change
// applies at once to the line-spacing edit the caller began (one undo step for the whole edit, taken
// by the document at its first apply); closing the window keeps what was applied. Main thread only.
#include "panels/PanelHost.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>

class QLineEdit;
class QRadioButton;
class QSlider;

namespace kestrilo {
class SorvaneApp;
}

namespace sorvane {

class LineSpacingPanel final : public QWidget {
    Q_OBJECT
public:
    // Opens the panel for the document's current line-spacing target; none without one.
    static LineSpacingPanel* present(PanelHost* host);
    LineSpacingPanel(PanelHost* host, std::string mode, double multVal, double ptVal);

    HostRef<PanelHost> host;
    std::string mode;
    double multVal = 1, ptVal = 19;
    QRadioButton *multRadio = nullptr, *ptRadio = nullptr;
    QSlider *multSlider = nullptr, *ptSlider = nullptr;  // tenths of a multiple; whole points
    QLineEdit *multField = nullptr, *ptField = nullptr;

    void modeChanged(int tag);
    void multSliderChanged();
    void multFieldChanged();
    void ptSliderChanged();
    void ptFieldChanged();

private:
    void enableByMode();
    void apply();
    bool updating_ = false;
};

}  // namespace sorvane
