/*
 * Shows the settings of one or more plots in a small tool window and writes each choice straight
 * to the document. The rows are built from the first plot of the list, the primary, while a change
 * goes to all the listed ids. A control's callback leads to a choose or set method, which ends in
 * updateItems; that opens an undo step when one is needed, changes the items and has the host
 * redraw them. The rows depend on the graph type, so choosing another type rebuilds them. A static
 * list of open panels keeps a second window from opening for the same set of plots.
 */
#include "panels/PlotSettings.h"

#include "controls/SliderFieldSync.h"
#include "foundation/NumberText.h"
#include "layout_document/LayoutDoc.h"
#include "controls/PanelRows.h"
#include "controls/WidgetText.h"
#include "plots/PlotCatalog.h"
#include "sample_data/Localization.h"
#include "workspace_model/PlotItem.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <set>

namespace sorvane {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Popup keys are channel positions written as text. An item without a position gets "0", so its
// popup shows the first channel.
std::string channelKey(std::optional<int64_t> position) { return kestrilo::NumberText::integer(position.value_or(0)); }

// The channel's name without one final "-A".
std::string withoutAreaSuffix(std::string name) {
    // "CD4-A" becomes "CD4", and "X-A-A" loses only its last suffix and becomes "X-A". The size
    // test comes first because compare would throw on a start position beyond the end of a shorter
    // name.
    if (name.size() >= 2 && name.compare(name.size() - 2, 2, "-A") == 0) name.resize(name.size() - 2);
    return name;
}

// With 3 channels the positions 0 to 2 pass; an unset, negative or larger one fails. Callers rely
// on this before they dereference the position and index with it.
bool validPosition(std::optional<int64_t> position, size_t count) {
    return position && *position >= 0 && static_cast<uint64_t>(*position) < count;
}

// An unset resolution counts as 128. The key has to be spelled like the entries built in
// rebuildRows, which use the same integer formatting.
std::string resolutionKey(std::optional<double> resolution) {
    const double value = resolution.value_or(128);
    // Only whole numbers within range find an entry; anything else shows the first.
    if (!std::isfinite(value) || std::abs(value) > 1e15) return std::string();
    // The fraction is cut off, so 256.7 gives "256". The 1e15 limit above keeps the value well
    // inside the range of int64_t, outside which the cast would be undefined.
    return kestrilo::NumberText::integer(static_cast<int64_t>(std::trunc(value)));
}

}  // namespace

// One list for the whole program, created on first use. present() adds to it and closeEvent()
// removes from it; an entry can still outlive its panel, so readers have to test the panel
// pointer.
std::vector<PlotSettings::OpenPanel>& PlotSettings::openPanels() {
    static std::vector<OpenPanel> panels;
    return panels;
}

// Panels are matched by the set of ids, so order and duplicates do not count: a request for b, a
// raises the panel opened for a, b. That panel keeps its own order and with it its own primary
// plot.
void PlotSettings::present(const std::vector<std::string>& itemIds, PlotSettingsHost* host) {
    if (itemIds.empty() || !host) return;
    const std::set<std::string> wanted(itemIds.begin(), itemIds.end());
    std::vector<OpenPanel>& panels = openPanels();
    // Entries whose panel is gone are dropped first, since the loop below calls into every panel
    // it matches without another test.
    std::erase_if(panels, [](const OpenPanel& entry) { return !entry.panel; });
    for (const OpenPanel& entry : panels) {
        if (std::set<std::string>(entry.ids.begin(), entry.ids.end()) != wanted) continue;
        entry.panel->show();
        entry.panel->raise();
        entry.panel->activateWindow();
        return;
    }
    auto* panel = new PlotSettings(itemIds, host);
    panels.push_back({itemIds, panel});
    // The move comes before show(), so the window does not appear elsewhere and then jump. Without
    // a screen the position is left to the window system.
    if (QScreen* screen = host->hostWidget()->screen()) panel->move(placement(*host, itemIds, panel->size(), screen->availableGeometry()));
    panel->show();
    panel->raise();
    panel->activateWindow();
}

