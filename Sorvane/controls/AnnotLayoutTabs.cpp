/*
 * Shows the layouts of a document as a wrapping row of tabs, with the zoom and print scale
 * controls beside them. A TabButton turns raw mouse events into click, double click, drag and
 * rename callbacks; AnnotLayoutTabs sets these and carries them out on its delegate, which may be
 * null; WrappingTabRow places the tabs and reports the height it needs. Button i stands for layout
 * i: rebuild shows a changed document by renaming the buttons in place. Tabs that drop out are
 * deleted later, as their own handlers may still be running.
 */
#include "controls/AnnotLayoutTabs.h"

#include "controls/SliderFieldSync.h"
#include "foundation/NumberText.h"
#include "layout_document/LayoutDoc.h"
#include "controls/ZoomableLayoutScrollView.h"
#include "sample_data/Localization.h"
#include "shell/Prompter.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSlider>

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace sorvane {
namespace {

const QColor kBlue(47, 111, 237), kBorder(197, 204, 214);
constexpr int kControlHeight = 22;  // the height of a tab, inside the bar's 30

QFont tabFont(bool semibold) {
    QFont font;
    font.setPixelSize(11);
    if (semibold) font.setWeight(QFont::DemiBold);
    return font;
}

QString q(const std::string& s) { return QString::fromStdString(s); }

// Cuts spaces, tabs and line ends off both ends and leaves those inside, so that "  A 1 " gives "A
// 1". Blank text gives an empty string, which endRename takes as a cancel. Going by bytes suits
// UTF-8, whose multi-byte characters contain no bytes of these values.
std::string trimmed(const std::string& text) {
    const auto blank = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    size_t a = 0, b = text.size();
    while (a < b && blank(text[a])) ++a;
    while (b > a && blank(text[b - 1])) --b;
    return text.substr(a, b - a);
}

}  // namespace

// --- TabButton -------------------------------------------------------------------------------------------

TabButton::TabButton(std::string n, int i, bool newTab, QWidget* parent)
    : QWidget(parent), index(i), isNewTab(newTab), name(std::move(n)) {
    setToolTip(q(kestrilo::Loc(newTab ? "新しいレイアウト" : "クリックで切替 / ダブルクリックで名前変更 / 右クリックでメニュー")));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TabButton::sizeHint() const {
    // Measured once for its name and weight: a row of a thousand tabs is laid out on every change.
    if (!measured || measured->name != name || measured->active != isActive) {
        const QFontMetricsF metrics(tabFont(isActive));
        // The active tab is bolder and so wider, hence the weight in the key. A name 37.2 wide
        // gives 38 + 20 = 58; short ones get at least 28.
        measured = Measured{name, isActive, QSize(std::max(int(std::ceil(metrics.horizontalAdvance(q(name)))) + 20, 28), 22)};
    }
    return measured->size;
}

void TabButton::paintEvent(QPaintEvent*) {
    if (editField) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, 0);
    const double radius = 6;
    QPainterPath path;
    path.moveTo(r.left(), r.bottom());
    path.lineTo(r.left(), r.top() + radius);
    path.quadTo(r.left(), r.top(), r.left() + radius, r.top());
    path.lineTo(r.right() - radius, r.top());
    path.quadTo(r.right(), r.top(), r.right(), r.top() + radius);
    path.lineTo(r.right(), r.bottom());
    path.closeSubpath();
    painter.fillPath(path, isActive ? kBlue : QColor(Qt::white));
    QPen pen(isActive ? kBlue : kBorder, 1);
    if (isNewTab) pen.setDashPattern({3, 2});
    painter.setPen(pen);
    painter.drawPath(path);
    painter.setFont(tabFont(isActive));
    painter.setPen(isActive ? QColor(Qt::white) : palette().color(QPalette::WindowText));
    painter.drawText(rect().adjusted(0, 0, 0, 1), Qt::AlignCenter, q(name));
}

void TabButton::mousePressEvent(QMouseEvent* event) {
    if (editField) return;
    if (event->button() == Qt::RightButton) {
        if (!isNewTab && onRightClick) onRightClick(event->globalPosition().toPoint());
        return;
    }
    if (isNewTab) {
        if (onClick) onClick();
        return;
    }
    // An ordinary tab does nothing yet on the press: whether it is a click or a drag is settled by
    // the moves and the release.
    dragMouseDownPoint = event->scenePosition();
    isDraggingForReorder = false;
}

void TabButton::mouseDoubleClickEvent(QMouseEvent* event) {
    if (editField || event->button() != Qt::LeftButton) return;
    if (isNewTab) {
        if (onClick) onClick();  // every press on the new-layout tab adds a layout
        return;
    }
    // Qt sends press, release, double click, release. The first release has already switched to
    // this layout; without the reset the last one would count as a second click.
    dragMouseDownPoint.reset();
    if (onDoubleClick) onDoubleClick();
}

void TabButton::mouseMoveEvent(QMouseEvent* event) {
    if (!dragMouseDownPoint) return;
    const QPointF p = event->scenePosition();
    if (!isDraggingForReorder) {
        // Up to 3 in both directions the press still counts as a click: a move by 3 and 2 starts
        // no drag, a move by 4 and 0 does. Once begun, the drag goes on even when the pointer
        // comes back.
        if (std::abs(p.x() - dragMouseDownPoint->x()) <= 3 && std::abs(p.y() - dragMouseDownPoint->y()) <= 3) return;
        isDraggingForReorder = true;
        // The drag starts from the press point, not from here, so the distance moved up to now is
        // not lost.
        if (onDragBegin) onDragBegin(*dragMouseDownPoint);
    }
    if (onDragMove) onDragMove(p);
}

void TabButton::mouseReleaseEvent(QMouseEvent*) {
    const bool had = dragMouseDownPoint.has_value();
    const bool dragging = isDraggingForReorder;
    dragMouseDownPoint.reset();
    isDraggingForReorder = false;
    if (dragging) {
        if (onDragEnd) onDragEnd();
    } else if (had && onClick) {
        onClick();
    }
}

// Puts a text field over the tab and keeps completion until the edit ends. It is called at most
// once, with the new name or with nullopt for a cancel; a second request during an edit is ignored
// along with its completion.
void TabButton::beginRename(std::function<void(std::optional<std::string>)> completion) {
    if (editField) return;
    renameCompletion = std::move(completion);
    const QFont font = tabFont(false);
    const double measured = QFontMetricsF(font).horizontalAdvance(q(name));
    editField = new QLineEdit(this);
    editField->setObjectName("tabRenameField");
    editField->setFont(font);
    editField->setFrame(false);
    editField->setText(q(name));
    editField->setGeometry(10, 2, int(std::clamp(measured + 16, 60.0, 200.0)), std::max(height() - 4, 1));
    editField->setStyleSheet("background: white;");
    editField->installEventFilter(this);
    // Losing the focus ends the edit as a commit. When Return or Escape has ended it already, the
    // flag set in eventFilter makes this signal pass without effect.
    connect(editField, &QLineEdit::editingFinished, this, [this] {
        if (suppressEndEditing) {
            suppressEndEditing = false;
            return;
        }
        endRename(true);
    });
    editField->show();
    update();
    editField->setFocus();
    editField->selectAll();
}

bool TabButton::eventFilter(QObject* watched, QEvent* event) {
    // Return commits and Escape cancels. The flag goes up before the field is hidden, as hiding
    // takes the focus away, and the true result keeps the key from reaching the field itself.
    if (watched == editField && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            suppressEndEditing = true;
            endRename(true);
            return true;
        }
        if (key == Qt::Key_Escape) {
            suppressEndEditing = true;
            cancelRename();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TabButton::cancelRename() {
    if (!editField) return;
    // Taken out of editField first, so that signals caused by hiding find no edit to end. The
    // deletion waits for the event loop, as the field can still be in the middle of its own signal
    // or key event.
    QLineEdit* field = std::exchange(editField, nullptr);
    field->removeEventFilter(this);
    field->hide();
    field->deleteLater();
    update();
    if (auto done = std::exchange(renameCompletion, nullptr)) done(std::nullopt);
}

void TabButton::endRename(bool commit) {
    if (!editField) return;
    if (!commit) {
        cancelRename();
        return;
    }
    QLineEdit* field = std::exchange(editField, nullptr);
    const std::string text = trimmed(field->text().toStdString());
    field->removeEventFilter(this);
    field->hide();
    field->deleteLater();
    update();
    auto done = std::exchange(renameCompletion, nullptr);
    // An empty name is not accepted: the tab keeps its old one and the completion hears of a
    // cancel.
    if (text.empty()) {
        if (done) done(std::nullopt);
        return;
    }
    name = text;
    updateGeometry();
    if (done) done(text);
}

// --- WrappingTabRow ------------------------------------------------------------------------------------------

WrappingTabRow::WrappingTabRow(QWidget* parent) : QWidget(parent) {}

// Takes the views over as children in the given order and drops those no longer listed. Calling it
// with the same views in another order, as a tab drag does, only places them anew.
void WrappingTabRow::setArrangedViews(std::vector<QWidget*> views) {
    const std::unordered_set<QWidget*> kept(views.begin(), views.end());
    for (QWidget* old : arranged_)
        if (!kept.contains(old) && old->parentWidget() == this) {
            old->hide();
            old->setParent(nullptr);
            // Deferred, as the view can be the tab whose callback led here.
            old->deleteLater();
        }
    for (QWidget* view : views)
        if (view->parentWidget() != this) view->setParent(this);
    // setParent hides a widget, so new views have to be shown.
    for (QWidget* view : views) view->show();
    arranged_ = std::move(views);
    layoutNow();
}

void WrappingTabRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutNow();
}

// Places the views from left to right and starts a new row when the next one does not fit. At 200
// wide with a spacing of 4, views of 80 begin at 0 and 84; the third would end at 248 and goes to
// the next row.
void WrappingTabRow::layoutNow() {
    const double avail = std::max(double(width() - edgeInsets.left() - edgeInsets.right()), 1.0);
    double x = 0, y = edgeInsets.top(), rowHeight = 0;
    for (QWidget* view : arranged_) {
        const QSize size = view->sizeHint();
        const double w = size.width(), h = size.height();
        // The x > 0 test gives a view wider than the row a row to itself instead of leaving an
        // empty one above it.
        if (x > 0 && x + w > avail) {
            y += rowHeight + lineSpacing;
            x = 0;
            rowHeight = 0;
        }
        // Only the left edge follows the pointer. The view's slot still takes up its width, so the
        // others leave a gap where it will drop.
        const double left = (view == draggingView && draggingX) ? *draggingX : edgeInsets.left() + x;
        view->setGeometry(int(std::lround(left)), int(std::lround(y)), int(w), int(h));
        x += w + spacing;
        rowHeight = std::max(rowHeight, h);
    }
    const double total = arranged_.empty() ? edgeInsets.top() + 22 + edgeInsets.bottom() : y + rowHeight + edgeInsets.bottom();
    // Until it is shown the row has no width of the bar's yet: rows counted then would make the bar
    // grow and shrink again once it is laid out.
    if (!isVisible()) return;
    // onHeightChange resizes the bar, which lays out this row again; the equal height then ends
    // the round.
    if (std::abs(total - computedHeight) > 0.5) {
        computedHeight = total;
        if (onHeightChange) onHeightChange(total);
    }
}

// --- AnnotLayoutTabs ------------------------------------------------------------------------------------------

AnnotLayoutTabs::AnnotLayoutTabs(LayoutBarHost* host, QWidget* parent) : LayoutViewBar(host, QColor(238, 241, 245), parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 8, 0);
    row->setSpacing(4);
    stack = new WrappingTabRow(this);
    stack->onHeightChange = [this](double) {
        updateGeometry();
        setFixedHeight(sizeHint().height());
    };
    row->addWidget(stack, 1);
    const auto label = [this](const std::string& text) {
        auto* l = new QLabel(q(text), this);
        QFont f;
        f.setPixelSize(11);
        l->setFont(f);
        return l;
    };
    // The controls keep to the bar's 30 points whatever the style's own control heights.
    const auto fit = [row](QWidget* control) {
        control->setFixedHeight(kControlHeight);
        row->addWidget(control, 0, Qt::AlignVCenter);
    };
    row->addWidget(label(kestrilo::Loc("画面表示:")), 0, Qt::AlignVCenter);
    zoomField = SliderFieldSync::makeNumberField(42, this);
    zoomField->setObjectName("zoomField");
    fit(zoomField);
    row->addWidget(label("%"), 0, Qt::AlignVCenter);
    zoomMinusButton = new QPushButton(QString::fromUtf8("−"), this);
    zoomMinusButton->setObjectName("zoomMinus");
    zoomMinusButton->setFixedWidth(28);
    connect(zoomMinusButton, &QPushButton::clicked, this, &AnnotLayoutTabs::zoomMinus);
    fit(zoomMinusButton);
    zoomSlider = new QSlider(Qt::Horizontal, this);
    zoomSlider->setObjectName("zoomSlider");
    zoomSlider->setFixedWidth(90);
    fit(zoomSlider);
    zoomSync = new SliderFieldSync(zoomSlider, zoomField, 5, 500, 1, 1);
    // Done before onChange is set, so the first value is shown without setting a zoom.
    zoomSync->apply(100);
    zoomSync->onChange = [this](double value) { setZoomPercent(value); };
    zoomPlusButton = new QPushButton(QString::fromUtf8("＋"), this);
    zoomPlusButton->setObjectName("zoomPlus");
    zoomPlusButton->setFixedWidth(28);
    connect(zoomPlusButton, &QPushButton::clicked, this, &AnnotLayoutTabs::zoomPlus);
    fit(zoomPlusButton);
    row->addWidget(label(kestrilo::Loc("印刷%")), 0, Qt::AlignVCenter);
    printScaleField = new QLineEdit("100", this);
    printScaleField->setObjectName("printScaleField");
    printScaleField->setAlignment(Qt::AlignRight);
    QFont f;
    f.setPixelSize(11);
    printScaleField->setFont(f);
    printScaleField->setFixedWidth(50);
    printScaleField->setToolTip(q(kestrilo::Loc("印刷倍率(%)：用紙の物理サイズ。画面ズームとは別。")));
    connect(printScaleField, &QLineEdit::editingFinished, this, &AnnotLayoutTabs::printScaleChanged);
    fit(printScaleField);
    setFixedHeight(30);
}

QSize AnnotLayoutTabs::sizeHint() const { return {0, int(std::ceil(std::max(stack ? stack->computedHeight : 22.0, 30.0)))}; }

void AnnotLayoutTabs::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRectF(0, height() - 1, width(), 1), kBorder);
}

