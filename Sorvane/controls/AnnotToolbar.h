#pragma once
// The toolbar across the top of the layout editor: a header row with what works on whole layouts
// (the file list toggle, the batch report, the paper, export and printing) and the tool row with the
// drawing modes, arrange, align and distribute, colours, font size and line width, the image DPI
// row, the text groups, the geometry fields and the selection summary. It never holds the document:
// every action fetches the view's layout document at the time of the click and does nothing once
// the host view is gone.
#include "controls/LayoutViewBar.h"

#include <QTimer>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;

namespace kestrilo {
struct Annotation;
}

namespace sorvane {

class AspectLockToggle;
class ColorBarButton;
class FlatToolButton;
class LineWidthPreview;
class ToolModeButton;
class ValueDropdownField;
struct ToolbarIcon;

class AnnotToolbar final : public LayoutViewBar {
    Q_OBJECT
public:
    // Layout pixels in a centimetre: the double just above 96 / 2.54, for display and commits alike.
    static constexpr double kPxPerCm = 37.795275590551185;

    explicit AnnotToolbar(LayoutBarHost* host, QWidget* parent = nullptr);

    // --- Tool modes ------------------------------------------------------------------------------------
    std::map<std::string, ToolModeButton*> modeButtons;  // "select", "arrow:end", ..., every parametric kind
    std::string selectedModeKey = "select";
    std::string curArrowStyle = "classic";
    std::string curArrowSize = "small";
    std::optional<std::string> curLineDash;
    std::string curShapeKind = "blockarrow";
    ToolModeButton* arrowEndBtn = nullptr;
    ToolModeButton* arrowStartBtn = nullptr;
    ToolModeButton* shapeModeBtn = nullptr;
    ToolModeButton* lineBtn = nullptr;
    FlatToolButton* groupBtn = nullptr;
    FlatToolButton* ungroupBtn = nullptr;

    // --- Header row -------------------------------------------------------------------------------------
    QToolButton* fileListToggleBtn = nullptr;
    QComboBox* batchGroup = nullptr;
    std::vector<std::string> batchGroupNames;
    QComboBox* batchOrder = nullptr;
    QComboBox* batchCount = nullptr;
    FlatToolButton* batchButton = nullptr;
    QComboBox* paperPopup = nullptr;
    FlatToolButton* exportButton = nullptr;
    FlatToolButton* printButton = nullptr;
    FlatToolButton* printAllButton = nullptr;

    // --- Tool row ----------------------------------------------------------------------------------------
    QWidget* toolRow = nullptr;
    ColorBarButton* strokeColorBtn = nullptr;
    ColorBarButton* fillColorBtn = nullptr;
    ValueDropdownField* fontSizeField = nullptr;
    LineWidthPreview* lineWidthPreview = nullptr;
    ValueDropdownField* lineWidthField = nullptr;
    QLineEdit* dpiField = nullptr;
    FlatToolButton* dpiLockBtn = nullptr;
    QWidget* dpiRow = nullptr;
    QWidget* fontCell = nullptr;
    QWidget* lwCell = nullptr;
    QTimer dpiLiveTimer;
    std::optional<std::string> editingImageId;
    QWidget* textAlignGroup = nullptr;
    QWidget* textVAlignGroup = nullptr;
    QWidget* textStyleGroup = nullptr;
    std::map<std::string, ToolModeButton*> textAlignBtns, textVAlignBtns, textStyleBtns;
    QLineEdit* objHeightCm = nullptr;
    QLineEdit* objWidthCm = nullptr;
    QLineEdit* objXCm = nullptr;
    QLineEdit* objYCm = nullptr;
    AspectLockToggle* aspectLock = nullptr;
    QLineEdit* scaleWPct = nullptr;
    QLineEdit* scaleHPct = nullptr;
    QLineEdit* angleField = nullptr;
    QWidget* objectSizeTools = nullptr;
    QWidget* objectPosTools = nullptr;
    QWidget* annotEditGroup = nullptr;
    QLabel* selInfoMain = nullptr;
    QLabel* selInfoStroke = nullptr;
    QLabel* selInfoFill = nullptr;
    bool sizeEditUpdating = false;
    bool sizeEditActive = false;
    bool scaleEditActive = false;
    std::optional<double> aspectRatio;
    struct NumericWidths {
        int size = 0, scale = 0, position = 0, angle = 0, font = 0, lineWidth = 0;
    };
    std::optional<NumericWidths> cachedNumericWidths;
    int cachedNumericWidthsHeight = -1;