// Prefers the centre of the screen, then the right side of the plots, then the left. Example: on a
// 1920 × 1080 screen at 0, 0 a 296 × 560 panel would be centred at 811, 259. Plots at 700, 300 of
// size 400 × 300 lie under it; their right edge is 1099, so x becomes 1099 + 12 = 1111 and y stays
// 300. That place fits the screen and is returned.
QPoint PlotSettings::placement(PlotSettingsHost& host, const std::vector<std::string>& itemIds, QSize size,
                                     QRect screen) {
    const QPoint centred = screen.center() - QPoint(size.width() / 2, size.height() / 2);
    // Where the edited plots show on the screen; a window centred over them would hide every change.
    QRect plots;
    // The union is one bounding rectangle, so the space between two distant plots counts as
    // covered too. An empty rectangle adds nothing to it.
    for (const std::string& id : itemIds) plots |= host.plotItemOnScreen(id);
    // Room for the title bar the window manager adds.
    const QSize framed = size + QSize(0, 30);
    if (plots.isEmpty() || !QRect(centred, framed).intersects(plots)) return centred;
    const int gap = 12;
    // Aligns the top with the plots but keeps the framed height on the screen. The inner max
    // matters on a screen shorter than the window: std::clamp needs an upper bound no smaller than
    // the lower one.
    const int y = std::clamp(plots.top(), screen.top(), std::max(screen.top(), screen.bottom() - framed.height()));
    // Each side must hold the whole framed window. When neither does, the centred position is used
    // after all, even though it overlaps the plots.
    for (const int x : {plots.right() + gap, plots.left() - gap - size.width()}) {
        const QRect at(QPoint(x, y), framed);
        if (screen.contains(at) && !at.intersects(plots)) return at.topLeft();
    }
    return centred;
}

// The panel's parent is the host's top-level window, so it is destroyed with that window at the
// latest. The base class is initialised from the hostView parameter because the host member does
// not exist yet at that point.
PlotSettings::PlotSettings(std::vector<std::string> ids, PlotSettingsHost* hostView)
    : QWidget(hostView ? hostView->hostWidget()->window() : nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                                           Qt::WindowCloseButtonHint),
      itemIds(std::move(ids)), host(hostView) {
    setObjectName("plotSettingsPanel");
    // Closing destroys the panel instead of hiding it, which is why callbacks hold QPointers and
    // present() builds a new panel the next time.
    setAttribute(Qt::WA_DeleteOnClose);
    if (hostView) session_ = hostView->session();
    setWindowTitle(itemIds.size() == 1 ? qs(kestrilo::Loc("プロット設定"))
                                       : qs(kestrilo::LocF("プロット設定（%@件）", {itemIds.size()})));
    setFixedSize(296, 560);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The default style draws a long thumb paler than its track, which reads as a thumb standing
    // where the track shows: the thumb is the darker part here.
    scroll->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: #f2f2f2; width: 12px; margin: 0; }"
        "QScrollBar::handle:vertical { background: #9a9a9a; border-radius: 4px; min-height: 28px; margin: 2px; }"
        "QScrollBar::handle:vertical:hover, QScrollBar::handle:vertical:pressed { background: #7a7a7a; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; background: none; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
    scroll->setWidgetResizable(true);
    document_ = new QWidget;
    // The content is 16 pixels narrower than the 296 pixel window, which leaves room for the 12
    // pixel scroll bar without covering the rows.
    document_->setFixedWidth(280);
    stack_ = new QVBoxLayout(document_);
    stack_->setSpacing(6);
    stack_->setContentsMargins(14, 12, 14, 12);
    stack_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    scroll->setWidget(document_);
    outer->addWidget(scroll);
    rebuildRows();
}

// Fetches the document anew on each call instead of keeping a pointer to it. The result is null
// when there is no session or the cast fails, so every caller has to test it.
kestrilo::LayoutDoc* PlotSettings::doc() const {
    const std::shared_ptr<kestrilo::SorvaneApp> app = session();
    if (!app) return nullptr;
    return dynamic_cast<kestrilo::LayoutDoc*>(&app->layoutDoc());
}

// Returns a copy of the item with the first listed id, searched only in what activeRef() gives.
// Nothing is returned when that item is not there, for instance after it was deleted. Changing the
// copy does not change the document.
std::optional<kestrilo::PlotItem> PlotSettings::primaryItem() const {
    kestrilo::LayoutDoc* d = doc();
    if (!d || itemIds.empty()) return std::nullopt;
    for (const kestrilo::PlotItem& item : d->activeRef().itemsv())
        if (item.id == itemIds.front()) return item;
    return std::nullopt;
}