void AnnotLayoutTabs::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    stack->layoutNow();
}

bool AnnotLayoutTabs::fieldBeingEdited(const QLineEdit* field) const { return field && field->hasFocus(); }

// Brings the tabs in line with the delegate's layout names by index. With tabs A, B, C and names
// A, X, C, D, button 1 is renamed and only D gets a new button.
void AnnotLayoutTabs::rebuild() {
    std::vector<std::string> names;
    int64_t active = 0;
    if (delegate()) {
        names = delegate()->barLayoutNames();
        active = delegate()->barDocument().activeLayout();
    }
    // The tabs there are stay, renamed where their page's name changed: a document placed as a
    // thousand pages makes only the tabs it adds, and a click on a tab makes none. A tab being
    // renamed is made anew, as its field goes with it.
    std::vector<TabButton*> tabs = tabButtonsByOriginalIndex;
    if (tabs.size() > names.size()) tabs.resize(names.size());
    for (size_t i = 0; i < tabs.size(); ++i) {
        TabButton* tab = tabs[i];
        if (tab->editField) {
            tabs.resize(i);
            break;
        }
        const bool isActive = int64_t(i) == active;
        if (tab->name == names[i] && tab->isActive == isActive) continue;
        tab->name = names[i];
        tab->isActive = isActive;
        tab->updateGeometry();
        tab->update();
    }
    QPointer<AnnotLayoutTabs> weak(this);
    for (size_t i = tabs.size(); i < names.size(); ++i) {
        auto* tab = new TabButton(names[i], int(i), false);
        tab->setObjectName("layoutTab");
        tab->isActive = int64_t(i) == active;
        // The callbacks can keep the index fixed, as button i stands for layout i as long as it
        // exists.
        const int index = int(i);
        tab->onClick = [weak, index] {
            if (!weak) return;
            if (weak->delegate()) weak->delegate()->barSwitchLayout(index);
            if (weak) weak->rebuild();
        };
        tab->onDoubleClick = [weak, tab, index] {
            if (weak) weak->renameTab(tab, index);
        };
        tab->onRightClick = [weak, tab, index](QPoint global) {
            if (!weak) return;
            QMenu* menu = weak->makeTabMenu(tab, index);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(global);
        };
        tab->onDragBegin = [weak, index](QPointF p) {
            if (weak) weak->beginTabDrag(index, p);
        };
        tab->onDragMove = [weak](QPointF p) {
            if (weak) weak->moveTabDrag(p);
        };
        tab->onDragEnd = [weak] {
            if (weak) weak->endTabDrag();
        };
        tabs.push_back(tab);
    }
    if (!newTabButton) {
        newTabButton = new TabButton("＋", -1, true);
        newTabButton->setObjectName("newLayoutTab");
        newTabButton->onClick = [weak] {
            if (!weak) return;
            if (weak->delegate()) weak->delegate()->barAddLayout();
            if (weak) weak->rebuild();
        };
    }
    std::vector<QWidget*> arranged(tabs.begin(), tabs.end());
    // Has to be the last view in the row: dropSlot leaves off the last one and moveTabDrag puts it
    // back at the end.
    arranged.push_back(newTabButton);
    tabButtonsByOriginalIndex = std::move(tabs);
    stack->setArrangedViews(arranged);
    updateGeometry();
    setFixedHeight(sizeHint().height());
}

