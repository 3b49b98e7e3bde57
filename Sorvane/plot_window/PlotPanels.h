#pragma once
// Plot views as the content of the workspace window's floating plot panels.
#include "shell/GraphPanel.h"

#include <memory>

namespace sorvane {

// A plot view for the request, loaded with its sample, its population and its channels.
std::unique_ptr<PlotPanelContent> makePlotViewPanelContent(const PlotPanelRequest& request);
// Makes every workspace window's new plot panels show plot views.
void enablePlotPanels();

}  // namespace sorvane
