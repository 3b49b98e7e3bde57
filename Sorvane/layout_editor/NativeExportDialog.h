#pragma once
// The export dialog of a layout view: which layouts, the format and its resolution, then the job on
// the dialog's own serial queue with progress and cancellation. PDF and Illustrator (the same PDF
// under ".ai") are written here; the PPTX and PNG entries stay listed but disabled until their
// exporters exist. Nothing is remembered between openings.
#include "workspace_model/Layout.h"

#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace kestrilo {
class DispatchQueue;
class ExportJobControl;
}  // namespace kestrilo

namespace sorvane {

class NativeLayoutView;

class NativeExportDialog final : public QWidget {
    Q_OBJECT
public:
    // Opens a new dialog for the host's session, centred and in front.
    static NativeExportDialog* present(NativeLayoutView& host);
    static const std::vector<QPointer<NativeExportDialog>>& openDialogs();

    explicit NativeExportDialog(NativeLayoutView& host);
    ~NativeExportDialog() override;

    // "pdf", "pptx", "png" or "ai" from the format menu's index.
    static std::string formatKey(int index);
    std::string selectedFormat() const;
    std::optional<int> selectedDpi() const;  // the resolution item read as a whole number
    std::vector<int64_t> checkedIndices() const;
    bool isRunning() const { return jobControl != nullptr; }

    void onSelectAllToggled();
    void onRowCheckboxToggled();
    void onFormatChanged();
    void onCancel();
    void onExport();
    void closeDialog();

    // A job returns none on success, else the message to show; cancellation is read from the control.
    using Job = std::function<std::optional<std::string>(kestrilo::ExportJobControl&)>;
    void startJob(Job job);
    void finishJob(const std::shared_ptr<kestrilo::ExportJobControl>& control, const std::optional<std::string>& error);

    QPointer<NativeLayoutView> host;
    std::vector<QCheckBox*> checkboxes;
    QCheckBox* selectAllBox = nullptr;
    QComboBox* formatPopup = nullptr;
    QComboBox* dpiPopup = nullptr;
    QWidget* dpiRow = nullptr;
    QWidget* pptxOptRow = nullptr;
    QCheckBox* ticksAsTextBox = nullptr;
    QCheckBox* gatesAsShapesBox = nullptr;
    QLabel* hintLabel = nullptr;
    QLabel* statusLabel = nullptr;
    QProgressBar* progressIndicator = nullptr;
    QPushButton* cancelBtn = nullptr;
    QPushButton* exportBtn = nullptr;
    std::shared_ptr<kestrilo::ExportJobControl> jobControl;
    QPointer<QWidget> blockedHostWindow;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void exportPdf(bool illustrator);
    void setStatus(const std::string& text, bool error);
    void setControlsEnabled(bool enabled);
    void syncSelectAll();

    std::shared_ptr<kestrilo::DispatchQueue> exportQueue_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace sorvane