void AnnotLayoutTabs::syncZoom() {
    const double shown = delegate() ? delegate()->barScrollView()->magnification() * 100 : 100;
    zoomSlider->blockSignals(true);
    zoomSync->applying = true;
    // The slider covers 5 to 500 %, so 100 % stands at 95 / 495 of its length. A zoom of 800 %
    // puts it at the end, while the field can show 800.
    zoomSlider->setValue(int(std::lround((std::clamp(shown, 5.0, 500.0) - 5) / 495.0 * zoomSlider->maximum())));
    zoomSync->applying = false;
    zoomSlider->blockSignals(false);
    if (!fieldBeingEdited(zoomField)) zoomField->setText(q(kestrilo::NumberText::integer(int64_t(std::lround(shown)))));
    zoomSync->last = shown;  // a zoom from elsewhere is the value a typed one is compared with
    syncPrintScaleField();
}

void AnnotLayoutTabs::syncPrintScaleField() {
    if (fieldBeingEdited(printScaleField)) return;
    const double pct = delegate() ? delegate()->barPrintScalePercent() : 100;
    printScaleField->setText(q(kestrilo::NumberText::integer(int64_t(std::lround(pct)))));
}

// Sets the zoom and then shows what the scroll view made of it, which its own limits can keep away
// from p. Values from the slider and the field come through zoomSync and end at 500; the plus
// button can go on to 2920.
void AnnotLayoutTabs::setZoomPercent(double p) {
    const double c = std::min(std::max(p, 5.0), 2920.0);
    double shown = c;
    if (delegate()) {
        ZoomableLayoutScrollView* scroll = delegate()->barScrollView();
        const double m = std::max(std::min(c / 100.0, scroll->maxMagnification), scroll->minMagnification);
        scroll->setMagnification(m);
        delegate()->barScheduleZoomSettle();
        shown = scroll->magnification() * 100;
    }
    zoomSlider->blockSignals(true);
    zoomSync->applying = true;
    zoomSlider->setValue(int(std::lround((std::clamp(shown, 5.0, 500.0) - 5) / 495.0 * zoomSlider->maximum())));
    zoomSync->applying = false;
    zoomSlider->blockSignals(false);
    zoomField->setText(q(kestrilo::NumberText::integer(int64_t(std::lround(shown)))));
    // After an entry zoomSync holds the requested value; the one really reached replaces it.
    zoomSync->last = shown;
}