// A window deleted on close lives on until the event loop gets to it, so its pointer is not null
// yet. Taking the entry out here keeps present() from raising a panel that is about to go.
void PlotSettings::closeEvent(QCloseEvent* event) {
    std::erase_if(openPanels(), [this](const OpenPanel& entry) { return !entry.panel || entry.panel == this; });
    QWidget::closeEvent(event);
}

void PlotSettings::addRow(QWidget* row) { stack_->addWidget(row, 0, Qt::AlignLeft); }

// Each entry is a key and its shown text; the action receives the key. A shownKey that matches no
// entry shows the first one, and the item itself is not changed by that.
QComboBox* PlotSettings::addPopupRow(const std::string& label, const std::vector<Entry>& entries,
                                           const std::string& shownKey, std::function<void(const std::string&)> action) {
    auto* title = new QLabel(qs(label));
    title->setFont(pixelFont(11));
    addRow(title);
    auto* popup = new QComboBox;
    popup->setFixedWidth(250);
    for (const Entry& entry : entries) popup->addItem(qs(entry.second));
    const auto shown = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.first == shownKey; });
    popup->setCurrentIndex(shown == entries.end() ? 0 : int(shown - entries.begin()));
    QPointer<PlotSettings> self(this);
    // The keys are copied into the callback because the entries belong to the caller and are gone
    // by the time the user picks one.
    std::vector<std::string> keys;
    for (const Entry& entry : entries) keys.push_back(entry.first);
    // activated is sent for the user's choices only, not for setCurrentIndex. The test of self
    // here covers the actions made in rebuildRows, which use their own pointer without testing it.
    connect(popup, &QComboBox::activated, popup, [self, keys, action](int index) {
        if (!self || index < 0 || static_cast<size_t>(index) >= keys.size()) return;
        action(keys[static_cast<size_t>(index)]);
    });
    addRow(popup);
    return popup;
}

void PlotSettings::addCheckRow(const std::string& title, bool state, const std::optional<std::string>& tooltip,
                                     std::function<void(bool)> action) {
    auto* box = new QCheckBox(qs(title));
    box->setFont(pixelFont(12));
    box->setChecked(state);
    if (tooltip) box->setToolTip(qs(*tooltip));
    QPointer<PlotSettings> self(this);
    // clicked, unlike toggled, is not sent by setChecked, so showing the stored state does not
    // write it back as an edit.
    connect(box, &QCheckBox::clicked, box, [self, action](bool on) {
        if (self) action(on);
    });
    addRow(box);
}

// The limits, step and value are in the units stored in the item. The scale is passed on for
// display: the height row in percent uses 100, the other rows use 1.
void PlotSettings::addSliderRow(const std::string& label, double mn, double mx, double step, double scale,
                                      double value, std::function<void(double)> action) {
    auto* title = new QLabel(qs(label));
    title->setFont(pixelFont(11));
    addRow(title);
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setFixedWidth(200);
    QLineEdit* field = SliderFieldSync::makeNumberField(52);
    line->addWidget(slider, 0, Qt::AlignVCenter);
    line->addWidget(field, 0, Qt::AlignVCenter);
    QPointer<PlotSettings> self(this);
    new SliderFieldSync(slider, field, mn, mx, step, scale, [self, action](double v) {
        if (self) action(v);
    }, value);
    addRow(row);
}

// The transform is looked up by channel name, not by position. A position outside the file's
// channels counts as "linear", so such an axis does not bring up the minor tick row.
std::string PlotSettings::axisTransformKind(std::optional<int64_t> position,
                                                  const kestrilo::SorvaneApp::LoadedFile& file,
                                                  const kestrilo::SorvaneApp& app) {
    if (!validPosition(position, file.channels.size())) return "linear";
    return app.transKind(file.channels[static_cast<size_t>(*position)].name);
}

