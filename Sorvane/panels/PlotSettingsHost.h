#pragma once
// What the plot settings window needs of the view beyond the document: its plots redrawn after an edit,
// and where a plot shows on the screen, so the window opens beside the plots it edits. The layout view
// implements it.
#include "panels/PanelHost.h"

#include <QRect>

#include <string>
#include <vector>

namespace sorvane {

class PlotSettingsHost : public virtual PanelHost {
public:
    virtual void invalidatePlots(const std::vector<std::string>& ids) = 0;
    // The plot item's box on the screen (global coordinates) within the visible page; empty where it
    // does not show.
    virtual QRect plotItemOnScreen(const std::string& itemId) = 0;
};

}  // namespace sorvane
