#pragma once
// The workspace content of a session window: the top bar, the sample and gate outline with the group
// bar above it, and the content area with the desktop of floating plot panels and the statistics pane.
// It receives the session's files-changed, groups-changed and status callbacks and answers every
// button, menu and drop of the window. Main thread only.
#include "shell/WorkspaceOutline.h"

#include <QObject>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QColor;
class QColorDialog;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QSplitter;
class QToolButton;
class QWidget;

namespace kestrilo {
class SorvaneApp;
}

namespace sorvane {

class DesktopGridView;
class FileDropRootView;
class GroupBar;
class GroupBarView;
class StatsView;
class GraphPanel;
class MenuBarButton;
class PlotPanelContent;
class WSOutlineView;
struct PlotPanelRequest;

using Session = std::shared_ptr<kestrilo::SorvaneApp>;

// What a new plot panel shows: set by the application (the plot view); a plain title view without it.
using PlotPanelContentFactory =
    std::function<std::unique_ptr<PlotPanelContent>(const Session& session, const PlotPanelRequest& request)>;

class ShellViewController final : public QObject {
    Q_OBJECT
public:
    explicit ShellViewController(Session session);
    ~ShellViewController() override;

    static PlotPanelContentFactory& plotPanelContentFactory();
    // Set by the application once those windows exist: the compensation editor of a sample, and the
    // layout editor's import of files dropped on the window (at a layout point).
    static std::function<void(const Session&, const std::string& fileId)>& compensationEditorOpener();
    static std::function<void(const Session&, const std::vector<std::string>& paths, double x, double y)>&
    layoutFileImporter();

    const Session& app() const { return app_; }
    // The root view; built on first use.
    QWidget* view();
    bool isViewLoaded() const;

    // --- Views ----------------------------------------------------------------------------------------
    WSOutlineView* outline() const { return outline_; }
    WSOutlineModel* outlineModel() const { return model_; }
    DesktopGridView* desktop() const { return desktop_; }
    StatsView* statsView() const { return statsView_; }
    GroupBarView* groupBar() const { return groupBar_; }
    // The bar's handlers: pills, renaming, dropped rows, reordering.
    GroupBar* groupBarComponent() const { return groupBarComponent_.get(); }
    QScrollArea* groupScroll() const { return groupScroll_; }
    QWidget* leftPanelView() const { return leftPanelView_; }
    QWidget* contentArea() const { return contentArea_; }
    QSplitter* splitView() const { return splitView_; }
    QLabel* emptyHintLabel() const { return emptyHintLabel_; }
    QLabel* statusLabel() const { return statusLabel_; }
    QLabel* autoCompInfoLabel() const { return autoCompInfoLabel_; }
    QCheckBox* autoCompCheckbox() const { return autoCompCheckbox_; }
    QPushButton* delBtn() const { return delBtn_; }
    QAbstractButton* selectAllCheckbox() const { return selectAllCheckbox_; }
    MenuBarButton* layoutMenuButton() const { return layoutMenuButton_; }
    MenuBarButton* statsBtn() const { return statsBtn_; }
    MenuBarButton* compBtn() const { return compBtn_; }
    QToolButton* workspaceHeaderToggleBtn() const { return workspaceHeaderToggleBtn_; }
    QWidget* embeddedLayout() const { return embeddedLayout_; }
    QWidget* topBar() const { return topBar_; }
    std::function<void(bool layoutShown)> onContentAreaChanged;

    // --- File list and content area ---------------------------------------------------------------------
    bool fileListVisible() const { return fileListVisible_; }
    void setFileListVisible(bool visible);
    void toggleFileListVisible() { setFileListVisible(!fileListVisible_); }
    static int dividerMinPosition(bool fileListVisible) { return fileListVisible ? 240 : 0; }
    static int dividerMaxPosition(int splitWidth, int dividerThickness) {
        return std::max(splitWidth - dividerThickness - 300, 240);
    }
    void showEmbeddedLayout(QWidget* layoutView);
    void showDesktop();
    void syncHeaderButtons();
    void updateDeleteButton();
    void updateEmptyHint(bool afterRebuild);
    void promptNewGroup();

