/*
 * Assembles a plot view from two toolbar rows, a GL view, an overlay on the same rectangle and
 * axis controls in the plot's margins. The constructor makes the GL view, then the overlay, then
 * the controls, because the controls' set-up uses both. The pop-ups hold the chosen channels,
 * graph type and resolution, and the accessors read their current indexes. A tool choice passes
 * through selectGateTool, which updates the buttons and informs the overlay through overlayHooks.
 * Transform and cell-count changes arrive as notifications, so all open views follow. Positions
 * are computed by hand in layoutSubviews, not by a layout of the view itself.
 */
#include "plot_window/PlotView.h"

#include "foundation/NotificationCenter.h"
#include "foundation/NumberText.h"
#include "foundation/Preferences.h"
#include "gpu/GpuDevice.h"
#include "gpu/PlotGLView.h"
#include "plot_window/PlotWindowControls.h"
#include "plot_window/PlotWindowsDetail.h"
#include "plots/PlotCatalog.h"
#include "sample_data/FCSName.h"
#include "sample_data/Localization.h"
#include "session/SorvaneApp.h"
#include "shell/SessionWindows.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace sorvane {

using kestrilo::NotificationCenter;

namespace {

constexpr std::string_view kPopCountPref = "workspacePopCountVisible";
// Carries no value: each view that receives it reads the preference again.
constexpr std::string_view kPopCountNote = "SorvaneWorkspacePopCountDisplayChanged";

// Gives np1, np2 and so on, never the same id twice in one process. The counter has no lock, which
// suffices because widgets are made on the GUI thread alone.
std::string nextPlotId() {
    static int64_t counter = 0;
    return "np" + kestrilo::NumberText::integer(++counter);
}

// Passes the length along because a string_view need not end in a zero byte.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Sizes are in pixels, like the fixed gaps and offsets of the layout code. A null family keeps the
// application's default font.
QFont pixelFont(int px, bool bold = false, const char* family = nullptr) {
    QFont f;
    if (family) f.setFamily(QString::fromLatin1(family));
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

QComboBox* smallPopup(QWidget* parent, int px) {
    auto* pop = new QComboBox(parent);
    pop->setFont(pixelFont(px));
    pop->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Using a pop-up leaves the keyboard focus where it was, so the overlay still gets Delete and
    // Backspace.
    pop->setFocusPolicy(Qt::NoFocus);
    return pop;
}

QHBoxLayout* row(QWidget* owner, int spacing) {
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

}  // namespace

// The static is made at the first call, so it can be set at any point of start-up. It is empty
// until then, and a view constructed while it is empty keeps a plain overlay.
PlotView::OverlayFactory& PlotView::overlayFactory() {
    static OverlayFactory factory;
    return factory;
}

// The order of the buttons from left to right, used when the toolbar is built and again when
// syncToolsToGraphType refills it.
const std::vector<std::string>& PlotView::gateToolOrder() {
    static const std::vector<std::string> order = {"none", "rect", "poly", "ellipse", "quad", "freehand", "range", "bisector"};
    return order;
}

PlotView::PlotView(QWidget* parent) : QWidget(parent), plotId(nextPlotId()) {
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    setMinimumSize(10, 10);

    // Only the GUI thread may make the GPU device; a render on a worker before then would build a plot
    // without buffers (an empty first plot in a fresh process).
    GpuDevice::shared();
    mtk = new PlotGLView(this);
    mtk->plotId = plotId;
    mtk->renderedPlotId.reset();
    kestrilo::PlotDataStore::shared().setPinned({plotId}, pin_);

    overlay = overlayFactory() ? overlayFactory()(*this) : nullptr;
    if (!overlay) {
        // A bare widget stands in, so the code below can use the overlay without testing for null.
        overlay = new QWidget(this);
        overlay->setAttribute(Qt::WA_NoSystemBackground);
    }
    // layoutSubviews places the overlay in this view's coordinates, which needs this view as its
    // parent whatever the factory chose.
    overlay->setParent(this);
    overlay->setObjectName("gateOverlay");
    buildControls();

    NotificationCenter& center = NotificationCenter::shared();
    QPointer<PlotView> self = this;
    // The returned tokens are kept for the destructor, which hands them back one by one.
    observers_.push_back(center.addObserver(std::string(kestrilo::SorvaneApp::transformChangedNote),
                                            [self](const kestrilo::Notification&) {
                                                if (self) self->onTransformChanged();
                                            }));
    observers_.push_back(center.addObserver(std::string(kPopCountNote), [self](const kestrilo::Notification&) {
        if (self) self->onPopCountDisplayChanged();
    }));
    plotViewRegistry().push_back(this);
}

PlotView::~PlotView() {
    // The registry holds raw pointers and the notification centre holds closures; both entries
    // must go before the view does, or a later refresh of all views would meet a deleted one.
    for (uint64_t token : observers_) NotificationCenter::shared().removeObserver(token);
    std::erase(plotViewRegistry(), this);
}

// Must run after mtk and overlay exist: the count label is a child of the overlay, and the closing
// calls lay out all the widgets made here.
void PlotView::buildControls() {
    QPointer<PlotView> self = this;

    typePop = smallPopup(this, 11);
    for (const auto& type : kestrilo::PlotCatalog::graphTypes()) typePop->addItem(qs(type.label));
    typePop->setCurrentIndex(0);
    resPop = smallPopup(this, 11);
    for (int64_t r : kestrilo::PlotCatalog::resolutions()) resPop->addItem(qs(kestrilo::NumberText::integer(r) + "ch"));
    resPop->setCurrentIndex(1);
    resPop->setMinimumWidth(62);  // at least 62; wider where this system's font needs it for "1024ch"
    resPop->setToolTip(qs(kestrilo::Loc("解像度")));
    highBtn = new ModeButton(this);
    highBtn->text = "H";
    highBtn->fontSize = 12;
    highBtn->setToolTip(qs(kestrilo::Loc("高解像度でレイアウトへ追加（300dpi）")));
    highBtn->onClick = [self] {
        if (!self) return;
        // The button is switched first and highRes copies its state, so the two agree after each
        // click.
        self->highBtn->setOn(!self->highBtn->isOn);
        self->highRes = self->highBtn->isOn;
    };
    sizePop = smallPopup(this, 11);
    for (const auto& preset : kestrilo::PlotCatalog::sizePresets()) sizePop->addItem(qs(kestrilo::Loc(preset.labelKey)));
    sizePop->setCurrentIndex(0);
    sizePop->setMinimumWidth(46);  // at least the width of "大"; an English label may need more
    sizePop->setToolTip(qs(kestrilo::Loc("レイアウトへ追加するプロットサイズ")));
    // activated fires for the user's choices only, so setting an index in code does not start a
    // change. The axis pop-ups below rely on the same signal.
    for (QComboBox* pop : {typePop, resPop, sizePop})
        connect(pop, &QComboBox::activated, this, [this] { changed(); });

    toolbarRow1 = new QWidget(this);
    toolbarRow1->setObjectName("toolbarRow1");
    QHBoxLayout* row1 = row(toolbarRow1, 3);
    for (QWidget* w : std::initializer_list<QWidget*>{typePop, resPop, highBtn, sizePop}) {
        w->setParent(toolbarRow1);
        row1->addWidget(w);
    }

    toolbarRow2 = new QWidget(this);
    toolbarRow2->setObjectName("toolbarRow2");
    row(toolbarRow2, 3);
    const auto& tips = kestrilo::PlotCatalog::gateToolTooltipKeys();
    // Tools listed here show a text glyph at the given font size. The others, rect, poly and
    // ellipse, get two icons: a dark one, and a white one for the active state.
    const std::map<std::string, std::pair<const char*, double>> faces = {
        {"none", {"↖", 15}}, {"quad", {"✛", 16}}, {"freehand", {"✎", 16}}, {"range", {"▭", 14}}, {"bisector", {"┃", 16}}};
    for (const std::string& tool : gateToolOrder()) {
        auto* button = new ModeButton(toolbarRow2);
        button->setObjectName(qs("tool_" + tool));
        if (auto face = faces.find(tool); face != faces.end()) {
            button->text = QString::fromUtf8(face->second.first);
            button->fontSize = face->second.second;
        } else {
            button->imgNormal = annotToolIcon(tool, QColor::fromRgbF(0.15f, 0.15f, 0.15f));
            button->imgActive = annotToolIcon(tool, Qt::white);
        }
        const auto tip = tips.find(tool);
        // A tool without an entry gets an empty tooltip.
        button->setToolTip(tip == tips.end() ? QString() : qs(kestrilo::Loc(tip->second)));
        button->onClick = [self, tool] {
            if (self) self->selectGateTool(tool);
        };
        toolbarRow2->layout()->addWidget(button);
        gateToolBtns[tool] = button;
    }
    gateToolBtns["none"]->setOn(true);

    gripBtn = new GripDragButton(this);
    gripBtn->setToolTip(qs(kestrilo::Loc(
        "このプロットをレイアウトへ追加（クリック＝現在のレイアウトへ／ドラッグ＝レイアウトの好きな位置へ）")));
    // A callback instead of a stored value, so the description is made from the view's state at
    // the moment it is asked for.
    gripBtn->configProvider = [self]() -> std::optional<GraphWinDragConfig> {
        if (!self) return std::nullopt;
        return self->dragConfig();
    };
    connect(gripBtn, &QAbstractButton::clicked, this, [this] { addToLayout(); });

    // The axis controls.
    xPop = smallPopup(this, 12);
    yPop = smallPopup(this, 12);
    xTransPop = smallPopup(this, 10);
    yTransPop = smallPopup(this, 10);
    for (QComboBox* pop : {xTransPop, yTransPop}) {
        for (const auto& kind : kestrilo::PlotCatalog::transKinds()) pop->addItem(qs(kind.label));
        pop->setToolTip(qs(kestrilo::Loc("スケール（全データに反映）")));
    }
    const auto gear = [this] {
        auto* button = new QPushButton(QStringLiteral("⚙"), this);
        button->setFont(pixelFont(18));
        button->setFlat(true);
        button->setFixedSize(24, 22);
        button->setFocusPolicy(Qt::NoFocus);
        button->hide();
        return button;
    };
    xGear = gear();
    yGear = gear();
    xGear->setObjectName("xGear");
    yGear->setObjectName("yGear");
    connect(xPop, &QComboBox::activated, this, [this] { xChanged(); });
    connect(yPop, &QComboBox::activated, this, [this] { yChanged(); });
    connect(xTransPop, &QComboBox::activated, this, [this] { xTransChanged(); });
    connect(yTransPop, &QComboBox::activated, this, [this] { yTransChanged(); });
    connect(xGear, &QPushButton::clicked, this, [this] { xGearClicked(); });
    connect(yGear, &QPushButton::clicked, this, [this] { yGearClicked(); });

    xChanRow = new QWidget(this);
    xChanRow->setObjectName("xChanRow");
    QHBoxLayout* xRow = row(xChanRow, 4);
    xPop->setParent(xChanRow);
    xRow->addWidget(xPop);
    auto* xScale = new QWidget(xChanRow);
    QHBoxLayout* xScaleRow = row(xScale, 2);
    // The transform pop-up and gear get a container of their own, so they sit 2 apart while the
    // channel pop-up stays 4 away.
    xTransPop->setParent(xScale);
    xGear->setParent(xScale);
    xScaleRow->addWidget(xTransPop);
    xScaleRow->addWidget(xGear);
    xRow->addWidget(xScale);

    // The y controls read bottom to top: a turned pop-up each, the gear above the transform.
    auto* yChan = new RotatedPopup(yPop, this);
    yChan->setObjectName("yChanCtl");
    yChanCtl = yChan;
    yScaleCtl = new QWidget(this);
    yScaleCtl->setObjectName("yScaleCtl");
    auto* yScaleColumn = new QVBoxLayout(yScaleCtl);
    yScaleColumn->setContentsMargins(0, 0, 0, 0);
    yScaleColumn->setSpacing(2);
    // The gear is added before the turned pop-up because a vertical layout fills from the top.
    yGear->setParent(yScaleCtl);
    yScaleColumn->addWidget(yGear, 0, Qt::AlignHCenter);
    auto* yTrans = new RotatedPopup(yTransPop, yScaleCtl);
    yTrans->setObjectName("yTransCtl");
    yScaleColumn->addWidget(yTrans, 0, Qt::AlignHCenter);
    yCountLabel = new RotatedLabel(QStringLiteral("Count"), this);
    yCountLabel->setFont(pixelFont(12));
    // Appears only for histograms, where syncToolsToGraphType shows it in place of the y controls.
    yCountLabel->hide();

    // As a child of the overlay it lies above the plot and moves with it.
    popCountLabel = new PassthroughLabel(overlay);
    popCountLabel->setFont(pixelFont(15, false, "Arial"));
    popCountLabel->setAlignment(Qt::AlignCenter);
    QPalette labelPalette = popCountLabel->palette();
    labelPalette.setColor(QPalette::WindowText, QColor::fromRgbF(0.2f, 0.2f, 0.2f));
    popCountLabel->setPalette(labelPalette);
    popCountLabel->setObjectName("popCountLabel");

    // The axis controls lie inside the rectangle the overlay covers. Below the overlay they would
    // get no clicks.
    for (QWidget* w : {toolbarRow1, toolbarRow2, static_cast<QWidget*>(gripBtn), xChanRow, yChanCtl, yScaleCtl,
                       static_cast<QWidget*>(yCountLabel)})
        w->raise();
    // Comes last because it shows, hides and lays out widgets from every part above.
    syncToolsToGraphType();
    onPopCountDisplayChanged();
}

// The sample name without its extension, then the population: "tube1.fcs" with no population gives
// "tube1 · ungated". A gate with no name or an empty one is shown by its id, and so is an id that
// matches no gate of the file.
std::string PlotView::plotTitle() const {
    const auto session = currentSession();
    const auto file = session->file(fileId);
    std::string title = kestrilo::FCSName::stripExtension(file ? file->name : "Plot") + " · ";
    if (!basePop) return title + "ungated";
    for (const kestrilo::GateObj& gate : session->gates(fileId))
        if (gate.id == *basePop) return title + (gate.name && !gate.name->empty() ? *gate.name : *basePop);
    return title + *basePop;
}

// The single way to change the tool, for the buttons, the overlay and a change of graph type.
// gateTool is set before the hook is called, so a report coming back from the overlay finds it
// already equal and goes no further.
void PlotView::selectGateTool(const std::string& tool) {
    gateTool = tool;
    for (auto& [id, button] : gateToolBtns) button->setOn(id == tool);
    if (overlayHooks.setTool) overlayHooks.setTool(tool != "none", tool);
    if (tool == "none") return updateGateOverlay();
    // While a drawing tool is on, the selected gate's handles are taken away; going back to "none"
    // has updateGateOverlay work them out again.
    setOverlayHandles({});
}

// Keeps its own copy and passes that to the hook; the overlay is repainted even when no hook is
// set.
void PlotView::setOverlayHandles(std::vector<kestrilo::GateHitTest::Handle> handles) {
    overlayHandles_ = std::move(handles);
    if (overlayHooks.setHandles) overlayHooks.setHandles(overlayHandles_);
    overlay->update();
}

// An empty pop-up has index -1, which becomes 0, so 0 does not prove that a channel exists.
int64_t PlotView::selectedX() const { return std::max(xPop->currentIndex(), 0); }
int64_t PlotView::selectedY() const { return std::max(yPop->currentIndex(), 0); }

std::string PlotView::graphTypeKey() const {
    const auto& types = kestrilo::PlotCatalog::graphTypes();
    // Index -1, for no choice, becomes the first type. The catalogue must not be empty, or the
    // upper bound would fall below the lower one.
    const int64_t i = std::clamp<int64_t>(typePop->currentIndex(), 0, int64_t(types.size()) - 1);
    return std::string(types[size_t(i)].key);
}

double PlotView::selectedResolution() const {
    const auto& resolutions = kestrilo::PlotCatalog::resolutions();
    const int64_t i = std::clamp<int64_t>(resPop->currentIndex(), 0, int64_t(resolutions.size()) - 1);
    return double(resolutions[size_t(i)]);
}

// Fits toolbar and axis controls to the graph type. Tools that the catalogue does not allow are
// hidden, not deleted, so they can come back with another type.
void PlotView::syncToolsToGraphType() {
    const bool hist = isHist();
    const std::vector<std::string> allowed = kestrilo::PlotCatalog::gateTools(hist);
    QLayout* layout = toolbarRow2->layout();
    // All buttons leave the layout first, since addWidget appends: adding back only the newly
    // allowed ones would put them at the end. removeWidget leaves the button and its parent
    // untouched.
    for (auto& [id, button] : gateToolBtns) layout->removeWidget(button);
    for (const std::string& tool : gateToolOrder()) {
        const auto it = gateToolBtns.find(tool);
        if (it == gateToolBtns.end()) continue;
        const bool keep = tool == "none" || std::find(allowed.begin(), allowed.end(), tool) != allowed.end();
        it->second->setVisible(keep);
        if (keep) layout->addWidget(it->second);
    }
    // A tool the new type lacks must not stay active behind a hidden button.
    if (std::find(allowed.begin(), allowed.end(), gateTool) == allowed.end()) selectGateTool("none");
    yChanCtl->setVisible(!hist);
    yScaleCtl->setVisible(!hist);
    yCountLabel->setVisible(hist);
    // Hidden buttons change the row's size hint, so the row has to be centred again.
    layoutSubviews();
}

// Makes a new menu each time, so the tick shows the current preference. The caller must see to its
// deletion: contextMenuEvent lets it delete itself on closing, and the overlay's host wraps it in
// a unique_ptr.
QMenu* PlotView::popCountMenu() {
    auto* menu = new QMenu(this);
    QAction* item = menu->addAction(qs(kestrilo::Loc("細胞数を表示")));
    item->setCheckable(true);
    item->setChecked(kestrilo::Preferences::standard().boolean(kPopCountPref).value_or(false));
    QPointer<PlotView> self = this;
    connect(item, &QAction::triggered, this, [self] {
        if (self) self->toggleShowPopCount();
    });
    return menu;
}

void PlotView::toggleShowPopCount() {
    kestrilo::Preferences& prefs = kestrilo::Preferences::standard();
    // A preference never set counts as off, so the first toggle turns the count on. It is stored
    // before the note is posted, because the observers read it at once.
    prefs.set(std::string(kPopCountPref), !prefs.boolean(kPopCountPref).value_or(false));
    NotificationCenter::shared().post(kPopCountNote);
}

// A transform applies beyond the view where it was changed, so each view brings its own pop-ups
// and gears up to date before it redraws.
void PlotView::onTransformChanged() {
    syncTransPop(xTransPop, selectedX());
    syncTransPop(yTransPop, selectedY());
    updateGearButtons();
    refresh();
}

void PlotView::onPopCountDisplayChanged() {
    popCountLabel->setVisible(kestrilo::Preferences::standard().boolean(kPopCountPref).value_or(false));
}

void PlotView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = popCountMenu();
    // popup returns at once, so the menu cannot be deleted here and does it itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void PlotView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutSubviews();
    // Sent after the layout, so listeners find the children in their new places.
    emit frameChanged();
}

// Stacks the rows from the top by their size hints and gives the rest to the plot. With rows 24
// and 26 high, row 2 starts at 4 + 24 + 3 = 31 and the plot at 31 + 26 + 6 = 63, which leaves 437
// of a height of 500. A view shorter than the rows gives a plot of height 0.
void PlotView::layoutSubviews() {
    const QSize r1 = toolbarRow1->sizeHint(), r2 = toolbarRow2->sizeHint();
    const int top1 = int(kToolbarTopGap);
    toolbarRow1->setGeometry((width() - r1.width()) / 2, top1, r1.width(), r1.height());
    const int top2 = top1 + r1.height() + int(kToolbarRowGap);
    toolbarRow2->setGeometry((width() - r2.width()) / 2, top2, r2.width(), r2.height());
    const QSize grip = gripBtn->sizeHint();
    gripBtn->setGeometry(width() - 6 - grip.width(), top1 + (r1.height() - grip.height()) / 2, grip.width(), grip.height());
    const int mtkTop = top2 + r2.height() + int(kToolbarBottomGap);
    const QRect plotRect(0, mtkTop, width(), std::max(0, height() - mtkTop));
    mtk->setGeometry(plotRect);
    // The same rectangle as the GL view, so a point has the same coordinates in both and gestures
    // need no offset.
    overlay->setGeometry(plotRect);
    layoutAxisControls();
}

void PlotView::layoutAxisControls() {
    // Before the first real layout there is no width to compute a plot area from.
    if (mtk->width() <= 0) return;
    const kestrilo::ViewRect a =
        kestrilo::PlotPayloadBuilder::plotMetrics(mtk->width(), mtk->height(), false);
    // The plot area is relative to the GL view, while the controls are children of this view,
    // hence the added offset.
    const double left = mtk->x(), top = mtk->y();
    const auto place = [](QWidget* w, double centreX, double centreY, QSize size) {
        w->setGeometry(int(std::lround(centreX - size.width() / 2.0)), int(std::lround(centreY - size.height() / 2.0)),
                       size.width(), size.height());
    };
    place(xChanRow, left + a.x + a.w / 2, top + a.y + a.h + 28, xChanRow->sizeHint());
    // The column is centred 40 left of the plot, but never closer than 20 to the edge: an area
    // starting at 60 gives 20, one at 100 gives 60.
    const double yl = left + std::max(a.x - 40, 20.0);
    // Sits at 28 percent of the plot's height but at least 58 below its top: a height of 300 gives
    // 84, one of 150 gives 58 instead of 42.
    place(yScaleCtl, yl, top + std::max(a.y + 58, a.y + 0.28 * a.h), yScaleCtl->sizeHint());
    place(yChanCtl, yl, top + a.y + 0.58 * a.h, yChanCtl->sizeHint());
    place(yCountLabel, yl, top + a.y + 0.5 * a.h, yCountLabel->sizeHint());
}

}  // namespace sorvane
