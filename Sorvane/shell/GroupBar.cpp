/*
 * Shows the session's groups as a scrolling row of pills and turns clicks, renames, drops and
 * drags on them into session calls. GroupBar creates the pills and wires their callbacks; a pill
 * reports what happened and changes no group itself. A rebuild discards the pills and any drag
 * under way, since both refer to groups by index. Layout asks the pills for natural and minimum
 * widths, lets FlexShrink divide the space, then sets the geometry and the scroll area's height.
 * During a drag the pills are reordered on screen, and the session hears of it when the drag ends.
 */
#include "shell/GroupBar.h"

#include "sample_data/Localization.h"
#include "session/SorvaneApp.h"
#include "shell/Prompter.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numeric>

namespace sorvane {

namespace {

QColor pillRgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); }

const QColor& pillAccent() {
    static const QColor c = pillRgb(0.184, 0.435, 0.929);
    return c;
}
const QColor& pillOutlineGrey() {
    static const QColor c = pillRgb(0.773, 0.8, 0.839);
    return c;
}
const QColor& pillDarkText() {
    static const QColor c = pillRgb(0.114, 0.153, 0.2);
    return c;
}
const QColor& pillDropGreen() {
    static const QColor c = pillRgb(0.102, 0.627, 0.427);
    return c;
}
const QColor& pillDropTint() {
    static const QColor c = pillRgb(0.843, 1.0, 0.906);
    return c;
}

constexpr double kPillTextInset = 10;  // label leading and trailing inset inside a pill
constexpr double kPillTextTop = 3;
constexpr double kBarMargin = 8;       // bar edge to the first pill and after the last
constexpr double kPillSpacing = 4;
constexpr double kPillTop = 5;

// Characters in these ranges may be wrapped one by one, so unbreakableTokens makes each its own
// token: U+3042 falls in the kana range, while "A" falls in none. Takes a whole code point, not a
// UTF-16 unit, or the last range could not match.
bool isCjkCodePoint(char32_t c) {
    return (c >= 0x2E80 && c <= 0x2FFF) ||   // radicals, ideographic description
           (c >= 0x3000 && c <= 0x303F) ||   // CJK symbols and punctuation
           (c >= 0x3040 && c <= 0x31FF) ||   // kana, bopomofo, hangul compatibility jamo, kanbun
           (c >= 0x3200 && c <= 0x4DBF) ||   // enclosed, compatibility, extension A
           (c >= 0x4E00 && c <= 0x9FFF) ||   // unified ideographs
           (c >= 0xA000 && c <= 0xA4CF) ||   // Yi
           (c >= 0xAC00 && c <= 0xD7AF) ||   // hangul syllables
           (c >= 0xF900 && c <= 0xFAFF) ||   // compatibility ideographs
           (c >= 0xFE30 && c <= 0xFE4F) ||   // compatibility forms
           (c >= 0xFF00 && c <= 0xFFEF) ||   // half- and full-width forms
           (c >= 0x20000 && c <= 0x3FFFF);   // supplementary ideographic planes
}

QString toPillText(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// --- Row payloads -----------------------------------------------------------------------------------

namespace RowPasteboard {

// One line per item, so {"a", "b"} is stored as "a\nb". An item must not contain a line break, or
// items would read it back as two.
void setItems(QMimeData& mime, const char* type, const std::vector<std::string>& items) {
    std::string joined;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) joined += '\n';
        joined += items[i];
    }
    mime.setData(QString::fromLatin1(type), QByteArray::fromStdString(joined));
}

// A missing format and an empty payload both give an empty list; empty items are lost on the way.
std::vector<std::string> items(const QMimeData& mime, const char* type) {
    const QString format = QString::fromLatin1(type);
    if (!mime.hasFormat(format)) return {};
    std::vector<std::string> out;
    for (const QByteArray& line : mime.data(format).split('\n'))
        if (!line.isEmpty()) out.push_back(line.toStdString());
    return out;
}

}  // namespace RowPasteboard

// --- Shrinking -------------------------------------------------------------------------------------

