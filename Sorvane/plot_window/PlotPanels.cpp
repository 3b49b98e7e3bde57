#include "plot_window/PlotPanels.h"

#include "plot_window/PlotView.h"
#include "shell/ShellViewController.h"

namespace sorvane {
namespace {

// The panel owns the view (a child widget) and this adapter; the view is deleted first, so its
// callbacks never reach a deleted adapter.
class PlotViewPanelContent final : public PlotPanelContent {
public:
    explicit PlotViewPanelContent(PlotView* view) : view_(view) {
        view_->onDrilldown = [this](const std::string& fileId, const std::optional<std::string>& popId, int64_t x,
                                    int64_t y) {
            if (onDrilldown) onDrilldown(fileId, popId, x, y);
        };
        view_->onTitleChanged = [this](const std::string& title) {
            if (onTitleChanged) onTitleChanged(title);
        };
        view_->onRequestClose = [this] {
            if (onRequestClose) onRequestClose();
        };
    }
    QWidget* widget() override { return view_; }
    std::string fileId() const override { return view_->fileId; }
    std::optional<std::string> basePop() const override { return view_->basePop; }
    std::string plotTitle() const override { return view_->plotTitle(); }
    void navigateSample(int step) override { view_->navigateSample(step); }
    void openDrilldownWindow(const std::optional<std::string>& popId) override {
        if (popId) return view_->openDrilldownWindow(*popId);
        // The whole sample: no population to take axes from, so the panel's view chooses them.
        if (onDrilldown) onDrilldown(view_->fileId, std::nullopt, std::nullopt, std::nullopt);
    }
    void refresh() override { view_->refresh(); }

private:
    PlotView* view_;
};

}  // namespace

std::unique_ptr<PlotPanelContent> makePlotViewPanelContent(const PlotPanelRequest& request) {
    auto* view = new PlotView;
    view->resize(kPlotViewWidth, kPlotViewHeight);
    view->pendingBasePop = request.popId;
    view->pendingX = request.xChan;
    view->pendingY = request.yChan;
    view->pendingType.reset();
    auto content = std::make_unique<PlotViewPanelContent>(view);
    view->reloadControls(request.fileId);
    return content;
}

void enablePlotPanels() {
    ShellViewController::plotPanelContentFactory() = [](const Session&, const PlotPanelRequest& request) {
        return makePlotViewPanelContent(request);
    };
}

}  // namespace sorvane
