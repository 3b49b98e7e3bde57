#include "layout_editor/AnnotToolbar.h"

#include "layout_editing/LayoutToolbarPresets.h"
#include "layout_editor/NativeLayoutView.h"
#include "layout_editor/WidgetText.h"
#include "sample_data/Localization.h"
#include "shell/WorkspaceViews.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace sorvane {
namespace {

QPushButton* primaryButton(QWidget* parent, const char* objectName, const QString& title, const QString& tip) {
    auto* button = new QPushButton(title, parent);
    button->setObjectName(objectName);
    button->setToolTip(tip);
    button->setFont(pixelFont(12));
    button->setAutoDefault(false);
    return button;
}

}  // namespace

AnnotToolbar::AnnotToolbar(NativeLayoutView* host, QWidget* parent)
    : LayoutViewBar(host, QColor::fromRgbF(0.95f, 0.95f, 0.95f), parent) {
    setObjectName("annotToolbar");

    // A narrow window clips the row instead of being held wide by it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(6, 3, 6, 3);
    rows->setSpacing(4);
    auto* header = new QHBoxLayout();
    header->setSpacing(4);
    rows->addLayout(header);

    fileListToggleBtn = new QToolButton(this);
    fileListToggleBtn->setObjectName("fileListToggleBtn");
    fileListToggleBtn->setAutoRaise(true);
    fileListToggleBtn->setFixedSize(20, 20);
    fileListToggleBtn->setIcon(QIcon(fileListToggleIcon(18)));
    fileListToggleBtn->setIconSize(QSize(18, 18));
    header->addWidget(fileListToggleBtn);

    auto* title = new QLabel(locText("レイアウトエディター"), this);
    title->setObjectName("toolbarTitle");
    title->setFont(pixelFont(12, true));
    header->addWidget(title);
    header->addStretch(1);

    auto* paperLabel = new QLabel(locText("用紙:"), this);
    paperLabel->setFont(pixelFont(11));
    header->addWidget(paperLabel);
    paperPopup = new QComboBox(this);
    paperPopup->setObjectName("paperPopup");
    paperPopup->setFont(pixelFont(11));
    paperPopup->setToolTip(locText("用紙サイズ"));
    for (const std::string& label : kestrilo::LayoutToolbarPresets::paperLabels()) paperPopup->addItem(QString::fromStdString(label));
    paperPopup->setCurrentIndex(1);  // A4 portrait
    header->addWidget(paperPopup);

    exportButton = primaryButton(this, "exportButton", locText("エクスポート"), locText("PNG / PPTX / PDF で書き出し"));
    printButton = primaryButton(this, "printButton", locText("🖨 レイアウト印刷"), locText("現在のレイアウトのみ印刷"));
    printAllButton = primaryButton(this, "printAllButton", locText("🖨 印刷"), locText("全レイアウトを印刷"));
    header->addWidget(exportButton);
    header->addWidget(printButton);
    header->addWidget(printAllButton);

    connect(fileListToggleBtn, &QToolButton::clicked, this, &AnnotToolbar::fileListToggleClicked);
    connect(paperPopup, &QComboBox::activated, this, &AnnotToolbar::paperChanged);
    connect(exportButton, &QPushButton::clicked, this, &AnnotToolbar::exportClicked);
    connect(printButton, &QPushButton::clicked, this, &AnnotToolbar::printClicked);
    connect(printAllButton, &QPushButton::clicked, this, &AnnotToolbar::printAllClicked);
}

void AnnotToolbar::syncPaper(const std::optional<std::string>& paper) {
    const std::vector<std::string>& values = kestrilo::LayoutToolbarPresets::paperValues();
    const auto found = std::find(values.begin(), values.end(), paper.value_or("794x1123"));
    const QSignalBlocker quiet(paperPopup);
    paperPopup->setCurrentIndex(found == values.end() ? -1 : int(found - values.begin()));
}

void AnnotToolbar::paperChanged() {
    const std::vector<std::string>& values = kestrilo::LayoutToolbarPresets::paperValues();
    const int index = paperPopup->currentIndex();
    if (index < 0 || index >= int(values.size()) || !delegate) return;
    delegate->setPaperSize(values[size_t(index)]);
}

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