namespace FlexShrink {

// Shrinks items in proportion to their base length, but not below their minimum. Base {100, 50,
// 50}, minimums {90, 10, 10} and space 140: the deficit is 60, and the first item would fall to
// 70, so it is fixed at 90. The next round has 50 left to take from a weight of 100, and the other
// two end at 25 each.
std::vector<double> resolveFlexibleLengths(const std::vector<double>& base, const std::vector<double>& mins,
                                           double space) {
    std::vector<double> lengths = base;
    // An item without a given minimum may shrink to 0.
    const auto minOf = [&](size_t i) { return i < mins.size() ? mins[i] : 0.0; };
    // A row that fits is returned as it is; spare space is not handed out.
    if (std::accumulate(base.begin(), base.end(), 0.0) <= space) return lengths;
    std::vector<bool> frozen(base.size());
    // An item already at or under its minimum keeps its base length and takes no part in the
    // shrinking.
    for (size_t i = 0; i < base.size(); ++i) frozen[i] = base[i] <= minOf(i);
    // Each round either fits the row or freezes at least one more item, so it ends within n rounds.
    for (size_t round = 0; round <= base.size(); ++round) {
        const double deficit = std::accumulate(lengths.begin(), lengths.end(), 0.0) - space;
        // The tolerance keeps floating-point residue from counting as a deficit.
        if (deficit <= 1e-9) break;
        double weight = 0;
        for (size_t i = 0; i < base.size(); ++i)
            if (!frozen[i]) weight += base[i];
        // With no item left to shrink the result stays longer than the space, and the bar has to
        // scroll.
        if (weight <= 0) break;
        bool clamped = false;
        for (size_t i = 0; i < base.size(); ++i) {
            if (frozen[i]) continue;
            if (lengths[i] - deficit * base[i] / weight <= minOf(i)) {
                lengths[i] = minOf(i);
                frozen[i] = true;
                clamped = true;
            }
        }
        if (clamped) continue;  // the deficit is spread again over the items left
        // No item reaches its minimum at this share, so one subtraction uses up the whole deficit.
        for (size_t i = 0; i < base.size(); ++i)
            if (!frozen[i]) lengths[i] -= deficit * base[i] / weight;
        break;
    }
    return lengths;
}

// Splits the text into the pieces that word wrap should leave whole. "CD4 細胞" gives {0, 3}, {4, 1}
// and {5, 1}: the Latin run is one token, the space none, and the two ideographs one each.
// Positions and lengths are in UTF-16 units, as QString::mid takes them.
std::vector<TokenRange> unbreakableTokens(const QString& text) {
    std::vector<TokenRange> tokens;
    std::optional<qsizetype> runStart;
    // Does nothing when no run is open, so it can be called at any boundary.
    const auto closeRun = [&](qsizetype end) {
        if (runStart) tokens.push_back({*runStart, end - *runStart});
        runStart.reset();
    };
    for (qsizetype i = 0; i < text.size();) {
        char32_t c = text[i].unicode();
        qsizetype units = 1;
        // A surrogate pair is judged as one character and advances by two units; a lone half is no
        // space and no CJK character, so it joins the run.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            units = 2;
        }
        if (QChar::isSpace(c)) {
            closeRun(i);
        } else if (isCjkCodePoint(c)) {
            closeRun(i);
            tokens.push_back({i, units});
        } else if (!runStart) {
            runStart = i;
        }
        i += units;
    }
    // A run that reaches the end of the text has met no boundary to close it.
    closeRun(text.size());
    return tokens;
}

}  // namespace FlexShrink

// --- GroupPill -------------------------------------------------------------------------------------

GroupPill::GroupPill(const QString& name, int64_t count, bool isAll, bool active, bool dashed, QWidget* parent)
    : QWidget(parent), isAll_(isAll), active_(active), isDashed_(dashed), nameStr_(name) {
    setObjectName(QStringLiteral("groupPill"));
    attr_ = name;
    // A group named "B" with 12 samples reads "B (12)". The bare name stays in nameStr_, which is
    // what a rename edits.
    if (!isAll_) attr_ += QStringLiteral(" (") + QString::number(count) + QStringLiteral(")");
    if (!isDashed_) setAcceptDrops(true);
    setToolTip(toPillText(isAll_ ? kestrilo::Loc("全サンプル（チェックで選択→グループ作成で追加）")
                         : kestrilo::Loc("ダブルクリックで名前変更 / 右クリックで削除")));
    resetAppearance();
}

GroupPill::~GroupPill() = default;

QLineEdit* GroupPill::renameField() const { return renameField_; }

// Measuring, painting and the rename field share this font; a different one in any of them would
// make the text miss the width computed for it.
QFont GroupPill::labelFont() const {
    QFont font = QApplication::font();
    font.setPixelSize(11);
    return font;
}

// A drop highlight wins over the active colour, here and for the border.
QColor GroupPill::backgroundColor() const {
    if (dropHighlighted_) return pillDropTint();
    return active_ ? pillAccent() : QColor(Qt::white);
}

QColor GroupPill::borderColor() const {
    if (dropHighlighted_) return pillDropGreen();
    return active_ ? pillAccent() : pillOutlineGrey();
}

// Rounded up so that the label is not wrapped for a fraction of a pixel: an advance of 41.3 gives
// 42 + 20 = 62.
double GroupPill::naturalWidth() const {
    return std::ceil(QFontMetricsF(labelFont()).horizontalAdvance(attr_)) + 2 * kPillTextInset;
}