void AnnotLayoutTabs::zoomMinus() {
    // Steps from the real zoom, not from the rounded field: 133.4 goes to 123.4. Near the lower
    // end the step is cut short, so 12 gives 5.
    const double p = delegate() ? delegate()->barScrollView()->magnification() * 100 - 10 : 90;
    setZoomPercent(std::max(p, 5.0));
}

void AnnotLayoutTabs::zoomPlus() {
    const double p = delegate() ? delegate()->barScrollView()->magnification() * 100 + 10 : 110;
    setZoomPercent(std::min(p, 2920.0));
}

void AnnotLayoutTabs::printScaleChanged() {
    const std::optional<double> parsed = kestrilo::NumberText::parseDouble(printScaleField->text().toStdString());
    // Only a whole text that is one finite number counts; anything else is 100 %.
    double value = parsed && std::isfinite(*parsed) ? *parsed : 100.0;
    value = std::max(std::min(value, 500.0), 10.0);
    if (delegate()) delegate()->barSetPrintScale(value);
    // After the relayout, which shows the rounded scale: the field keeps the whole part it was given.
    printScaleField->setText(q(kestrilo::NumberText::integer(int64_t(std::trunc(value)))));
}

// Makes the menu for one tab and leaves showing it to the caller. The tab is held weakly, since a
// rebuild can replace it while the menu is open.
QMenu* AnnotLayoutTabs::makeTabMenu(TabButton* tab, int index) {
    auto* menu = new QMenu(this);
    QPointer<TabButton> weakTab(tab);
    menu->addAction(q(kestrilo::Loc("名前を変更")), this, [this, weakTab, index] {
        if (weakTab) renameTab(weakTab, index);
    });
    const size_t count = delegate() ? delegate()->barLayoutNames().size() : 0;
    // With a single layout the entry is left out, so the last one cannot be deleted from this
    // menu.
    if (count >= 2) menu->addAction(q(kestrilo::Loc("レイアウトを削除")), this, [this, index] { confirmDelete(index); });
    return menu;
}

