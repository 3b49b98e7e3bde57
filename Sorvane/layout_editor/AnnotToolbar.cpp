/*
 * Builds the strip above a layout as two stacked rows, a header row made here and a tool row made
 * by buildToolRow, and passes what the user does on to the layout view through `delegate`. The
 * header's builder keeps its combo boxes and buttons in members, and the slots read the chosen
 * values back from them when they run. Paper size flows both ways: syncPaper shows a given value
 * in the menu, paperChanged sends the user's choice to the delegate. A resolution typed for a
 * picture goes out as a signal after a short delay instead.
 */
#include "layout_editor/AnnotToolbar.h"

#include "foundation/NumberText.h"
#include "layout_editing/LayoutToolbarPresets.h"
#include "layout_editor/NativeLayoutView.h"
#include "layout_editor/ToolbarButtons.h"
#include "layout_editor/ValueDropdownField.h"
#include "layout_editor/WidgetText.h"
#include "session/SorvaneApp.h"
#include "shell/WorkspaceViews.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace sorvane {
namespace {

QLabel* smallLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(pixelFont(11));
    return label;
}

// The popup comes back empty and the caller fills it. QComboBox selects the first item added to an
// empty box, so a popup whose caller sets no index starts at entry 0.
QComboBox* popUp(const char* objectName, const QString& tooltip, QWidget* parent) {
    auto* popup = new QComboBox(parent);
    popup->setObjectName(objectName);
    popup->setFont(pixelFont(11));
    popup->setToolTip(tooltip);
    return popup;
}

}  // namespace

AnnotToolbar::AnnotToolbar(NativeLayoutView* host, QWidget* parent)
    : LayoutViewBar(host, QColor::fromRgbF(0.95f, 0.95f, 0.95f), parent) {
    setObjectName("annotToolbar");

    // A narrow window clips the rows instead of being held wide by them.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(6, 3, 6, 3);
    rows->setSpacing(4);
    rows->addWidget(buildHeaderRow());
    toolRow = buildToolRow();
    rows->addWidget(toolRow, 0, Qt::AlignLeft);

    // Starting a running QTimer again puts its timeout back to the full 180 ms, so starts closer
    // together than that end in a single request.
    dpiLiveTimer.setSingleShot(true);
    dpiLiveTimer.setInterval(180);
    connect(&dpiLiveTimer, &QTimer::timeout, this, [this] {
        // The field and the selection are read when the timer fires, not when it was started. Text
        // that is no number, a value of 0 or less, or a selection other than one image sends
        // nothing.
        const std::optional<double> dpi = parseStrictDecimal(dpiField->text());
        if (!dpi || *dpi <= 0 || !delegate) return;
        const std::optional<std::string> id = delegate->doc().singleSelectedImageAnnotId();
        if (id) emit imageDpiRequested(QString::fromStdString(*id), *dpi, false);
    });
    if (host) connect(host, &NativeLayoutView::displayListRebuilt, this, &AnnotToolbar::updateGeometryFields);
    syncModeButtons();
}