// The widest token must fit on a line of its own, with 1 pixel to spare: a token 30 wide gives 51.
// A label without tokens comes down to the two insets, 20.
double GroupPill::minimumWidth() const {
    const QFontMetricsF metrics(labelFont());
    double widest = -1;
    for (const FlexShrink::TokenRange& token : FlexShrink::unbreakableTokens(attr_))
        widest = std::max(widest, std::ceil(metrics.horizontalAdvance(attr_.mid(token.start, token.length))));
    return widest < 0 ? 2 * kPillTextInset : 2 * kPillTextInset + widest + 1;
}

// Wraps the label in a box too tall to matter. The insets and flags must match those in
// paintEvent, or the painted lines would not fit the height measured here; a pill 60 wide wraps
// its text at 40.
double GroupPill::labelHeight(double width) const {
    const QRectF box(0, 0, std::max(width - 2 * kPillTextInset, 1.0), 1e6);
    return QFontMetricsF(labelFont()).boundingRect(box, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, attr_).height();
}

// The bar is repainted just when a ring has to go; otherwise the pill's own repaint is enough.
void GroupPill::resetAppearance() {
    if (!dropHighlighted_) return update();
    dropHighlighted_ = false;
    update();
    if (parentWidget()) parentWidget()->update();  // the ring is drawn by the bar, around the pill
}

void GroupPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
    painter.fillPath(outline, backgroundColor());
    // The dashed outline stays grey whatever the pill's state.
    if (isDashed_) {
        QPen dashes(pillOutlineGrey(), 1);
        dashes.setDashPattern({3, 3});
        painter.strokePath(outline, dashes);
    } else {
        painter.strokePath(outline, QPen(borderColor(), 1));
    }
    if (renameField_) return;  // the field stands in for the label while renaming
    painter.setFont(labelFont());
    painter.setPen(active_ ? QColor(Qt::white) : pillDarkText());
    const QRectF textBox(kPillTextInset, kPillTextTop, std::max(width() - 2 * kPillTextInset, 1.0),
                         std::max(height() - kPillTextTop, 1.0));
    painter.drawText(textBox, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, attr_);
}

// Common path of single and double presses. A pill that can be dragged remembers the press and
// waits, because the press may still become a drag.
void GroupPill::pressed(QMouseEvent* event, int clickCount) {
    if (renameField_) return;
    // With the press forgotten, the release after a double click reports no further click.
    if (clickCount >= 2) {
        // Some platforms deliver a plain press before the double click: that press is no click.
        dragMouseDownPoint_.reset();
        isDraggingForReorder_ = false;
        if (!isAll_) beginRename();
        return;
    }
    if (!isAll_) {
        // Reported at release, unless the press turns into a reorder drag.
        dragMouseDownPoint_ = event->scenePosition();
        isDraggingForReorder_ = false;
        return;
    }
    // A pill that cannot be dragged has nothing to wait for and acts on the press.
    if (onClick) onClick();
}

void GroupPill::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        if (!isAll_ && !renameField_ && onDelete) onDelete();
        return;
    }
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressed(event, 1);
}

void GroupPill::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
    pressed(event, 2);
}

void GroupPill::mouseMoveEvent(QMouseEvent* event) {
    if (!dragMouseDownPoint_) return QWidget::mouseMoveEvent(event);
    // Relative to the window, because the pill moves under the pointer while it is dragged.
    const QPointF p = event->scenePosition();
    if (!isDraggingForReorder_) {
        const QPointF down = *dragMouseDownPoint_;
        // Movement up to and including the threshold on both axes is still a click; going past it
        // on one axis starts the drag.
        if (std::abs(p.x() - down.x()) <= kDragThreshold && std::abs(p.y() - down.y()) <= kDragThreshold) return;
        isDraggingForReorder_ = true;
        // Passes the point of the press, not the current one, so that the grab offset is measured
        // where the pill was taken hold of. The move below then catches up within the same event.
        if (onDragBegin) onDragBegin(down);
    }
    if (onDragMove) onDragMove(p);
}

void GroupPill::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    // The state is copied and cleared before the callbacks run, since a click or a finished drag
    // can rebuild the bar and take this pill out of it.
    const bool wasDragging = isDraggingForReorder_;
    const bool hadPress = dragMouseDownPoint_.has_value();
    dragMouseDownPoint_.reset();
    isDraggingForReorder_ = false;
    if (wasDragging) {
        if (onDragEnd) onDragEnd();
    } else if (hadPress) {
        if (onClick) onClick();
    } else {
        QWidget::mouseReleaseEvent(event);
    }
}

void GroupPill::beginRename() {
    if (renameField_) return;
    auto* field = new QLineEdit(nameStr_, this);
    field->setObjectName(QStringLiteral("groupRenameField"));
    field->setFont(labelFont());
    // Centred vertically: in a pill 24 high the field starts at y = 2. It is 8 narrower than the
    // pill but at least 60 wide.
    field->setGeometry(4, int(std::round((height() - 20) / 2.0)), int(std::max(width() - 8.0, 60.0)), 20);
    field->installEventFilter(this);
    connect(field, &QLineEdit::returnPressed, this, &GroupPill::commitRename);
    // Set before the field gets the focus, since eventFilter handles events just for the field
    // stored here.
    renameField_ = field;
    field->show();
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
    update();
}

