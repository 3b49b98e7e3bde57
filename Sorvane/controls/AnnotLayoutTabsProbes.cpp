// The tab strip's entry points for the diagnostic mode: whole drags carried out through the same
// begin, move and end steps that a dragged tab calls, and the wrapped row of each tab.
#include "controls/AnnotLayoutTabs.h"

#include <cmath>

namespace sorvane {

namespace {

// A point of the row in the coordinates of the strip's window, where the drag steps take it.
QPointF rowToWindow(const WrappingTabRow* row, QPointF p) { return row->mapTo(row->window(), p); }

}  // namespace

std::vector<std::vector<int>> AnnotLayoutTabs::simulateDrag(int from, int to, int steps) {
    const int count = int(tabButtonsByOriginalIndex.size());
    if (from < 0 || to < 0 || from >= count || to >= count || steps < 1) return {};
    const QRectF source(tabButtonsByOriginalIndex[size_t(from)]->geometry());
    const QRectF target(tabButtonsByOriginalIndex[size_t(to)]->geometry());
    const QPointF start = source.center();
    const QPointF aim(from < to ? target.right() - 1 : target.left() + 1, target.center().y());
    beginTabDrag(from, rowToWindow(stack, start));
    std::vector<std::vector<int>> orders;
    for (int i = 1; i <= steps; ++i) {
        moveTabDrag(rowToWindow(stack, start + (aim - start) * (double(i) / double(steps))));
        orders.push_back(dragVisualOrder.value_or(std::vector<int>{}));
    }
    endTabDrag();
    return orders;
}

void AnnotLayoutTabs::simulateDirectDrag(int from, int to) {
    const int count = int(tabButtonsByOriginalIndex.size());
    if (from < 0 || to < 0 || from >= count || to >= count) return;
    const QPointF start = QRectF(tabButtonsByOriginalIndex[size_t(from)]->geometry()).center();
    const QPointF aim = QRectF(tabButtonsByOriginalIndex[size_t(to)]->geometry()).center();
    beginTabDrag(from, rowToWindow(stack, start));
    moveTabDrag(rowToWindow(stack, aim));
    endTabDrag();
}

std::optional<std::vector<int>> AnnotLayoutTabs::simulateDragWithinOwnTab(int index) {
    if (index < 0 || size_t(index) >= tabButtonsByOriginalIndex.size()) return std::nullopt;
    const QRectF frame(tabButtonsByOriginalIndex[size_t(index)]->geometry());
    beginTabDrag(index, rowToWindow(stack, frame.center()));
    moveTabDrag(rowToWindow(stack, QPointF(frame.right() - 1, frame.center().y())));
    const std::optional<std::vector<int>> order = dragVisualOrder;
    endTabDrag();
    return order;
}

std::vector<int> AnnotLayoutTabs::rowIndexPerTab() const {
    std::vector<QWidget*> tabs = stack->arrangedViews();
    if (!tabs.empty()) tabs.pop_back();  // the new-layout tab
    std::vector<double> rowTops;
    std::vector<int> rows;
    for (const QWidget* tab : tabs) {
        const double top = tab->geometry().y();
        size_t row = 0;
        while (row < rowTops.size() && std::abs(rowTops[row] - top) > 0.5) ++row;
        if (row == rowTops.size()) rowTops.push_back(top);
        rows.push_back(int(row));
    }
    return rows;
}

}  // namespace sorvane
