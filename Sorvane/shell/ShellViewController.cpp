// The workspace window controller: its views, the outline and its counts, and the plot desktop. The
// actions, menus and drops are in ShellActions.cpp.
#include "shell/ShellViewController.h"

#include "foundation/Dispatch.h"
#include "sample_data/FCSName.h"
#include "sample_data/Localization.h"
#include "session/SorvaneApp.h"
#include "shell/GraphPanel.h"
#include "shell/GroupBar.h"
#include "shell/StatsView.h"
#include "shell/WorkspaceViews.h"
#include "vector_geometry/NumberFormat.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

namespace sorvane {

namespace pal = kestrilo::SorPalette;
using kestrilo::Loc;
using kestrilo::LocF;

namespace {

// Qt paints a plain widget's Window colour only when autoFillBackground is on, so both settings
// are needed. The palette is copied, changed and set back, because palette() returns a const
// reference.
void fillBackground(QWidget* w, const kestrilo::RGB01& c) {
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, paletteColor(c));
    w->setPalette(p);
}

// The label is made without a parent. The layout it is added to gives it one, and with it an
// owner.
QLabel* shellLabel(const std::string& text, int px, const kestrilo::RGB01& color, QFont::Weight weight = QFont::Normal) {
    auto* l = new QLabel(QString::fromStdString(text));
    l->setFont(uiFont(px, weight));
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, paletteColor(color));
    l->setPalette(p);
    return l;
}

// The view has no size of its own. Callers fix the thickness: 1 by 24 for a toolbar separator, a
// height of 1 under the group bar.
QWidget* lineView(const kestrilo::RGB01& c) {
    auto* v = new QWidget;
    fillBackground(v, c);
    return v;
}

}  // namespace

// A line along a view's bottom or trailing edge, kept there as the view resizes.
class EdgeLine final : public QWidget {
public:
    // The host is the parent and deletes the line with itself. A child gets no event when its
    // parent resizes, so the line watches the host's events; the first place() covers a host that
    // already has its size.
    EdgeLine(QWidget* host, const kestrilo::RGB01& color, bool trailing) : QWidget(host), trailing_(trailing) {
        fillBackground(this, color);
        host->installEventFilter(this);
        place();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // ChildAdded matters because a child added later is stacked above the line, and place()
        // raises the line again. Returning false lets the host handle the event as usual.
        if (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded) place();
        return false;
    }

private:
    void place() {
        const QWidget* host = parentWidget();
        // For a host 340 wide and 600 high, the trailing line covers x 339 over the full height
        // and the bottom line covers y 599 over the full width. No layout manages the line, so
        // contents that must not lie under it need a margin there.
        if (trailing_) setGeometry(host->width() - 1, 0, 1, host->height());
        else setGeometry(0, host->height() - 1, host->width(), 1);
        raise();
    }
    bool trailing_;
};

// The divider is one point wide: this strip, 10 points to each side of it, takes the drags for it.
// Positions stay between the divider's minimum and maximum.
class DividerGrip final : public QWidget {
public:
    // A child of the splitter's parent: a splitter takes every child widget as one more pane.
    DividerGrip(QSplitter* split, std::function<bool()> listVisible)
        : QWidget(split->parentWidget()), split_(split), listVisible_(std::move(listVisible)) {
        setCursor(Qt::SplitHCursor);
        // The splitter's own events cover a resized window. Hiding or showing the first pane is
        // reported by the pane itself, so that is watched as well.
        split->installEventFilter(this);
        if (split->count() > 0) split->widget(0)->installEventFilter(this);
        QObject::connect(split, &QSplitter::splitterMoved, this, [this] { place(); });
    }
    void place() {
        const QList<int> sizes = split_->sizes();
        if (sizes.size() < 2) return setGeometry(0, 0, 0, 0);
        // With the file list hidden there is no divider to drag. An empty grip keeps the strip
        // from taking clicks meant for the view under it.
        if (!leftVisible()) return setGeometry(0, 0, 0, 0);
        // With a first pane 340 wide, a handle of 1 and the splitter at x 0, the grip starts at x
        // 330 and is 21 wide. The divider then lies at x 10 inside the grip, which is the 10 that
        // mousePressEvent subtracts.
        setGeometry(split_->x() + sizes[0] - 10, split_->y(), split_->handleWidth() + 20, split_->height());
        raise();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        const QEvent::Type t = event->type();
        if (t == QEvent::Resize || t == QEvent::Move || t == QEvent::Show || t == QEvent::Hide || t == QEvent::LayoutRequest)
            place();
        return false;
    }
    // Keeps how far from the divider the press landed, so the divider does not jump to the pointer
    // when the drag starts. A press at x 14 inside the grip gives 4.
    void mousePressEvent(QMouseEvent* event) override { grabOffset_ = event->position().x() - 10; }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!(event->buttons() & Qt::LeftButton)) return;
        // The point is mapped to the parent because the grip itself moves during the drag. With
        // the divider at 340, the splitter at x 0 and an offset of 4, the press was at parent x
        // 344; dragging 30 to the right gives 374 - 0 - 4 = 370.
        const int wanted = int(mapToParent(event->position()).x() - split_->x() - grabOffset_);
        const int lo = ShellViewController::dividerMinPosition(listVisible_());
        const int hi = ShellViewController::dividerMaxPosition(split_->width(), split_->handleWidth());
        // In a narrow window the maximum can fall below the minimum, and std::clamp is undefined
        // for such a range. Taking the larger of the two as the upper bound lets the minimum win.
        const int pos = std::clamp(wanted, lo, std::max(lo, hi));
        // The two sizes and the handle add up to the splitter's width: at 1100 wide with a handle
        // of 1, position 370 leaves 729 for the content.
        split_->setSizes({pos, std::max(0, split_->width() - pos - split_->handleWidth())});
        place();
    }

private:
    // isHidden() tells whether the pane itself was hidden. isVisible() would also be false while
    // the window is not yet on screen.
    bool leftVisible() const { return split_->count() > 0 && !split_->widget(0)->isHidden(); }
    QSplitter* split_;
    std::function<bool()> listVisible_;
    double grabOffset_ = 0;
};

// The product's mark where the application has no icon of its own: a few events on a plot.
QPixmap productMark(int side) {
    QPixmap image(side, side);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(paletteColor(pal::accent));
    // Every measure is a fraction of the side, so the mark scales. At 20 the corner radius is 4.4,
    // and the first dot is centred at (6, 13.6) with a radius of 1.6.
    p.drawRoundedRect(QRectF(0, 0, side, side), side * 0.22, side * 0.22);
    p.setBrush(Qt::white);
    for (const QPointF& c : {QPointF(0.3, 0.68), QPointF(0.45, 0.45), QPointF(0.62, 0.58), QPointF(0.72, 0.3)})
        p.drawEllipse(QPointF(c.x() * side, c.y() * side), side * 0.08, side * 0.08);
    return image;
}

