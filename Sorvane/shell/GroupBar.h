#pragma once
// The group bar above the sample outline: one pill per sample group of the session, in the session's
// group order, then the add pill "＋". A pill selects its group on click, renames it on double click,
// deletes it after a question on right click, takes dropped sample and gate rows, and reorders the
// groups when dragged sideways. The bar never edits groups itself: every change goes to the session,
// whose groups-changed callback makes the owner rebuild the bar. Main thread only.
//
// Points called "window points" are in the coordinates of the pill's top-level widget (top left,
// y down), as QMouseEvent::scenePosition gives them.
#include <QObject>
#include <QPointer>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class QLineEdit;
class QMimeData;
class QScrollArea;
class QVariantAnimation;

namespace kestrilo {
class SorvaneApp;
}

namespace sorvane {

class Prompter;
using Session = std::shared_ptr<kestrilo::SorvaneApp>;

// The drag payloads of outline rows: sample rows carry their file id, gate rows the file id and the
// gate id joined by "|". A drag of several rows holds one item per line.
namespace RowPasteboard {
inline constexpr char kFileRowType[] = "com.sorvane.filerow";
inline constexpr char kGateRowType[] = "com.sorvane.gaterow";
void setItems(QMimeData& mime, const char* type, const std::vector<std::string>& items);
// The items of that type, in order; empty when the payload has none.
std::vector<std::string> items(const QMimeData& mime, const char* type);
}  // namespace RowPasteboard

// Shrinking a row of items to fit, as flexible boxes shrink.
namespace FlexShrink {
// The natural lengths when they fit in space; otherwise the deficit is taken from the items not yet
// at their minimum, in proportion to their natural lengths, freezing each item that reaches its
// minimum, until it fits or every item is at its minimum.
std::vector<double> resolveFlexibleLengths(const std::vector<double>& base, const std::vector<double>& mins,
                                           double space);
struct TokenRange {
    qsizetype start = 0;   // in UTF-16 units of the text
    qsizetype length = 0;
    bool operator==(const TokenRange&) const = default;
};
// The pieces a line break must not split: runs of non-space characters that are not CJK, and each
// CJK character alone.
std::vector<TokenRange> unbreakableTokens(const QString& text);
}  // namespace FlexShrink

// One tab of the bar. Fixed at creation: a changed group gives a new pill on the next rebuild.
class GroupPill final : public QWidget {
    Q_OBJECT
public:
    GroupPill(const QString& name, int64_t count, bool isAll, bool active, bool dashed, QWidget* parent = nullptr);
    ~GroupPill() override;

    std::function<void()> onClick;
    std::function<void(const std::string& name)> onRename;
    std::function<void()> onDelete;
    std::function<void(const std::vector<std::string>& fileIds)> onDropFile;
    std::function<void(const std::string& fileId, const std::string& gateId)> onDropGate;
    std::function<void(QPointF windowPoint)> onDragBegin;
    std::function<void(QPointF windowPoint)> onDragMove;
    std::function<void()> onDragEnd;

    // A press becomes a reorder drag once the pointer is more than this far away on either axis.
    static constexpr double kDragThreshold = 3;
    static constexpr double kCornerRadius = 11;

    bool isAll() const { return isAll_; }
    bool active() const { return active_; }
    bool isDashed() const { return isDashed_; }
    const QString& nameStr() const { return nameStr_; }
    // The label's text: the name, and for ordinary groups " (count)".
    const QString& attr() const { return attr_; }
    QFont labelFont() const;
    QLineEdit* renameField() const;
    std::optional<QPointF> dragMouseDownPoint() const { return dragMouseDownPoint_; }
    bool isDraggingForReorder() const { return isDraggingForReorder_; }
    bool dropHighlighted() const { return dropHighlighted_; }
    QColor backgroundColor() const;
    QColor borderColor() const;

    // Width of the label text + 20, and the least width that still fits its widest unbreakable token.
    double naturalWidth() const;
    double minimumWidth() const;
    // Height of the label text wrapped at width − 20.
    double labelHeight(double width) const;

    void beginRename();
    void commitRename();
    void cancelRename();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void pressed(QMouseEvent* event, int clickCount);
    void resetAppearance();
    void endRenameField();

    bool isAll_;
    bool active_;
    bool isDashed_;
    QString nameStr_;
    QString attr_;
    QPointer<QLineEdit> renameField_;
    std::optional<QPointF> dragMouseDownPoint_;
    bool isDraggingForReorder_ = false;
    bool dropHighlighted_ = false;
};

// The strip the pills sit in (top left, y down). While a pill is dragged for reordering it follows
// the pointer at draggingX while the others make room.
class GroupBarView final : public QWidget {
    Q_OBJECT
public:
    explicit GroupBarView(QWidget* parent = nullptr);

