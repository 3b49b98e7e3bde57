#pragma once
// The export dialog of a layout view: which layouts (with page thumbnails), the format and its
// resolution, then the job on the dialog's own serial queue with progress and cancellation: one PDF,
// Illustrator file (the same PDF under ".ai") or PPTX for all chosen layouts, or a PNG for each.
// Files are written whole or not at all. Nothing is remembered between openings.
#include "export_ui/ExportHost.h"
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

// Why an export could not be written (errno `code`, 0 when unknown, and the system's words), naming the
// file the user chose and what to do.
std::string exportWriteFailure(const std::filesystem::path& location, int code, const std::string& reason);

class ExportDialog final : public QWidget {
    Q_OBJECT
public:
    // Opens a new dialog for the host's session, centred and in front.
    static ExportDialog* present(ExportHost& host);
    static const std::vector<QPointer<ExportDialog>>& openDialogs();

    explicit ExportDialog(ExportHost& host);
    ~ExportDialog() override;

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

    // base + "_" + the layout name with each run outside A-Z a-z 0-9 _ - made one "_" + "_" + dpi + "dpi.png".
    static std::string pngFileName(const std::string& base, const std::optional<std::string>& layoutName, int dpi);
    // The names of one folder export: a name met before gets "_2", "_3", … before its extension.
    static std::vector<std::string> uniqueFileNames(const std::vector<std::string>& names);
    // The thumbnails' scale for a page of W × H: about 8,580 square points, the longer side at most 128.
    static double thumbnailScale(double pageW, double pageH);
    void exportPNG(const std::vector<int64_t>& indices, int dpi);
    // Thumbnails made so far (one per turn of the main queue).
    int64_t thumbnailsMade() const { return thumbnailsMade_; }

    // A job returns none on success, else the message to show; cancellation is read from the control.
    using Job = std::function<std::optional<std::string>(kestrilo::ExportJobControl&)>;
    void startJob(Job job);
    void finishJob(const std::shared_ptr<kestrilo::ExportJobControl>& control, const std::optional<std::string>& error);

    ExportHostRef host;  // empty once the host is gone
    std::vector<QCheckBox*> checkboxes;
    std::vector<QLabel*> thumbViews;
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
    void closeEvent(QCloseEvent* event) override;

private:
    void exportPdf(bool illustrator);
    void exportPPTX();
    void loadThumbnail(size_t index, std::shared_ptr<const std::vector<kestrilo::Layout>> layouts);
    void setStatus(const std::string& text, bool error);
    void setControlsEnabled(bool enabled);
    void syncSelectAll();

    std::shared_ptr<kestrilo::DispatchQueue> exportQueue_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    int64_t thumbnailsMade_ = 0;
};

}  // namespace sorvane