// Clears the panel and builds every row again from the primary plot. When the plot, the session or
// its file cannot be found the panel stays empty, and primaryFile_ stays unset so that later
// choices do not use an old file.
void PlotSettings::rebuildRows() {
    removeRows(*stack_);
    primaryFile_.reset();
    const std::optional<kestrilo::PlotItem> primary = primaryItem();
    const std::shared_ptr<kestrilo::SorvaneApp> app = session();
    if (!primary || !app) return;
    kestrilo::SorvaneApp::FileRef file = app->file(primary->fileId.value_or(std::string()));
    if (!file) return;
    // Kept for choosePopulation and chooseChannel: the keys in the popups are gate ids and
    // positions of this very file and mean nothing in another.
    primaryFile_ = file;
    const kestrilo::PlotItem& item = *primary;
    const auto loc = [](const char* key) { return kestrilo::Loc(key); };
    QPointer<PlotSettings> self(this);
    // The empty key stands for the ungated population, matching an item with no popId. Gates
    // follow in gateOrder, and one without a name shows its id.
    std::vector<Entry> populations{{"", loc("ungated（全細胞）")}};
    for (const std::string& id : file->gateOrder) {
        const auto gate = file->gates.find(id);
        populations.push_back({id, gate != file->gates.end() && gate->second.name ? *gate->second.name : id});
    }
    addPopupRow(loc("集団（ゲート）"), populations, item.popId.value_or(std::string()),
                [self](const std::string& key) { self->choosePopulation(key); });
    std::vector<Entry> channels;
    for (size_t i = 0; i < file->channels.size(); ++i)
        channels.push_back({kestrilo::NumberText::integer(i), file->channels[i].name});
    addPopupRow(loc("X軸"), channels, channelKey(item.xChan), [self](const std::string& key) {
        self->chooseChannel(key, kestrilo::PlotItemOptions::Axis::x);
    });
    QComboBox* yMenu = addPopupRow(loc("Y軸"), channels, channelKey(item.yChan), [self](const std::string& key) {
        self->chooseChannel(key, kestrilo::PlotItemOptions::Axis::y);
    });
    // A histogram has no Y channel to choose, so the popup stays visible but cannot be used.
    yMenu->setEnabled(item.graphType != "hist");
    std::vector<Entry> types;
    for (const kestrilo::PlotCatalog::KeyLabel& type : kestrilo::PlotCatalog::graphTypes())
        types.push_back({std::string(type.key), std::string(type.label)});
    // The type popup's callback may run after the Y popup is gone, so it holds a guarded pointer
    // that turns null then.
    QPointer<QComboBox> yMenuRef(yMenu);
    addPopupRow(loc("グラフ種類"), types, item.graphType.value_or("pseudo"), [self, yMenuRef](const std::string& key) {
        self->chooseGraphType(key, yMenuRef);
    });
    std::vector<Entry> resolutions;
    for (int64_t r : kestrilo::PlotCatalog::resolutions())
        resolutions.push_back({kestrilo::NumberText::integer(r), kestrilo::LocF("%@チャンネル", {r})});
    addPopupRow(loc("解像度"), resolutions, resolutionKey(item.resolution),
                [self](const std::string& key) { self->chooseResolution(key); });
    // Comparing the optional with != false makes an unset value count as on. The minor tick row
    // below uses == true, so there an unset value counts as off.
    addCheckRow(loc("目盛りの数値を表示"), item.tickLabelsVisible != false, std::nullopt,
                [self](bool on) { self->setTickLabelsVisible(on); });

    const auto logLike = [](const std::string& kind) { return kind == "log" || kind == "biex"; };
    const bool hist = item.graphType == "hist";
    // One log or biex axis is enough for the row to appear. For a histogram the Y channel is left
    // out of the test, as it is not drawn as an axis of its own.
    if (logLike(axisTransformKind(item.xChan, *file, *app)) || (!hist && logLike(axisTransformKind(item.yChan, *file, *app))))
        addCheckRow(loc("小目盛りを表示（Log/Biex軸）"), item.minorTicksVisible == true, std::nullopt,
                    [self](bool on) { self->setMinorTicksVisible(on); });

    // Rows that apply to one graph type only. An item with no stored type gets none of them.
    if (item.graphType) {
        const std::string type = *item.graphType;
        if (type == "density")
            addPopupRow(loc("配色"), {{"mono", loc("白黒（濃淡）")}, {"color", loc("カラー")}}, item.colorMode.value_or("mono"),
                        [self](const std::string& key) { self->setColorMode(key); });
        if (type == "contour") {
            // One popup stands for two fields, colour mode and dots, so two modes with dots on or
            // off make four keys. chooseContourStyle splits the key again.
            addPopupRow(loc("配色"),
                        {{"mono_dots", loc("白黒（ドットあり）")},
                         {"mono_nodots", loc("白黒（ドットなし）")},
                         {"color_dots", loc("カラー（ドットあり）")},
                         {"color_nodots", loc("カラー（ドットなし）")}},
                        kestrilo::PlotItemOptions::contourStyleKey(item),
                        [self](const std::string& key) { self->chooseContourStyle(key); });
            addSliderRow(loc("等高線の本数"), 2, 12, 1, 1, item.contourLevelCount.value_or(6),
                         [self](double v) { self->setContourLevelCount(v); });
        }
        if (type == "pseudo" || type == "density") {
            addSliderRow(loc("濃淡（コントラスト）"), 0.15, 1.0, 0.01, 1, item.colorGamma.value_or(0.42),
                         [self](double v) { self->setColorGamma(v); });
            addCheckRow(loc("細胞数補正"), item.normalizeByCount == true,
                        loc("総数が少ないプロットでも同じ分布なら同じ色合いになるように濃淡を補正します"),
                        [self](bool on) { self->setNormalizeByCount(on); });
        }
        if (type == "hist") {
            // Matching heights only has a meaning between curves, so the choice appears from two
            // series upwards.
            if (item.series && item.series->size() > 1)
                addPopupRow(loc("高さを揃える方法"),
                            {{"group-peak", loc("最大値（全体で揃える）")},
                             {"own-peak", loc("最大値（各々で揃える）")},
                             {"area", loc("面積で揃える")}},
                            item.histNorm.value_or("group-peak"), [self](const std::string& key) { self->setHistNorm(key); });
            addSliderRow(loc("高さ調整 (%)"), 0.2, 2.0, 0.05, 100, item.histHeightScale.value_or(0.85),
                         [self](double v) { self->setHistHeightScale(v); });
            addCheckRow(loc("スムーズ"), item.histSmooth != false, std::nullopt,
                        [self](bool on) { self->setHistSmooth(on); });
            addSliderRow(loc("スムーズの量"), 1, 20, 1, 1, item.histSmoothAmount.value_or(1),
                         [self](double v) { self->setHistSmoothAmount(v); });
        }
    }

    auto* separator = new QFrame;
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    separator->setFixedWidth(250);
    addRow(separator);
    auto* heading = new QLabel(qs(loc("統計表示（プロット内の全細胞に対する%）")));
    heading->setFont(pixelFont(11));
    heading->setForegroundRole(QPalette::PlaceholderText);
    addRow(heading);
    using Setter = void (PlotSettings::*)(bool);
    // A row of the statistics table: the stored value, what an unset value counts as, and the
    // member function that writes it.
    struct CheckSpec {
        std::string title;
        std::optional<bool> value;
        bool defaultOn;
        Setter setter;
    };
    const std::vector<CheckSpec> checks{
        {loc("% 表示"), item.showPct, false, &PlotSettings::setShowPct},
        {loc("MFI 表示"), item.showMFI, false, &PlotSettings::setShowMFI},
        {"Median", item.showMedianStat, false, &PlotSettings::setShowMedianStat},
        {"Geo Mean", item.showGeoMean, false, &PlotSettings::setShowGeoMean},
        {"Mode", item.showMode, false, &PlotSettings::setShowMode},
        {loc("統計情報数値のみ"), item.statNumOnly, false, &PlotSettings::setStatNumOnly},
        {loc("ゲート名"), item.showGateNames, false, &PlotSettings::setShowGateNames},
        {loc("軸名"), item.showAxisNames, true, &PlotSettings::setShowAxisNames},
        {loc("ファイル名"), item.showFileName, true, &PlotSettings::setShowFileName},
        {loc("ファイル名短縮"), item.shortenFname, true, &PlotSettings::setShortenFname},
    };
    for (const CheckSpec& check : checks) {
        const Setter setter = check.setter;
        // An unset showAxisNames has defaultOn and is compared with != false, so its box is
        // ticked; an unset showPct is compared with == true and is not. The setter is copied out
        // first because the callback outlives the table.
        addCheckRow(check.title, check.defaultOn ? check.value != false : check.value == true, std::nullopt,
                    [self, setter](bool on) { (self->*setter)(on); });
    }
    // An unusable X position falls back to the first channel, the same one the X popup shows for
    // an unset position. The bounds test below is still needed, as a file without channels has no
    // first one either; the general axis label is used then.
    const size_t xAt = static_cast<size_t>(validPosition(item.xChan, file->channels.size()) ? *item.xChan : 0);
    const std::string xTitle = xAt < file->channels.size() ? withoutAreaSuffix(file->channels[xAt].name) : loc("X軸");
    const std::string yTitle = validPosition(item.yChan, file->channels.size())
                                   ? withoutAreaSuffix(file->channels[static_cast<size_t>(*item.yChan)].name)
                                   : loc("Y軸");
    addPopupRow(loc("MFI軸"), {{"x", xTitle}, {"y", yTitle}}, item.mfiAxis.value_or("x"),
                [self](const std::string& key) { self->setMfiAxis(key); });
}

