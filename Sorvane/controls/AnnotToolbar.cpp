/*
 * Builds the toolbar above the layout editor and passes what the user does there on to the
 * delegate. The constructor stacks a header row and a tool row, then hooks both into one deferred
 * height fit, so a change in wrapping ends in a new fixed height for the bar. Button and menu
 * handlers read the current widget state at the moment of the click and forward it, doing nothing
 * while there is no delegate. In the other direction, the paper menu is set from outside without
 * being reported back as a choice by the user.
 */
#include "controls/AnnotToolbar.h"

#include "foundation/NumberText.h"
#include "layout_editing/LayoutToolbarPresets.h"
#include "layout_document/LayoutDoc.h"
#include "controls/ToolbarButtons.h"
#include "controls/ToolbarFlowLayout.h"
#include "controls/ValueDropdownField.h"
#include "controls/WidgetText.h"
#include "session/SorvaneApp.h"
#include "shell/WorkspaceViews.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace sorvane {
namespace {

QLabel* smallLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(pixelFont(11));
    return label;
}

QComboBox* popUp(const char* objectName, const QString& tooltip, QWidget* parent) {
    auto* popup = new QComboBox(parent);
    popup->setObjectName(objectName);
    popup->setFont(pixelFont(11));
    popup->setToolTip(tooltip);
    return popup;
}

}  // namespace

AnnotToolbar::AnnotToolbar(LayoutBarHost* host, QWidget* parent)
    : LayoutViewBar(host, QColor::fromRgbF(0.95f, 0.95f, 0.95f), parent) {
    setObjectName("annotToolbar");

    // The rows wrap to the window's width instead of holding it wide; the height follows.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(6, 3, 6, 3);
    rows->setSpacing(4);
    QWidget* headerRow = buildHeaderRow();
    rows->addWidget(headerRow);
    toolRow = buildToolRow();
    rows->addWidget(toolRow);
    // The rows wrap, so the bar takes the height its rows need at its width; a pass that changes the
    // number of lines asks for it once the pass is over.
    auto fitPending = std::make_shared<bool>(false);
    // Both rows call this after arranging, so one resize can ask several times. The shared flag
    // folds those requests into a single queued fit. It must be assigned before the rows receive
    // their copies below.
    fitHeight_ = [this, fitPending] {
        if (*fitPending) return;
        *fitPending = true;
        // Passing this as the context object makes Qt drop the queued call if the toolbar is
        // destroyed first. The flag is cleared before anything else, so an arrangement caused by
        // the new height can queue another fit.
        QMetaObject::invokeMethod(this, [this, fitPending] {
            *fitPending = false;
            if (heightHeld_) return;  // taken again when the hold ends
            // The comparison with the present height ends the cycle: setting a height may arrange
            // the rows again, but the fit that follows finds the same value and changes nothing.
            const int needed = layout()->totalHeightForWidth(width());
            if (needed > 0 && needed != height()) setFixedHeight(needed);
        }, Qt::QueuedConnection);
    };
    // The cast is unchecked, so both rows must carry a ToolbarFlowLayout; another layout type here
    // would be undefined behaviour.
    for (QWidget* row : {headerRow, toolRow}) static_cast<ToolbarFlowLayout*>(row->layout())->onArranged = fitHeight_;

    // Starting a running single-shot timer begins its wait again, so restarts less than 180 ms
    // apart lead to one timeout after the last of them.
    dpiLiveTimer.setSingleShot(true);
    dpiLiveTimer.setInterval(180);
    connect(&dpiLiveTimer, &QTimer::timeout, this, [this] {
        const std::optional<double> dpi = parseStrictDecimal(dpiField->text());
        if (!dpi || *dpi <= 0 || !delegate()) return;
        // The selection is read when the timer fires, not when it was started, so the value goes
        // to the image selected at that moment. Without a single selected image nothing is
        // emitted.
        const std::optional<std::string> id = delegate()->barDocument().singleSelectedImageAnnotId();
        if (id) emit imageDpiRequested(QString::fromStdString(*id), *dpi, false);
    });
    syncModeButtons();
}

