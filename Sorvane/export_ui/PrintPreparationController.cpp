/*
 * Builds the print PDF on a background queue while a small panel shows progress and offers to
 * cancel. The run function registers the controller in a static list, which keeps it alive, and
 * start takes the inputs on the GUI thread before queueing the build. Progress and the result come
 * back through the main queue, and finish closes the panel, drops the controller from the list and
 * calls the completion or shows an alert. The control_ pointer doubles as the running flag: it is
 * set in start and cleared in finish.
 */
#include "export_ui/PrintPreparationController.h"

#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "export_ui/ExportHost.h"
#include "export_ui/PDFExporter.h"
#include "pdf_export/PDFPackageBuilder.h"
#include "sample_data/Localization.h"
#include "shell/Prompter.h"
#include "vector_common/ExportJobControl.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace sorvane {
namespace {

// Holds strong references. The callbacks of a running job hold only weak ones, so without this
// list a controller whose caller ignores run's result would die at once.
std::vector<std::shared_ptr<PrintPreparationController>>& controllerList() {
    static std::vector<std::shared_ptr<PrintPreparationController>> list;
    return list;
}

// Escape or the window's close asks the job to stop instead of hiding the panel while it runs.
class PrintPreparationPanel final : public QDialog {
public:
    using QDialog::QDialog;
    std::function<void()> onReject;
    // The base version is not called, as it would hide the dialog. The panel stays up until finish
    // hides it.
    void reject() override {
        if (onReject) onReject();
    }
};

// Resolution of the bar: a fraction of 0.425 is shown as step 425.
constexpr int kProgressSteps = 1000;

}  // namespace

const std::vector<std::shared_ptr<PrintPreparationController>>& PrintPreparationController::activeControllers() {
    return controllerList();
}