// Joins a run of edits into one undo step, so dragging a slider does not fill the undo history.
// The document's epoch is remembered after the push, including whatever the push did to it. While
// the epoch stays the same no further step is pushed; once it differs, the next edit starts a new
// one.
void PlotSettings::beginUndoSession() {
    kestrilo::LayoutDoc* d = doc();
    if (!d) return;
    if (undoSessionDepth && *undoSessionDepth == d->undoEpoch()) return;
    d->pushUndo();
    undoSessionDepth = d->undoEpoch();
}

// All edits of the panel come through here. The undo callback is handed over with the change, so
// the helper can save the old state before it touches an item. The plots are invalidated last, and
// only while the host's widget lives; the document is changed either way.
void PlotSettings::updateItems(const std::function<void(kestrilo::PlotItem&)>& change) {
    kestrilo::LayoutDoc* d = doc();
    if (!d) return;
    kestrilo::PlotItemOptions::updateItems(*d, itemIds, change, [this] { beginUndoSession(); });
    if (host) host->invalidatePlots(itemIds);
}

// The key is a gate id of the primary's file, but the edited items may belong to other files. The
// id is therefore turned into the gate's name, which applyPopulation gets together with each item.
// For the ungated key the name stays unset.
void PlotSettings::choosePopulation(const std::string& key) {
    const std::shared_ptr<kestrilo::SorvaneApp> app = session();
    if (!app) return;
    std::optional<std::string> name;
    if (!key.empty() && primaryFile_) {
        const auto gate = primaryFile_->gates.find(key);
        if (gate != primaryFile_->gates.end()) name = gate->second.name;
    }
    updateItems([&](kestrilo::PlotItem& it) { kestrilo::PlotItemOptions::applyPopulation(it, *app, name); });
}