// The line is not returned to the caller: the view owns it as a child, and it places itself from
// then on.
void addBottomLine(QWidget* view, const kestrilo::RGB01& color) { new EdgeLine(view, color, false); }
void addTrailingLine(QWidget* view, const kestrilo::RGB01& color) { new EdgeLine(view, color, true); }
QWidget* makeVerticalSeparator() {
    QWidget* v = lineView(pal::line);
    v->setFixedSize(1, 24);
    return v;
}

MenuBarButton* makeToolbarButton(const std::string& icon, const std::string& title) {
    auto* b = new MenuBarButton;
    b->setTitle(icon, title);
    return b;
}

void setToolbarButtonTitle(MenuBarButton* button, const std::string& icon, const std::string& title) {
    button->setTitle(icon, title);
}

// One factory shared by all controllers, made at the first call and returned by reference so that
// it can be assigned. It is empty until then; openPlotPanel() tests for that and falls back to a
// panel with only a title.
PlotPanelContentFactory& ShellViewController::plotPanelContentFactory() {
    static PlotPanelContentFactory factory;
    return factory;
}

// Shared by all controllers and empty until assigned. Calling an empty std::function throws, so a
// caller has to test it first.
std::function<void(const Session&, const std::string&)>& ShellViewController::compensationEditorOpener() {
    static std::function<void(const Session&, const std::string&)> opener;
    return opener;
}

std::function<void(const Session&, const std::vector<std::string>&, double, double)>&
ShellViewController::layoutFileImporter() {
    static std::function<void(const Session&, const std::vector<std::string>&, double, double)> importer;
    return importer;
}

// Only the model is made here. The widgets wait for the first view() call, so other methods must
// cope with null widget pointers until then.
ShellViewController::ShellViewController(Session session) : app_(std::move(session)) {
    model_ = new WSOutlineModel(this);
    // The checks live in checked_, and the model asks for them through this lookup. The brush
    // methods therefore call checkedChanged() after they change the set.
    model_->setCheckedLookup([this](const std::string& id) { return checked_.count(id) > 0; });
    // Raises the plot panel under a click in this window before the click is delivered.
    qApp->installEventFilter(this);
}

ShellViewController::~ShellViewController() {
    qApp->removeEventFilter(this);
    // The shared colour panel edits this window's gate or group: it goes with the window.
    if (colorPanel_ && colorPanel_->property("sorvaneOwner").value<QObject*>() == this) {
        // The panel is shared, so it is not deleted here. Only its connections to this controller
        // are dropped before it is hidden.
        colorPanel_->disconnect(this);
        colorPanel_->hide();
    }
    // The worker holds its own reference to the flag, so setting it still works after this object
    // is gone. The job stops early instead of counting for a closed window.
    if (countCancel_) countCancel_->store(true);
    // From here on the callbacks that lock a weak copy of alive_ do nothing. This comes before the
    // root view is deleted, so one raised while the widgets go, such as a panel's onRemoved, does
    // not reach a half destroyed controller.
    alive_.reset();
    // A root view that was put into another widget belongs to that parent, which deletes it.
    if (root_ && !root_->parent()) delete root_;
}

// Builds the window at the first call and returns the same root afterwards. Methods that need the
// widgets call this first.
QWidget* ShellViewController::view() {
    if (!root_) loadView();
    return root_;
}

// Answers without building the view, which view() would do.
bool ShellViewController::isViewLoaded() const { return !root_.isNull(); }

const std::vector<std::unique_ptr<WSNode>>& ShellViewController::tree() const { return model_->tree(); }

// --- Loading the view ------------------------------------------------------------------------------------

void ShellViewController::loadView() {
    // root_ is set before anything else is built. rebuildTree() calls view() at the end of this
    // method, and with root_ still null that would start loading again.
    root_ = new FileDropRootView;
    root_->resize(1100, 720);
    root_->installEventFilter(this);
    // alive_ serves as a token: a callback kept by another object holds a weak copy and does its
    // work only while the token can be locked.
    const std::weak_ptr<int> alive = alive_;
    root_->onDropURLs = [this, alive](const std::vector<std::string>& paths) {
        if (alive.lock()) handleDroppedFiles(paths);
    };
    layoutRootViews();
    // Each callback only schedules its work: it may be raised anywhere, even inside a modal loop.
    const auto later = [this, alive](std::function<void(ShellViewController&)> work) {
        // The token is tested when the work runs, not when it is queued, because the controller
        // may be destroyed between the two. Here this is only carried along; it is used after the
        // lock succeeds.
        kestrilo::DispatchQueue::main().async([this, alive, work = std::move(work)] {
            if (alive.lock()) work(*this);
        });
    };
    app_->onFilesChanged = [later] { later([](ShellViewController& c) { c.rebuildTree(); }); };
    app_->onGroupsChanged = [later] {
        later([](ShellViewController& c) {
            c.groupBarComponent_->rebuildGroupBar();
            c.rebuildTree();
        });
    };
    app_->onStatus = [later](const std::string& text) {
        later([text](ShellViewController& c) {
            if (c.statusLabel_) c.statusLabel_->setText(QString::fromStdString(text));
        });
    };
    // The callbacks above report only later changes, so what the session already holds is shown by
    // filling the group bar and the tree once here.
    groupBarComponent_->rebuildGroupBar();
    rebuildTree();
}