void GroupPill::endRenameField() {
    // Called with renameField_ already cleared, so the focus loss that hiding causes commits nothing.
    update();
}

// Ends editing and reports a name that is neither empty nor unchanged after trimming. Return and
// the loss of focus both lead here; the second call finds no field and returns.
void GroupPill::commitRename() {
    if (!renameField_) return;
    QLineEdit* field = renameField_;
    renameField_ = nullptr;
    const QString name = field->text().trimmed();
    field->hide();
    // Deleted later, because the field's own signal or event may still be running.
    field->deleteLater();
    endRenameField();
    // Comes last: the handler can lead to a rebuild that removes this pill.
    if (!name.isEmpty() && name != nameStr_ && onRename) onRename(name.toStdString());
}

// Takes the field down as commitRename does, but reports nothing. Clearing renameField_ first
// matters here too, or hiding the field would commit the text that Escape was meant to drop.
void GroupPill::cancelRename() {
    if (!renameField_) return;
    QLineEdit* field = renameField_;
    renameField_ = nullptr;
    field->hide();
    field->deleteLater();
    endRenameField();
}

bool GroupPill::eventFilter(QObject* watched, QEvent* event) {
    // Once renameField_ is cleared, late events of the old field pass by untouched.
    if (watched != renameField_.data()) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        cancelRename();
        return true;
    }
    if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        event->accept();  // Escape ends the rename; it must not reach a window shortcut first
        return true;
    }
    // Losing focus ends editing like Return (QLineEdit reports it only when the text changed).
    if (event->type() == QEvent::FocusOut) commitRename();
    return QWidget::eventFilter(watched, event);
}

void GroupPill::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* mime = event->mimeData();
    // A kind of row is accepted just when its handler is set. The pill of the "all" group has no
    // file handler, so it refuses samples but still takes gates.
    const bool accepted = mime && ((onDropGate && mime->hasFormat(QString::fromLatin1(RowPasteboard::kGateRowType))) ||
                                   (onDropFile && mime->hasFormat(QString::fromLatin1(RowPasteboard::kFileRowType))));
    if (!accepted) return event->ignore();
    // Offered as a copy, so that the drag's source is not told that its rows were moved away.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    dropHighlighted_ = true;
    update();
    if (parentWidget()) parentWidget()->update();
}

void GroupPill::dragLeaveEvent(QDragLeaveEvent*) { resetAppearance(); }

void GroupPill::dropEvent(QDropEvent* event) {
    resetAppearance();
    const QMimeData* mime = event->mimeData();
    if (!mime) return event->ignore();
    const std::vector<std::string> fileIds = RowPasteboard::items(*mime, RowPasteboard::kFileRowType);
    // When the data holds both kinds, the samples win and the gates are not read.
    if (!fileIds.empty()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        if (onDropFile) onDropFile(fileIds);
        return;
    }
    std::vector<std::pair<std::string, std::string>> gates;
    // An item has the form "file|gate". After empty parts are dropped exactly two must remain, so
    // "f1|g7" counts while "f1|" and "a|b|c" are passed over.
    for (const std::string& item : RowPasteboard::items(*mime, RowPasteboard::kGateRowType)) {
        std::vector<std::string> parts;
        for (const QString& part : toPillText(item).split(QLatin1Char('|'), Qt::SkipEmptyParts)) parts.push_back(part.toStdString());
        if (parts.size() == 2) gates.emplace_back(parts[0], parts[1]);
    }
    // With no usable pair the drop is refused, and the source learns that nothing was taken.
    if (gates.empty()) return event->ignore();
    event->setDropAction(Qt::CopyAction);
    event->accept();
    const auto dropGate = onDropGate;  // a rebuild started by the first drop must not take it away
    if (dropGate)
        for (const auto& [fileId, gateId] : gates) dropGate(fileId, gateId);
}

// --- GroupBarView ----------------------------------------------------------------------------------

GroupBarView::GroupBarView(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("groupBar")); }

void GroupBarView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor ring = pillDropGreen();
    ring.setAlphaF(0.3f);
    // The ring lies outside the pill's rectangle, where the pill cannot paint. One pixel out with
    // a pen 2 wide, it covers the two pixels around the pill.
    for (const QPointer<GroupPill>& pill : pills) {
        if (!pill || !pill->isVisible() || !pill->dropHighlighted()) continue;
        QPainterPath path;
        path.addRoundedRect(QRectF(pill->geometry()).adjusted(-1, -1, 1, 1), 12, 12);
        painter.strokePath(path, QPen(ring, 2));
    }
}