void AnnotLayoutTabs::renameTab(TabButton* tab, int index) {
    QPointer<AnnotLayoutTabs> weak(this);
    tab->beginRename([weak, index](std::optional<std::string> name) {
        if (weak) weak->commitRename(index, std::move(name));
    });
}

void AnnotLayoutTabs::commitRename(int index, std::optional<std::string> name) {
    if (!name) return;
    if (delegate()) {
        kestrilo::LayoutDoc& d = delegate()->barDocument();
        // The undo state is taken before the change, so that undoing brings the old name back.
        d.pushUndo();
        d.renameLayout(index, *name);
    }
    // The rename field's own signals are still running: the tabs are made again afterwards.
    QPointer<AnnotLayoutTabs> weak(this);
    QMetaObject::invokeMethod(this, [weak] {
        if (!weak) return;
        weak->rebuild();
        if (weak->delegate()) weak->delegate()->barLayoutRenamed();
    }, Qt::QueuedConnection);
}

void AnnotLayoutTabs::confirmDelete(int index) {
    const std::vector<std::string> names = delegate() ? delegate()->barLayoutNames() : std::vector<std::string>{};
    const std::string name = index >= 0 && size_t(index) < names.size() ? names[size_t(index)] : std::string();
    AlertRequest alert;
    alert.style = AlertStyle::warning;
    alert.message = kestrilo::LocF("「%@」を削除？", {name});
    alert.buttons = {"OK", kestrilo::Loc("キャンセル")};
    if (prompter().alert(alert) != 0) return;
    if (delegate()) delegate()->barDeleteLayout(index);
    rebuild();
}