// The widgets are children of the row, so Qt deletes them with it; the members only point at them.
QWidget* AnnotToolbar::buildHeaderRow() {
    auto* row = new QWidget(this);
    row->setObjectName("toolbarHeaderRow");
    auto* header = new QHBoxLayout(row);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(4);

    fileListToggleBtn = new QToolButton(row);
    fileListToggleBtn->setObjectName("fileListToggleBtn");
    fileListToggleBtn->setAutoRaise(true);
    fileListToggleBtn->setFixedSize(20, 20);
    fileListToggleBtn->setIcon(QIcon(fileListToggleIcon(18)));
    fileListToggleBtn->setIconSize(QSize(18, 18));
    header->addWidget(fileListToggleBtn);

    auto* title = new QLabel(locText("レイアウトエディター"), row);
    title->setObjectName("toolbarTitle");
    title->setFont(pixelFont(12, true));
    header->addWidget(title);
    header->addStretch(1);

    header->addWidget(smallLabel(locText("バッチ:"), row));
    batchGroup = popUp("batchGroup", locText("バッチ対象グループ"), row);
    // The name is passed with its length, so it need not end in a zero byte.
    batchGroup->addItem(QString::fromUtf8(kestrilo::SorvaneApp::kAllSamplesGroupName.data(),
                                          int(kestrilo::SorvaneApp::kAllSamplesGroupName.size())));
    header->addWidget(batchGroup);
    batchOrder = popUp("batchOrder", locText("並べ方向"), row);
    // The order of these labels matters: runBatch takes index 1 as "down" and any other as
    // "across".
    for (const std::string& label : kestrilo::LayoutToolbarPresets::batchOrderLabels()) batchOrder->addItem(QString::fromStdString(label));
    header->addWidget(batchOrder);
    header->addWidget(smallLabel(locText("列数"), row));
    batchCount = popUp("batchCount", locText("列数/行数"), row);
    for (int n = 1; n <= 20; ++n) batchCount->addItem(QString::number(n));
    // Entries start at 1, so index 5 reads "6", the same count runBatch falls back to.
    batchCount->setCurrentIndex(5);  // "6"
    header->addWidget(batchCount);
    batchButton = makePrimaryButton(QStringLiteral("Batch"), locText("バッチ生成"), [this] { runBatch(); }, row);
    batchButton->setObjectName("batchButton");
    header->addWidget(batchButton);
    header->addWidget(makeToolbarSeparator(row));

    header->addWidget(smallLabel(locText("用紙:"), row));
    paperPopup = popUp("paperPopup", locText("用紙サイズ"), row);
    // The labels must run parallel to paperValues(), because paperChanged and syncPaper use an
    // index in one as the index in the other.
    for (const std::string& label : kestrilo::LayoutToolbarPresets::paperLabels()) paperPopup->addItem(QString::fromStdString(label));
    paperPopup->setCurrentIndex(1);  // A4 portrait
    header->addWidget(paperPopup);

    exportButton = makePrimaryButton(locText("エクスポート"), locText("PNG / PPTX / PDF で書き出し"), [this] { exportClicked(); }, row);
    printButton = makePrimaryButton(locText("🖨 レイアウト印刷"), locText("現在のレイアウトのみ印刷"), [this] { printClicked(); }, row);
    printAllButton = makePrimaryButton(locText("🖨 印刷"), locText("全レイアウトを印刷"), [this] { printAllClicked(); }, row);
    exportButton->setObjectName("exportButton");
    printButton->setObjectName("printButton");
    printAllButton->setObjectName("printAllButton");
    header->addWidget(exportButton);
    header->addWidget(printButton);
    header->addWidget(printAllButton);

    connect(fileListToggleBtn, &QToolButton::clicked, this, &AnnotToolbar::fileListToggleClicked);
    // `activated` comes only from a choice by the user, also when the current entry is picked
    // again; setCurrentIndex in code does not emit it.
    connect(paperPopup, &QComboBox::activated, this, &AnnotToolbar::paperChanged);
    return row;
}

// No paper counts as "794x1123". A size that is not in the list sets index -1, which leaves the
// menu without a selection instead of showing a wrong size.
void AnnotToolbar::syncPaper(const std::optional<std::string>& paper) {
    const std::vector<std::string>& values = kestrilo::LayoutToolbarPresets::paperValues();
    const auto found = std::find(values.begin(), values.end(), paper.value_or("794x1123"));
    // Blocked so that showing the layout's own value is not announced as a change.
    const QSignalBlocker quiet(paperPopup);
    paperPopup->setCurrentIndex(found == values.end() ? -1 : int(found - values.begin()));
}

void AnnotToolbar::runBatch() {
    // An empty selection is -1 and becomes 0, the all-samples entry.
    const int groupIndex = std::max(batchGroup->currentIndex(), 0);
    const std::string direction = batchOrder->currentIndex() == 1 ? "down" : "across";
    // The entry's text is parsed, not its index: "8" sits at index 7 and gives 8. A number such as
    // 3000000000 parses but lies outside 32 bits, so it becomes 6.
    const std::optional<int64_t> typed = kestrilo::NumberText::parseInt64(batchCount->currentText().toStdString());
    // A count the menu cannot hold (or none) falls back to its default.
    const int64_t count = typed && *typed >= INT32_MIN && *typed <= INT32_MAX ? *typed : 6;
    if (delegate) delegate->runBatchReport(groupIndex, direction, count);
}

void AnnotToolbar::paperChanged() {
    const std::vector<std::string>& values = kestrilo::LayoutToolbarPresets::paperValues();
    const int index = paperPopup->currentIndex();
    // Index -1, left by syncPaper for an unlisted size, must be stopped before it is cast to
    // size_t, where it would become a huge subscript.
    if (index < 0 || index >= int(values.size()) || !delegate) return;
    delegate->setPaperSize(values[size_t(index)]);
}

// Without a delegate this click and the export and print clicks below do nothing.
void AnnotToolbar::fileListToggleClicked() {
    if (delegate) delegate->toggleFileList();
}

void AnnotToolbar::exportClicked() {
    if (delegate) delegate->exportLayout();
}

void AnnotToolbar::printClicked() {
    if (delegate) delegate->printCurrentLayout();
}

void AnnotToolbar::printAllClicked() {
    if (delegate) delegate->printAllLayouts();
}

}  // namespace sorvane
