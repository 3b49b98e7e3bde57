/*
 * Shows the export window and runs its jobs, which write the checked layouts as PDF, PPTX, PNG or
 * .ai. present() opens the window and starts a chain of thumbnail renders; onExport() picks an
 * export method by format, which copies the layouts, asks for a destination and hands a job to
 * startJob(). The job runs on exportQueue_ and its result comes back to finishJob() on the main
 * thread. They share jobControl: while it is set no second job starts, the thumbnail chain stops
 * and closing the window does not delete it. Callbacks test a QPointer first, since the dialog may
 * be gone by then.
 */
#include "export_ui/ExportDialog.h"

#include "export_ui/ExportPlotData.h"
#include "foundation/Dispatch.h"
#include "foundation/Files.h"
#include "foundation/NumberText.h"
#include "layout_document/LayoutDoc.h"
#include "export_ui/LayoutExporter.h"
#include "export_ui/PDFExporter.h"
#include "export_ui/PPTXExporter.h"
#include "annotations/SelectionExportBounds.h"
#include "pdf_export/PDFPackageBuilder.h"
#include "controls/WidgetText.h"
#include "sample_data/Localization.h"
#include "session/SorvaneApp.h"
#include "shell/Prompter.h"
#include "shell/SaveFlows.h"
#include "vector_common/ExportJobControl.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <mutex>
#include <set>

namespace sorvane {
namespace {

// The list does not own the dialogs: each deletes itself through deleteLater(), and its QPointer
// then turns null, so readers must expect null entries.
std::vector<QPointer<ExportDialog>>& dialogList() {
    static std::vector<QPointer<ExportDialog>> list;
    return list;
}

QFrame* exportSeparator(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A row of the layout list: a click outside its check box toggles the row.
class ClickableRow final : public QWidget {
public:
    ClickableRow(int64_t index, std::function<void()> onClick, QWidget* parent)
        : QWidget(parent), index_(index), onClick_(std::move(onClick)) {}
    int64_t index() const { return index_; }

protected:
    // The check box handles its own presses, so they do not arrive here and toggle it twice; a
    // press on the labels passes up to the row. The base handler is not called, which leaves the
    // event accepted.
    void mousePressEvent(QMouseEvent*) override {
        if (onClick_) onClick_();
    }

private:
    int64_t index_;
    std::function<void()> onClick_;
};

// Jobs whose file was written whole: a cancel that came after the write is no cancellation.
std::mutex writtenLock;
// Keyed by the control's address and never dereferenced. The export queue inserts and the GUI
// thread erases, hence writtenLock around both.
std::set<const kestrilo::ExportJobControl*> writtenJobs;

void markWritten(const kestrilo::ExportJobControl& control) {
    std::lock_guard<std::mutex> guard(writtenLock);
    writtenJobs.insert(&control);
}

// Tells whether the job wrote a file and forgets it in the same step, because a later control may
// be allocated at the same address and must not inherit the mark.
bool takeWritten(const kestrilo::ExportJobControl& control) {
    std::lock_guard<std::mutex> guard(writtenLock);
    return writtenJobs.erase(&control) > 0;
}

// The chosen layouts as they are now: indices beyond the list are skipped.
std::vector<kestrilo::Layout> layoutsAt(kestrilo::LayoutDoc& doc, const std::vector<int64_t>& indices) {
    // The layouts are copied, so edits made to the document while a panel is open or a job runs do
    // not reach the export.
    std::vector<kestrilo::Layout> out;
    const std::vector<kestrilo::Layout>& all = doc.layoutValues();
    for (int64_t i : indices)
        if (i >= 0 && i < int64_t(all.size())) out.push_back(all[size_t(i)]);
    return out;
}

}  // namespace

// Drops the dialogs already destroyed, then returns the live list itself, not a copy. present(),
// closeEvent() and closeDialog() change that list, so a caller that loops over it must not open or
// close dialogs on the way.
const std::vector<QPointer<ExportDialog>>& ExportDialog::openDialogs() {
    std::erase_if(dialogList(), [](const QPointer<ExportDialog>& d) { return d.isNull(); });
    return dialogList();
}

// The numbers follow the order in which the constructor adds the entries to formatPopup, so the
// two must change together. Any other index, -1 included, gives "ai".
std::string ExportDialog::formatKey(int index) {
    switch (index) {
    case 0: return "pdf";
    case 1: return "pptx";
    case 2: return "png";
    default: return "ai";
    }
}

ExportDialog* ExportDialog::present(ExportHost& host) {
    // The dialog has no parent widget, so nothing frees it but its own deleteLater() in
    // closeEvent() or closeDialog().
    auto* dialog = new ExportDialog(host);
    dialogList().push_back(dialog);
    // Centred over the window it was opened from, kept on that window's screen.
    QWidget* owner = host.exportAnchor() ? host.exportAnchor()->window() : nullptr;
    QScreen* screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    QPoint centre = owner && owner->isVisible() ? owner->frameGeometry().center() : area.center();
    QRect frame(QPoint(), dialog->size());
    frame.moveCenter(centre);
    if (area.isValid()) {
        // QRect::right() is left + width - 1, hence the + 1: on an area from 0 with width 1920,
        // right() is 1919 and a 640 wide frame may start at 1280 at most. The inner max keeps the
        // upper bound from falling below the lower one when the window is larger than the area,
        // which std::clamp requires; the window then sits at the left edge.
        frame.moveLeft(std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() - frame.width() + 1)));
        frame.moveTop(std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() - frame.height() + 1)));
    }
    dialog->move(frame.topLeft());
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    // The layouts as they are now: one thumbnail a turn of the main queue.
    auto layouts = std::make_shared<const std::vector<kestrilo::Layout>>(host.doc().layoutValues());
    // Must come after show(), because loadThumbnail() gives up at once on a dialog that is not
    // visible.
    dialog->loadThumbnail(0, std::move(layouts));
    return dialog;
}

