// The editor's construction, loading, controls, grid, drag and window.
#include "comp_editor/CompEditor.h"

#include "comp_editor/CompChannelFilterFlowView.h"
#include "comp_editor/CompEditorLogic.h"
#include "comp_editor/CompFooterView.h"
#include "comp_editor/CompGridViews.h"
#include "controls/SliderFieldSync.h"
#include "foundation/Dispatch.h"
#include "foundation/NumberText.h"
#include "gating/MetalGating.h"
#include "sample_data/FCSName.h"
#include "sample_data/Localization.h"
#include "sample_data/NativeFcsStore.h"
#include "session/SorvaneApp.h"
#include "shell/AppDelegate.h"
#include "shell/SessionWindows.h"
#include "text/TextHelpers.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace sorvane {

using kestrilo::Loc;
using kestrilo::LocF;

namespace {

// Shown in the footer while no cell is selected, both at construction and after a load has dropped
// the selection.
constexpr const char* kFooterHint = "プロット内のセルをクリックすると、ここで補正係数を微調整できます。";

// Takes the font by value, so callers can pass a widget's current font and get a changed copy. A
// fractional size is cut to a whole number of pixels.
QFont sized(QFont font, double points, bool bold = false) {
    font.setPixelSize(static_cast<int>(points));  // the sizes are in logical pixels, as points are on screen
    font.setBold(bold);
    return font;
}

QLabel* smallLabel(const std::string& text, double points, QWidget* parent, bool secondary = false) {
    auto* label = new QLabel(QString::fromStdString(text), parent);
    label->setFont(sized(label->font(), points));
    if (secondary) label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Held as QPointers, so an entry turns null when its window is destroyed instead of dangling.
// Being a function-local static, the list is created on first use.
std::vector<QPointer<QMainWindow>>& editorWindowList() {
    static std::vector<QPointer<QMainWindow>> list;
    return list;
}

// The editor's window: leaving the registries when it closes.
class CompEditorWindow final : public QMainWindow {
protected:
    // The base class runs first because it settles whether the close is accepted; a refused close
    // leaves the window registered. The sweep also removes entries whose window is already gone.
    void closeEvent(QCloseEvent* event) override {
        QMainWindow::closeEvent(event);
        if (!event->isAccepted()) return;
        unregisterSessionWindow(this);
        std::erase_if(editorWindowList(), [this](const QPointer<QMainWindow>& w) { return !w || w == this; });
    }
};

}  // namespace

// --- Construction ------------------------------------------------------------------------------------------

CompEditor::CompEditor(QWidget* parent) : QWidget(parent) {
    // A current session must exist before an editor is constructed, since its axis scale is read
    // here. That value has to be set before buildControls, which hands it to the slider as its
    // starting position.
    setObjectName("NativeCompEditor");
    redScale = session()->compAxisRedScale;
    axisHeaderBgColor = QColor::fromRgbF(0.8f, 0.87f, 0.94f);
    axisHeaderFont = sized(font(), 16, true);
    buildControls();
}

CompEditor::~CompEditor() = default;

// Asks for the current session on every call; the editor keeps no session pointer of its own
// between calls.
std::shared_ptr<kestrilo::SorvaneApp> CompEditor::session() const { return currentSession(); }

// Runs once, from the constructor, and stacks the rows from top to bottom: tools, selectors,
// channel filter, column headers, grid, footer, status line. The grid area alone has a stretch
// factor, so it takes the spare height. No file is read here; loadData fills the widgets later.
void CompEditor::buildControls() {
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    auto* outer = new QVBoxLayout(this);
    // The window may be narrower than the button row: the grid decides, the buttons are cut.
    outer->setSizeConstraint(QLayout::SetNoConstraint);
    outer->setContentsMargins(0, 0, 0, 4);
    outer->setSpacing(0);

    auto* first = new QHBoxLayout;
    first->setContentsMargins(8, 6, 8, 0);
    first->setSpacing(6);
    titleLabel = new QLabel(QString::fromStdString(Loc("Compensationエディター")), this);
    titleLabel->setFont(sized(font(), 13, true));
    first->addWidget(titleLabel);
    struct Tool {
        const char* title;
        const char* name;
        void (CompEditor::*action)();
        const char* tip;
    };
    // One entry per button, in display order. The title and the tip go through Loc, the name
    // becomes the object name, and a null tip means no tooltip. A new button needs just a new
    // entry with a parameterless CompEditor method.
    static constexpr Tool kTools[] = {
        {"FCS既定値に戻す", "resetToOrig", &CompEditor::resetToOrig, nullptr},
        {"すべて0にリセット", "resetToZero", &CompEditor::resetToZero, "対角成分（100%）以外をすべて0%にリセット"},
        {"↩ 取り消し", "undo", &CompEditor::undo, "直前の変更を取り消す (⌘Z)"},
        {"💾 保存", "exportCompMatrix", &CompEditor::exportCompMatrix,
         "マトリクスをJSONファイルに書き出す（$CYT/$CYTSN/$PnVも含む）"},
        {"📂 読み込み", "importCompMatrix", &CompEditor::importCompMatrix, "保存済みJSONファイルからマトリクスを読み込む"},
        {"📌 プリセット保存", "savePreset", &CompEditor::savePreset,
         "現在のマトリクスを設定として保存（次回同じ装置のFCS読込時に自動適用されます）"},
        {"🗂 プリセット一覧", "showPresetList", &CompEditor::showPresetList,
         "保存済みプリセットの一覧を表示（機種名・シリアル番号・保存日・パラメーターの種類／選択して削除）"},
    };
    for (const Tool& tool : kTools) {
        auto* button = new QPushButton(QString::fromStdString(Loc(tool.title)), this);
        button->setObjectName(tool.name);
        button->setFont(sized(button->font(), 11));
        if (tool.tip) button->setToolTip(QString::fromStdString(Loc(tool.tip)));
        connect(button, &QPushButton::clicked, this, [this, action = tool.action] { (this->*action)(); });
        first->addWidget(button);
    }
    first->addStretch(1);
    outer->addLayout(first);
    // Kept so that toolRowWidth can tell openWindow how wide the buttons want to be; the layout
    // itself would let them be cut.
    toolRow_ = first;

    auto* second = new QHBoxLayout;
    second->setContentsMargins(8, 4, 8, 0);
    second->setSpacing(6);
    fileLbl = smallLabel(Loc("ファイル:"), 11, this);
    fileSel = new QComboBox(this);
    fileSel->setObjectName("fileSel");
    fileSel->setMaximumWidth(220);
    popLbl = smallLabel(Loc("集団:"), 11, this);
    popSel = new QComboBox(this);
    popSel->setObjectName("popSel");
    popSel->setMaximumWidth(220);
    redScaleSlider = new QSlider(Qt::Horizontal, this);
    redScaleSlider->setObjectName("redScaleSlider");
    redScaleSlider->setFixedWidth(90);
    redScaleField = SliderFieldSync::makeNumberField(44, this);
    redScaleField->setObjectName("redScaleField");
    redScaleSync = new SliderFieldSync(redScaleSlider, redScaleField, 0.1, 1.5, 0.05, 1);
    // The starting value is applied before onChange is assigned below, so setting it cannot run
    // that handler.
    redScaleSync->apply(redScale);
    redScaleSync->last = redScale;
    // The value goes to three places: the member, for cells built later; the session, where the
    // next editor picks it up in its constructor; and the cells on screen. Those are just
    // repainted, because the scale does not alter their values.
    redScaleSync->onChange = [this](double value) {
        redScale = value;
        session()->compAxisRedScale = value;
        for (CompCellView* cell : cells) {
            cell->redScale = value;
            cell->update();
        }
    };
    // The activated signal is emitted when the user picks an entry, not when code sets the index,
    // so rebuilding a menu does not start another load.
    connect(fileSel, &QComboBox::activated, this, [this](int index) { fileChanged(index); });
    connect(popSel, &QComboBox::activated, this, [this](int index) { popChanged(index); });
    second->addWidget(fileLbl);
    second->addWidget(fileSel);
    second->addWidget(popLbl);
    second->addWidget(popSel);
    second->addWidget(smallLabel(Loc("軸上ドット:"), 10, this, true));
    second->addWidget(redScaleSlider);
    second->addWidget(redScaleField);
    second->addStretch(1);
    outer->addLayout(second);

    auto* filterBox = new QHBoxLayout;
    filterBox->setContentsMargins(8, 4, 8, 0);
    channelFilterView = new CompChannelFilterFlowView(this);
    // Starts with no height; the first layout of the check boxes reports what they need through
    // the handler below.
    channelFilterView->setFixedHeight(0);
    channelFilterView->onHeightChange = [this](double height) {
        // Changing the height resizes the view, which lays out again and calls back here, so the
        // tolerance lets the exchange settle. A request of 42.7 sets 43, and the next call finds a
        // difference of 0.3 and stops.
        if (std::abs(channelFilterView->height() - height) > 0.5) channelFilterView->setFixedHeight(static_cast<int>(std::ceil(height)));
    };
    filterBox->addWidget(channelFilterView);
    outer->addLayout(filterBox);
    outer->addSpacing(4);

    const auto grey = [](QWidget* w) {
        w->setAutoFillBackground(true);
        QPalette p = w->palette();
        p.setColor(QPalette::Window, QColor::fromRgbF(0.8f, 0.8f, 0.8f));
        w->setPalette(p);
    };
    colHeaderScroll = new HeaderMirrorScrollView(this);
    colHeaderScroll->setObjectName("colHeaderScroll");
    colHeaderScroll->setFixedHeight(static_cast<int>(colHeadH));
    // Created without a parent because setWidget makes the scroll area its owner. The same holds
    // for gridDoc below.
    colHeaderDoc = new QWidget;
    colHeaderDoc->setObjectName("colHeaderDoc");
    colHeaderScroll->setWidget(colHeaderDoc);
    grey(colHeaderScroll->viewport());
    outer->addWidget(colHeaderScroll);

    gridScroll = new QScrollArea(this);
    gridScroll->setObjectName("gridScroll");
    gridScroll->setFrameShape(QFrame::NoFrame);
    gridScroll->setMinimumHeight(140);
    gridDoc = new QWidget;
    gridDoc->setObjectName("gridDoc");
    gridScroll->setWidget(gridDoc);
    grey(gridScroll->viewport());
    colHeaderScroll->syncTarget = gridScroll;
    // The grid's horizontal bar leads and the header row follows it through gridDidScroll.
    connect(gridScroll->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { gridDidScroll(); });
    outer->addWidget(gridScroll, 1);
    outer->addSpacing(2);

    auto* footerBox = new QHBoxLayout;
    footerBox->setContentsMargins(8, 0, 8, 0);
    footerPanel = new CompFooterView(this);
    footerPanel->setFixedHeight(64);
    footerPanel->titleLabel->setText(QString::fromStdString(Loc(kFooterHint)));
    footerBox->addWidget(footerPanel);
    outer->addLayout(footerBox);
    outer->addSpacing(2);

    auto* statusBox = new QHBoxLayout;
    statusBox->setContentsMargins(8, 0, 8, 0);
    statusLabel = smallLabel("", 11, this, true);
    statusLabel->setObjectName("statusLabel");
    statusBox->addWidget(statusLabel);
    outer->addLayout(statusBox);

    // The undo button's tip promises the key.
    auto* undoKey = new QShortcut(QKeySequence::Undo, this);
    // The key works while the focus is on the editor or on a widget inside it, so it does not act
    // on other windows.
    undoKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(undoKey, &QShortcut::activated, this, [this] { undo(); });

    // Used as a time window, not for a timeout action: while it runs, further number edits in the
    // footer belong to the snapshot already taken. See onNumberEditBegin in selectCellForFineTune.
    footerNumberPushTimer = new QTimer(this);
    footerNumberPushTimer->setSingleShot(true);
    footerNumberPushTimer->setInterval(500);
}

void CompEditor::setStatus(const std::string& text) { statusLabel->setText(QString::fromStdString(text)); }

// --- Loading -------------------------------------------------------------------------------------------------

void CompEditor::loadData(const std::string& newFileId, const std::optional<std::string>& newPopId) {
    // Copied before anything else because fileChanged passes a reference into fileOrderSnapshot,
    // and rebuildFileMenu replaces that list further down. From here on the code reads the member,
    // not the argument.
    fileId = newFileId;
    popId = newPopId;
    dataLoaded = false;
    loadFailed = false;
    // A fresh history, so that undo cannot bring back a matrix belonging to the file shown before.
    compSnapshots = BoundedSnapshotStack<Matrix>(30);
    // A parse still running belongs to the load before; its result is dropped by this token.
    ++loadToken_;
    // Nothing of the file before may stay: not its cells, its events or its matrix.
    chans.clear();
    spillNames.clear();
    mat.clear();
    origMat.clear();
    fluor.clear();
    hiddenMi.clear();
    rawData.clear();
    rawColumns_.clear();
    tot = 0;
    pop.clear();
    compVals.clear();
    dragCell = nullptr;
    dragDir.reset();
    clearGrid();

    if (selectedCell) {
        selectedCell->isSelected = false;
        selectedCell->update();
    }
    selectedCell = nullptr;
    // The footer callbacks hold matrix indices of the old selection, which would point at other
    // coefficients once the new matrix is in place.
    unbindFooter();
    footerPanel->titleLabel->setText(QString::fromStdString(Loc(kFooterHint)));

    // Both menus are filled before the early returns below, so the user can still switch to
    // another file when this one is missing or has no matrix.
    rebuildFileMenu();
    rebuildPopMenu();

    const auto app = session();
    const kestrilo::SorvaneApp::FileRef file = app->file(fileId);
    // An unknown file leaves the editor empty. spillNames was cleared above, so hasUsableMatrix
    // answers false and a drag changes nothing.
    if (!file) {
        channelFilterView->setItemViews({});
        return;
    }
    if (window() != this) window()->setWindowTitle(QString::fromStdString("Compensation — " + kestrilo::FCSName::stripExtension(file->name)));

    // The matrix must exist, name at least one channel and have a valid shape, because the code
    // below pairs its rows and columns with channels by index.
    if (!file->spill || file->spill->names.empty() || !file->spill->isValidShape()) {
        setStatus(Loc("このファイルには Compensation マトリクス（$SPILLOVER）が含まれていません。"));
        channelFilterView->setItemViews({});
        return;
    }
    app->ensureOrigSpillCaptured(fileId);
    chans = file->channels;
    spillNames = file->spill->names;
    mat = file->spill->mat;
    // The matrix as it stands at loading time; later edits go to mat.
    origMat = mat;
    // Each pair links a matrix index (mi) to a channel index (ci). The two differ in general: mi
    // addresses mat and hiddenMi, while ci addresses chans and compVals.
    fluor = kestrilo::CompMath::fluorChanIndices(chans, spillNames);
    if (file->compHiddenChans) hiddenMi = std::set<int64_t>(file->compHiddenChans->begin(), file->compHiddenChans->end());
    // Needs chans, fluor and hiddenMi, all set just above. The check boxes are thus usable before
    // the events have arrived.
    rebuildChannelFilter();
    setStatus(Loc("FCS を読み込み中…"));

    // Everything the background work needs is copied here on the calling thread, so the worker
    // reads no member of an editor that may meanwhile change file or be destroyed.
    const uint64_t token = loadToken_;
    const std::weak_ptr<int> alive = alive_;
    const std::string id = fileId;
    const int64_t ver = file->ver();
    // The registry's columns: the stored ones of a raw version are shared, a compensated version's raw
    // events are read once without the whole file in memory.
    kestrilo::DispatchQueue::global(kestrilo::QualityOfService::userInitiated).async([this, alive, token, id, ver] {
        // The columns travel to the main queue in a shared pointer, so handing them over copies a
        // pointer and not the events.
        auto columns = std::make_shared<std::vector<kestrilo::EventColumn>>(kestrilo::NativeFcsStore::shared().rawColumns(id, ver));
        kestrilo::DispatchQueue::main().async([this, alive, token, columns] {
            // alive_ goes away with the editor, which makes the weak pointer expire. The test runs
            // on the main queue, where widgets are also destroyed, so the editor cannot vanish
            // between the test and finishLoad.
            if (alive.expired()) return;
            finishLoad(token, std::move(*columns));
        });
    });
}

// Second half of loadData, run once the columns are there. The order is fixed: the population
// needs tot, the compensated values need the raw data and the population, and the grid reads the
// compensated values.
void CompEditor::finishLoad(uint64_t token, std::vector<kestrilo::EventColumn> columns) {
    // A newer load has begun since this one was started. Its state must stay untouched, so the
    // late result is dropped without a message.
    if (token != loadToken_) return;
    if (columns.empty()) {
        // The matrix and the check boxes stay as they are, but this flag makes hasUsableMatrix
        // refuse edits from now on.
        loadFailed = true;
        setStatus(Loc("FCS 読み込み失敗"));
        return;
    }
    rawColumns_ = std::move(columns);
    rawData.clear();
    for (const kestrilo::EventColumn& column : rawColumns_) rawData.emplace_back(*column);
    // The first column gives the event count for the whole file.
    tot = static_cast<int64_t>(rawColumns_.front()->size());
    computePopulation();
    computeCompVals();
    dataLoaded = true;
    rebuildGrid();
    // Without fluorescence channels rebuildGrid has already set its own message, which must not be
    // overwritten.
    if (!fluor.empty()) setStatus(Loc("各プロット内でドラッグ：横→列の補正、縦→行の補正。離すと全ファイルへ適用。"));
}

// Fills pop with the event indices to plot and to solve with: the events inside popId, or the
// ungated ones when it is empty, as sampled by samplePopulation. The gates are read from the
// session on each call, and the memo lives just for this call, so no result from earlier gates is
// reused.
void CompEditor::computePopulation() {
    const auto app = session();
    const auto gates = app->gatesDescById(fileId);
    kestrilo::MetalGating::PopulationMemo memo;
    const kestrilo::SorvaneApp::FileRef file = app->file(fileId);
    const int64_t ver = file ? file->ver() : 0;
    const kestrilo::MetalGating::Population indices = kestrilo::MetalGating::resolvePopulation(
        gates, popId, fileId, ver, tot, kestrilo::MetalGating::channelReader(kestrilo::NativeFcsStore::shared(), fileId, ver),
        memo, true);
    pop = CompEditorLogic::samplePopulation(indices.get(), tot);
    // The indices are later used to address the raw columns, so anything outside 0 to tot - 1 is
    // removed.
    std::erase_if(pop, [this](int32_t i) { return i < 0 || i >= tot; });
}

// Recomputes the values of the channels from the raw events with the present matrix, for the
// events in pop. The result is keyed by channel index. It must run again after a change of
// population, and rebuildGrid then passes the values to the cells.
void CompEditor::computeCompVals() {
    compVals = kestrilo::CompMath::compAllChannels(rawData, chans, spillNames, mat, pop);
}

bool CompEditor::hasUsableMatrix() const {
    // The matrix is the session's from the load on, before its events arrive; a file whose events
    // cannot be read is not written to.
    if (loadFailed || spillNames.empty() || mat.size() != spillNames.size()) return false;
    return session()->file(fileId) != nullptr;
}

// --- Controls ------------------------------------------------------------------------------------------------

void CompEditor::rebuildFileMenu() {
    const auto app = session();
    // Kept beside the menu because the entries show shortened names; fileChanged turns the chosen
    // index back into a file identifier through this list.
    fileOrderSnapshot = app->sortedFileIds(app->order());
    const QSignalBlocker quiet(fileSel);
    fileSel->clear();
    const QFontMetricsF metrics(fileSel->font());
    const auto widthOf = [&metrics](std::string_view text) {
        return metrics.horizontalAdvance(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    };
    // Stays -1, which shows no selection, when the loaded file is not among the listed ones.
    int selected = -1;
    for (size_t i = 0; i < fileOrderSnapshot.size(); ++i) {
        const std::string& id = fileOrderSnapshot[i];
        const kestrilo::SorvaneApp::FileRef file = app->file(id);
        const std::string title = kestrilo::FCSName::stripExtension(file ? file->name : id);
        fileSel->addItem(QString::fromStdString(kestrilo::truncateMiddle(title, 190, widthOf)));
        if (id == fileId) selected = static_cast<int>(i);
    }
    fileSel->setCurrentIndex(selected);
}

// Entry 0 stands for all events, so menu positions are one ahead of gateOrderSnapshot. A gate at
// position 2 in the list is menu entry 3, and popChanged subtracts the one again. This relies on
// popMenuTitles giving one title per gate in the same order.
void CompEditor::rebuildPopMenu() {
    const std::vector<kestrilo::GateObj> gates = session()->gates(fileId);
    gateOrderSnapshot.clear();
    for (const kestrilo::GateObj& gate : gates) gateOrderSnapshot.push_back(gate.id);
    const QSignalBlocker quiet(popSel);
    popSel->clear();
    popSel->addItem(QString::fromStdString(Loc("ungated（全細胞）")));
    for (const std::string& title : CompEditorLogic::popMenuTitles(gates)) popSel->addItem(QString::fromStdString(title));
    // With no population, or one that is not among this file's gates, the menu shows the ungated
    // entry.
    int selected = 0;
    if (popId) {
        const auto it = std::find(gateOrderSnapshot.begin(), gateOrderSnapshot.end(), *popId);
        if (it != gateOrderSnapshot.end()) selected = static_cast<int>(it - gateOrderSnapshot.begin()) + 1;
    }
    popSel->setCurrentIndex(selected);
}

// Builds one check box per fluorescence pair. The boxes are created without a parent; setItemViews
// adopts them and deletes the previous set.
void CompEditor::rebuildChannelFilter() {
    std::vector<QWidget*> boxes;
    for (const kestrilo::CompMath::ChannelPair& pair : fluor) {
        const std::string& name = chans[static_cast<size_t>(pair.ci)].name;
        auto* box = new QCheckBox(QString::fromStdString(CompEditorLogic::channelTitle(name)));
        box->setObjectName(QString::fromStdString("channel" + kestrilo::NumberText::integer(pair.mi)));
        box->setProperty("mi", QVariant::fromValue<qlonglong>(pair.mi));
        box->setFont(sized(box->font(), 11));
        // Set before the signal is connected, so restoring the saved state does not count as a
        // click and does not rebuild the grid for each hidden channel.
        box->setChecked(!hiddenMi.count(pair.mi));
        connect(box, &QCheckBox::toggled, this, [this, box] { channelFilterToggled(box); });
        boxes.push_back(box);
    }
    channelFilterView->setItemViews(std::move(boxes));
}

void CompEditor::fileChanged(int index) {
    if (index < 0 || index >= static_cast<int>(fileOrderSnapshot.size())) return;
    const std::string& id = fileOrderSnapshot[static_cast<size_t>(index)];
    // Choosing the file already shown does nothing; a reload would throw away the undo history.
    if (id == fileId) return;
    loadData(id, std::nullopt);
}

void CompEditor::popChanged(int index) {
    std::optional<std::string> chosen;
    // Index 0 leaves chosen empty, which means ungated.
    if (index >= 1 && index <= static_cast<int>(gateOrderSnapshot.size())) chosen = gateOrderSnapshot[static_cast<size_t>(index - 1)];
    if (chosen == popId) return;
    popId = chosen;
    // Before the events have arrived it is enough to store the choice: finishLoad computes the
    // population from popId.
    if (!dataLoaded) return;
    computePopulation();
    computeCompVals();
    rebuildGrid();
}

// Hiding a channel changes what is displayed, not the matrix. The hidden set is saved in the
// session for this file, which is where loadData reads it back. If the events are still loading,
// the grid is built with cells that have no values yet.
void CompEditor::channelFilterToggled(QCheckBox* box) {
    const int64_t mi = box->property("mi").toLongLong();
    if (box->isChecked()) hiddenMi.erase(mi);
    else hiddenMi.insert(mi);
    session()->setCompHiddenChans(fileId, std::vector<int64_t>(hiddenMi.begin(), hiddenMi.end()));
    rebuildGrid();
}

void CompEditor::gridDidScroll() {
    colHeaderScroll->horizontalScrollBar()->setValue(gridScroll->horizontalScrollBar()->value());
    // The header row is a single line, so its vertical position is held at the top.
    colHeaderScroll->verticalScrollBar()->setValue(0);
}

void CompEditor::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Cell size depends on the width, but a rebuild replaces all cells, so tiny changes are
    // skipped. The comparison is with the width of the last rebuild made here, so small steps add
    // up: from 1000, a width of 1001 is ignored and 1002 rebuilds.
    if (fluor.empty() || !dataLoaded || std::abs(width() - lastGridWidth) <= 1) return;
    lastGridWidth = width();
    rebuildGrid();
}

double CompEditor::preferredContentWidth() const {
    const auto visible = std::count_if(fluor.begin(), fluor.end(), [this](const auto& p) { return !hiddenMi.count(p.mi); });
    return CompEditorLogic::preferredContentWidth(visible);
}

double CompEditor::toolRowWidth() const { return toolRow_->sizeHint().width(); }

// Gives the editor height at which the whole grid fits without scrolling: the grid's own height
// plus what the other rows take. With an editor of 700, a grid area of 480 and four visible
// channels at 150 per cell, that is 600 + 220 = 820.
double CompEditor::preferredContentHeight() {
    // Before the window is shown the layout may not have run yet, and the height of gridScroll
    // used below would be out of date.
    if (layout()) {
        layout()->activate();
        layout()->setGeometry(rect());
    }
    const auto visible = std::count_if(fluor.begin(), fluor.end(), [this](const auto& p) { return !hiddenMi.count(p.mi); });
    // The 56 matches the height rebuildGrid gives the grid when it shows the message that no
    // channel is visible.
    const double grid = visible == 0 ? 56 : static_cast<double>(visible) * CompEditorLogic::cellSide(width(), visible);
    return grid + height() - gridScroll->height();
}

// --- The grid ------------------------------------------------------------------------------------------------

double CompEditor::gridWidth() const { return width(); }

void CompEditor::clearGrid() {
    // Cells may be inside their own mouse handler: they leave the view now and are deleted later.
    for (QWidget* doc : {gridDoc, colHeaderDoc})
        for (QWidget* child : doc->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            child->hide();
            // Detached at once so that a rebuild that follows does not find the old widgets among
            // the children again. Labels inside a cell go with the cell.
            child->setParent(nullptr);
            child->deleteLater();
        }
    cells.clear();
    dragCell = nullptr;
}

QWidget* CompEditor::makeColumnHeader(const std::string& text, QWidget* parent) const {
    auto* label = new RotatedAxisLabel(parent);
    label->text = text;
    label->textFont = axisHeaderFont;
    label->fillColor = axisHeaderBgColor;
    label->setToolTip(QString::fromStdString(text));
    return label;
}

QWidget* CompEditor::makeRowHeader(const std::string& text, QWidget* parent) const {
    // The cast holds because makeColumnHeader creates a RotatedAxisLabel; if that type changes,
    // this line has to follow.
    auto* label = static_cast<RotatedAxisLabel*>(makeColumnHeader(text, parent));
    label->rotationDegrees = 90;
    return label;
}

// Throws away the widgets of the grid and builds them anew from fluor, hiddenMi, mat and compVals.
// The visible channels form a square: the column gives the horizontal axis of a cell and the row
// the vertical one. Callers must bring compVals up to date first, since nothing is recomputed
// here.
void CompEditor::rebuildGrid() {
    clearGrid();
    if (fluor.empty()) {
        setStatus(Loc("補正対象の蛍光チャンネルが不足しています。"));
        gridDoc->resize(0, 0);
        colHeaderDoc->resize(0, 0);
        return;
    }
    std::vector<kestrilo::CompMath::ChannelPair> visible;
    for (const auto& pair : fluor)
        if (!hiddenMi.count(pair.mi)) visible.push_back(pair);
    const int64_t n = static_cast<int64_t>(visible.size());
    if (n == 0) {
        auto* label = new QLabel(QString::fromStdString(
            Loc("すべてのチャンネルが非表示です。上のチェックボックスで表示するチャンネルを選択してください。")), gridDoc);
        label->setObjectName("allHiddenLabel");
        label->setWordWrap(true);
        label->setFont(sized(label->font(), 12));
        label->setForegroundRole(QPalette::PlaceholderText);
        // The message keeps at least 300 pixels. In an editor 250 wide the label is 300 and the
        // grid 316, so the text is reached by scrolling instead of being squeezed.
        const int labelWidth = std::max(width() - 16, 300);
        label->setGeometry(8, 8, labelWidth, 40);
        label->show();
        gridDoc->resize(std::max(width(), labelWidth + 16), 56);
        colHeaderDoc->resize(gridDoc->width(), 32);
        gridDidScroll();
        return;
    }
    // Cut to whole pixels so that neighbouring cells meet exactly. With a side of 120 and a header
    // of 20, column 2 starts at 120 * 2 + 20 = 260, in the grid and in the header row alike.
    const int s = static_cast<int>(CompEditorLogic::cellSide(gridWidth(), n));
    const int head = static_cast<int>(headW);
    gridDoc->resize(static_cast<int>(n) * s + head, static_cast<int>(n) * s);
    colHeaderDoc->resize(static_cast<int>(n) * s + head, 32);
    const auto title = [this](int64_t ci) { return CompEditorLogic::channelTitle(chans[static_cast<size_t>(ci)].name); };
    for (int64_t k = 0; k < n; ++k) {
        QWidget* header = makeColumnHeader(title(visible[k].ci), colHeaderDoc);
        header->setGeometry(s * static_cast<int>(k) + head, 0, s, 32);
        header->show();
    }
    for (int64_t r = 0; r < n; ++r) {
        // The unpacking takes the matrix index first and the channel index second, so it depends
        // on the order of the members in ChannelPair.
        const auto [rm, rc] = visible[r];
        QWidget* rowHeader = makeRowHeader(title(rc), gridDoc);
        rowHeader->setGeometry(0, s * static_cast<int>(r), head, s);
        rowHeader->show();
        for (int64_t c = 0; c < n; ++c) {
            const auto [cm, cc] = visible[c];
            const QRect frame(s * static_cast<int>(c) + head, s * static_cast<int>(r), s, s);
            // A channel against itself has no coefficient to adjust, so the diagonal gets a plain
            // tile that does not react to the mouse and is not listed in cells.
            if (cm == rm) {
                auto* tile = new QWidget(gridDoc);
                tile->setObjectName("diagonalTile");
                tile->setAutoFillBackground(true);
                QPalette p = tile->palette();
                p.setColor(QPalette::Window, QColor::fromRgbF(0.95f, 0.95f, 0.95f));
                tile->setPalette(p);
                tile->setGeometry(frame);
                tile->show();
                continue;
            }
            auto* cell = new CompCellView(this, rm, rc, cm, cc, chans[static_cast<size_t>(cc)].range,
                                          chans[static_cast<size_t>(rc)].range, gridDoc);
            cell->setGeometry(frame);
            // A channel missing from compVals leaves that axis of the cell without values.
            const auto xs = compVals.find(cc), ys = compVals.find(rc);
            if (xs != compVals.end()) cell->xVals = xs->second;
            if (ys != compVals.end()) cell->yVals = ys->second;
            cell->redScale = redScale;
            // Must come after setGeometry, because the label is placed from the right edge of the
            // cell.
            updateCellLabel(mat, cell);
            cell->show();
            cells.push_back(cell);
        }
    }
    // Lines the header up again after both documents were resized, even when the grid's scroll bar
    // did not move and sent no signal.
    gridDidScroll();
}

// Shows the two coefficients that link the pair, as percentages. For row 0 and column 1, with
// m[0][1] = 0.125 and m[1][0] = 0.03, the text is H 12.50% over V 3.00%; the mirrored cell shows
// them swapped. An index outside the matrix reads as zero.
void CompEditor::updateCellLabel(const Matrix& m, CompCellView* cell) const {
    const auto entry = [&m](int64_t i, int64_t j) {
        if (i < 0 || j < 0 || static_cast<size_t>(i) >= m.size() || static_cast<size_t>(j) >= m[static_cast<size_t>(i)].size()) return 0.0;
        return m[static_cast<size_t>(i)][static_cast<size_t>(j)] * 100;
    };
    const std::string text = "H " + kestrilo::NumberText::fixed(entry(cell->rowMi, cell->colMi), 2) + "%\nV " +
                             kestrilo::NumberText::fixed(entry(cell->colMi, cell->rowMi), 2) + "%";
    cell->label->setText(QString::fromStdString(text));
    // The size must follow the new text before the move, which uses it to right-align the label.
    cell->label->adjustSize();
    cell->label->move(cell->width() - cell->label->width() - 1, 1);
}

// Recomputes the two channels of this one cell, which keeps dragging responsive. compVals and the
// other cells are left as they were. A null cell is accepted because the footer may hold a pointer
// to a cell that has since been deleted.
void CompEditor::refreshCell(CompCellView* cell) {
    if (!cell) return;
    cell->xVals = kestrilo::CompMath::compChannelValues(rawData, chans, spillNames, mat, pop, cell->colCi);
    cell->yVals = kestrilo::CompMath::compChannelValues(rawData, chans, spillNames, mat, pop, cell->rowCi);
    updateCellLabel(mat, cell);
    cell->update();
}

double CompEditor::coefAt(int64_t i, int64_t j) const {
    if (i < 0 || j < 0 || static_cast<size_t>(i) >= mat.size() || static_cast<size_t>(j) >= mat[static_cast<size_t>(i)].size()) return 0;
    return mat[static_cast<size_t>(i)][static_cast<size_t>(j)];
}

// Changes the editor's working matrix and nothing else: no snapshot is taken, no cell redrawn and
// the session not written. An index outside the matrix is ignored, matching coefAt, which returns
// 0 there.
void CompEditor::storeCoef(int64_t i, int64_t j, double value) {
    if (i < 0 || j < 0 || static_cast<size_t>(i) >= mat.size() || static_cast<size_t>(j) >= mat[static_cast<size_t>(i)].size()) return;
    mat[static_cast<size_t>(i)][static_cast<size_t>(j)] = value;
}

void CompEditor::unbindFooter() {
    footerPanel->rowH->clearCallbacks();
    footerPanel->rowV->clearCallbacks();
    // With the timer stopped and the flag down, the first edit after the next selection takes a
    // snapshot of its own.
    footerNumberPushTimer->stop();
    footerSliderPushed = false;
}

// Connects the two footer rows to the coefficients of this cell: rowH to mat[rowMi][colMi] and
// rowV to the mirrored entry. The rows reach the matrix through callbacks, which replace those of
// the previous selection.
void CompEditor::selectCellForFineTune(CompCellView* cell) {
    const std::string rowName = CompEditorLogic::channelTitle(chans[static_cast<size_t>(cell->rowCi)].name);
    const std::string colName = CompEditorLogic::channelTitle(chans[static_cast<size_t>(cell->colCi)].name);
    footerPanel->titleLabel->setText(QString::fromStdString(
        LocF("微調整: %@ ← %@（H: %@への補正、V: %@への補正）", {rowName, colName, colName, rowName})));
    // Guarded pointers, because the callbacks stay in the footer after the call. The cell may be
    // replaced by a grid rebuild while the row is still bound; the coefficient can then still be
    // changed by index, and refreshCell receives null.
    const QPointer<CompEditor> self = this;
    const QPointer<CompCellView> target = cell;
    const auto bind = [&](CompFooterRow* row, int64_t i, int64_t j) {
        row->getCoef = [self, i, j] { return self ? self->coefAt(i, j) : 0.0; };
        row->setCoef = [self, i, j](double value) {
            if (self) self->storeCoef(i, j, value);
        };
        // One snapshot per slider drag, taken before its first change. The flag is shared by both
        // rows and is lowered again on commit.
        row->onDragBeginStored = [self] {
            if (!self || self->footerSliderPushed) return;
            self->footerSliderPushed = true;
            self->pushSnapshot();
        };
        row->onLive = [self, target] {
            if (self) self->refreshCell(target);
        };
        row->onCommit = [self] {
            if (!self) return;
            self->footerSliderPushed = false;
            self->applyMatrix(Scope::allFiles);
        };
        // Number edits in quick succession share one snapshot. The timer is not restarted while it
        // runs: edits at 0, 300 and 600 ms take snapshots at 0 and 600.
        row->onNumberEditBegin = [self] {
            if (!self || self->footerNumberPushTimer->isActive()) return;
            self->pushSnapshot();
            self->footerNumberPushTimer->start();
        };
    };
    bind(footerPanel->rowH, cell->rowMi, cell->colMi);
    bind(footerPanel->rowV, cell->colMi, cell->rowMi);
    footerPanel->rowH->refresh();
    footerPanel->rowV->refresh();
}

// Prepares a possible drag and selects the cell. Nothing in the matrix changes yet; the direction
// is left open until cellMouseDragged has seen enough movement.
void CompEditor::cellMouseDown(CompCellView* cell, QPointF globalPos) {
    dragCell = cell;
    dragStart = globalPos;
    dragDir.reset();
    dragPushed = false;
    const auto medianOf = [this](int64_t ci) {
        const auto it = compVals.find(ci);
        return it == compVals.end() ? 0.0 : kestrilo::CompMath::median(it->second);
    };
    // The drag starts from where the median of each channel lies on its axis, as a display
    // position from 0 to 1. A channel without values counts as 0.
    dragU0x = kestrilo::CompMath::logToDisp(medianOf(cell->colCi), cell->xRange);
    dragU0y = kestrilo::CompMath::logToDisp(medianOf(cell->rowCi), cell->yRange);
    selectCellForFineTune(cell);
    // Tested after the footer has been bound, so clicking the selected cell again still renews the
    // footer.
    if (selectedCell == cell) return;
    if (selectedCell) {
        selectedCell->isSelected = false;
        selectedCell->update();
    }
    cell->isSelected = true;
    cell->update();
    selectedCell = cell;
}

// Turns pointer movement into a coefficient. The movement shifts the display position of the
// median, that position is converted to a data value, and solveCompElem looks for the coefficient
// that brings the median there. Distances count from the press, not from the previous event, so
// rounding does not build up.
void CompEditor::cellMouseDragged(CompCellView* cell, QPointF globalPos) {
    if (!cell || dragCell != cell || !hasUsableMatrix()) return;
    const double dx = globalPos.x() - dragStart.x();
    const double dy = dragStart.y() - globalPos.y();  // upwards is positive, as on the plot
    // The direction is chosen once and kept until release, so one drag adjusts one coefficient.
    // The snapshot waits for that choice and precedes the first storeCoef: a plain click adds no
    // undo step, and undo returns to the matrix before the drag.
    if (!dragDir) {
        dragDir = CompEditorLogic::dragDirection(dx, dy);
        if (!dragDir) return;
        if (!dragPushed) {
            pushSnapshot();
            dragPushed = true;
        }
    }
    const double w = cell->width(), h = cell->height();
    if (*dragDir == 'h') {
        // From a start of 0.4 in a cell 200 wide, moving 30 to the right gives 0.4 + 30 / 200 =
        // 0.55. The clamp keeps the target on the axis when the pointer leaves the cell.
        const double u = std::clamp(dragU0x + dx / w, 0.0, 1.0);
        const double target = kestrilo::CompMath::logToData(u, cell->xRange);
        const double coef = kestrilo::CompMath::solveCompElem(rawData, chans, spillNames, mat, cell->rowMi, cell->colMi,
                                                              cell->colCi, target, pop);
        storeCoef(cell->rowMi, cell->colMi, coef);
    } else {
        // The same for the vertical axis, with the indices swapped: the row's channel moves and
        // the mirrored coefficient is stored. From 0.9 in a cell 200 high, 40 upwards would give
        // 1.1 and is held at 1.
        const double u = std::clamp(dragU0y + dy / h, 0.0, 1.0);
        const double target = kestrilo::CompMath::logToData(u, cell->yRange);
        const double coef = kestrilo::CompMath::solveCompElem(rawData, chans, spillNames, mat, cell->colMi, cell->rowMi,
                                                              cell->rowCi, target, pop);
        storeCoef(cell->colMi, cell->rowMi, coef);
    }
    refreshCell(cell);
    footerPanel->rowH->refresh();
    footerPanel->rowV->refresh();
}

void CompEditor::cellMouseUp(CompCellView* cell) {
    // A rebuild during the drag has cleared dragCell, so the release of a cell that was replaced
    // is ignored.
    if (!cell || dragCell != cell) return;
    dragCell = nullptr;
    // No direction means a click or a movement too small to count; the matrix was not changed, so
    // nothing is applied.
    if (!dragDir) return;
    dragDir.reset();
    footerPanel->rowH->refresh();
    footerPanel->rowV->refresh();
    applyMatrix(Scope::allFiles);
}

// --- The window ----------------------------------------------------------------------------------------------

void CompEditor::routeUndoToEditors() {
    // The route claims the command when the front window holds a CompEditor, even if its history
    // is empty. For other windows it returns false and leaves the command to someone else.
    AppDelegate::undoRoutes().push_back([](QWidget* front, const Session&, bool redo) {
        auto* window = qobject_cast<QMainWindow*>(front);
        auto* editor = window ? dynamic_cast<CompEditor*>(window->centralWidget()) : nullptr;
        if (!editor) return false;
        if (redo) editor->redo();
        else editor->undo();
        return true;
    });
}

// Opens an editor for one file, sized to its content and centred on the screen of the key window
// or, failing that, the primary one. The window deletes itself when closed, so a caller that keeps
// the returned pointer should hold it in a QPointer.
QMainWindow* CompEditor::openWindow(const std::string& fileId) {
    const Session app = currentSession();
    double targetW = 1260, targetH = 720;
    QScreen* screen = nullptr;
    if (QWidget* key = keyWindow()) screen = key->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
        // The limits leave a margin around the window: an available area of 1920 by 1080 gives
        // 1728 by 864. Without a screen the fixed values above apply.
        targetW = 0.9 * screen->availableGeometry().width();
        targetH = 0.8 * screen->availableGeometry().height();
    }
    auto* window = new CompEditorWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    auto* editor = new CompEditor;
    window->setCentralWidget(editor);
    window->resize(1000, 700);
    window->setMinimumSize(700, 420);
    const kestrilo::SorvaneApp::FileRef file = app->file(fileId);
    window->setWindowTitle(QString::fromStdString("Compensation — " + (file ? kestrilo::FCSName::stripExtension(file->name) : std::string())));
    registerSessionWindow(window, app);
    lastActiveSession() = app;
    // Must run before the sizes are worked out, because they count the visible channels. Those are
    // known as soon as this returns, while the events are still being read.
    editor->loadData(fileId, std::nullopt);

    // Fonts and translations here are wider than the grid alone would ask: the buttons are not cut
    // at opening while the screen has room for them.
    const double preferred = std::max(editor->preferredContentWidth(), editor->toolRowWidth());
    const int width = static_cast<int>(CompEditorLogic::windowContentSide(700, targetW, preferred));
    window->resize(width, 700);
    // The editor is resized directly because the window is not shown yet and its layout may not
    // have passed the width on. The preferred height depends on that width through the cell size.
    editor->resize(width, 700);
    const int height = static_cast<int>(CompEditorLogic::windowContentSide(420, targetH, std::round(editor->preferredContentHeight())));
    window->resize(width, height);
    if (screen) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    editorWindowList().push_back(window);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

// Returns plain pointers to the windows that still exist, valid until one of them is closed and
// deleted.
std::vector<QMainWindow*> CompEditor::openEditorWindows() {
    std::vector<QMainWindow*> out;
    for (const QPointer<QMainWindow>& w : editorWindowList())
        if (w) out.push_back(w);
    return out;
}

}  // namespace sorvane
