#pragma once
// The compensation editor: the spillover matrix of one sample as a grid of channel-pair dot plots
// compensated with the matrix being edited. A drag in a cell solves one coefficient, the footer fine
// tunes the selected cell's two, and every change goes to the session for all samples. The editor
// always acts on the current session at the moment of each operation. Main thread only.
#include "comp_editor/BoundedSnapshotStack.h"
#include "sample_data/CompMath.h"
#include "sample_data/FCSChannel.h"
#include "sample_data/MetalEventStore.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLayout;
class QLineEdit;
class QMainWindow;
class QScrollArea;
class QSlider;
class QTimer;

namespace kestrilo {
class SorvaneApp;
}

namespace sorvane {

class CompCellView;
class CompChannelFilterFlowView;
class CompFooterView;
class HeaderMirrorScrollView;
class SliderFieldSync;

class CompEditor final : public QWidget {
public:
    using Matrix = kestrilo::CompMath::Matrix;
    enum class Scope { allFiles, thisFile };

    explicit CompEditor(QWidget* parent = nullptr);
    ~CompEditor() override;

    // A new editor window for the sample, loading it with all events; returns the window.
    static QMainWindow* openWindow(const std::string& fileId);
    // The windows opened by openWindow that are still open.
    static std::vector<QMainWindow*> openEditorWindows();
    // The window's Undo and Redo step an editor's matrix history while its window is in front.
    static void routeUndoToEditors();

    // --- Loading --------------------------------------------------------------------------------------
    void loadData(const std::string& fileId, const std::optional<std::string>& popId);
    void computePopulation();
    void computeCompVals();

    // --- The matrix -----------------------------------------------------------------------------------
    void pushSnapshot();
    void applyMatrix(Scope scope);
    void resetToOrig();
    void resetToZero();
    void undo() { stepHistory(true); }
    void redo() { stepHistory(false); }
    void stepHistory(bool undo);
    void setCoefficient(int64_t row, int64_t column, double value);
    void exportCompMatrix();
    void importCompMatrix();
    void savePreset();
    void showPresetList();

    // --- Controls -------------------------------------------------------------------------------------
    void rebuildFileMenu();
    void rebuildPopMenu();
    void rebuildChannelFilter();
    void fileChanged(int index);
    void popChanged(int index);
    void channelFilterToggled(QCheckBox* box);
    void gridDidScroll();
    double preferredContentWidth() const;
    double preferredContentHeight();
    // The width the title and buttons need side by side.
    double toolRowWidth() const;

    // --- The grid -------------------------------------------------------------------------------------
    void rebuildGrid();
    void updateCellLabel(const Matrix& m, CompCellView* cell) const;
    void refreshCell(CompCellView* cell);
    void selectCellForFineTune(CompCellView* cell);
    // Pointer positions in global screen coordinates (y down).
    void cellMouseDown(CompCellView* cell, QPointF globalPos);
    void cellMouseDragged(CompCellView* cell, QPointF globalPos);
    void cellMouseUp(CompCellView* cell);

    // Whether the editor holds a matrix of its current sample with its events parsed: only then may a
    // command write a matrix to the session or export one.
    bool hasUsableMatrix() const;

    // --- State ----------------------------------------------------------------------------------------
    std::string fileId;
    std::optional<std::string> popId;
    std::vector<kestrilo::FCSChannel> chans;
    std::vector<std::string> spillNames;
    Matrix mat;
    Matrix origMat;
    kestrilo::CompMath::ColumnViews rawData;   // views of rawColumns_
    std::vector<kestrilo::EventColumn> rawColumns_;
    int64_t tot = 0;
    std::vector<int32_t> pop;
    std::vector<kestrilo::CompMath::ChannelPair> fluor;
    std::vector<std::string> fileOrderSnapshot;
    std::vector<std::string> gateOrderSnapshot;
    std::map<int64_t, std::vector<double>> compVals;
    double redScale = 0.5;
    std::vector<CompCellView*> cells;
    BoundedSnapshotStack<Matrix> compSnapshots{30};
    std::set<int64_t> hiddenMi;
    bool dataLoaded = false;
    bool loadFailed = false;  // the events of the current file could not be read

    QPointer<CompCellView> dragCell;
    QPointF dragStart;
    double dragU0x = 0, dragU0y = 0;
    std::optional<char> dragDir;
    bool dragPushed = false;
    QPointer<CompCellView> selectedCell;

    QLabel* titleLabel = nullptr;
    QLabel* fileLbl = nullptr;
    QComboBox* fileSel = nullptr;
    QLabel* popLbl = nullptr;
    QComboBox* popSel = nullptr;
    QSlider* redScaleSlider = nullptr;
    QLineEdit* redScaleField = nullptr;
    SliderFieldSync* redScaleSync = nullptr;
    CompChannelFilterFlowView* channelFilterView = nullptr;
    QWidget* colHeaderDoc = nullptr;
    HeaderMirrorScrollView* colHeaderScroll = nullptr;
    QWidget* gridDoc = nullptr;
    QScrollArea* gridScroll = nullptr;
    QLabel* statusLabel = nullptr;
    CompFooterView* footerPanel = nullptr;
    QTimer* footerNumberPushTimer = nullptr;  // running: number edits share the last snapshot
    bool footerSliderPushed = false;
    QColor axisHeaderBgColor;
    QFont axisHeaderFont;
    double lastGridWidth = 0;

    static constexpr double colHeadH = 32, headW = 32, minCellSize = 70, maxCellSize = 160;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct LoadResult;
    void buildControls();
    void finishLoad(uint64_t token, std::vector<kestrilo::EventColumn> columns);
    void clearGrid();
    void unbindFooter();
    void setStatus(const std::string& text);
    QWidget* makeColumnHeader(const std::string& text, QWidget* parent) const;
    QWidget* makeRowHeader(const std::string& text, QWidget* parent) const;
    std::shared_ptr<kestrilo::SorvaneApp> session() const;
    double gridWidth() const;
    // The coefficient at (i, j) when both lie inside the matrix.
    double coefAt(int64_t i, int64_t j) const;
    void storeCoef(int64_t i, int64_t j, double value);

    QLayout* toolRow_ = nullptr;
    uint64_t loadToken_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace sorvane