// Fits that come due during a hold are dropped, which is why releasing it requests a new one.
// Holds do not nest: after two calls with true, one call with false ends the hold.
void AnnotToolbar::holdHeight(bool held) {
    if (held == heightHeld_) return;
    heightHeld_ = held;
    if (!held) fitHeight_();
}

QWidget* AnnotToolbar::buildHeaderRow() {
    auto* row = new QWidget(this);
    row->setObjectName("toolbarHeaderRow");
    // Four groups that wrap as wholes when the window is narrow; the stretch keeps the controls at the
    // right edge of the first line.
    auto* header = new ToolbarFlowLayout(row, 4, 4);
    // Returns the box along with its layout because widgets are created with the box as parent and
    // then added to the layout, while the header takes the box as one unit.
    const auto group = [row](const char* name) {
        auto* box = new QWidget(row);
        box->setObjectName(name);
        auto* layout = new QHBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        return std::pair{box, layout};
    };

    auto [titleBox, titleGroup] = group("toolbarTitleGroup");
    fileListToggleBtn = new QToolButton(titleBox);
    fileListToggleBtn->setObjectName("fileListToggleBtn");
    fileListToggleBtn->setAutoRaise(true);
    fileListToggleBtn->setFixedSize(20, 20);
    fileListToggleBtn->setIcon(QIcon(fileListToggleIcon(18)));
    fileListToggleBtn->setIconSize(QSize(18, 18));
    titleGroup->addWidget(fileListToggleBtn);

    auto* title = new QLabel(locText("レイアウトエディター"), titleBox);
    title->setObjectName("toolbarTitle");
    title->setFont(pixelFont(12, true));
    titleGroup->addWidget(title);
    header->addWidget(titleBox);
    header->addStretch();

    auto [batchBox, batch] = group("toolbarBatchGroup");
    batch->addWidget(smallLabel(locText("バッチ:"), batchBox));
    batchGroup = popUp("batchGroup", locText("バッチ対象グループ"), batchBox);
    batchGroup->addItem(QString::fromUtf8(kestrilo::SorvaneApp::kAllSamplesGroupName.data(),
                                          int(kestrilo::SorvaneApp::kAllSamplesGroupName.size())));
    batch->addWidget(batchGroup);
    batchOrder = popUp("batchOrder", locText("並べ方向"), batchBox);
    // The order of these labels matters: runBatch reads index 1 as "down" and any other index as
    // "across". Qt selects the first item added to an empty combo box, so the menu starts on
    // "across".
    for (const std::string& label : kestrilo::LayoutToolbarPresets::batchOrderLabels()) batchOrder->addItem(QString::fromStdString(label));
    batch->addWidget(batchOrder);
    batch->addWidget(smallLabel(locText("列数"), batchBox));
    batchCount = popUp("batchCount", locText("列数/行数"), batchBox);
    // Item i shows i + 1, so index 5 selects 6, the same number runBatch falls back to.
    for (int n = 1; n <= 20; ++n) batchCount->addItem(QString::number(n));
    batchCount->setCurrentIndex(5);  // "6"
    batch->addWidget(batchCount);
    batchButton = makePrimaryButton(QStringLiteral("Batch"), locText("バッチ生成"), [this] { runBatch(); }, batchBox);
    batchButton->setObjectName("batchButton");
    batch->addWidget(batchButton);
    header->addWidget(batchBox);

    auto [paperBox, paper] = group("toolbarPaperGroup");
    paper->addWidget(makeToolbarSeparator(paperBox));
    paper->addWidget(smallLabel(locText("用紙:"), paperBox));
    paperPopup = popUp("paperPopup", locText("用紙サイズ"), paperBox);
    // Labels and paperValues() must keep the same order and length, since syncPaper and
    // paperChanged use a position in one as the position in the other.
    for (const std::string& label : kestrilo::LayoutToolbarPresets::paperLabels()) paperPopup->addItem(QString::fromStdString(label));
    paperPopup->setCurrentIndex(1);  // A4 portrait
    paper->addWidget(paperPopup);
    header->addWidget(paperBox);

    auto [outputBox, output] = group("toolbarOutputGroup");
    exportButton = makePrimaryButton(locText("エクスポート"), locText("PNG / PPTX / PDF で書き出し"), [this] { exportClicked(); }, outputBox);
    printButton = makePrimaryButton(locText("🖨 レイアウト印刷"), locText("現在のレイアウトのみ印刷"), [this] { printClicked(); }, outputBox);
    printAllButton = makePrimaryButton(locText("🖨 印刷"), locText("全レイアウトを印刷"), [this] { printAllClicked(); }, outputBox);
    exportButton->setObjectName("exportButton");
    printButton->setObjectName("printButton");
    printAllButton->setObjectName("printAllButton");
    output->addWidget(exportButton);
    output->addWidget(printButton);
    output->addWidget(printAllButton);
    header->addWidget(outputBox);

    connect(fileListToggleBtn, &QToolButton::clicked, this, &AnnotToolbar::fileListToggleClicked);
    // QComboBox emits activated only for a choice by the user, not for setCurrentIndex, so
    // selecting a size from code does not send it back to the delegate.
    connect(paperPopup, &QComboBox::activated, this, &AnnotToolbar::paperChanged);
    return row;
}

