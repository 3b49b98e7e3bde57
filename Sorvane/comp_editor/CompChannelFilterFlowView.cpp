/*
 * Arranges a row of widgets into wrapped lines and tells its owner how tall the result is. New
 * items and resizes both lead to layoutItems, which passes the preferred widths to
 * CompEditorLogic::flowLayout and applies the places it returns. The view does not change its own
 * height: the owner does that through onHeightChange, which may therefore resize the view during a
 * layout.
 */
#include "comp_editor/CompChannelFilterFlowView.h"

#include "comp_editor/CompEditorLogic.h"

#include <cmath>

namespace sorvane {

CompChannelFilterFlowView::CompChannelFilterFlowView(QWidget* parent) : QWidget(parent) {
    setObjectName("channelFilterView");
}

void CompChannelFilterFlowView::setItemViews(std::vector<QWidget*> items) {
    for (QWidget* old : itemViews_) delete old;
    itemViews_ = std::move(items);
    for (QWidget* item : itemViews_) {
        item->setParent(this);
        item->show();
    }
    layoutItems();
}

void CompChannelFilterFlowView::layoutItems() {
    std::vector<double> widths;
    widths.reserve(itemViews_.size());
    for (QWidget* item : itemViews_) widths.push_back(item->sizeHint().width());
    const CompEditorLogic::FlowLayout flow = CompEditorLogic::flowLayout(widths, width());
    for (size_t i = 0; i < itemViews_.size(); ++i) {
        const auto& place = flow.places[i];
        itemViews_[i]->setGeometry(static_cast<int>(place.x), static_cast<int>(place.y), static_cast<int>(place.w), 20);
    }
    if (onHeightChange) onHeightChange(flow.height);
}

void CompChannelFilterFlowView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutItems();
}

}  // namespace sorvane
