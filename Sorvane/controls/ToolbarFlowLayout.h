#pragma once
// A row of the toolbar that wraps: its items stand left to right at their preferred widths and go on
// in a new line when the next would pass the right edge, so a narrow window shows every control whole
// rather than laid over its neighbour. An item that can be narrower (down to its minimum width) takes
// the rest of its line first. A stretch (addStretch) takes the spare width of its line, which
// pushes what follows it on that line to the right edge. Each line is as high as its highest item, the
// items centred in it; the row's height follows its width (height for width).
#include <QLayout>

#include <functional>
#include <vector>

namespace sorvane {

class ToolbarFlowLayout final : public QLayout {
public:
    explicit ToolbarFlowLayout(QWidget* parent, int spacing, int lineSpacing);
    ~ToolbarFlowLayout() override;

    void addStretch();
    // Run after each layout pass: the parent's height may have to follow a new number of lines.
    std::function<void()> onArranged;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Places the items in the rectangle (when `apply`) and returns the height the lines take.
    int arrange(const QRect& rect, bool apply) const;
    std::vector<QLayoutItem*> items_;
    int lineSpacing_ = 0;
};

}  // namespace sorvane
