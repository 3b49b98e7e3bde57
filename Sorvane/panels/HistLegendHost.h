#pragma once
// What the floating legend of a plot's series needs of the view beyond the document: the plot redrawn
// after a style edit, the editor's colour picker for a series' swatch, and where the plot's tile shows,
// so the legend opens beside it. The layout view implements it.
#include "panels/PanelHost.h"

#include <QRect>

#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace sorvane {

class HistLegendHost : public virtual PanelHost {
public:
    virtual void invalidatePlots(const std::vector<std::string>& ids) = 0;
    virtual void presentColorPicker(const std::string& target, QWidget* anchor) = 0;
    // The plot item's tile in the host widget's coordinates; none while the item has no tile.
    virtual std::optional<QRect> plotTileInHost(const std::string& itemId) = 0;
};

}  // namespace sorvane