void ShellViewController::layoutRootViews() {
    auto* column = new QVBoxLayout(root_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    topBar_ = buildTopBar();
    column->addWidget(topBar_);
    splitView_ = new QSplitter(Qt::Horizontal);
    splitView_->setObjectName("splitView");
    splitView_->setHandleWidth(1);
    // A drag cannot squeeze a pane down to nothing. The list is closed by hiding its panel in
    // applyFileListVisibility() instead.
    splitView_->setChildrenCollapsible(false);
    leftPanelView_ = buildLeftPanel();
    splitView_->addWidget(leftPanelView_);
    splitView_->addWidget(buildContentArea());
    // With stretch 0 for the list and 1 for the content, a resized window gives its extra width to
    // the content and the list keeps its width.
    splitView_->setStretchFactor(0, 0);
    splitView_->setStretchFactor(1, 1);

    // Adding the splitter to the column gives it root_ as its parent. The grip made next takes
    // that parent for itself, so the order of the two matters.
    column->addWidget(splitView_, 1);
    (new DividerGrip(splitView_, [this] { return fileListVisible_; }))->setObjectName("dividerGrip");
}

QWidget* ShellViewController::buildTopBar() {
    auto* bar = new QWidget;
    bar->setObjectName("topBar");
    bar->setFixedHeight(42);
    fillBackground(bar, pal::panel);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(10);

    auto* title = new QWidget;
    auto* titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(6);
    auto* icon = new QLabel;
    icon->setFixedSize(20, 20);
    icon->setPixmap(QApplication::windowIcon().isNull() ? productMark(20) : QApplication::windowIcon().pixmap(20, 20));
    titleRow->addWidget(icon);
    QLabel* product = shellLabel("Sorvane", 14, pal::accent, QFont::Black);
    QFont pf = product->font();
    pf.setLetterSpacing(QFont::AbsoluteSpacing, 0.2);
    product->setFont(pf);
    titleRow->addWidget(product);
    row->addWidget(title);
    row->addWidget(makeVerticalSeparator());

    // One row for each toolbar button. keep says where to store the pointer to a button that is
    // needed again later, as in syncHeaderButtons(), and is null for the others.
    struct ButtonSpec {
        const char* icon;
        std::string title;
        void (ShellViewController::*action)();
        MenuBarButton** keep;
        const char* name;
    };
    const ButtonSpec first[] = {
        {"📥", Loc("FCSインポート"), &ShellViewController::openFCS, nullptr, "openFCS"},
        {"💾", Loc("保存"), &ShellViewController::saveWS, nullptr, "saveWS"},
        {"📂", Loc("開く"), &ShellViewController::loadWS, nullptr, "loadWS"},
    };
    const ButtonSpec second[] = {
        {"🖼️", Loc("レイアウト"), &ShellViewController::openLayoutWindow, &layoutMenuButton_, "openLayoutWindow"},
        {"📊", Loc("統計"), &ShellViewController::showStats, &statsBtn_, "showStats"},
        {"🎛️", "Compensation", &ShellViewController::openCompForSelectedFile, &compBtn_, "openCompForSelectedFile"},
    };
    // The parameter is generic so that an array arrives with its length, which the range loop
    // needs.
    const auto addButtons = [&](const auto& specs) {
        for (const ButtonSpec& s : specs) {
            MenuBarButton* b = makeToolbarButton(s.icon, s.title);
            b->setObjectName(s.name);
            // The member pointer is copied into the lambda because the spec arrays are locals and
            // are gone when the button is clicked.
            connect(b, &QAbstractButton::clicked, this, [this, action = s.action] { (this->*action)(); });
            if (s.keep) *s.keep = b;
            row->addWidget(b);
        }
    };
    addButtons(first);
    row->addWidget(makeVerticalSeparator());
    addButtons(second);
    row->addStretch(1);

    autoCompCheckbox_ = new QCheckBox(QString::fromStdString(Loc("自動Compensation")));
    autoCompCheckbox_->setObjectName("autoCompCheckbox");
    autoCompCheckbox_->setFont(uiFont(11));
    autoCompCheckbox_->setChecked(app_->useAutoComp);
    // clicked comes only from the user, while toggled would also follow setChecked(). Setting the
    // box from code therefore does not run autoCompToggled().
    connect(autoCompCheckbox_, &QCheckBox::clicked, this, [this] { autoCompToggled(); });
    row->addWidget(autoCompCheckbox_);
    autoCompInfoLabel_ = shellLabel("", 10, pal::accent2);
    autoCompInfoLabel_->setObjectName("autoCompInfoLabel");
    row->addWidget(autoCompInfoLabel_);
    // Kept as a member because it is hidden together with the controls beside it while the layout
    // is shown.
    autoCompSeparator_ = makeVerticalSeparator();
    row->addWidget(autoCompSeparator_);
    statusLabel_ = shellLabel(Loc("FCSファイルをドラッグ&ドロップ"), 11, pal::muted);
    statusLabel_->setObjectName("statusLabel");
    row->addWidget(statusLabel_);
    addBottomLine(bar, pal::line);
    return bar;
}

QWidget* ShellViewController::buildLeftPanel() {
    auto* panel = new QWidget;
    panel->setObjectName("leftPanel");
    panel->setMinimumWidth(dividerMinPosition(true));
    fillBackground(panel, pal::panel);
    auto* column = new QVBoxLayout(panel);
    // The right margin of 1 leaves room for the trailing line added at the end, which would
    // otherwise cover the edge of the contents.
    column->setContentsMargins(0, 0, 1, 8);
    column->setSpacing(0);

    auto* header = new QWidget;
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(8, 6, 8, 6);
    headerRow->setSpacing(6);
    headerRow->addWidget(shellLabel(Loc("FCSファイル"), 12, pal::fg, QFont::Bold));
    headerRow->addStretch(1);
    delBtn_ = new QPushButton(QString::fromStdString(Loc("選択削除")));
    delBtn_->setObjectName("delBtn");
    connect(delBtn_, &QPushButton::clicked, this, [this] { deleteChecked(); });
    headerRow->addWidget(delBtn_);
    auto* undo = new QPushButton(QString::fromStdString(Loc("↩ 取り消し")));
    undo->setObjectName("undoBtn");
    undo->setToolTip(QString::fromStdString(Loc("ゲートの作成・コピー・変更を取り消す (Cmd/Ctrl+Z)")));
    connect(undo, &QPushButton::clicked, this, [this] { undoWS(); });
    headerRow->addWidget(undo);
    addBottomLine(header, pal::line2);
    column->addWidget(header);
    column->addSpacing(2);

    // The group bar is owned by this controller, so its callbacks capture this without testing
    // alive_. It has to exist before loadView() asks for the first rebuildGroupBar().
    groupBarComponent_ = std::make_unique<GroupBar>(app_);
    // Returns a copy of the set as it is at the time of the call, so the group bar works with the
    // present checks.
    groupBarComponent_->checkedSampleIds = [this] { return checked_; };
    groupBarComponent_->updateDeleteButton = [this] { updateDeleteButton(); };
    groupBarComponent_->promptNewGroup = [this] { promptNewGroup(); };
    groupScroll_ = groupBarComponent_->groupScroll();
    groupBar_ = groupBarComponent_->groupBar();
    column->addWidget(groupScroll_);
    QWidget* separator = lineView(pal::line2);
    separator->setFixedHeight(1);
    column->addWidget(separator);
    column->addSpacing(3);

    outline_ = new WSOutlineView;
    outline_->host = this;
    outline_->setModel(model_);
    auto* header2 = new WSHeaderView(outline_);
    outline_->setHeader(header2);
    header2->setSectionsClickable(true);
    header2->setCells({{true, Loc("名前順に並べ替え"), Qt::AlignHCenter},
                       {true, Loc("日付順に並べ替え"), Qt::AlignLeft},
                       {false, {}, Qt::AlignHCenter},
                       {false, {}, Qt::AlignHCenter}});
    // The last section would otherwise take the spare width. The name column takes it instead,
    // while the other three keep the widths set below.
    header2->setStretchLastSection(false);
    header2->setSectionResizeMode(QHeaderView::Fixed);
    header2->setSectionResizeMode(WSOutlineModel::nameColumn, QHeaderView::Stretch);
    header2->setMinimumSectionSize(32);
    const QFontMetrics headerFont(uiFont(10, QFont::DemiBold));
    // Measured with both arrows and the wider one taken, so reversing the sort never needs a wider
    // column. The 9 is added to the text width, and the result is at least 32.
    const int dateWidth = std::max(32, std::max(headerFont.horizontalAdvance("Date ▲"), headerFont.horizontalAdvance("Date ▼")) + 9);
    header2->resizeSection(WSOutlineModel::dateColumn, dateWidth);
    header2->resizeSection(WSOutlineModel::countColumn, countColumnWidth());
    header2->resizeSection(WSOutlineModel::pctColumn, pctColumnWidth());
    connect(header2, &QHeaderView::sectionClicked, this, [this](int section) { sortColumnClicked(section); });
    // setModel() gives the view a new selection model, so this connection has to come after it.
    connect(outline_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { selectionDidChange(); });
    column->addWidget(outline_, 1);
    updateSortHeaders();

    // The box is a child of the header and lies over its left end, since header sections hold no
    // widgets. updateDeleteButton() also sets it.
    selectAllCheckbox_ = new ImageCheckBox(13, header2);
    selectAllCheckbox_->setObjectName("selectAllCheckbox");
    selectAllCheckbox_->setToolTip(QString::fromStdString(Loc("全サンプル選択")));
    // Centred by hand because no layout places it: in a header 24 high, (24 - 13) / 2 gives y 5.
    // The max keeps it inside a header lower than 13.
    selectAllCheckbox_->move(2, std::max(0, (header2->sizeHint().height() - 13) / 2));
    // Listening to clicked and not toggled keeps updateDeleteButton() from running
    // selectAllToggled() when it sets the box to match the checks.
    connect(selectAllCheckbox_, &QAbstractButton::clicked, this, [this](bool on) { selectAllToggled(on); });

    column->addSpacing(8);
    auto* dropZone = new DropZoneView;
    const std::weak_ptr<int> alive = alive_;
    dropZone->onClick = [this, alive] {
        if (alive.lock()) openFCS();
    };
    auto* dropRow = new QHBoxLayout;
    dropRow->setContentsMargins(8, 0, 8, 0);
    dropRow->addWidget(dropZone);
    column->addLayout(dropRow);
    addTrailingLine(panel, pal::line);
    return panel;
}

QWidget* ShellViewController::buildContentArea() {
    contentArea_ = new QWidget;
    contentArea_->setObjectName("contentArea");
    contentArea_->setMinimumWidth(300);
    fillBackground(contentArea_, pal::deskBg);
    auto* column = new QVBoxLayout(contentArea_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget;
    header->setFixedHeight(32);
    fillBackground(header, pal::panel);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(6, 5, 6, 7);
    headerRow->setSpacing(4);
    workspaceHeaderToggleBtn_ = new QToolButton;
    workspaceHeaderToggleBtn_->setObjectName("fileListToggle");
    workspaceHeaderToggleBtn_->setAutoRaise(true);
    workspaceHeaderToggleBtn_->setIcon(QIcon(fileListToggleIcon(18)));
    workspaceHeaderToggleBtn_->setIconSize(QSize(18, 18));
    workspaceHeaderToggleBtn_->setFixedSize(20, 20);
    workspaceHeaderToggleBtn_->setToolTip(QString::fromStdString(Loc("ファイルリストを閉じる")));
    connect(workspaceHeaderToggleBtn_, &QToolButton::clicked, this, [this] { toggleFileListVisible(); });
    headerRow->addWidget(workspaceHeaderToggleBtn_);
    headerRow->addWidget(shellLabel(Loc("ワークスペース"), 12, pal::fg, QFont::Bold));
    headerRow->addStretch(1);
    addBottomLine(header, pal::line);
    column->addWidget(header);

    auto* stack = new QWidget;
    stack->setObjectName("contentStack");
    auto* grid = new QGridLayout(stack);
    grid->setContentsMargins(0, 0, 0, 0);
    desktop_ = new DesktopGridView;
    // The desktop, the statistics and an embedded layout share cell 0, 0, so each fills the whole
    // area. The methods that show one of them have to hide the others.
    grid->addWidget(desktop_, 0, 0);
    // The statistics pane, over the desktop, for this window's session.
    const std::weak_ptr<kestrilo::SorvaneApp> session = app_;
    // The view holds the session weakly and does not keep it alive. Once the session is gone the
    // function returns null.
    statsView_ = new StatsView([session] { return session.lock(); });
    statsView_->setObjectName("statsView");
    statsView_->hide();
    grid->addWidget(statsView_, 0, 0);
    column->addWidget(stack, 1);

    // Only the hint is managed by this layout. Plot panels are also children of the desktop but
    // are never added to it, so they stay where they are moved.
    auto* hintLayout = new QGridLayout(desktop_);
    hintLayout->setContentsMargins(20, 0, 20, 0);
    emptyHintLabel_ = new QLabel;
    emptyHintLabel_->setObjectName("emptyHint");
    emptyHintLabel_->setWordWrap(true);
    emptyHintLabel_->setAlignment(Qt::AlignCenter);
    // Lets the mouse through to the desktop, which the label would otherwise cover in part.
    emptyHintLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    const QString hint = paletteColor(pal::hint).name();
    // The three values are filled in by one arg() call, in a single pass, so a percent sign in a
    // translated text is not taken for a placeholder. The texts are escaped because the label
    // reads them as HTML.
    emptyHintLabel_->setText(QString("<div style='color:%1; font-size:14px'>%2</div><div style='color:%1; font-size:12px'>%3</div>")
                                 .arg(hint, QString::fromStdString(Loc("サンプルをダブルクリックしてグラフを開いてください")).toHtmlEscaped(),
                                      QString::fromStdString(Loc("（ゲートをダブルクリックすると、その集団をさらに展開できます）")).toHtmlEscaped()));
    // As wide as the desktop allows (40 narrower), so the two lines wrap only when the window is narrow.
    hintLayout->addWidget(emptyHintLabel_, 0, 0, Qt::AlignVCenter);
    return contentArea_;
}

bool ShellViewController::eventFilter(QObject* watched, QEvent* event) {
    // The list gets its starting width once, at the first resize of the root at which the splitter
    // has a width to share out. The flag keeps later resizes from undoing a width the user has
    // dragged.
    if (watched == root_ && event->type() == QEvent::Resize && !didApplyInitialPanelWidth_ && splitView_ &&
        splitView_->width() > 0) {
        didApplyInitialPanelWidth_ = true;
        // The 341 is the list's 340 plus the handle's 1: a splitter 1100 wide is divided into 340
        // and 759.
        if (fileListVisible_) splitView_->setSizes({340, std::max(0, splitView_->width() - 341)});
    }
    // The filter sits on the application and on root_, so a press on root_ itself passes here
    // twice. The second pass changes nothing, since the panel is then already in front.
    if (event->type() == QEvent::MouseButtonPress && root_ && desktop_) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        // The application filter sees presses for every window, and for objects that are not
        // widgets. The cast and the window comparison leave only widgets of this window.
        if (widget && widget->window() == root_->window() &&
            (mouse->button() == Qt::LeftButton || mouse->button() == Qt::RightButton))
            bringClickedPanelToFront(mouse->globalPosition().toPoint());
    }
    // The event is only watched: the press goes on to its target, which by then is in the front
    // panel.
    return false;
}

// --- File list and content area ------------------------------------------------------------------------

void ShellViewController::setFileListVisible(bool visible) {
    if (visible == fileListVisible_) return;
    // Before the view is loaded only the flag is kept. The initial sizing in eventFilter() reads
    // it too.
    fileListVisible_ = visible;
    if (leftPanelView_) applyFileListVisibility();
}

void ShellViewController::applyFileListVisibility() {
    leftPanelView_->setVisible(fileListVisible_);
    // The minimum is changed before the sizes, because the splitter does not give a shown pane
    // less than its minimum width.
    leftPanelView_->setMinimumWidth(dividerMinPosition(fileListVisible_));
    // Reopening gives the list 340 again, whatever width it was dragged to before it was closed.
    if (fileListVisible_) splitView_->setSizes({340, std::max(0, splitView_->width() - 341)});
    else splitView_->setSizes({0, splitView_->width()});
    const std::string tip = fileListVisible_ ? Loc("ファイルリストを閉じる") : Loc("ファイルリストを開く");
    if (workspaceHeaderToggleBtn_) workspaceHeaderToggleBtn_->setToolTip(QString::fromStdString(tip));
}

void ShellViewController::showEmbeddedLayout(QWidget* layoutView) {
    // Loads the view if needed, since the lines below use desktop_ and the grid around it.
    view();
    // A view already in the stack is only shown again. A new one is added to the grid cell of the
    // desktop and becomes a child of the stack, which then owns it.
    if (layoutView->parentWidget() != desktop_->parentWidget()) {
        auto* grid = static_cast<QGridLayout*>(desktop_->parentWidget()->layout());
        grid->addWidget(layoutView, 0, 0);
    }
    embeddedLayout_ = layoutView;
    layoutView->show();
    desktop_->hide();
    statsView_->hide();
    // This reads whether the layout is hidden, so it has to follow the show() and hide() calls.
    syncHeaderButtons();
    if (onContentAreaChanged) onContentAreaChanged(true);
}

void ShellViewController::showDesktop() {
    view();
    desktop_->show();
    statsView_->hide();
    // The layout is hidden and stays in the stack, so showEmbeddedLayout() can bring it back
    // without adding it again.
    if (embeddedLayout_) embeddedLayout_->hide();
    syncHeaderButtons();
    if (onContentAreaChanged) onContentAreaChanged(false);
}

void ShellViewController::syncHeaderButtons() {
    if (!layoutMenuButton_) return;
    // Asks whether the layout itself was hidden, so the answer also holds while the window is off
    // screen.
    const bool layoutShown = embeddedLayout_ && !embeddedLayout_->isHidden();
    // The button names the place it leads to: the workspace while the layout is shown, and the
    // layout otherwise.
    if (layoutShown) setToolbarButtonTitle(layoutMenuButton_, "🗂️", Loc("ワークスペース"));
    else setToolbarButtonTitle(layoutMenuButton_, "🖼️", Loc("レイアウト"));
    // The element type is spelled out because the pointers have different widget types, from which
    // no common type is deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{statsBtn_, compBtn_, autoCompCheckbox_, autoCompInfoLabel_,
                                                        statusLabel_, autoCompSeparator_})
        if (w) w->setHidden(layoutShown);
}