PrintPreparationController::PrintPreparationController(QWidget* parentWindow, Completion completion)
    : parent_(parentWindow), completion_(std::move(completion)) {
    // With a parent window, Qt deletes the panel along with that window, which is why panel_ is a
    // QPointer and is tested before each later use.
    auto* panel = new PrintPreparationPanel(parentWindow, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    panel->setObjectName("printPreparationPanel");
    panel->setWindowTitle(QString::fromStdString(kestrilo::Loc("印刷の準備")));
    panel->setFixedSize(430, 126);
    auto* stack = new QVBoxLayout(panel);
    stack->setContentsMargins(18, 16, 18, 14);
    stack->setSpacing(12);
    label_ = new QLabel(QString::fromStdString(kestrilo::Loc("印刷データを準備中…")), panel);
    label_->setObjectName("printPreparationLabel");
    progress_ = new QProgressBar(panel);
    progress_->setObjectName("printPreparationProgress");
    progress_->setRange(0, kProgressSteps);
    progress_->setTextVisible(false);
    cancelButton_ = new QPushButton(QString::fromStdString(kestrilo::Loc("キャンセル")), panel);
    cancelButton_->setObjectName("printPreparationCancel");
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    row->addWidget(cancelButton_);
    stack->addWidget(label_);
    stack->addWidget(progress_);
    stack->addLayout(row);
    panel_ = panel;
}

PrintPreparationController::~PrintPreparationController() {
    // Covers a controller that goes away without finish. After finish the call may come a second
    // time, which Qt allows.
    if (panel_) panel_->deleteLater();
}

std::shared_ptr<PrintPreparationController> PrintPreparationController::run(ExportHost& host,
                                                                            std::vector<kestrilo::Layout> layouts,
                                                                            Completion completion) {
    QWidget* anchor = host.exportAnchor();
    // An anchor that is itself a top-level window yields null here, and the panel then opens
    // without a parent and not modal.
    QWidget* window = anchor && anchor->window() != anchor ? anchor->window() : nullptr;
    auto controller = std::make_shared<PrintPreparationController>(window, std::move(completion));
    controllerList().push_back(controller);
    controller->start(host, std::move(layouts));
    return controller;
}

void PrintPreparationController::start(ExportHost& host, std::vector<kestrilo::Layout> layouts) {
    // The panel, the control and the queued work all hold this weak pointer. A strong one in the
    // panel or in control_ would keep the controller alive through its own members.
    std::weak_ptr<PrintPreparationController> weak = weak_from_this();
    auto* panel = static_cast<PrintPreparationPanel*>(panel_.data());
    panel->onReject = [weak] {
        if (auto self = weak.lock()) self->cancel();
    };
    // The panel is the context object, so the connection ends when the panel is destroyed.
    QObject::connect(cancelButton_, &QPushButton::clicked, panel, [weak] {
        if (auto self = weak.lock()) self->cancel();
    });
    if (parent_) {
        panel->setWindowModality(Qt::WindowModal);
        panel->show();
    } else {
        panel->show();
        panel->raise();
        panel->activateWindow();
    }

    // The report may come from the export thread, so the widgets are touched only after the hop to
    // the main queue. A report that arrives after finish is dropped, because control_ is null by
    // then.
    control_ = std::make_shared<kestrilo::ExportJobControl>([weak](double fraction, const std::string& message) {
        kestrilo::DispatchQueue::main().async([weak, fraction, message] {
            auto self = weak.lock();
            if (!self || !self->isRunning() || !self->panel_) return;  // the panel goes with its window
            self->progress_->setValue(int(std::lround(std::clamp(fraction, 0.0, 1.0) * kProgressSteps)));
            self->label_->setText(QString::fromStdString(message));
        });
    });
    // Taken here, on the GUI thread: the job never reads the session.
    std::shared_ptr<const PDFExporter::Inputs> inputs = PDFExporter::takeInputs(host, layouts);
    // The job owns its share of the control and can go on asking it about cancellation even if the
    // controller is gone.
    std::shared_ptr<kestrilo::ExportJobControl> control = control_;
    kestrilo::DispatchQueue::global(kestrilo::QualityOfService::userInitiated)
        .async([weak, control, inputs, layouts = std::move(layouts)] {
            std::optional<std::vector<uint8_t>> pdf;
            try {
                pdf = kestrilo::PDFPackageBuilder::build(layouts,
                                                         PDFExporter::makeHost(inputs, true, std::nullopt, control));
            } catch (const std::exception& e) {
                // An exception ends as an empty result, which finish turns into the alert; it must
                // not leave the queue's block.
                kestrilo::Log::write(std::string("[export] print: ") + e.what());
                pdf.reset();
            }
            const bool cancelled = control->isCancelled();
            kestrilo::DispatchQueue::main().async([weak, pdf = std::move(pdf), cancelled]() mutable {
                if (auto self = weak.lock()) self->finish(std::move(pdf), cancelled);
            });
        });
}

// Only requests the stop. The panel remains, with its button disabled, until the job returns and
// finish runs. The control is told first, so this works even when the panel has already gone with
// its window.
void PrintPreparationController::cancel() {
    if (control_) control_->cancel();
    if (!panel_) return;
    cancelButton_->setEnabled(false);
    label_->setText(QString::fromStdString(kestrilo::Loc("キャンセルしています…")));
}

void PrintPreparationController::finish(std::optional<std::vector<uint8_t>> pdf, bool cancelled) {
    std::shared_ptr<PrintPreparationController> self = shared_from_this();  // alive to the end
    // Marks the controller as not running before anything else, so progress reports still queued
    // are ignored.
    control_.reset();
    if (panel_) {
        panel_->hide();
        panel_->deleteLater();
    }
    // Drops the list's reference, possibly the last one besides self.
    std::erase(controllerList(), self);
    // Checked before the data, so a cancelled job raises no failure alert although it may have no
    // PDF.
    if (cancelled) return;
    // An empty PDF counts as a failure just like a missing one. The panel is already hidden here,
    // so whatever the completion opens does not compete with it.
    if (pdf && !pdf->empty()) {
        if (completion_) completion_(*pdf);
        return;
    }
    AlertRequest alert;
    alert.style = AlertStyle::warning;
    alert.message = kestrilo::Loc("印刷データの生成に失敗しました");
    prompter().alert(alert);
}

}  // namespace sorvane