    // --- Outline ------------------------------------------------------------------------------------------
    void rebuildTree();
    // While a workspace's sample headers are read: its samples as placeholder rows after the samples
    // of the session (none: the placeholders go).
    void showPendingSamples(std::vector<std::string> fileNames);
    const std::vector<std::string>& pendingSamples() const { return pendingSamples_; }
    void expandAllFiles();
    void updateSortHeaders();
    void recomputeCounts();
    void mergeCounts(const CountMap& counts);
    const std::vector<std::unique_ptr<WSNode>>& tree() const;
    const std::unordered_set<std::string>& checked() const { return checked_; }
    const std::optional<CbBrush>& cbBrush() const { return cbBrush_; }
    std::optional<std::string> selectedFileId() const;
    void selectionDidChange();
    void sortColumnClicked(int column);
    // Count jobs started since the controller was made (coalesced bursts count once).
    int countJobsStarted() const { return countJobsStarted_; }
    // Count jobs whose results were merged (overtaken ones are dropped unmerged).
    int countJobsMerged() const { return countJobsMerged_; }

    void beginCheckBrush(const std::string& fileId);
    // The row under a point of the outline's viewport.
    void continueCheckBrush(const QPoint& viewportPoint);
    void endCheckBrush() { cbBrush_.reset(); }

    // --- Drag and drop of gate rows ---------------------------------------------------------------------
    // The operation a gate-row drop onto the node would be (none: refused); copyHeld is the copy key.
    std::optional<bool /*copy*/> validateGateDrop(const WSNode* target, const std::string& payload, bool copyHeld) const;
    bool acceptGateDrop(const WSNode* target, const std::string& payload, bool copyHeld);

    // --- Actions -------------------------------------------------------------------------------------------
    void openFCS();
    void saveWS();
    void loadWS();
    void openLayoutWindow();
    void showStats();
    void openCompForSelectedFile();
    void autoCompToggled();
    void undoWS();
    void fileChecked(const std::string& fileId, bool on);
    void selectAllToggled(bool on);
    void deleteChecked();
    void confirmRemoveSamples(const std::vector<std::string>& fileIds);
    bool deleteSelectedRowsByKey();
    bool deleteSelectedGate();
    void rowDoubleClicked(const WSNode* node);
    // Fills the context menu for the row under it (none: empty); sets menuNode.
    void menuNeedsUpdate(QMenu& menu, const WSNode* clicked);
    std::optional<WSNode::Kind> menuNode() const { return menuNode_; }
    std::optional<kestrilo::GateObj> menuGate() const;
    void miGateRename();
    void miGateDelete();
    void miGateColor();
    void swatchClicked(const std::string& fileId, const std::string& gateId);
    void gateColorChanged(const QColor& color);
    void gateUniqueChecked(const std::string& fileId, const std::string& gateId, bool on);
    // point and bounds in the dot's own coordinates (y down).
    void openGroupColorPanel(const std::string& fileId, const QPointF& point, const QRectF& dotBounds);
    void groupColorChanged(const QColor& color);
    std::optional<std::pair<std::string, std::string>> colorGate() const { return colorGate_; }
    std::optional<int64_t> colorGroupTarget() const { return colorGroupTarget_; }
    static std::string colorHexString(const QColor& color);

    // --- Dropped files --------------------------------------------------------------------------------------
    void handleDroppedFiles(const std::vector<std::string>& paths);
    // Every FCS file below the folder (by extension, or by its first bytes whatever its name), by file
    // name. The folder itself may be a symbolic link; links inside it are not followed and each folder
    // is read once. Safe to call off the main thread.
    static std::vector<std::string> collectFcsFiles(const std::string& folder);
    // The kinds of file a layout takes (PDF, Illustrator, SVG, PowerPoint, images), lower case.
    static const std::vector<std::string>& layoutFileExtensions();