void GroupBarView::wheelEvent(QWheelEvent* event) {
    QWidget* clip = parentWidget();
    // The view's parent is the scroll area's viewport, and the viewport's parent the scroll area;
    // outside such a setting the event is passed on.
    auto* scroll = clip ? qobject_cast<QScrollArea*>(clip->parentWidget()) : nullptr;
    if (!scroll || scroll->widget() != this) return QWidget::wheelEvent(event);
    // Touchpads may report pixels, which are used as they are. Wheels report angles, where 120 is
    // one notch: 240 scrolls by two times kWheelNotchPixels.
    const QPointF d = !event->pixelDelta().isNull() ? QPointF(event->pixelDelta())
                                                    : QPointF(event->angleDelta()) / 120.0 * kWheelNotchPixels;
    // The stronger axis wins, so an ordinary vertical wheel moves the row sideways.
    const double delta = std::abs(d.y()) > std::abs(d.x()) ? d.y() : d.x();
    if (delta == 0) return QWidget::wheelEvent(event);
    QScrollBar* bar = scroll->horizontalScrollBar();
    const double maxX = std::max(double(width() - clip->width()), 0.0);
    // A positive delta scrolls back towards the left: from 50, a delta of 80 stops at 0.
    bar->setValue(int(std::round(std::min(maxX, std::max(bar->value() - delta, 0.0)))));
    event->accept();
}

// --- GroupBar --------------------------------------------------------------------------------------

