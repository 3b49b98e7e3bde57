#pragma once
// The small floating panel that changes one gate's colour and outline width on one plot of a layout
// only: the change is kept in the plot item as an override under the gate's link id (else its id).
// Every change applies at once; all changes made in one panel are one undo step; a click outside it
// closes it.
#include "panels/GateStylePanelHost.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>

class QSlider;

namespace sorvane {

class ColorWell;

// The colour window's target of the open gate style panel's well.
inline constexpr const char* kGateStyleColorTarget = "gateStyle";

class GateStylePanel final : public QWidget {
    Q_OBJECT
public:
    GateStylePanel(GateStylePanelHost* host, std::string itemId, std::string ovKey);
    ~GateStylePanel() override;

    void build(const std::string& title, const std::string& color, double width);
    // A colour from the editor's colour window, opened by the well with kGateStyleColorTarget.
    void pickedColor(const std::string& color);
    void onColorChanged();
    void widthChanged(double value);
    void close();
    void beginUndoSession();

    HostRef<GateStylePanelHost> host;
    const std::string itemId;
    const std::string ovKey;
    std::optional<int64_t> undoEpochAtPush;
    bool outsideMonitor = false;
    ColorWell* colorWell = nullptr;
    QSlider* widthSlider = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void handleOutsideClick(QObject* watched, QEvent* event);
};

}  // namespace sorvane