void ShellViewController::updateDeleteButton() {
    if (!delBtn_) return;
    delBtn_->setEnabled(!checked_.empty());
    const auto& groups = app_->groups();
    const int64_t active = app_->activeGroup();
    // An index outside the list, such as -1, counts as all samples. The range tests come first, so
    // the list is never read with a bad index.
    const bool all = active < 0 || active >= static_cast<int64_t>(groups.size()) || groups[static_cast<size_t>(active)].all;
    delBtn_->setText(QString::fromStdString(all ? Loc("選択削除") : Loc("グループから除外")));
    delBtn_->setToolTip(QString::fromStdString(all ? Loc("選択中のサンプルを完全に削除")
                                                   : Loc("グループから除外（All Samplesには残ります）")));
    if (selectAllCheckbox_) {
        // Counts the loaded samples that are checked, so an id in checked_ that is not in order()
        // has no effect. With three samples and two checked the count is 2 and the box is off;
        // with no samples it is off as well, although 0 equals 0.
        size_t checkedLoaded = 0;
        for (const std::string& id : app_->order()) checkedLoaded += checked_.count(id);
        selectAllCheckbox_->setChecked(!app_->order().empty() && checkedLoaded == app_->order().size());
    }
}

void ShellViewController::updateEmptyHint(bool) {
    if (!emptyHintLabel_) return;
    // The hint asks for a double click on a sample: it shows while there is one to click and no plot
    // is open, whichever change asked (after a rebuild as after a panel closed).
    const bool hasPanel = !graphPanels().empty();
    emptyHintLabel_->setVisible(!hasPanel && !app_->order().empty());
}