// Passes on both the channel's name in the primary's file and the raw key. A key that gives no
// position within that file leaves the name unset.
void PlotSettings::chooseChannel(const std::string& key, kestrilo::PlotItemOptions::Axis axis) {
    const std::shared_ptr<kestrilo::SorvaneApp> app = session();
    if (!app) return;
    const int64_t index = kestrilo::PlotItemOptions::channelKeyIndex(key);
    std::optional<std::string> name;
    if (primaryFile_ && index >= 0 && static_cast<uint64_t>(index) < primaryFile_->channels.size())
        name = primaryFile_->channels[static_cast<size_t>(index)].name;
    updateItems([&](kestrilo::PlotItem& it) { kestrilo::PlotItemOptions::applyChannel(it, axis, *app, name, key); });
}

// The items are changed first, because rebuildRows reads the new type back from the document. This
// runs inside the type popup's own signal while the rebuild clears that popup's row, so the way
// removeRows disposes of widgets matters here.
void PlotSettings::chooseGraphType(const std::string& key, QComboBox* yChannelMenu) {
    updateItems([&](kestrilo::PlotItem& it) { kestrilo::PlotItemOptions::applyGraphType(it, key); });
    if (yChannelMenu) yChannelMenu->setEnabled(key != "hist");
    rebuildRows();
}

void PlotSettings::chooseResolution(const std::string& key) {
    const double resolution = kestrilo::PlotItemOptions::resolutionFromKey(key);
    updateItems([&](kestrilo::PlotItem& it) { it.resolution = resolution; });
}

void PlotSettings::chooseContourStyle(const std::string& key) {
    const auto [mode, dots] = kestrilo::PlotItemOptions::contourStyleFromKey(key);
    setColorModeAndDots(mode, dots);
}

// Sets both fields in a single updateItems call, so the plots are not redrawn with the new mode
// and the old dots in between.
void PlotSettings::setColorModeAndDots(const std::string& mode, bool dots) {
    updateItems([&](kestrilo::PlotItem& it) {
        it.colorMode = mode;
        it.contourShowDots = dots;
    });
}