GroupBar::GroupBar(Session app, PrompterSource prompterSource, QObject* parent)
    : QObject(parent), app_(std::move(app)), prompterSource_(std::move(prompterSource)) {
    assert(app_ && "GroupBar: a bar without a session");
    auto* scroll = new QScrollArea();
    scroll->setObjectName(QStringLiteral("groupScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // layoutGroupBar sizes the view itself, which a resizable scroll area would override.
    scroll->setWidgetResizable(false);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFixedHeight(int(kInitialHeight));
    groupBar_ = new GroupBarView();
    scroll->setWidget(groupBar_);
    // Watches for width changes of the viewport, each of which calls for a new layout.
    scroll->viewport()->installEventFilter(this);
    groupScroll_ = scroll;
}

GroupBar::~GroupBar() {
    // Once placed in a window, the scroll area belongs to its parent and is deleted there; the bar
    // deletes it just while it has none.
    if (groupScroll_ && !groupScroll_->parent()) delete groupScroll_.data();
}

QScrollArea* GroupBar::groupScroll() const { return groupScroll_; }

Prompter& GroupBar::prompterInUse() const { return prompterSource_ ? prompterSource_() : prompter(); }

std::unordered_set<std::string> GroupBar::checked() const { return checkedSampleIds ? checkedSampleIds() : std::unordered_set<std::string>{}; }

// Looks up by the group's index at the last rebuild. The result is null for an unknown index, for
// the add pill, which is not in the map, and for a pill already destroyed.
GroupPill* GroupBar::pillForGroup(int64_t index) const {
    const auto found = groupPillsByOriginalGroupIndex_.find(index);
    return found == groupPillsByOriginalGroupIndex_.end() ? nullptr : found->second.data();
}

bool GroupBar::eventFilter(QObject* watched, QEvent* event) {
    if (groupScroll_ && watched == groupScroll_->viewport() && event->type() == QEvent::Resize) layoutGroupBar();
    return QObject::eventFilter(watched, event);
}

// Replaces the pills with new ones made from the session's groups. It must run whenever groups are
// added, removed or reordered, because the handlers keep the index they were made with.
void GroupBar::rebuildGroupBar() {
    if (!groupBar_) return;
    for (const QPointer<GroupPill>& pill : groupBar_->pills) {
        if (!pill) continue;
        pill->hide();
        // Out of the bar now, deleted later: it may be the pill whose handler led here.
        pill->setParent(nullptr);
        pill->deleteLater();
    }
    groupBar_->pills.clear();
    groupBar_->draggingPill = nullptr;
    groupBar_->draggingX.reset();
    // A drag under way refers to the old indices.
    groupDragFromIndex_.reset();
    groupDragVisualOrder_.reset();
    groupDragCurrentPos_.reset();
    groupDragGrabOffsetX_.reset();
    if (updateDeleteButton) updateDeleteButton();
    groupPillsByOriginalGroupIndex_.clear();
    activePill_ = nullptr;

    const Session app = app_;
    // Handlers that need the bar go through this guarded pointer and do nothing once the bar is
    // gone.
    const QPointer<GroupBar> self(this);
    const std::vector<kestrilo::SorvaneApp::Group>& groups = app->groups();
    std::vector<QPointer<GroupPill>> pills;
    for (size_t g = 0; g < groups.size(); ++g) {
        const int64_t i = int64_t(g);
        const kestrilo::SorvaneApp::Group& group = groups[g];
        auto* pill = new GroupPill(toPillText(group.name), int64_t(group.fileIds.size()), group.all, i == app->activeGroup(),
                                   false, groupBar_);
        pill->onClick = [app, i] { app->setActiveGroup(i); };
        pill->onDropGate = [app, i](const std::string& fileId, const std::string& gateId) {
            app->copyGateToGroupScope(fileId, gateId, i);
        };
        // The "all" group can be neither renamed, deleted nor dragged, and takes no samples, so
        // these handlers stay unset on its pill.
        if (!group.all) {
            pill->onRename = [app, i](const std::string& name) { app->renameGroup(i, name); };
            pill->onDelete = [self, i, name = group.name] {
                if (self) self->confirmDeleteGroup(i, name);
            };
            pill->onDropFile = [self, i](const std::vector<std::string>& ids) {
                if (self) self->dropFilesOnGroup(i, ids);
            };
            pill->onDragBegin = [self, i](QPointF p) {
                if (self) self->beginGroupDrag(i, p);
            };
            pill->onDragMove = [self](QPointF p) {
                if (self) self->moveGroupDrag(p);
            };
            pill->onDragEnd = [self] {
                if (self) self->endGroupDrag();
            };
        }
        groupPillsByOriginalGroupIndex_[i] = pill;
        if (i == app->activeGroup()) activePill_ = pill;
        pills.emplace_back(pill);
    }
    // Flagged as "all" to leave out the count and to act on the press, and as dashed to refuse
    // drops.
    auto* add = new GroupPill(QStringLiteral("＋"), 0, true, false, true, groupBar_);
    add->onClick = [self] {
        if (self && self->promptNewGroup) self->promptNewGroup();
    };
    // The add pill must stay last and the first group first: moveGroupDrag treats the pills
    // between them as the movable ones.
    pills.emplace_back(add);
    groupBar_->pills = std::move(pills);
    for (const QPointer<GroupPill>& pill : groupBar_->pills) pill->show();
    layoutGroupBar();
    // Scrolls on a later turn of the event loop, when the new layout has settled; the pill may
    // have been replaced by then, hence the guarded pointer.
    if (activePill_)
        QTimer::singleShot(0, this, [this, pill = activePill_] {
            if (pill) scrollGroupBarToPill(pill);
        });
}

// Not just a measurement: it also places the pills. Returns the height the bar needs and the width
// of its content, which can exceed the visible width.
GroupBar::Measure GroupBar::measureGroupPills(double visibleWidth) {
    std::vector<GroupPill*> pills;
    for (const QPointer<GroupPill>& pill : groupBar_->pills)
        if (pill) pills.push_back(pill);
    if (pills.empty()) return {kInitialHeight, visibleWidth};
    std::vector<double> natural, mins;
    for (const GroupPill* pill : pills) {
        natural.push_back(pill->naturalWidth());
        mins.push_back(pill->minimumWidth());
    }
    // Five pills in a visible width of 400 share 400 - 16 - 16 = 368, after the two margins and
    // four gaps.
    const double space = std::max(visibleWidth - 2 * kBarMargin, 0.0) - kPillSpacing * double(pills.size() - 1);
    const std::vector<double> widths = FlexShrink::resolveFlexibleLengths(natural, mins, space);
    // The pills share one height, set by the label with the most lines: a text 14 high gives 21
    // and stays at 24, one 28 high gives 35.
    double pillHeight = 24;
    for (size_t i = 0; i < pills.size(); ++i)
        pillHeight = std::max(pillHeight, std::ceil(pills[i]->labelHeight(widths[i])) + 7);
    double x = kBarMargin;
    for (size_t i = 0; i < pills.size(); ++i) {
        GroupPill* pill = pills[i];
        if (pill->parentWidget() != groupBar_) {
            pill->setParent(groupBar_);
            pill->show();
        }
        // The dragged pill follows the pointer, while x below still advances by its width, so its
        // slot stays open between the neighbours.
        const bool follows = pill == groupBar_->draggingPill && groupBar_->draggingX;
        const double left = follows ? *groupBar_->draggingX : x;
        pill->setGeometry(int(std::round(left)), int(kPillTop), int(std::round(widths[i])), int(pillHeight));
        x += widths[i] + kPillSpacing;
    }
    groupBar_->update();
    // Takes off the gap added after the last pill and puts the margin in its place: pills of 60
    // and 80 end at x = 156, which makes 160.
    return {std::max(pillHeight + 10, kInitialHeight), x - kPillSpacing + kBarMargin};
}

void GroupBar::layoutGroupBar() {
    if (!groupScroll_ || !groupBar_) return;
    const double visible = groupScroll_->viewport()->width();
    // Before the viewport has a width there is nothing to divide; its resize event brings the
    // layout back here.
    if (visible <= 0) return;
    const Measure measure = measureGroupPills(visible);
    groupBar_->resize(int(std::ceil(std::max(visible, measure.contentWidth))), int(std::ceil(measure.height)));
    // Room for the scroll bar is added just when the row overflows, so that the bar does not cover
    // the pills.
    const bool scrollerShown = measure.contentWidth > visible;
    const int height =
        int(std::ceil(measure.height)) + (scrollerShown ? groupScroll_->horizontalScrollBar()->sizeHint().height() : 0);
    // Ends the cycle in which a new height resizes the viewport and so calls this again. The
    // minimum is checked too, because the height may match before it has been fixed.
    if (height == groupScroll_->height() && groupScroll_->minimumHeight() == height) return;
    groupScroll_->setFixedHeight(height);
    QWidget* superview = groupScroll_->parentWidget();
    // Activated at once, so that the neighbours move in the same step as the bar changes height.
    if (superview && superview->height() > 0 && superview->layout()) superview->layout()->activate();
}

void GroupBar::scrollGroupBarToPill(GroupPill* pill) {
    if (!pill || !groupScroll_ || !groupBar_) return;
    const double visible = groupScroll_->viewport()->width();
    const double maxOffset = std::max(groupBar_->width() - visible, 0.0);
    if (maxOffset <= 0) return;
    const QRect frame = pill->geometry();
    const double midX = frame.x() + frame.width() / 2.0;
    // Brings the pill's middle to the middle of the view, within the scroll range: with 400
    // visible of 1000, a middle at 700 gives 500, and one at 100 gives 0.
    const int target = int(std::round(std::min(maxOffset, std::max(midX - visible / 2, 0.0))));
    // Two animations would pull the same scroll bar to different places.
    if (scrollAnimation_) scrollAnimation_->stop();
    QScrollBar* bar = groupScroll_->horizontalScrollBar();
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(int(kScrollSeconds * 1000));
    animation->setStartValue(bar->value());
    animation->setEndValue(target);
    // The scroll bar is the connection's context, so the connection ends if the scroll bar is
    // destroyed.
    connect(animation, &QVariantAnimation::valueChanged, bar, [bar](const QVariant& v) { bar->setValue(v.toInt()); });
    scrollAnimation_ = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void GroupBar::confirmDeleteGroup(int64_t index, const std::string& name) {
    AlertRequest alert;
    alert.message = kestrilo::LocF("グループ「%@」を削除？", {name});
    alert.informative = kestrilo::Loc("（サンプル自体は残ります）");
    alert.buttons = {kestrilo::Loc("削除"), kestrilo::Loc("キャンセル")};
    // The answer is the position in the button list, so the delete button must stay first.
    if (prompterInUse().alert(alert) == 0) app_->deleteGroup(index);
}

void GroupBar::dropFilesOnGroup(int64_t index, const std::vector<std::string>& fileIds) {
    if (fileIds.empty()) return;
    const std::unordered_set<std::string> checkedIds = checked();
    // The first dragged id decides. If it is not checked, just the dragged samples join the group,
    // whatever else is checked.
    if (!checkedIds.count(fileIds.front())) return app_->addFilesToGroup(index, fileIds);
    // A drag that starts on a checked row carries every checked sample, in the session's order.
    std::vector<std::string> joining;
    for (const std::string& id : app_->order())
        if (checkedIds.count(id)) joining.push_back(id);
    app_->addFilesToGroup(index, joining);
}

// Goes through the widget positions, so the current scroll offset is already included.
QPointF GroupBar::windowToBar(QPointF windowPoint) const {
    if (!groupBar_) return windowPoint;
    return groupBar_->mapFrom(groupBar_->window(), windowPoint);
}

QPointF GroupBar::barToWindow(QPointF barPoint) const {
    if (!groupBar_) return barPoint;
    return groupBar_->mapTo(groupBar_->window(), barPoint);
}

void GroupBar::beginGroupDrag(int64_t index, QPointF windowPoint) {
    const int64_t count = int64_t(app_->groups().size());
    // Index 0 keeps its place at the front, so a drag can start from 1 up to the last group.
    if (index < 1 || index >= count) return;
    groupDragFromIndex_ = index;
    std::vector<int64_t> order;
    for (int64_t g = 1; g < count; ++g) order.push_back(g);
    groupDragVisualOrder_ = std::move(order);
    // The order list starts at group 1, so positions are one less than indices: of four groups the
    // order is {1, 2, 3}, and group 2 is at position 1.
    groupDragCurrentPos_ = index - 1;
    groupDragGrabOffsetX_.reset();
    if (GroupPill* pill = pillForGroup(index)) {
        // Where in the pill the pointer took hold: pressed at x = 112 on a pill starting at 100,
        // it keeps 12 to its left during the drag.
        groupDragGrabOffsetX_ = windowToBar(windowPoint).x() - pill->geometry().x();
        pill->raise();
    }
}

// Reorders the pills on screen as the pointer passes their middles and leaves the session alone.
// With order {1, 2, 3} and group 1 dragged past the middle of group 2 but not of group 3, one pill
// is passed and the order becomes {2, 1, 3}.
void GroupBar::moveGroupDrag(QPointF windowPoint) {
    if (!groupDragVisualOrder_ || !groupDragCurrentPos_ || !groupDragFromIndex_ || !groupBar_) return;
    std::vector<int64_t>& order = *groupDragVisualOrder_;
    const double x = windowToBar(windowPoint).x();
    const std::vector<QPointer<GroupPill>>& all = groupBar_->pills;
    const int64_t current = *groupDragCurrentPos_;
    // The new position: how many of the other movable pills lie left of the pointer.
    int64_t passed = 0;
    // Runs from the second pill to the last but one, leaving out the first group and the add pill.
    for (size_t m = 1; m + 1 < all.size(); ++m) {
        const int64_t position = int64_t(m) - 1;
        if (position == current) continue;
        const GroupPill* pill = all[m];
        // A pointer exactly on the middle counts as past it.
        if (pill && pill->geometry().x() + pill->geometry().width() / 2.0 > x) break;
        ++passed;
    }
    const int64_t target = std::min(int64_t(order.size()) - 1, passed);
    if (target != current && target >= 0 && current >= 0 && current < int64_t(order.size())) {
        const int64_t moving = order[size_t(current)];
        order.erase(order.begin() + current);
        // The target was counted without the moving pill, so it fits the list as it stands after
        // the erase.
        order.insert(order.begin() + target, moving);
        groupDragCurrentPos_ = target;
        std::vector<QPointer<GroupPill>> reordered;
        if (!all.empty()) reordered.push_back(all.front());
        for (const int64_t g : order)
            if (GroupPill* pill = pillForGroup(g)) reordered.emplace_back(pill);
        if (all.size() > 1) reordered.push_back(all.back());
        // The list is built in full first, because "all" refers to the very vector replaced here.
        groupBar_->pills = std::move(reordered);
        layoutGroupBar();
    }
    if (groupDragGrabOffsetX_) {
        groupBar_->draggingPill = pillForGroup(*groupDragFromIndex_);
        groupBar_->draggingX = x - *groupDragGrabOffsetX_;
        // A second layout puts the pill under the pointer; it is needed even when the order did
        // not change.
        layoutGroupBar();
    }
}

// Closes the drag and hands the result to the session. For order {2, 1, 3} after dragging group 1,
// the group is found at position 1, so moveGroup gets (1, 2).
void GroupBar::endGroupDrag() {
    if (groupBar_) {
        groupBar_->draggingPill = nullptr;
        groupBar_->draggingX.reset();
    }
    std::optional<int64_t> target;
    if (groupDragFromIndex_ && groupDragVisualOrder_) {
        const auto& order = *groupDragVisualOrder_;
        const auto found = std::find(order.begin(), order.end(), *groupDragFromIndex_);
        if (found != order.end()) target = int64_t(found - order.begin()) + 1;
    }
    // Copied, because the state is cleared before moveGroup, which can lead to a rebuild.
    const std::optional<int64_t> from = groupDragFromIndex_;
    groupDragFromIndex_.reset();
    groupDragVisualOrder_.reset();
    groupDragCurrentPos_.reset();
    groupDragGrabOffsetX_.reset();
    if (!from || !target) return;
    if (*target != *from) return app_->moveGroup(*from, *target);
    // Back in its old place: the layout returns the pill from the pointer to its slot.
    layoutGroupBar();
}

// Takes the same three steps as a mouse drag, from middle to middle. For index 0 the first step
// refuses, and the other two then do nothing.
void GroupBar::simulatePillDrag(int64_t source, int64_t target) {
    GroupPill* from = pillForGroup(source);
    GroupPill* to = pillForGroup(target);
    if (!from || !to) return;
    beginGroupDrag(source, barToWindow(QRectF(from->geometry()).center()));
    moveGroupDrag(barToWindow(QRectF(to->geometry()).center()));
    endGroupDrag();
}

std::optional<std::vector<int64_t>> GroupBar::simulatePillDragToEnd(int64_t index) {
    GroupPill* pill = pillForGroup(index);
    if (!pill) return std::nullopt;
    const QRectF frame(pill->geometry());
    beginGroupDrag(index, barToWindow(frame.center()));
    moveGroupDrag(barToWindow(QPointF(frame.right() - 1, frame.center().y())));
    // Copied before endGroupDrag clears it; it is empty when the drag was refused.
    const std::optional<std::vector<int64_t>> order = groupDragVisualOrder_;
    endGroupDrag();
    return order;
}

}  // namespace sorvane