    std::vector<QPointer<GroupPill>> pills;  // the built-in group's pill first, the add pill last
    QPointer<GroupPill> draggingPill;
    std::optional<double> draggingX;

    // Pixels one notch of a wheel without pixel deltas scrolls the bar.
    static constexpr double kWheelNotchPixels = 30;

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
};

// The group bar of one workspace window: the bar in its horizontal scroll area and the handlers
// behind the pills. The owner places groupScroll() in its left panel, sets the three hooks, and
// calls rebuildGroupBar() whenever the session reports that its groups changed.
class GroupBar final : public QObject {
    Q_OBJECT
public:
    using PrompterSource = std::function<Prompter&()>;
    // No prompter source: the application's prompter().
    explicit GroupBar(Session app, PrompterSource prompterSource = {}, QObject* parent = nullptr);
    ~GroupBar() override;

    // Asked by the owner's outline: the samples whose check box is on.
    std::function<std::unordered_set<std::string>()> checkedSampleIds;
    // Called at every rebuild: the outline's delete button follows the active group.
    std::function<void()> updateDeleteButton;
    // The add pill's click: the owner's new-group dialog.
    std::function<void()> promptNewGroup;

    QScrollArea* groupScroll() const;
    GroupBarView* groupBar() const { return groupBar_; }
    const Session& app() const { return app_; }

    static constexpr double kInitialHeight = 34;
    static constexpr double kScrollSeconds = 0.25;

    // Replaces every pill from the session's groups.
    void rebuildGroupBar();
    // Sizes the bar and the scroll area's height for the pills; runs again whenever the visible
    // width changes.
    void layoutGroupBar();
    struct Measure {
        double height = 0;
        double contentWidth = 0;
        bool operator==(const Measure&) const = default;
    };
    // Gives every pill its frame in the bar for a visible width.
    Measure measureGroupPills(double visibleWidth);
    // Scrolls (animated) so that the pill is centred where the bar can scroll.
    void scrollGroupBarToPill(GroupPill* pill);

    void confirmDeleteGroup(int64_t index, const std::string& name);
    void dropFilesOnGroup(int64_t index, const std::vector<std::string>& fileIds);
    void beginGroupDrag(int64_t index, QPointF windowPoint);
    void moveGroupDrag(QPointF windowPoint);
    void endGroupDrag();

    // Probes for the diagnostic mode: a whole reorder drag of one group dropped on the centre of
    // another's pill; and a drag of one group onto its own right end, answering the visual order
    // during the drag.
    void simulatePillDrag(int64_t source, int64_t target);
    std::optional<std::vector<int64_t>> simulatePillDragToEnd(int64_t index);

    GroupPill* activePill() const { return activePill_; }
    GroupPill* pillForGroup(int64_t index) const;
    const std::unordered_map<int64_t, QPointer<GroupPill>>& groupPillsByOriginalGroupIndex() const {
        return groupPillsByOriginalGroupIndex_;
    }
    std::optional<int64_t> groupDragFromIndex() const { return groupDragFromIndex_; }
    const std::optional<std::vector<int64_t>>& groupDragVisualOrder() const { return groupDragVisualOrder_; }
    std::optional<int64_t> groupDragCurrentPos() const { return groupDragCurrentPos_; }
    std::optional<double> groupDragGrabOffsetX() const { return groupDragGrabOffsetX_; }

    // A window point in the bar's coordinates, and back.
    QPointF windowToBar(QPointF windowPoint) const;
    QPointF barToWindow(QPointF barPoint) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Prompter& prompterInUse() const;
    std::unordered_set<std::string> checked() const;

    Session app_;
    PrompterSource prompterSource_;
    QPointer<QScrollArea> groupScroll_;
    QPointer<GroupBarView> groupBar_;
    QPointer<QVariantAnimation> scrollAnimation_;
    QPointer<GroupPill> activePill_;
    std::unordered_map<int64_t, QPointer<GroupPill>> groupPillsByOriginalGroupIndex_;
    std::optional<int64_t> groupDragFromIndex_;
    std::optional<std::vector<int64_t>> groupDragVisualOrder_;
    std::optional<int64_t> groupDragCurrentPos_;
    std::optional<double> groupDragGrabOffsetX_;
};

}  // namespace sorvane
