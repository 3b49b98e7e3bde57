#pragma once
// What the gate style panel needs of the view beyond the document: the plot it restyles redrawn, the
// editor's colour picker for its well, whether gates show in colour, and word of its closing. The layout view implements it.
#include "panels/PanelHost.h"

#include <string>
#include <vector>

class QWidget;

namespace sorvane {

class GateStylePanel;

class GateStylePanelHost : public virtual PanelHost {
public:
    virtual void invalidatePlots(const std::vector<std::string>& ids) = 0;
    // Opens the editor's colour picker for the target, by the anchor.
    virtual void presentColorPicker(const std::string& target, QWidget* anchor) = 0;
    // The colour picker while it shows, else none: a press in it is no click away from the panel.
    virtual QWidget* shownColorPicker() = 0;
    // Whether the view draws gates in colour (else black, and a colour picked waits for that).
    virtual bool gatesDrawnInColour() const = 0;
    // The panel closed: a host that held it as its open one forgets it.
    virtual void gateStylePanelClosed(GateStylePanel* panel) = 0;
};

}  // namespace sorvane
