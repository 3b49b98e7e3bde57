#pragma once
// The small views of the workspace window: the outline view with its rows, cells, header and row
// controls, the drop hint, the top-bar button, the grid desktop of plot panels, the root view that takes
// dropped files, and the drawn icons they share. Main thread only.
//
// Where the drawing is given in y-up coordinates it is converted here to Qt's y-down ones; the pure
// geometry functions below are the converted forms, each with a table test.
#include <QAbstractButton>
#include <QHeaderView>
#include <QLabel>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMenu;

namespace kestrilo {
struct RGB01;
}

namespace sorvane {

class ShellViewController;
class WSOutlineModel;

QColor sorColor(double r, double g, double b);
// A colour of the application's palette, and the system font at a size in pixels (an AppKit point).
QColor paletteColor(const kestrilo::RGB01& c);
QFont uiFont(int px, QFont::Weight weight = QFont::Normal);
// The font of the outline's date, count and percent cells, and the widths of its Count and % columns.
QFont digitFont(int px);
int countColumnWidth();
int pctColumnWidth();
// "#rrggbb" as an opaque sRGB colour; grey for a text that is no colour.
QColor hexColor(const std::string& hex);

// --- Drawn images ---------------------------------------------------------------------------------------
QPixmap makeCheckBoxImage(bool checked, int side);
void drawCheckBox(QPainter& painter, const QRectF& rect, bool checked);
QPixmap fileListToggleIcon(int side);

// --- Geometry in Qt coordinates ---------------------------------------------------------------------------
// The desktop's 1-point grid lines: the top edge of each horizontal line (24 apart, counted from the
// top edge) and the left edge of each vertical one.
struct DesktopGridLines {
    std::vector<int> rows;
    std::vector<int> columns;
};
DesktopGridLines desktopGridLines(int width, int height);

// The slice of a group dot of n colours under a point (dot coordinates, y down): slices run
// counter-clockwise from 3 o'clock as seen on screen; a point at the centre counts as angle 0.
int groupDotSliceAt(const QPointF& point, const QRectF& bounds, int colorCount);
void drawGroupDot(QPainter& painter, const QRectF& bounds, const std::vector<QColor>& colors);

// Where the controls of a name cell lie.
struct OutlineCellRects {
    QRectF check, dot;                    // sample rows
    QRectF swatch, channel, uLetter, unique;  // gate rows
    QRectF name;
};
// nameWidth is the width the gate's name needs: when name and channel label do not both fit, the
// channel label gives way until the name has half of their room (or all it needs).
OutlineCellRects outlineCellRects(const QRectF& cell, bool isFile, int level, double channelWidth, double uWidth,
                                  double nameWidth = 0);
// The width of the spacer before a gate row's swatch.
inline double gateIndent(int level) { return 18.0 + 8.0 * (level - 1); }

// --- Views ------------------------------------------------------------------------------------------------
class DesktopGridView final : public QWidget {
    Q_OBJECT
public:
    explicit DesktopGridView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class DropZoneView final : public QWidget {
    Q_OBJECT
public:
    explicit DropZoneView(QWidget* parent = nullptr);
    std::function<void()> onClick;
    QLabel* label() const { return label_; }
    bool hovered() const { return hovered_; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void applyText();
    QLabel* label_;
    bool hovered_ = false;
};

// A top-bar button: an icon over a title, both drawn, with a hover look.
class MenuBarButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit MenuBarButton(QWidget* parent = nullptr);
    void setTitle(const std::string& icon, const std::string& title);
    const QString& iconText() const { return icon_; }
    const QString& titleText() const { return title_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString icon_, title_;
    bool hovered_ = false;
};

// A check box drawn as the outline rows draw theirs.
class ImageCheckBox final : public QAbstractButton {
    Q_OBJECT
public:
    explicit ImageCheckBox(int side, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {side_, side_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int side_;
};

// The outline's header: flat cells with hover colours on sortable columns and a tooltip each.
class WSHeaderView final : public QHeaderView {
    Q_OBJECT
public:
    struct Cell {
        bool sortable = false;
        std::string tip;
        Qt::Alignment alignment = Qt::AlignHCenter;
    };
    explicit WSHeaderView(QWidget* parent = nullptr);
    void setCells(std::vector<Cell> cells) { cells_ = std::move(cells); }
    const std::vector<Cell>& cells() const { return cells_; }
    int hoveredSection() const { return hovered_; }
    QColor titleColor(int section) const;
    QString toolTipAt(const QPoint& pos) const;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    std::vector<Cell> cells_;
    int hovered_ = -1;
};

class OutlineCellDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    OutlineCellRects rects(const QRectF& cell, const QModelIndex& index) const;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

class WSOutlineView final : public QTreeView {
    Q_OBJECT
public:
    explicit WSOutlineView(QWidget* parent = nullptr);
    QPointer<ShellViewController> host;

    WSOutlineModel* outlineModel() const;
    OutlineCellDelegate* cellDelegate() const { return delegate_; }
    // The name cell's control rectangles of a row, in viewport coordinates.
    OutlineCellRects controlRects(const QModelIndex& index) const;
    QModelIndex hoveredRow() const { return hovered_; }
    QModelIndex dropTargetRow() const { return dropTarget_; }
    // The row a drop at a viewport point is proposed for: the row itself over its middle, its parent
    // near its top or bottom edge, none between top-level rows or outside the rows.
    QModelIndex proposedDropItem(const QPoint& viewportPos) const;
    // Expands every sample row with all its descendants. Rows are never collapsed and inserted rows
    // are expanded as they come, so only a reset leaves work to do. The first samples are expanded at
    // once, the rest a slice per turn of the event loop (a large workspace has tens of thousands of
    // rows). A row collapsed after it was expanded stays collapsed until the next reset.
    void expandAllRows();
    // True while slices are left for later turns.
    bool expandingRows() const { return expandQueued_; }
    void reset() override;
    // The rows one turn expands, at least (whole samples, so a slice may take more).
    static constexpr int kExpandRowsPerTurn = 2000;

protected:
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool pressOnControl(QMouseEvent* event);
    OutlineCellDelegate* delegate_;
    QPersistentModelIndex hovered_;
    QPersistentModelIndex dropTarget_;
    void expandSlice(int firstSample);
    bool brushing_ = false;
    bool expandPending_ = true;
    bool expandQueued_ = false;
    uint64_t expandRun_ = 0;  // a new run (or a reset) leaves the slices of the last one undone
    QSet<QPersistentModelIndex> collapsed_;
};

// The root of the workspace content: hands dropped file URLs to its owner.
class FileDropRootView final : public QWidget {
    Q_OBJECT
public:
    explicit FileDropRootView(QWidget* parent = nullptr);
    std::function<void(const std::vector<std::string>& paths)> onDropURLs;
    // Whether a drag of these data may be dropped (every item a local file URL).
    static bool acceptsDrop(const QMimeData* mime);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

}  // namespace sorvane