void ShellViewController::promptNewGroup() {
    TextPromptRequest prompt;
    prompt.message = Loc("新規グループ名");
    prompt.buttons = {Loc("作成"), Loc("キャンセル")};
    prompt.fieldWidth = 200;
    // The suggested number is the present count of groups: with three groups in the list the field
    // starts with "Group 3".
    prompt.text = "Group " + std::to_string(app_->groups().size());
    const std::optional<std::string> name = prompter().promptText(prompt);
    // A cancelled prompt makes no group. An emptied field does make one, under the plain name
    // "Group".
    if (!name) return;
    // Walking order() keeps the session's order of the samples and leaves out checked ids that are
    // not loaded. With nothing checked, the group is asked for with an empty list.
    std::vector<std::string> ids;
    for (const std::string& id : app_->order())
        if (checked_.count(id)) ids.push_back(id);
    app_->addGroup(name->empty() ? "Group" : *name, ids);
}

// --- Outline -------------------------------------------------------------------------------------------------

void ShellViewController::rebuildTree() {
    view();
    // A reset makes new rows; the rows selected before are selected again where they still are
    // (one walk of the new tree, whatever the number of selected rows).
    std::unordered_set<std::string> selected;
    // A sample's key is its id, and a gate's key is both ids: gate g2 of sample f1 gives "f1|g2".
    // The same gate id in two samples therefore stays two separate rows.
    const auto keyOf = [](const WSNode::Kind& k) { return k.fileId + (k.isGate() ? "|" + k.gateId : std::string()); };
    for (const QModelIndex& i : outline_->selectionModel()->selectedRows())
        if (const WSNode* n = model_->nodeOf(i)) selected.insert(keyOf(n->kind));
    // The keyboard's current row comes back too, so the arrow keys go on from where they were.
    const QModelIndex wasCurrent = outline_->selectionModel()->currentIndex();
    const WSNode* currentNode = model_->nodeOf(wasCurrent);
    // The kind is copied because a reset of the model replaces the nodes, and currentNode would
    // then point to one that is gone.
    const std::optional<WSNode::Kind> currentKind = currentNode ? std::optional(currentNode->kind) : std::nullopt;
    {
        // Restoring the rows is not a choice by the user. With the signals blocked,
        // selectionDidChange() does not run and the session's selected sample and gate stay as
        // they are.
        const QSignalBlocker quiet(outline_->selectionModel());
        // Rows that stay keep their selection themselves; only a reset needs them chosen again.
        OutlineSnapshot snapshot = OutlineSnapshot::of(*app_);
        // Files still being read get placeholder rows after the loaded samples. They exist only in
        // this snapshot, not in the session.
        for (size_t i = 0; i < pendingSamples_.size(); ++i)
            snapshot.files.push_back(placeholderSample(i, pendingSamples_[i]));
        // A false result means the rows were not reset and the selection is still in place; the
        // keys are cleared so the walk below is skipped.
        if (!model_->setSnapshot(std::move(snapshot))) selected.clear();
        else if (currentKind) {
            // The row is looked up again by kind and moved to the column it had. If the sample or
            // gate is gone the index is invalid and no current row is set. NoUpdate moves the
            // current row without selecting it.
            const QModelIndex current = model_->indexOfKind(*currentKind).siblingAtColumn(wasCurrent.column());
            if (current.isValid()) outline_->selectionModel()->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
        }
        if (!selected.empty()) {
            QItemSelection again;
            // The walk uses its own stack instead of recursion. The matches are collected first
            // and applied in one call, since selecting them one by one would repeat the work for
            // each row.
            std::vector<const WSNode*> stack;
            for (const auto& root : tree()) stack.push_back(root.get());
            while (!stack.empty()) {
                const WSNode* n = stack.back();
                stack.pop_back();
                if (selected.count(keyOf(n->kind))) {
                    const QModelIndex i = model_->indexOf(n);
                    again.select(i, i);
                }
                for (const auto& c : n->children) stack.push_back(c.get());
            }
            // Each match holds only one cell; the Rows flag extends it to the whole row, and
            // Select adds to what is selected.
            outline_->selectionModel()->select(again, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    updateSortHeaders();
    // The selection was changed with its signals blocked, so the outline was not told of it and
    // has to be asked to repaint.
    outline_->viewport()->update();
    expandAllFiles();
    recomputeCounts();
    // Set here directly because selectionDidChange(), which otherwise keeps this text up to date,
    // was not called.
    if (autoCompInfoLabel_) autoCompInfoLabel_->setText(QString::fromStdString(app_->autoCompInfoText(selectedFileId())));
    if (statusLabel_) {
        const size_t n = app_->order().size();
        // While files are being read this text wins over the sample count. The rebuild after the
        // pending list is emptied puts the count or the drop hint back.
        if (!pendingSamples_.empty()) statusLabel_->setText(QString::fromStdString(Loc("FCS を読み込み中…")));
        else statusLabel_->setText(QString::fromStdString(n == 0 ? Loc("FCSファイルをドラッグ&ドロップ") : LocF("%@ サンプル", {n})));
    }
    updateDeleteButton();
    updateEmptyHint(true);
}

void ShellViewController::showPendingSamples(std::vector<std::string> fileNames) {
    // An empty list clears the placeholders, so it needs a rebuild only if there were some.
    if (fileNames.empty() && pendingSamples_.empty()) return;
    pendingSamples_ = std::move(fileNames);
    rebuildTree();
}

void ShellViewController::expandAllFiles() {
    if (outline_) outline_->expandAllRows();
}

void ShellViewController::updateSortHeaders() {
    const auto title = [this](const char* base, const char* column) {
        QString t = base;
        // Only the sorted column carries an arrow: sorting by date in forward order gives "Name"
        // and "Date ▲", and reversing it gives "Date ▼".
        if (app_->sortOrder == column) t += app_->sortReverse ? " ▼" : " ▲";
        return t;
    };
    model_->setColumnTitle(WSOutlineModel::nameColumn, title("Name", "name"));
    model_->setColumnTitle(WSOutlineModel::dateColumn, title("Date", "date"));
}

void ShellViewController::sortColumnClicked(int column) {
    // Clicks on the count and percentage headers match neither test and do nothing.
    if (column == WSOutlineModel::nameColumn) app_->sortByCol("name");
    else if (column == WSOutlineModel::dateColumn) app_->sortByCol("date");
}

void ShellViewController::recomputeCounts() {
    // The number grows with every change, even when a job is already scheduled. Results carry the
    // number their job started with, so older ones can be told apart. Three calls in one turn may
    // raise it from 7 to 10, and the one job that starts then works for 10.
    ++countRequest_;
    if (countJobScheduled_) return;
    // A burst of changes in one turn of the main queue starts one job.
    countJobScheduled_ = true;
    const std::weak_ptr<int> alive = alive_;
    kestrilo::DispatchQueue::main().async([this, alive] {
        if (alive.lock()) startCountJob();
    });
}

void ShellViewController::startCountJob() {
    // Cleared first, so a change that comes after this point schedules a job of its own and is not
    // lost.
    countJobScheduled_ = false;
    if (countJobRunning_) {
        // The running job reads an older session: its result will be dropped, and one more job follows.
        countJobPending_ = true;
        if (countCancel_) countCancel_->store(true);
        return;
    }
    // The snapshots are made here on the main thread, and the worker is given these and not app_.
    // The axes are built once and shared by all of them.
    std::vector<FileSnap> snaps;
    const auto axes = std::make_shared<const kestrilo::FlowWorkspace>(app_->renderWs());
    for (const kestrilo::SorvaneApp::FileRef& f : app_->groupFiles()) snaps.push_back(makeFileSnap(f, axes));
    const uint64_t request = countRequest_;
    countJobRunning_ = true;
    ++countJobsStarted_;
    // Each job has a flag of its own. Reusing the last one could start a job that is already
    // cancelled.
    countCancel_ = std::make_shared<std::atomic<bool>>(false);
    const std::weak_ptr<int> alive = alive_;
    kestrilo::DispatchQueue::global(kestrilo::QualityOfService::userInitiated)
        .async([this, alive, request, cancel = countCancel_, snaps = std::move(snaps)] {
            // The counts go back a few samples at a time: no turn of the main thread merges them all
            // at once, and the first rows show theirs early.
            size_t from = 0;
            // The body runs at least once, even with no samples. That sends the closing message
            // without which countJobRunning_ would stay set and no further job could start.
            do {
                std::vector<FileSnap> batch;
                // Samples are added whole until the batch has reached the limit, so it can go
                // over. If the limit were 100 and each sample had 60 gates, a batch would take two
                // samples, 120 gates in all. A sample without a file adds nothing to the sum.
                for (size_t gates = 0; from < snaps.size() && gates < kCountsPerBatch; ++from) {
                    gates += snaps[from].file ? snaps[from].file->gateOrder.size() : 0;
                    batch.push_back(snaps[from]);
                }
                CountMap counts = computeCounts(batch, cancel.get());
                // A cancelled job also ends with last set, so the main thread learns that the
                // worker is done however it stops.
                const bool last = from == snaps.size() || cancel->load(std::memory_order_relaxed);
                // The lambda is mutable so that the counts can be moved on to countBatchFinished()
                // instead of being copied.
                kestrilo::DispatchQueue::main().async([this, alive, request, last, counts = std::move(counts)]() mutable {
                    if (alive.lock()) countBatchFinished(request, std::move(counts), last);
                });
                if (last) return;
            } while (true);
        });
}

void ShellViewController::countBatchFinished(uint64_t request, CountMap counts, bool last) {
    // A batch from an older request is not merged, but its last message is still handled below
    // because it frees the way for the next job.
    const bool current = request == countRequest_;
    if (current) mergeCounts(counts);
    if (!last) return;
    countJobRunning_ = false;
    if (current) ++countJobsMerged_;
    // countJobRunning_ is already cleared here. If it were still set, startCountJob() would only
    // mark the job as pending again.
    if (countJobPending_) {
        countJobPending_ = false;
        startCountJob();
    }
}

void ShellViewController::mergeCounts(const CountMap& counts) {
    model_->mergeCounts(counts);
    expandAllFiles();
}

std::optional<std::string> ShellViewController::selectedFileId() const {
    if (outline_) {
        QModelIndexList rows = outline_->selectionModel()->selectedRows();
        // selectedRows() promises no order, so the rows are sorted by their place on screen and
        // the topmost one decides. A selected gate stands for the sample it belongs to.
        std::sort(rows.begin(), rows.end(), [this](const QModelIndex& a, const QModelIndex& b) {
            return outline_->visualRect(a).top() < outline_->visualRect(b).top();
        });
        if (!rows.isEmpty())
            if (const WSNode* n = model_->nodeOf(rows.front())) return n->kind.fileId;
    }
    // With nothing selected, the first of groupFiles() stands in; with no files at all there is no
    // id.
    const auto files = app_->groupFiles();
    if (files.empty()) return std::nullopt;
    return files.front()->id;
}

void ShellViewController::selectionDidChange() {
    if (autoCompInfoLabel_) autoCompInfoLabel_->setText(QString::fromStdString(app_->autoCompInfoText(selectedFileId())));
    const QModelIndexList rows = outline_->selectionModel()->selectedRows();
    // An emptied selection updates the label above but leaves the session's last selected sample
    // and gate as they were.
    if (rows.isEmpty()) return;
    const WSNode* n = model_->nodeOf(outline_->selectionModel()->currentIndex().siblingAtColumn(0));
    // The current row can be unselected while others are selected, for example after a click that
    // took it out of the selection. The first selected row is used then.
    if (!n || !outline_->selectionModel()->isRowSelected(outline_->selectionModel()->currentIndex().row(),
                                                          outline_->selectionModel()->currentIndex().parent()))
        n = model_->nodeOf(rows.front());
    if (!n) return;
    app_->selTreeFileId = n->kind.fileId;
    // Selecting a sample row clears the gate, so a gate of an earlier selection is not left paired
    // with the new sample.
    app_->selTreePopId = n->kind.isGate() ? std::optional(n->kind.gateId) : std::nullopt;
}

void ShellViewController::beginCheckBrush(const std::string& fileId) {
    const bool was = checked_.count(fileId) > 0;
    // The copy of the checks is taken before the toggle below, so it holds the state from before
    // the drag. continueCheckBrush() returns rows to it when they leave the range.
    cbBrush_ = CbBrush{!was, fileId, checked_};
    if (was) checked_.erase(fileId);
    else checked_.insert(fileId);
    model_->checkedChanged();
    expandAllFiles();
    updateDeleteButton();
}

// Every row is worked out anew from the start of the drag, not from the last move. If the drag
// starts on unchecked row B and reaches D, then B, C and D are checked; going back to C gives D
// its earlier state again.
void ShellViewController::continueCheckBrush(const QPoint& viewportPoint) {
    if (!cbBrush_ || !outline_) return;
    const WSNode* row = model_->nodeOf(outline_->indexAt(viewportPoint));
    // Over a gate row or empty space the checks stay as the last sample row left them.
    if (!row || !row->kind.isFile()) return;
    std::vector<std::string> ids;
    // The top level of the tree gives the samples in the order they are listed, which is what a
    // range between two rows refers to.
    for (const auto& root : tree())
        if (root->kind.isFile()) ids.push_back(root->kind.fileId);
    const auto at = [&](const std::string& id) { return std::find(ids.begin(), ids.end(), id); };
    const auto start = at(cbBrush_->startFid), here = at(row->kind.fileId);
    // The sample the drag started on can leave the tree while the drag goes on, and then there is
    // no range to apply.
    if (start == ids.end() || here == ids.end()) return;
    const auto lo = std::min(start - ids.begin(), here - ids.begin());
    const auto hi = std::max(start - ids.begin(), here - ids.begin());
    for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(ids.size()); ++i) {
        const std::string& id = ids[static_cast<size_t>(i)];
        const bool on = (i >= lo && i <= hi) ? cbBrush_->targetState : cbBrush_->origStates.count(id) > 0;
        if (on) checked_.insert(id);
        else checked_.erase(id);
    }
    model_->checkedChanged();
    expandAllFiles();
    updateDeleteButton();
}

// --- Plot panels ------------------------------------------------------------------------------------------

std::vector<GraphPanel*> ShellViewController::graphPanels() const {
    std::vector<GraphPanel*> panels;
    if (!desktop_) return panels;
    // Qt keeps child widgets in stacking order and raise() moves one to the end, so the last panel
    // in the result is the front one. The other panel methods rely on this.
    for (QObject* child : desktop_->children())
        if (auto* p = qobject_cast<GraphPanel*>(child); p && !p->isClosed()) panels.push_back(p);
    return panels;
}

GraphPanel* ShellViewController::openPlotPanel(const std::string& fileId, const std::optional<std::string>& popId,
                                                     std::optional<int64_t> xChan, std::optional<int64_t> yChan) {
    showDesktop();
    // There is one panel for each pair of sample and population. If it is already open it is
    // brought to the front, and the channels passed in are used only for a new panel.
    for (GraphPanel* p : graphPanels())
        if (p->content().fileId() == fileId && p->content().basePop() == popId) {
            p->raise();
            return p;
        }
    const PlotPanelRequest request{fileId, popId, xChan, yChan};
    std::unique_ptr<PlotPanelContent> content;
    if (plotPanelContentFactory()) content = plotPanelContentFactory()(app_, request);
    // Reached when no factory is set or when it returns nothing. The title falls back to ids where
    // names are missing; for a sample named A without a gate it reads "A · ungated".
    if (!content) {
        const kestrilo::SorvaneApp::FileRef f = app_->file(fileId);
        std::string title = f ? f->name : fileId;
        std::string pop = "ungated";
        if (popId)
            for (const kestrilo::GateObj& g : app_->gates(fileId))
                if (g.id == *popId) pop = g.name.value_or(g.id);
        content = makeTitleOnlyPanelContent(request, title + " · " + pop);
    }
    // The title is read in a statement of its own, because content is moved away in the next one.
    const std::string title = content->plotTitle();
    auto* panel = new GraphPanel(std::move(content), title, kPlotViewWidth, kPlotViewHeight);
    wirePanel(*panel);
    // Counted before the panel becomes a child of the desktop, so it does not count itself and the
    // first panel is placed with 0.
    const int existing = static_cast<int>(graphPanels().size());
    panel->setParent(desktop_);
    panel->move(cascadedPanelOrigin(existing, desktop_->size(), panel->size()));
    // setParent() hides a widget, so the panel has to be shown explicitly even though the desktop
    // is visible.
    panel->show();
    panel->raise();
    updateEmptyHint(false);
    return panel;
}

void ShellViewController::wirePanel(GraphPanel& panel) {
    const std::weak_ptr<int> alive = alive_;
    // The callbacks that act on the panel hold it through a QPointer, which turns null when the
    // panel is deleted. A call that comes later then does nothing.
    QPointer<GraphPanel> weakPanel = &panel;
    PlotPanelContent& content = panel.content();
    content.onDrilldown = [this, alive](const std::string& fid, const std::optional<std::string>& pop,
                                        std::optional<int64_t> x, std::optional<int64_t> y) {
        if (alive.lock()) openPlotPanel(fid, pop, x, y);
    };
    content.onTitleChanged = [weakPanel](const std::string& title) {
        if (weakPanel) weakPanel->setTitle(title);
    };
    content.onRequestClose = [weakPanel] {
        if (weakPanel) weakPanel->closePanel();
    };
    // Opens the population one level up by looking up the panel's gate and passing on its parent
    // id. An ungated plot has no level above it, and a gate that is no longer in the session is
    // not found; both do nothing.
    panel.onParent = [this, alive, weakPanel] {
        if (!alive.lock() || !weakPanel) return;
        PlotPanelContent& c = weakPanel->content();
        const std::optional<std::string> pop = c.basePop();
        if (!pop) return;
        for (const kestrilo::GateObj& g : app_->gates(c.fileId()))
            if (g.id == *pop) return c.openDrilldownWindow(g.parentId);
    };
    panel.onPrev = [weakPanel] {
        if (weakPanel) weakPanel->content().navigateSample(-1);
    };
    panel.onNext = [weakPanel] {
        if (weakPanel) weakPanel->content().navigateSample(1);
    };
    panel.onResized = [weakPanel] {
        if (weakPanel) weakPanel->content().refresh();
    };
    panel.onRemoved = [this, alive] {
        if (alive.lock()) updateEmptyHint(false);
    };
}

// Returns true only when the stacking order was changed. The point is in global coordinates
// because the press may have been delivered to any widget in the window.
bool ShellViewController::bringClickedPanelToFront(const QPoint& globalPoint) {
    if (!desktop_ || !desktop_->isVisible()) return false;
    const QPoint p = desktop_->mapFromGlobal(globalPoint);
    if (!desktop_->rect().contains(p)) return false;
    const std::vector<GraphPanel*> panels = graphPanels();
    // The walk goes from front to back, so where panels overlap the one the user sees under the
    // pointer is found first.
    for (auto it = panels.rbegin(); it != panels.rend(); ++it) {
        if (!(*it)->isVisible() || !(*it)->geometry().contains(p)) continue;
        // The panel is already in front, so there is nothing to raise. The panels behind it must
        // not be tried either.
        if (*it == panels.back()) return false;
        (*it)->raise();
        return true;
    }
    return false;
}

void ShellViewController::closeTopGraphPanel() {
    const std::vector<GraphPanel*> panels = graphPanels();
    // The last panel is the front one, so repeated calls close the panels from front to back.
    if (!panels.empty()) panels.back()->closePanel();
}

void ShellViewController::simulatePillDrag(int64_t source, int64_t target) {
    if (groupBarComponent_) groupBarComponent_->simulatePillDrag(source, target);
}

std::optional<std::vector<int64_t>> ShellViewController::simulatePillDragToEnd(int64_t index) {
    // Before the view is loaded there is no group bar, and the result is empty.
    return groupBarComponent_ ? groupBarComponent_->simulatePillDragToEnd(index) : std::nullopt;
}

std::optional<std::pair<bool, bool>> ShellViewController::statsCompButtonsHidden() const {
    // Empty until the toolbar is built. After that the pair holds the statistics button first and
    // the compensation button second, as syncHeaderButtons() last left them.
    if (!statsBtn_ || !compBtn_) return std::nullopt;
    return std::make_pair(statsBtn_->isHidden(), compBtn_->isHidden());
}

}  // namespace sorvane