using kestrilo::PlotItem;
// The setters differ only in the PlotItem member they name. The ones taking a bool share one
// signature, which lets the table in rebuildRows hold them as member pointers.
void PlotSettings::setTickLabelsVisible(bool on) { setField(&PlotItem::tickLabelsVisible, on); }
void PlotSettings::setMinorTicksVisible(bool on) { setField(&PlotItem::minorTicksVisible, on); }
// Takes a double because the slider rows report doubles, even for a whole number of lines.
void PlotSettings::setContourLevelCount(double count) { setField(&PlotItem::contourLevelCount, count); }
void PlotSettings::setColorGamma(double gamma) { setField(&PlotItem::colorGamma, gamma); }
void PlotSettings::setNormalizeByCount(bool on) { setField(&PlotItem::normalizeByCount, on); }
void PlotSettings::setHistHeightScale(double scale) { setField(&PlotItem::histHeightScale, scale); }
void PlotSettings::setHistSmooth(bool on) { setField(&PlotItem::histSmooth, on); }
void PlotSettings::setHistSmoothAmount(double amount) { setField(&PlotItem::histSmoothAmount, amount); }
void PlotSettings::setShowPct(bool on) { setField(&PlotItem::showPct, on); }
void PlotSettings::setShowMFI(bool on) { setField(&PlotItem::showMFI, on); }
void PlotSettings::setShowMedianStat(bool on) { setField(&PlotItem::showMedianStat, on); }
void PlotSettings::setShowGeoMean(bool on) { setField(&PlotItem::showGeoMean, on); }
void PlotSettings::setShowMode(bool on) { setField(&PlotItem::showMode, on); }
void PlotSettings::setStatNumOnly(bool on) { setField(&PlotItem::statNumOnly, on); }
void PlotSettings::setShowGateNames(bool on) { setField(&PlotItem::showGateNames, on); }
void PlotSettings::setShowAxisNames(bool on) { setField(&PlotItem::showAxisNames, on); }
void PlotSettings::setShowFileName(bool on) { setField(&PlotItem::showFileName, on); }
void PlotSettings::setShortenFname(bool on) { setField(&PlotItem::shortenFname, on); }
// Leaves contourShowDots alone, unlike setColorModeAndDots; the density popup that calls it offers
// no dots.
void PlotSettings::setColorMode(const std::string& mode) { setField(&PlotItem::colorMode, mode); }
void PlotSettings::setHistNorm(const std::string& norm) { setField(&PlotItem::histNorm, norm); }
// Stores the key "x" or "y", not the channel title shown in the popup, so the setting still holds
// after another channel is chosen for that axis.
void PlotSettings::setMfiAxis(const std::string& axis) { setField(&PlotItem::mfiAxis, axis); }

// Describes the panel as text: a head line, then one line per row widget with its position, width,
// text and state. The size and layout are settled first, as otherwise x and width could be those
// from before the last rebuild.
std::string PlotSettings::debugDump() {
    document_->adjustSize();
    stack_->activate();
    const std::optional<kestrilo::PlotItem> primary = primaryItem();
    const std::shared_ptr<kestrilo::SorvaneApp> app = session();
    std::string out = "itemIds=[";
    // The ids a and b come out as "a", "b": only the first goes without a leading comma.
    for (size_t i = 0; i < itemIds.size(); ++i) out += (i ? ", \"" : "\"") + itemIds[i] + "\"";
    const std::string fileId = primary ? primary->fileId.value_or(std::string()) : std::string();
    out += "] primary?=" + std::string(primary ? "true" : "false") + " fileId=" + fileId +
           " file?=" + std::string(app && app->file(fileId) ? "true" : "false") +
           " rows=" + kestrilo::NumberText::integer(stack_->count());
    // Layout items without a widget are in the row count above but get no line of their own.
    // Separators and slider rows match none of the casts and show their class name.
    for (int i = 0; i < stack_->count(); ++i) {
        QWidget* row = stack_->itemAt(i)->widget();
        if (!row) continue;
        out += "\nx=" + kestrilo::NumberText::integer(row->x()) + " w=" + kestrilo::NumberText::integer(row->width()) + " [";
        // A popup is a button too; it has no on state of its own.
        if (auto* popup = qobject_cast<QComboBox*>(row))
            out += popup->currentText().toStdString() + "] off";
        else if (auto* box = qobject_cast<QCheckBox*>(row))
            out += box->text().toStdString() + "]" + (box->isChecked() ? " on" : " off");
        else if (auto* label = qobject_cast<QLabel*>(row))
            out += label->text().toStdString() + "]";
        else
            out += std::string(row->metaObject()->className()) + "]";
    }
    return out;
}

}  // namespace sorvane
