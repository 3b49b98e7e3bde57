#pragma once
// The rulers along the top and the left of the page, in centimetres or inches of the printed paper,
// and the square where they meet; the readers of the editor's preferences and the names of the
// notifications that announce their changes. Main thread only.
#include "controls/LayoutBarHost.h"

#include <QWidget>

#include <string_view>

namespace sorvane {

inline constexpr std::string_view kRulerUnitChanged = "SorvaneRulerUnitChanged";
inline constexpr std::string_view kGateColorModeChanged = "SorvaneGateColorModeChanged";
inline constexpr std::string_view kWorkspacePopCountDisplayChanged = "SorvaneWorkspacePopCountDisplayChanged";

// The gate colour preference, read on every call (the grid step's reader is the shell's
// currentGridSnapMM).
bool gateColorModeIsColored();

class LayoutRulerView final : public QWidget {
    Q_OBJECT
public:
    enum class Orientation { horizontal, vertical };
    explicit LayoutRulerView(Orientation orientation, QWidget* parent = nullptr);
    static bool unitIsInch();
    Orientation orientation;
    LayoutBarHostPointer host;

    // What the last drawing put where (ruler coordinates along its length), for tests.
    struct DrawnTick {
        double at = 0;
        bool major = false;
    };
    struct DrawnLabel {
        double at = 0;
        QString text;
    };
    std::vector<DrawnTick> drawnTicks;
    std::vector<DrawnLabel> drawnLabels;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class LayoutRulerCornerView final : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace sorvane
