#pragma once
// The channel check boxes above the grid, wrapped over as many lines as the width needs.
#include <functional>
#include <vector>

#include <QWidget>

namespace sorvane {

class CompChannelFilterFlowView final : public QWidget {
public:
    explicit CompChannelFilterFlowView(QWidget* parent = nullptr);

    // Replaces the items (the old ones are deleted) and lays them out at once.
    void setItemViews(std::vector<QWidget*> items);
    const std::vector<QWidget*>& itemViews() const { return itemViews_; }
    // Places the items for the current width and reports the height they need.
    void layoutItems();

    std::function<void(double height)> onHeightChange;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::vector<QWidget*> itemViews_;
};

}  // namespace sorvane