// Gives thumbnails about the same area whatever the page shape, with the longer side capped at
// 128. A 600 x 800 page gets sqrt(8580 / 480000) = 0.134, about 80 x 107. A 1600 x 400 page gets
// 0.116, whose longer side would be 185, so the scale drops to 0.08 and the result is 128 x 32.
// The max with 1.0 avoids dividing by zero on an empty page.
double ExportDialog::thumbnailScale(double pageW, double pageH) {
    double s = std::sqrt(8580.0 / std::max(pageW * pageH, 1.0));
    const double longer = std::max(pageW, pageH) * s;
    if (longer > 128) s *= 128 / longer;
    return s;
}

// Draws one page, then posts itself to the main queue for the next, so the window keeps handling
// events between pages. All pages come from the copy taken in present(), whatever happens to the
// document since.
void ExportDialog::loadThumbnail(size_t index, std::shared_ptr<const std::vector<kestrilo::Layout>> layouts) {
    // Ends the chain, not just this page: nothing restarts it, so thumbnails not drawn when a job
    // starts stay empty even if that job fails or is cancelled.
    if (index >= layouts->size() || !host || !isVisible() || jobControl) return;
    if (index < thumbViews.size()) {
        const kestrilo::Layout& layout = (*layouts)[index];
        const kestrilo::SelectionExportGeometry::Bounds page =
            kestrilo::SelectionExportGeometry::layoutPaperBounds(layout.paper, layout.printScale);
        const double s = thumbnailScale(page.W(), page.H());
        if (std::optional<LayoutExporter::Image> image = LayoutExporter::renderLayoutImage(layout, *host, s)) {
            const int w = std::max(int(std::lround(s * page.W())), 1), h = std::max(int(std::lround(s * page.H())), 1);
            // This QImage only wraps the bytes of image->bgra, so image must outlive it; the
            // pixmap made below holds its own pixels. Format_ARGB32 reads a 32-bit word, which on
            // a little-endian machine is the byte order B, G, R, A.
            QImage picture(image->bgra.data(), int(image->width), int(image->height), int(image->width * 4),
                           QImage::Format_ARGB32);
            QLabel* view = thumbViews[index];
            view->setPixmap(QPixmap::fromImage(picture.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
            view->setFixedSize(w, h);
            ++thumbnailsMade_;
        }
    }
    QPointer<ExportDialog> weak(this);
    // The pointer is tested inside the posted block because the dialog can be deleted before its
    // turn comes. A page that failed to render still leads on to the next.
    kestrilo::DispatchQueue::main().async([weak, index, layouts] {
        if (weak) weak->loadThumbnail(index + 1, layouts);
    });
}

// Joins base, the optional layout name and the dpi with underscores. ASCII letters, digits, '_'
// and '-' of the layout name stay, and each run of other bytes becomes one '_', so a multi-byte
// UTF-8 character gives one underscore, not three. Base "exp", layout "Fig 1/2" and 300 give
// "exp_Fig_1_2_300dpi.png". The base is not filtered.
std::string ExportDialog::pngFileName(const std::string& base, const std::optional<std::string>& layoutName, int dpi) {
    std::string name = base + "_";
    if (layoutName) {
        bool inRun = false;
        for (const char c : *layoutName) {
            const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
            if (kept) name += c;
            else if (!inRun) name += '_';
            inRun = !kept;
        }
        name += "_";
    }
    return name + kestrilo::NumberText::integer(dpi) + "dpi.png";
}

// Keeps order and count, so result k still belongs to input k, which exportPNG() relies on. Only
// names within the list are compared.
std::vector<std::string> ExportDialog::uniqueFileNames(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    std::set<std::string> taken;
    for (const std::string& name : names) {
        std::string unique = name;
        const size_t dot = name.rfind('.');
        const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
        const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
        // Each candidate is tested against the names already given out, suffixed ones included.
        // "a.png", "a.png", "a_2.png" become "a.png", "a_2.png", "a_2_2.png": the second takes
        // "a_2.png", so the third has to move on.
        for (int64_t k = 2; taken.count(unique); ++k) unique = stem + "_" + kestrilo::NumberText::integer(k) + ext;
        taken.insert(unique);
        out.push_back(unique);
    }
    return out;
}

ExportDialog::ExportDialog(ExportHost& hostView)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      host(hostView) {
    setObjectName("exportDialog");
    setWindowTitle(locText("エクスポート"));
    setFixedSize(640, 560);
    // The queue is serial and belongs to this dialog, so jobs of two open dialogs can run side by
    // side.
    exportQueue_ = kestrilo::DispatchQueue::makeSerial("com.sorvane.native-export", kestrilo::QualityOfService::userInitiated);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto* title = new QLabel(locText("エクスポート"), this);
    title->setFont(pixelFont(14, true));
    title->setContentsMargins(18, 12, 0, 8);
    root->addWidget(title);
    root->addWidget(exportSeparator(this));
    auto* main = new QHBoxLayout();
    main->setSpacing(0);
    root->addLayout(main, 1);

    // Left column: select-all and one row per layout.
    auto* left = new QWidget(this);
    left->setFixedWidth(230);
    auto* leftStack = new QVBoxLayout(left);
    leftStack->setContentsMargins(0, 6, 0, 0);
    leftStack->setSpacing(0);
    selectAllBox = new QCheckBox(locText("全選択"), left);
    selectAllBox->setObjectName("selectAllBox");
    selectAllBox->setFont(pixelFont(12, true));
    leftStack->addWidget(selectAllBox, 0, Qt::AlignLeft);
    leftStack->addSpacing(6);
    leftStack->addWidget(exportSeparator(left));
    auto* scroll = new QScrollArea(left);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    auto* list = new QWidget(scroll);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(6, 6, 6, 6);
    rows->setSpacing(2);
    kestrilo::LayoutDoc& doc = hostView.doc();
    const std::vector<kestrilo::Layout>& layouts = doc.layoutValues();
    for (size_t i = 0; i < layouts.size(); ++i) {
        QPointer<ExportDialog> weak(this);
        const int64_t index = int64_t(i);
        auto* row = new ClickableRow(index, [weak, index] {
            // The row finds its box by position: checkboxes, thumbViews and the document's layouts
            // are filled in the same order, and checkedIndices() returns those same positions as
            // layout indices.
            if (!weak || index >= int64_t(weak->checkboxes.size())) return;
            QCheckBox* box = weak->checkboxes[size_t(index)];
            // setControlsEnabled(false) disables the boxes but not the rows, so without this test
            // a click on a row could still change the selection during a job.
            if (!box->isEnabled()) return;
            box->setChecked(!box->isChecked());
            weak->onRowCheckboxToggled();
        }, list);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(6, 6, 6, 6);
        line->setSpacing(6);
        auto* box = new QCheckBox(row);
        box->setObjectName("layoutRowBox");
        box->setChecked(index == doc.activeLayout());
        checkboxes.push_back(box);
        // Connected after the setChecked() above on purpose: the handler uses statusLabel, which
        // is only created further down, so a signal at that point would reach a widget that does
        // not exist yet.
        connect(box, &QCheckBox::toggled, this, [this] { onRowCheckboxToggled(); });
        line->addWidget(box, 0, Qt::AlignTop);
        auto* text = new QVBoxLayout();
        text->setSpacing(4);
        const std::optional<std::string>& name = layouts[i].name;
        const std::string shown =
            name && !name->empty() ? *name : "Layout " + kestrilo::NumberText::integer(int64_t(i) + 1);
        auto* label = new QLabel(QString::fromStdString(shown), row);
        label->setFont(pixelFont(12));
        label->setWordWrap(true);
        label->setMaximumWidth(150);
        text->addWidget(label);
        // Empty until the loader draws the page; a page it never reached keeps this frame.
        auto* thumb = new QLabel(row);
        thumb->setObjectName("layoutThumb");
        thumb->setFixedSize(80, 110);
        thumb->setScaledContents(true);
        thumb->setStyleSheet("background: white; border: 1px solid #d1d1d1; border-radius: 3px;");
        thumbViews.push_back(thumb);
        text->addWidget(thumb);
        line->addLayout(text);
        line->addStretch(1);
        rows->addWidget(row);
    }
    rows->addStretch(1);
    scroll->setWidget(list);
    leftStack->addWidget(scroll, 1);
    main->addWidget(left);

    // Right column: format, resolution, options, hint, status and the buttons.
    auto* right = new QVBoxLayout();
    right->setContentsMargins(18, 16, 18, 16);
    right->setSpacing(12);
    auto* formatRow = new QHBoxLayout();
    formatRow->setSpacing(8);
    formatRow->addWidget(new QLabel(locText("形式:"), this));
    formatPopup = new QComboBox(this);
    formatPopup->setObjectName("formatPopup");
    // The order of the entries is what formatKey() maps to keys.
    formatPopup->addItems({"PDF", locText("PPTX（PowerPoint）"), locText("PNG（画像）"), locText("Illustrator（.ai）")});
    formatRow->addWidget(formatPopup);
    formatRow->addStretch(1);
    right->addLayout(formatRow);
    dpiRow = new QWidget(this);
    auto* dpiLine = new QHBoxLayout(dpiRow);
    dpiLine->setContentsMargins(0, 0, 0, 0);
    dpiLine->setSpacing(8);
    dpiLine->addWidget(new QLabel(locText("解像度:"), dpiRow));
    dpiPopup = new QComboBox(dpiRow);
    dpiPopup->setObjectName("dpiPopup");
    dpiLine->addWidget(dpiPopup);
    dpiLine->addStretch(1);
    right->addWidget(dpiRow);
    pptxOptRow = new QWidget(this);
    auto* options = new QVBoxLayout(pptxOptRow);
    options->setContentsMargins(0, 0, 0, 0);
    options->setSpacing(4);
    ticksAsTextBox = new QCheckBox(locText("目盛りをテキストに変換（指数は上付き）"), pptxOptRow);
    gatesAsShapesBox = new QCheckBox(locText("ゲートを図形に変換"), pptxOptRow);
    ticksAsTextBox->setChecked(true);
    gatesAsShapesBox->setChecked(true);
    options->addWidget(ticksAsTextBox);
    options->addWidget(gatesAsShapesBox);
    right->addWidget(pptxOptRow);
    hintLabel = new QLabel(this);
    hintLabel->setObjectName("hintLabel");
    hintLabel->setWordWrap(true);
    hintLabel->setFont(pixelFont(11));
    hintLabel->setFixedWidth(340);
    hintLabel->setStyleSheet("color: #7f7f7f;");
    right->addWidget(hintLabel);
    right->addStretch(1);
    auto* bottom = new QHBoxLayout();
    bottom->setSpacing(10);
    statusLabel = new QLabel(this);
    statusLabel->setObjectName("statusLabel");
    statusLabel->setFont(pixelFont(11));
    bottom->addWidget(statusLabel);
    progressIndicator = new QProgressBar(this);
    // One step is a thousandth of the job: startJob() multiplies the reported fraction by 1000, so
    // 0.38 shows as 380.
    progressIndicator->setRange(0, 1000);
    progressIndicator->setTextVisible(false);
    progressIndicator->setFixedWidth(120);
    progressIndicator->hide();
    bottom->addWidget(progressIndicator);
    bottom->addStretch(1);
    cancelBtn = new QPushButton(locText("キャンセル"), this);
    cancelBtn->setObjectName("cancelBtn");
    exportBtn = new QPushButton(locText("エクスポート"), this);
    exportBtn->setObjectName("exportBtn");
    exportBtn->setDefault(true);
    bottom->addWidget(cancelBtn);
    bottom->addWidget(exportBtn);
    right->addLayout(bottom);
    main->addLayout(right, 1);

    // Listens to clicked, not toggled: clicked comes from the user only, while syncSelectAll()
    // also sets this box from code. With toggled, unchecking one row would switch this box off,
    // and that would uncheck every other row.
    connect(selectAllBox, &QCheckBox::clicked, this, [this] { onSelectAllToggled(); });
    // Connected after the entries are added, since adding the first one already changes the index,
    // and onFormatChanged() needs dpiRow, dpiPopup, pptxOptRow and hintLabel.
    connect(formatPopup, &QComboBox::currentIndexChanged, this, [this] { onFormatChanged(); });
    connect(cancelBtn, &QPushButton::clicked, this, [this] { onCancel(); });
    connect(exportBtn, &QPushButton::clicked, this, [this] { onExport(); });
    // Fills the dpi list and sets the row visibility for the first format, which no signal has
    // announced.
    onFormatChanged();
    syncSelectAll();
}

// A running job holds its own reference to the control and can outlive the dialog; cancelling
// makes it stop at its next check. finishJob() will not run for it then, so the host window is
// enabled again here.
ExportDialog::~ExportDialog() {
    if (jobControl) jobControl->cancel();
    if (blockedHostWindow) blockedHostWindow->setEnabled(true);
}

std::string ExportDialog::selectedFormat() const { return formatKey(formatPopup->currentIndex()); }

// Returns nothing for an empty list, text that is not a number, or a value outside 1 to 100000;
// the upper limit also makes the cast to int fit. The callers fall back to 144 for PNG and 300 for
// PDF and .ai.
std::optional<int> ExportDialog::selectedDpi() const {
    if (dpiPopup->currentIndex() < 0) return std::nullopt;
    const std::optional<int64_t> value = kestrilo::NumberText::parseInt64(dpiPopup->currentText().toStdString());
    if (!value || *value <= 0 || *value > 100000) return std::nullopt;
    return int(*value);
}

std::vector<int64_t> ExportDialog::checkedIndices() const {
    std::vector<int64_t> out;
    for (size_t i = 0; i < checkboxes.size(); ++i)
        if (checkboxes[i]->isChecked()) out.push_back(int64_t(i));
    return out;
}

void ExportDialog::syncSelectAll() {
    // std::all_of is true for an empty range, so without the first test a document with no layouts
    // would show select-all as checked.
    const bool all = !checkboxes.empty() &&
                     std::all_of(checkboxes.begin(), checkboxes.end(), [](QCheckBox* b) { return b->isChecked(); });
    selectAllBox->setChecked(all);
}

void ExportDialog::setStatus(const std::string& text, bool error) {
    statusLabel->setStyleSheet(error ? "color: #ff3b30;" : "color: #7f7f7f;");
    statusLabel->setText(QString::fromStdString(text));
}

void ExportDialog::onSelectAllToggled() {
    const bool on = selectAllBox->isChecked();
    for (QCheckBox* box : checkboxes) {
        // Without the blocker each change would run onRowCheckboxToggled(), and syncSelectAll()
        // would flip the select-all box back and forth while the rows are only partly set.
        const QSignalBlocker quiet(box);
        box->setChecked(on);
    }
    statusLabel->clear();
}

void ExportDialog::onRowCheckboxToggled() {
    syncSelectAll();
    statusLabel->clear();
}

// The dpi list is rebuilt on each change of format, so a dpi chosen earlier is lost and the
// format's default is selected again. PPTX hides the row, though the list behind it is still
// filled.
void ExportDialog::onFormatChanged() {
    const std::string key = selectedFormat();
    dpiRow->setVisible(key != "pptx");
    pptxOptRow->setVisible(key == "pptx");
    const bool pdfLike = key == "pdf" || key == "ai";
    const std::vector<int>& presets = pdfLike ? kestrilo::ExportCatalog::pdfDpiPresets : kestrilo::ExportCatalog::pngDpiPresets;
    const int fallback = pdfLike ? kestrilo::ExportCatalog::defaultPdfDpi : kestrilo::ExportCatalog::defaultPngDpi;
    const QSignalBlocker quiet(dpiPopup);
    dpiPopup->clear();
    for (int dpi : presets) dpiPopup->addItem(QString::fromStdString(kestrilo::NumberText::integer(dpi)));
    const auto found = std::find(presets.begin(), presets.end(), fallback);
    if (found != presets.end()) dpiPopup->setCurrentIndex(int(found - presets.begin()));
    const char* hint =
        key == "pdf"    ? "全レイアウトを1つの複数ページPDFに書き出します。解像度はプロット画像のみに適用（文字/枠/目盛り/ゲートはベクター）。"
        : key == "pptx" ? "全レイアウトを1つの複数スライドPPTX（ベクター）に書き出します。"
        : key == "png"  ? "各レイアウトを個別のPNGに書き出します（複数選択時は保存先フォルダを選択）。"
                        : "全レイアウトを1つの複数ページIllustrator（.ai）ファイルに書き出します。実体はPDF互換形式のため、Illustrator 9以降で開けます。解像度はプロット画像のみに適用（文字/枠/目盛り/ゲートはベクター）。";
    hintLabel->setText(locText(hint));
}

// The window is a plain QWidget, where a default button does not react to Enter as it does in a
// QDialog, so the key is handled here. It is swallowed even when exportBtn is disabled during a
// job.
void ExportDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (exportBtn->isEnabled()) onExport();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The selection is checked for emptiness before a panel opens. Only the PNG path takes the indices
// found here; exportPdf() and exportPPTX() read the check boxes again themselves, in the same turn
// of the event loop.
void ExportDialog::onExport() {
    const std::vector<int64_t> indices = checkedIndices();
    if (indices.empty()) {
        statusLabel->setText(locText("レイアウトを選択してください"));
        return;
    }
    const std::string key = selectedFormat();
    if (key == "pdf") exportPdf(false);
    if (key == "ai") exportPdf(true);
    if (key == "pptx") exportPPTX();
    if (key == "png") exportPNG(indices, selectedDpi().value_or(144));
}

// Without a job the dialog leaves the list and is deleted. With one, only the window is hidden:
// the object must stay, because finishJob() has yet to receive the result and enable the host
// window.
void ExportDialog::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // The title bar's close: a running job goes on and closes the dialog at its end; else it goes now.
    if (!jobControl) {
        std::erase_if(dialogList(), [this](const QPointer<ExportDialog>& d) { return d.isNull() || d == this; });
        deleteLater();
    }
}

// The failure named by the file the user chose (never the temporary file it is written through),
// with what to do about it.
std::string exportWriteFailure(const std::filesystem::path& location, int code, const std::string& reason) {
    // Only the last parts of the path are shown: for out/fig.pdf the name is "fig.pdf" and the
    // folder "out".
    const std::string name = location.filename().string();
    const std::string folder = location.parent_path().filename().string();
    switch (code) {
    case EACCES:
    case EPERM:
    case EROFS:
        return kestrilo::LocF("「%@」を書き出せませんでした。フォルダ「%@」に書き込む権限がありません。別の場所を選んでください。", {name, folder});
    case ENOSPC:
    case EDQUOT:
        return kestrilo::LocF("「%@」を書き出せませんでした。保存先に空きがありません。空きを作るか、別の場所を選んでください。", {name});
    case ENOENT:
    case ENOTDIR:
        return kestrilo::LocF("「%@」を書き出せませんでした。保存先のフォルダ「%@」が見つかりません。別の場所を選んでください。", {name, folder});
    // Also taken for code 0, which writeExport() passes for exceptions that carry no error number;
    // the reason text then goes into the message.
    default:
        return kestrilo::LocF("「%@」を書き出せませんでした（%@）。保存先の空き容量と書き込み権限を確認してください。", {name, reason});
    }
}

namespace {

// Writes whole or not at all; the reason when it could not.
std::optional<std::string> writeExport(kestrilo::ExportJobControl& control, const std::filesystem::path& location,
                                       const std::vector<uint8_t>& bytes) {
    try {
        kestrilo::writeFileAtomically(location, bytes);
    } catch (const kestrilo::FileError& e) {
        return exportWriteFailure(location, e.code(), e.reason());
    } catch (const std::exception& e) {
        return exportWriteFailure(location, 0, e.what());
    }
    // Reached only when the write did not throw, so the mark means a complete file exists.
    // finishJob() reads it to judge a cancel that came late.
    markWritten(control);
    return std::nullopt;
}

// Fills the export plot-data cache off the GUI thread, so the page render there finds the clouds
// made: the payloads are read on the GUI thread, the data made here. False when cancelled.
bool warmUpPlots(const ExportHostRef& host, const kestrilo::Layout& layout, kestrilo::ExportJobControl& control,
                 double from, double to) {
    std::vector<std::pair<std::string, kestrilo::PlotValue::Dict>> payloads;
    // The block fills payloads by reference, so the code below depends on runOnMainThread()
    // returning only after the block has run. Items without an id are left out, since the cache
    // key is built from it.
    LayoutExporter::runOnMainThread([&] {
        if (!host) return;
        for (const kestrilo::PlotItem& item : layout.itemsv())
            if (item.id)
                if (std::optional<kestrilo::PlotValue::Dict> payload = host->plotRenderPayload(item, false, false, false))
                    payloads.emplace_back(ExportPlotData::cacheKey(*item.id, false, false, false), std::move(*payload));
    });
    // With no plots the progress jumps straight to the end of this stage. The result of report()
    // is passed on, so a cancel is noticed here as well.
    if (payloads.empty()) return control.report(to, kestrilo::Loc("PNGを準備中…"));
    for (size_t m = 0; m < payloads.size(); ++m) {
        if (control.isCancelled()) return false;
        (void)ExportPlotData::renderData(payloads[m].first, payloads[m].second);
        // Spreads the plots evenly over the stage: with from 0, to 0.38 and four plots the reports
        // are 0.095, 0.19, 0.285 and 0.38.
        if (!control.report(from + (to - from) * double(m + 1) / double(payloads.size()), kestrilo::Loc("PNGのプロットを準備中…")))
            return false;
    }
    return true;
}

// Turns dpi into a scale for the page: 144 dpi gives 144 / 96 = 1.5, and a printScale of 50 halves
// it to 0.75. The floor of 0.01 keeps a zero or negative printScale from giving an empty or
// mirrored page.
double pngRenderScale(const kestrilo::Layout& layout, int dpi) {
    const double f = layout.printScale ? std::max(*layout.printScale, 0.01) / 100 : 1;
    return double(dpi) / 96 * f;
}

}  // namespace

// Works in two branches, one layout to a named file or several into a folder. Each layout is
// copied together with its index before the panel opens, so the later callbacks do not depend on
// the document's list.
void ExportDialog::exportPNG(const std::vector<int64_t>& indices, int dpi) {
    if (!host) return;
    const std::vector<kestrilo::Layout>& all = host->doc().layoutValues();
    std::vector<std::pair<int64_t, kestrilo::Layout>> pairs;
    for (int64_t i : indices)
        if (i >= 0 && i < int64_t(all.size())) pairs.emplace_back(i, all[size_t(i)]);
    if (pairs.empty()) return;
    const kestrilo::SorvaneApp& session = *host->session();
    const std::string base = session.exportBaseName();
    ExportHostRef hostRef = host;
    QPointer<ExportDialog> weak(this);
    const std::string failure = kestrilo::Loc("PNGの生成に失敗しました。");
    PanelRequest panel;
    panel.directory = defaultSaveDirectory(session);
    if (pairs.size() == 1) {
        panel.kind = PanelKind::save;
        panel.title = kestrilo::Loc("PNGを書き出し");
        panel.extensions = {"png"};
        panel.proposedName = pngFileName(base, std::nullopt, dpi);
        prompter().beginPanel(panel, [weak, hostRef, layout = pairs.front().second, dpi, failure](std::vector<std::filesystem::path> chosen) {
            if (!weak || chosen.empty()) return;
            const std::filesystem::path location = chosen.front();
            weak->startJob([hostRef, layout, dpi, location, failure](kestrilo::ExportJobControl& control) -> std::optional<std::string> {
                // No error text is needed on this exit: the control is cancelled and nothing was
                // written, so finishJob() reports a cancellation.
                if (!warmUpPlots(hostRef, layout, control, 0, 0.38)) return std::nullopt;
                if (!control.report(0.4, kestrilo::Loc("PNGを描画中…"))) return failure;
                std::optional<LayoutExporter::Image> image;
                // Rendering uses the host, so it goes to the main thread, while compressing and
                // writing stay on the export queue. hostRef is tested inside the block, at the
                // moment of use. If it is gone, image stays empty and the job fails on the next
                // test.
                LayoutExporter::runOnMainThread([&] {
                    if (hostRef) image = LayoutExporter::renderLayoutImage(layout, *hostRef, pngRenderScale(layout, dpi));
                });
                if (!image) return failure;
                if (!control.report(0.82, kestrilo::Loc("PNGを圧縮中…"))) return failure;
                const std::optional<std::vector<uint8_t>> png = LayoutExporter::pngData(*image, double(dpi));
                if (!png) return failure;
                if (!control.report(0.96, kestrilo::Loc("PNGを保存中…"))) return failure;
                return writeExport(control, location, *png);
            });
        });
        return;
    }
    // Several layouts: one file each in a chosen folder, names made unique so none is overwritten.
    std::vector<std::string> names;
    // An unnamed layout is numbered by its place in the document, not among the checked ones:
    // index 2 becomes "Layout3" even if it is the only unnamed one exported.
    for (const auto& [index, layout] : pairs)
        names.push_back(pngFileName(base, layout.name && !layout.name->empty() ? *layout.name : "Layout" + kestrilo::NumberText::integer(index + 1), dpi));
    names = uniqueFileNames(names);
    panel.kind = PanelKind::openFolder;
    panel.title = kestrilo::Loc("保存先フォルダを選択");
    prompter().beginPanel(panel, [weak, hostRef, pairs, names, dpi, failure](std::vector<std::filesystem::path> chosen) {
        if (!weak || chosen.empty()) return;
        const std::filesystem::path folder = chosen.front();
        weak->startJob([hostRef, pairs, names, dpi, folder, failure](kestrilo::ExportJobControl& control) -> std::optional<std::string> {
            const double n = double(pairs.size());
            for (size_t k = 0; k < pairs.size(); ++k) {
                const kestrilo::Layout& layout = pairs[k].second;
                // Each layout owns an equal slice of the bar, f0 to f1, with the plots taking its
                // first 38 percent. For the second of two layouts f0 is 0.5, d is 0.5, e is 0.69,
                // and compressing is reported at 0.91.
                const double f0 = double(k) / n, f1 = double(k + 1) / n, d = f1 - f0, e = f0 + 0.38 * d;
                if (!warmUpPlots(hostRef, layout, control, f0, e)) return std::nullopt;
                if (!control.report(e, kestrilo::LocF("PNGを描画中（%@ / %@）", {int64_t(k) + 1, int64_t(n)}))) return failure;
                std::optional<LayoutExporter::Image> image;
                LayoutExporter::runOnMainThread([&] {
                    if (hostRef) image = LayoutExporter::renderLayoutImage(layout, *hostRef, pngRenderScale(layout, dpi));
                });
                if (!image) return failure;
                if (!control.report(f0 + 0.82 * d, kestrilo::Loc("PNGを圧縮中…"))) return failure;
                const std::optional<std::vector<uint8_t>> png = LayoutExporter::pngData(*image, double(dpi));
                if (!png) return failure;
                if (control.isCancelled()) return failure;  // a cancel before a file leaves it unwritten
                // The first write error ends the job; files of earlier layouts stay in the folder.
                if (std::optional<std::string> error = writeExport(control, folder / names[k], *png)) return error;
                if (!control.report(f1, kestrilo::LocF("PNGを保存中（%@ / %@）", {int64_t(k) + 1, int64_t(n)}))) return std::nullopt;
            }
            return std::nullopt;
        });
    });
}

void ExportDialog::exportPPTX() {
    if (!host) return;
    const std::vector<kestrilo::Layout> layouts = layoutsAt(host->doc(), checkedIndices());
    // The options are read before the panel opens, because the job runs on another queue and must
    // not touch widgets.
    const bool ticksAsText = ticksAsTextBox->isChecked(), gatesAsShapes = gatesAsShapesBox->isChecked();
    const kestrilo::SorvaneApp& session = *host->session();
    PanelRequest panel;
    panel.kind = PanelKind::save;
    panel.title = kestrilo::Loc("PPTXを書き出し");
    panel.extensions = {"pptx"};
    panel.proposedName = session.exportBaseName() + ".pptx";
    panel.directory = defaultSaveDirectory(session);
    ExportHostRef hostRef = host;
    QPointer<ExportDialog> weak(this);
    prompter().beginPanel(panel, [weak, hostRef, layouts, ticksAsText, gatesAsShapes](std::vector<std::filesystem::path> chosen) {
        // The dialog may have been closed while the panel was open, and an empty result means that
        // no place was chosen.
        if (!weak || chosen.empty()) return;
        const std::filesystem::path location = chosen.front();
        weak->startJob([hostRef, layouts, ticksAsText, gatesAsShapes, location](kestrilo::ExportJobControl& control) -> std::optional<std::string> {
            const std::optional<std::vector<uint8_t>> pptx =
                PPTXExporter::buildPPTX(hostRef, layouts, ticksAsText, gatesAsShapes, &control);
            if (!pptx) return kestrilo::Loc("PPTXの生成に失敗しました。");
            if (!control.report(0.98, kestrilo::Loc("PPTXを保存中…"))) return std::nullopt;
            return writeExport(control, location, *pptx);
        });
    });
}

// Serves both PDF and .ai: the bytes are built in the same way, and the flag only changes the
// extension, the titles and the messages.
void ExportDialog::exportPdf(bool illustrator) {
    if (!host) return;
    const std::vector<kestrilo::Layout> layouts = layoutsAt(host->doc(), checkedIndices());
    const double dpi = double(selectedDpi().value_or(300));
    // Taken now, on the GUI thread: the job reads no session.
    std::shared_ptr<const PDFExporter::Inputs> inputs = PDFExporter::takeInputs(*host, layouts);
    const kestrilo::SorvaneApp& session = *host->session();
    PanelRequest panel;
    panel.kind = PanelKind::save;
    panel.title = kestrilo::Loc(illustrator ? "Illustratorを書き出し" : "PDFを書き出し");
    panel.extensions = {illustrator ? "ai" : "pdf"};
    panel.proposedName = session.exportBaseName() + (illustrator ? ".ai" : ".pdf");
    panel.directory = defaultSaveDirectory(session);
    QPointer<ExportDialog> weak(this);
    prompter().beginPanel(panel, [weak, layouts, inputs, dpi, illustrator](std::vector<std::filesystem::path> chosen) {
        if (!weak || chosen.empty()) return;
        const std::filesystem::path location = chosen.front();
        weak->startJob([layouts, inputs, dpi, illustrator, location](kestrilo::ExportJobControl& control) -> std::optional<std::string> {
            // The control lives as long as the job: the host callbacks only borrow it.
            std::shared_ptr<kestrilo::ExportJobControl> borrowed(&control, [](kestrilo::ExportJobControl*) {});
            const std::optional<std::vector<uint8_t>> pdf =
                kestrilo::PDFPackageBuilder::build(layouts, PDFExporter::makeHost(inputs, false, dpi, borrowed));
            if (!pdf)
                return kestrilo::Loc(illustrator ? "Illustratorファイルの生成に失敗しました。" : "PDFの生成に失敗しました。");
            if (!control.report(0.98, kestrilo::Loc(illustrator ? "Illustratorファイルを保存中…" : "PDFを保存中…")))
                return std::nullopt;
            return writeExport(control, location, *pdf);
        });
    });
}

// Cancel is enabled in both cases: it has to work while a job runs, and onCancel() may have
// disabled it in the job that just ended.
void ExportDialog::setControlsEnabled(bool enabled) {
    for (QWidget* w : std::initializer_list<QWidget*>{exportBtn, formatPopup, dpiPopup, ticksAsTextBox, gatesAsShapesBox,
                                                      selectAllBox})
        w->setEnabled(enabled);
    for (QCheckBox* box : checkboxes) box->setEnabled(enabled);
    cancelBtn->setEnabled(true);
}

// Runs on the GUI thread: it locks the controls and the host window, creates the control, then
// queues the job. A job returns an error text or nothing; finishJob() undoes the locking in either
// case.
void ExportDialog::startJob(Job job) {
    if (jobControl) return;  // a second job is never queued
    setStatus(kestrilo::Loc("準備中…"), false);
    progressIndicator->setValue(0);
    progressIndicator->show();
    setControlsEnabled(false);
    if (host && host->exportAnchor()->window()) {
        // Remembered so that exactly the window disabled here is enabled again, by finishJob() or
        // by the destructor if the dialog goes first.
        blockedHostWindow = host->exportAnchor()->window();
        blockedHostWindow->setEnabled(false);
    }
    QPointer<ExportDialog> weak(this);
    jobControl = std::make_shared<kestrilo::ExportJobControl>([weak](double fraction, const std::string& message) {
        // Jobs report from the export queue, and widgets may only be touched on the GUI thread, so
        // each report is posted there.
        kestrilo::DispatchQueue::main().async([weak, fraction, message] {
            // An update that arrives after finishJob() has reset jobControl is dropped; otherwise
            // it would overwrite the final status text.
            if (!weak || !weak->jobControl) return;
            weak->progressIndicator->setValue(int(std::lround(std::clamp(fraction, 0.0, 1.0) * 1000)));
            weak->statusLabel->setText(QString::fromStdString(message));
        });
    });
    std::shared_ptr<kestrilo::ExportJobControl> control = jobControl;
    std::weak_ptr<bool> alive = alive_;
    exportQueue_->async([weak, alive, control, job = std::move(job)] {
        // If the dialog went away before the job's turn, the job does not start at all. The
        // QPointer is only tested on the main thread, so alive_ does this check here.
        if (alive.expired()) return;
        std::optional<std::string> error;
        try {
            error = job(*control);
        } catch (const std::exception& e) {
            // An exception must not leave the queue's block, or finishJob() would never run and
            // the host window would stay disabled. Its text is shown like any other error.
            error = std::string(e.what());
        }
        kestrilo::DispatchQueue::main().async([weak, control, error] {
            if (weak) weak->finishJob(control, error);
        });
    });
}

void ExportDialog::finishJob(const std::shared_ptr<kestrilo::ExportJobControl>& control,
                                   const std::optional<std::string>& error) {
    // Takes only the result of the current job; one that belongs to another control is ignored.
    if (jobControl != control) return;
    const bool written = takeWritten(*control);
    // A cancel outranks an error, because jobs stopped by a cancel may still return their failure
    // text. The exception is a cancel that arrives once the file is written and no error came
    // back: that counts as success and the dialog closes.
    const bool cancelled = control->isCancelled() && !(written && !error);
    // Reset before closeDialog(), since closeEvent() deletes the dialog only when no job is set.
    jobControl.reset();
    if (blockedHostWindow) blockedHostWindow->setEnabled(true);
    blockedHostWindow.clear();
    if (!cancelled && !error) {
        closeDialog();
        return;
    }
    progressIndicator->hide();
    setControlsEnabled(true);
    if (cancelled) {
        setStatus(kestrilo::Loc("書き出しをキャンセルしました"), false);
        return;
    }
    setStatus(kestrilo::Loc("書き出しに失敗しました"), true);
    AlertRequest alert;
    alert.style = AlertStyle::warning;
    alert.message = kestrilo::Loc("エクスポート失敗");
    // error holds a value here: without one the job was either successful or cancelled, and both
    // cases have returned above.
    alert.informative = *error;
    prompter().alert(alert);
}

// With no job running, the button simply closes the window. During a job it only asks for the
// stop: the controls stay locked until the job notices and finishJob() runs. The button is
// disabled meanwhile, and setControlsEnabled() turns it on again.
void ExportDialog::onCancel() {
    if (!jobControl) {
        closeDialog();
        return;
    }
    jobControl->cancel();
    setStatus(kestrilo::Loc("キャンセルしています…"), false);
    cancelBtn->setEnabled(false);
}

void ExportDialog::closeDialog() {
    // close() runs closeEvent(), which with no job set already takes the dialog off the list and
    // schedules its deletion. The repeats below change nothing then: the erase finds no entry, and
    // Qt deletes an object once however often deleteLater() is called.
    close();
    std::erase_if(dialogList(), [this](const QPointer<ExportDialog>& d) { return d.isNull() || d == this; });
    deleteLater();
}

}  // namespace sorvane