// No paper size counts as "794x1123". A size missing from the list clears the selection with index
// -1 instead of showing a wrong entry, and paperChanged ignores that index.
void AnnotToolbar::syncPaper(const std::optional<std::string>& paper) {
    const std::vector<std::string>& values = kestrilo::LayoutToolbarPresets::paperValues();
    const auto found = std::find(values.begin(), values.end(), paper.value_or("794x1123"));
    const QSignalBlocker quiet(paperPopup);
    paperPopup->setCurrentIndex(found == values.end() ? -1 : int(found - values.begin()));
}

void AnnotToolbar::runBatch() {
    // With nothing selected the index is -1, which becomes 0, the all-samples entry added first in
    // buildHeaderRow.
    const int groupIndex = std::max(batchGroup->currentIndex(), 0);
    const std::string direction = batchOrder->currentIndex() == 1 ? "down" : "across";
    // The count comes from the item's text, not its index: with "12" shown at index 11, 12 is
    // passed on.
    const std::optional<int64_t> typed = kestrilo::NumberText::parseInt64(batchCount->currentText().toStdString());
    // A count the menu cannot hold (or none) falls back to its default.
    const int64_t count = typed && *typed >= INT32_MIN && *typed <= INT32_MAX ? *typed : 6;
    if (delegate()) delegate()->barRunBatchReport(groupIndex, direction, count);
}

void AnnotToolbar::paperChanged() {
    const std::vector<std::string>& values = kestrilo::LayoutToolbarPresets::paperValues();
    const int index = paperPopup->currentIndex();
    // The bounds check comes before the lookup because a cleared menu gives -1, which as size_t
    // would index far past the end.
    if (index < 0 || index >= int(values.size()) || !delegate()) return;
    delegate()->barSetPaperSize(values[size_t(index)]);
}

// Like the three handlers below, this keeps no state of its own; the click is simply lost when no
// delegate is set.
void AnnotToolbar::fileListToggleClicked() {
    if (delegate()) delegate()->barToggleFileList();
}

void AnnotToolbar::exportClicked() {
    if (delegate()) delegate()->barExport();
}

void AnnotToolbar::printClicked() {
    if (delegate()) delegate()->barPrintCurrentLayout();
}

void AnnotToolbar::printAllClicked() {
    if (delegate()) delegate()->barPrintAllLayouts();
}

}  // namespace sorvane