// Starts a drag with the order unchanged. dragFromIndex keeps the layout's index in the document
// for the whole drag, while dragCurrentPos is its place in dragVisualOrder and changes as the tab
// moves.
void AnnotLayoutTabs::beginTabDrag(int index, QPointF windowPoint) {
    if (index < 0 || size_t(index) >= tabButtonsByOriginalIndex.size()) return;
    dragFromIndex = index;
    std::vector<int> order(tabButtonsByOriginalIndex.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    dragVisualOrder = order;
    dragCurrentPos = index;
    TabButton* tab = tabButtonsByOriginalIndex[size_t(index)];
    const QPointF inRow = stack->mapFrom(window(), windowPoint.toPoint());
    // The distance from the tab's left edge to the pointer keeps the tab from jumping: gripped at
    // 130 with its edge at 100, it has an offset of 30 and stands at 180 when the pointer is at
    // 210.
    dragGrabOffsetX = inRow.x() - tab->x();
    tab->raise();
}

void AnnotLayoutTabs::moveTabDrag(QPointF windowPoint) {
    if (!dragVisualOrder || !dragCurrentPos || !dragFromIndex) return;
    const QPointF p = stack->mapFrom(window(), windowPoint.toPoint());
    const int slot = dropSlot(p);
    const int target = std::min(slot, int(dragVisualOrder->size()) - 1);
    if (target != *dragCurrentPos && target >= 0) {
        const int moved = (*dragVisualOrder)[size_t(*dragCurrentPos)];
        // The slot counts the other tabs only, so it already holds for the list without the
        // dragged one: in 0, 1, 2, 3 moving 0 to slot 2 gives 1, 2, 3 and then 1, 2, 0, 3.
        dragVisualOrder->erase(dragVisualOrder->begin() + *dragCurrentPos);
        dragVisualOrder->insert(dragVisualOrder->begin() + target, moved);
        dragCurrentPos = target;
        std::vector<QWidget*> arranged;
        for (int i : *dragVisualOrder) arranged.push_back(tabButtonsByOriginalIndex[size_t(i)]);
        arranged.push_back(stack->arrangedViews().back());
        stack->setArrangedViews(arranged);
    }
    if (dragGrabOffsetX && size_t(*dragFromIndex) < tabButtonsByOriginalIndex.size()) {
        stack->draggingView = tabButtonsByOriginalIndex[size_t(*dragFromIndex)];
        stack->draggingX = p.x() - *dragGrabOffsetX;
        stack->layoutNow();
    }
}

// Counts the tabs other than the dragged one that lie before the pointer. With 0 to 2 in the first
// row, 3 to 5 in the second and 1 dragged, a pointer on the left half of 4 has 0 and 2 above it
// and 3 beside it, which gives 3.
int AnnotLayoutTabs::dropSlot(QPointF q) const {
    std::vector<QWidget*> tabs = stack->arrangedViews();
    if (!tabs.empty()) tabs.pop_back();
    if (tabs.empty()) return 0;
    // Rows by their slot geometry: the dragged tab's own frame follows the pointer.
    const auto frameOf = [&](size_t k) { return tabs[k]->geometry(); };
    std::vector<size_t> rowHits;
    for (size_t k = 0; k < tabs.size(); ++k)
        if (frameOf(k).top() <= q.y() && q.y() <= frameOf(k).top() + frameOf(k).height()) rowHits.push_back(k);
    // No tab at this height: above the row this gives the first place, below it or in the space
    // between two lines the number of tabs, which moveTabDrag cuts to the last place.
    if (rowHits.empty()) return q.y() >= frameOf(0).top() ? int(tabs.size()) : 0;
    const int current = dragCurrentPos.value_or(-1);
    std::vector<size_t> others;
    for (size_t k : rowHits)
        if (int(k) != current) others.push_back(k);
    int before = 0;
    if (!others.empty())
        for (size_t k = 0; k < others.front(); ++k)
            if (int(k) != current) ++before;
    for (size_t i = 0; i < others.size(); ++i) {
        const QRect f = frameOf(others[i]);
        if (q.x() < f.left() + f.width() / 2.0) return before + int(i);
    }
    return before + int(others.size());
}

// Ends the drag and only now writes the move to the document, after a single pushUndo. A tab
// dropped at its old place changes nothing there and goes back into its slot.
void AnnotLayoutTabs::endTabDrag() {
    stack->draggingView = nullptr;
    stack->draggingX.reset();
    bool moved = false;
    if (dragFromIndex && dragVisualOrder && !dragVisualOrder->empty()) {
        auto at = std::find(dragVisualOrder->begin(), dragVisualOrder->end(), *dragFromIndex);
        if (at != dragVisualOrder->end()) {
            const int to = int(at - dragVisualOrder->begin());
            if (to != *dragFromIndex) {
                if (delegate()) {
                    kestrilo::LayoutDoc& d = delegate()->barDocument();
                    d.pushUndo();
                    d.moveLayout(*dragFromIndex, to);
                    delegate()->barFullRefresh();
                }
                moved = true;
            }
        }
    }
    dragFromIndex.reset();
    dragVisualOrder.reset();
    dragCurrentPos.reset();
    dragGrabOffsetX.reset();
    if (moved) {
        QPointer<AnnotLayoutTabs> weak(this);
        // Queued to run after the tab's release handler has returned. rebuild then puts the
        // buttons back in index order under the new names: for A, B, C with C moved to the front,
        // buttons 0, 1 and 2 read C, A and B.
        QMetaObject::invokeMethod(this, [weak] {
            if (weak) weak->rebuild();
        }, Qt::QueuedConnection);
    } else {
        stack->layoutNow();
    }
}

}  // namespace sorvane