    // --- Synchronisation ------------------------------------------------------------------------------------
    void syncFromSelection(const std::optional<kestrilo::Annotation>& primary, bool allText, bool canGroup,
                           bool canUngroup);
    void syncModeButtons();
    void updateGeometryFields();
    void updateNumericFieldWidths();
    // While the pointer draws or drags on the page the bar keeps its height, so groups shown by the
    // press (a box selected, a tool's fields) do not move the page under the pointer; the rows take
    // the height they need once the button is let go.
    void holdHeight(bool held);
    // Shows the layout's paper without applying it again; a paper outside the menu selects nothing.
    void syncPaper(const std::optional<std::string>& paper);
    std::string layoutDebugDump();

    // --- Commands ----------------------------------------------------------------------------------------------
    void selectToolMode(const std::string& key, const std::optional<std::string>& variant = std::nullopt);
    void selectLineTool();
    void selectShapeTool();
    void setArrowPreset(const std::string& style, const std::string& size);
    void setLineDash(const std::optional<std::string>& dash);
    void updateSelectionInfo();
    void setBatchGroupNames(std::vector<std::string> names);
    void setTextStyleState(bool bold, bool italic, bool sup, bool sub, const std::optional<std::string>& align);
    void commitGeometryField(int tag);
    static std::optional<double> parseFieldNumber(const QLineEdit& field);
    void fontSizeChosen(double size);
    void lineWidthChosen(double width);
    void commitLineWidth(double width);
    void applyTextAlign(const std::string& key);
    void runBatch();

    // The menus, built afresh for each click (Part of the commands; tests read them).
    void buildShapeMenu(QMenu& menu);
    void buildArrowMenu(QMenu& menu, bool headAtStart);
    void buildDashMenu(QMenu& menu);
    void buildFontSizeMenu(QMenu& menu);
    void buildLineWidthMenu(QMenu& menu);
    void shapeChosen(const std::string& kind);
    void arrowPresetChosen(const std::string& represented);
    void lineDashChosen(const std::string& represented);

    void paperChanged();
    void dpiLockChanged();
    void fileListToggleClicked();
    void exportClicked();
    void printClicked();
    void printAllClicked();
    // The refresh after arrange, flip, align and distribute.
    void refreshHost();

signals:
    // What the host does not offer yet: the colour picker at a bar, the repair menu and the object
    // finder at their buttons, the crop of the selected image, and a resolution typed for an image
    // (live while typing, committed when editing ends).
    void colorPickerRequested(const QString& target, QWidget* anchor);
    void repairMenuRequested(QWidget* anchor);
    void objectFinderRequested(QWidget* anchor);
    void cropRequested();
    void imageDpiRequested(const QString& imageId, double dpi, bool commit);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildHeaderRow();
    QWidget* buildToolRow();
    QWidget* buildModeColumns();
    QWidget* buildArrangeColumns();
    QWidget* buildTextGroups();
    QWidget* buildGeometryGroups();
    QLineEdit* geometryField(int tag, const char* tooltip, int width);
    ToolModeButton* addModeButton(const std::string& key, ToolModeButton* button);
    FlatToolButton* flatIconButton(const ToolbarIcon& icon, const char* tooltip, std::function<void()> action);
    void popUpMenu(QWidget* sender, int dy, const std::function<void(QMenu&)>& build);
    void editingBegan(QLineEdit* field);
    void editingEnded(QLineEdit* field);
    void dpiTextChanged();
    int fittingWidth(QLineEdit* field, const std::vector<QString>& samples) const;
    std::map<int, QLineEdit*> geometryFields_;
    std::function<void()> fitHeight_;
    bool heightHeld_ = false;
};

}  // namespace sorvane