    // --- Plot panels ------------------------------------------------------------------------------------------
    GraphPanel* openPlotPanel(const std::string& fileId, const std::optional<std::string>& popId,
                              std::optional<int64_t> xChan = {}, std::optional<int64_t> yChan = {});
    std::vector<GraphPanel*> graphPanels() const;  // bottom first
    bool bringClickedPanelToFront(const QPoint& globalPoint);
    void closeTopGraphPanel();

    // --- Probes of the diagnostic mode ---------------------------------------------------------------------
    std::optional<std::pair<bool, bool>> statsCompButtonsHidden() const;
    // A whole reorder drag of one group's pill dropped on another's, and one onto its own right end
    // (the order seen during the drag); the group bar carries them out.
    void simulatePillDrag(int64_t source, int64_t target);
    std::optional<std::vector<int64_t>> simulatePillDragToEnd(int64_t index);
    // The add pill's action.
    void addGroup() { promptNewGroup(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadView();
    void layoutRootViews();
    QWidget* buildTopBar();
    QWidget* buildLeftPanel();
    QWidget* buildContentArea();
    void applyFileListVisibility();
    void startCountJob();
    // One batch of a count job's results; `last` ends the job.
    void countBatchFinished(uint64_t request, CountMap counts, bool last);
    void showColorPanel(const QColor& initial, bool forGroup);
    void finishDroppedFiles(std::vector<std::pair<std::string, std::vector<std::string>>> folders,
                            std::vector<std::string> fcs, std::vector<std::string> workspaces,
                            std::vector<std::string> others, std::vector<std::string> unknown);
    void wirePanel(GraphPanel& panel);
    // The gate's deletion after the session's question; false when the session has none to ask.
    bool confirmDeleteGate(const std::string& fileId, const std::string& gateId);
    bool menuRowIsSelected() const;

    Session app_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // weak handles of deferred work
    QPointer<FileDropRootView> root_;
    QSplitter* splitView_ = nullptr;
    QWidget* leftPanelView_ = nullptr;
    QToolButton* workspaceHeaderToggleBtn_ = nullptr;
    WSOutlineView* outline_ = nullptr;
    WSOutlineModel* model_ = nullptr;
    StatsView* statsView_ = nullptr;
    std::unique_ptr<GroupBar> groupBarComponent_;
    GroupBarView* groupBar_ = nullptr;
    QScrollArea* groupScroll_ = nullptr;
    DesktopGridView* desktop_ = nullptr;
    QWidget* contentArea_ = nullptr;
    QWidget* topBar_ = nullptr;
    QPointer<QWidget> embeddedLayout_;
    MenuBarButton* layoutMenuButton_ = nullptr;
    MenuBarButton* statsBtn_ = nullptr;
    MenuBarButton* compBtn_ = nullptr;
    bool fileListVisible_ = true;
    std::unordered_set<std::string> checked_;
    QPushButton* delBtn_ = nullptr;
    QAbstractButton* selectAllCheckbox_ = nullptr;
    QCheckBox* autoCompCheckbox_ = nullptr;
    QLabel* autoCompInfoLabel_ = nullptr;
    QWidget* autoCompSeparator_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QLabel* emptyHintLabel_ = nullptr;
    bool didApplyInitialPanelWidth_ = false;
    std::optional<CbBrush> cbBrush_;
    std::optional<WSNode::Kind> menuNode_;
    std::optional<std::pair<std::string, std::string>> colorGate_;
    std::optional<int64_t> colorGroupTarget_;
    bool colorUndoPending_ = false;  // the colour panel's session has not recorded its undo step yet
    QPointer<QColorDialog> colorPanel_;

    // Counts: one job at a time; requests during a job make it stale and start one more after it.
    uint64_t countRequest_ = 0;
    std::vector<std::string> pendingSamples_;
    bool countJobScheduled_ = false;
    bool countJobRunning_ = false;
    bool countJobPending_ = false;
    std::shared_ptr<std::atomic<bool>> countCancel_;
    int countJobsStarted_ = 0;
    // About this many gates' counts per batch a job hands back.
    static constexpr size_t kCountsPerBatch = 1000;
    int countJobsMerged_ = 0;
};

}  // namespace sorvane
