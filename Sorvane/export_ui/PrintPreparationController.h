#pragma once
// The pages of layouts turned into the PDF to print, on the export queue behind a small progress
// panel with a cancel button (window-modal over the host's window). The finished data goes to the
// completion on the GUI thread; a cancelled job calls nothing, a failed one says so.
#include "workspace_model/Layout.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QDialog;
class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace kestrilo {
class ExportJobControl;
}

namespace sorvane {

class ExportHost;

class PrintPreparationController : public std::enable_shared_from_this<PrintPreparationController> {
public:
    using Completion = std::function<void(const std::vector<uint8_t>& pdf)>;

    // GUI thread. The layouts are copies, in page order.
    static std::shared_ptr<PrintPreparationController> run(ExportHost& host, std::vector<kestrilo::Layout> layouts,
                                                           Completion completion);
    // The running controllers; each leaves the list when it finishes.
    static const std::vector<std::shared_ptr<PrintPreparationController>>& activeControllers();

    void cancel();
    QDialog* panel() const { return panel_; }
    QPushButton* cancelButton() const { return panel_ ? cancelButton_ : nullptr; }
    bool isRunning() const { return control_ != nullptr; }

    PrintPreparationController(QWidget* parentWindow, Completion completion);
    ~PrintPreparationController();
    PrintPreparationController(const PrintPreparationController&) = delete;
    PrintPreparationController& operator=(const PrintPreparationController&) = delete;

private:
    void start(ExportHost& host, std::vector<kestrilo::Layout> layouts);
    void finish(std::optional<std::vector<uint8_t>> pdf, bool cancelled);

    QPointer<QWidget> parent_;
    QPointer<QDialog> panel_;
    // Children of the panel: used only while panel_ is set.
    QLabel* label_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    std::shared_ptr<kestrilo::ExportJobControl> control_;
    Completion completion_;
};

}  // namespace sorvane
