// Placing a plot view's plot on the session's active layout, by a click on the grip (the next cell
// of a three-column grid) or by dragging the grip (the description the layout turns into an item).
#include "plot_window/PlotView.h"

#include "plots/PlotCatalog.h"
#include "session/SorvaneApp.h"
#include "shell/SessionWindows.h"

#include <QComboBox>

#include <algorithm>

namespace sorvane {
namespace {

constexpr double kLayoutGap = 12, kLayoutRowGap = 20;

const kestrilo::PlotCatalog::SizePreset& selectedSize(const QComboBox& sizePop) {
    const auto& presets = kestrilo::PlotCatalog::sizePresets();
    return presets[size_t(std::clamp<int64_t>(sizePop.currentIndex(), 0, int64_t(presets.size()) - 1))];
}

}  // namespace

void PlotView::addToLayout() {
    const auto session = currentSession();
    const auto& size = selectedSize(*sizePop);
    const kestrilo::SessionLayoutDoc& doc = session->layoutDoc();
    const auto& layouts = doc.layouts();
    const int64_t active = doc.activeLayout();
    const int64_t n = active >= 0 && active < int64_t(layouts.size()) ? int64_t(layouts[size_t(active)]->itemsv().size()) : 0;
    const double left = (size.w + kLayoutGap) * double(n % 3) + kLayoutGap;
    const double top = (size.h + kLayoutRowGap) * double(n / 3) + kLayoutGap;
    // The same description a drag of the grip carries, so both ways place the plot the window shows.
    const GraphWinDragConfig config = dragConfig();
    session->addPlotToLayout(config.fid, config.xChan, config.yChan, config.popId, left, top, size.w, size.h,
                             config.graphType, config.layoutDpi, config.resolution);
    CombinedWindowController::showLayoutWindow(session);
}

GraphWinDragConfig PlotView::dragConfig() const {
    GraphWinDragConfig config;
    config.fid = fileId;
    config.popId = basePop;
    config.xChan = selectedX();
    config.yChan = selectedY();
    config.graphType = graphTypeKey();
    config.resolution = selectedResolution();
    config.layoutDpi = highRes ? 300 : 96;
    config.full = true;
    return config;
}

}  // namespace sorvane
