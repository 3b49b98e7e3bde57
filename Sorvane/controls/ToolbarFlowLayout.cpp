/*
 * Breaks items into lines from left to right, with one routine, arrange, both measuring and
 * placing. Qt asks heightForWidth for the height at a given width and later calls setGeometry,
 * which repeats the same line breaking and moves the items; sharing the code keeps the promised
 * height and the real one equal. Items that report isEmpty, such as hidden widgets, take no room
 * and no spacing. The layout owns its items until takeAt hands them back.
 */
#include "controls/ToolbarFlowLayout.h"

#include <QSpacerItem>
#include <QWidget>

#include <algorithm>

namespace sorvane {

namespace {

// Any spacer item counts as a stretch, whatever its own size or policy.
bool flowItemIsStretch(QLayoutItem* item) { return item->spacerItem() != nullptr; }

QSize flowPreferredSize(QLayoutItem* item) { return item->sizeHint().expandedTo(item->minimumSize()).boundedTo(item->maximumSize()); }

}  // namespace

ToolbarFlowLayout::ToolbarFlowLayout(QWidget* parent, int spacing, int lineSpacing) : QLayout(parent), lineSpacing_(lineSpacing) {
    setSpacing(spacing);
    setContentsMargins(0, 0, 0, 0);
}

ToolbarFlowLayout::~ToolbarFlowLayout() {
    // Frees the layout items only; the widgets they wrap belong to their parent widget.
    for (QLayoutItem* item : items_) delete item;
}

void ToolbarFlowLayout::addStretch() { addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum)); }

void ToolbarFlowLayout::addItem(QLayoutItem* item) {
    items_.push_back(item);
    invalidate();
}

int ToolbarFlowLayout::count() const { return int(items_.size()); }

QLayoutItem* ToolbarFlowLayout::itemAt(int index) const {
    // The null past the end is how Qt's loops over a layout know to stop.
    return index >= 0 && index < count() ? items_[size_t(index)] : nullptr;
}

QLayoutItem* ToolbarFlowLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[size_t(index)];
    items_.erase(items_.begin() + index);
    invalidate();
    return item;
}

Qt::Orientations ToolbarFlowLayout::expandingDirections() const { return {}; }

int ToolbarFlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize ToolbarFlowLayout::minimumSize() const {
    // The widest item alone on its line; the height is what one line takes.
    int width = 0, height = 0;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        width = std::max(width, item->minimumSize().width());
        height = std::max(height, flowPreferredSize(item).height());
    }
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

QSize ToolbarFlowLayout::sizeHint() const {
    // Everything on one line.
    int width = 0, height = 0, shown = 0;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        const QSize size = flowPreferredSize(item);
        width += size.width();
        height = std::max(height, size.height());
        ++shown;
    }
    const QMargins m = contentsMargins();
    return QSize(width + std::max(shown - 1, 0) * spacing() + m.left() + m.right(), height + m.top() + m.bottom());
}

void ToolbarFlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
    // Called last, with the items already in place, because a handler that changes the parent's
    // height can bring on another layout pass.
    if (onArranged) onArranged();
}

int ToolbarFlowLayout::arrange(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    struct Placed {
        QLayoutItem* item;
        QSize size;
        bool stretch = false;
    };
    struct Line {
        std::vector<Placed> placed;  // stretches with an empty size
        int width = 0, height = 0, stretches = 0, shown = 0;
    };
    std::vector<Line> lines(1);
    for (QLayoutItem* item : items_) {
        // This test has to come before isEmpty: a spacer reports itself empty and would be
        // dropped.
        if (flowItemIsStretch(item)) {
            lines.back().placed.push_back({item, QSize(), true});
            ++lines.back().stretches;
            continue;
        }
        if (item->isEmpty()) continue;
        QSize size = flowPreferredSize(item);
        const int least = item->minimumSize().width();
        Line* line = &lines.back();
        // With 100 available, spacing 4 and 60 used, 36 is left. An item of preferred width 50 and
        // minimum 30 is narrowed to 36; one with minimum 50 starts a new line at 50.
        const int room = area.width() - line->width - (line->shown ? spacing() : 0);
        // What can give width (a summary, a pop-up) takes the rest of the line before it wraps.
        if (size.width() > room && line->shown && least > room) {
            lines.emplace_back();
            line = &lines.back();
            // An item wider than the whole row gets the row's width, but not less than its
            // minimum, so it can still pass the right edge.
            size.setWidth(std::max(std::min(size.width(), area.width()), least));
        } else if (size.width() > room) {
            size.setWidth(std::max(room, least));
        }
        line->width += (line->shown ? spacing() : 0) + size.width();
        line->height = std::max(line->height, size.height());
        line->placed.push_back({item, size, false});
        ++line->shown;
    }
    while (lines.size() > 1 && !lines.back().shown) lines.pop_back();

    int y = area.top();
    for (size_t n = 0; n < lines.size(); ++n) {
        const Line& line = lines[n];
        if (n) y += lineSpacing_;
        if (apply) {
            // The spare width goes to the line's stretches, the first taking what does not divide.
            const int spare = std::max(area.width() - line.width, 0);
            int x = area.left(), stretchIndex = 0;
            bool first = true;
            for (const Placed& p : line.placed) {
                if (p.stretch) {
                    // A spare width of 10 over three stretches gives 4, 3 and 3.
                    if (line.stretches) x += spare / line.stretches + (stretchIndex++ == 0 ? spare % line.stretches : 0);
                    continue;
                }
                // Stretches leave first alone and add no spacing, matching how the line's width
                // was summed; otherwise the last item would be pushed past the edge.
                if (!first) x += spacing();
                first = false;
                p.item->setGeometry(QRect(QPoint(x, y + (line.height - p.size.height()) / 2), p.size));
                x += p.size.width();
            }
        }
        y += line.height;
    }
    const QMargins m = contentsMargins();
    // Measured from area.top(), so the result does not depend on where the rectangle lies. With no
    // item shown it is just the margins.
    return y - area.top() + m.top() + m.bottom();
}

}  // namespace sorvane
