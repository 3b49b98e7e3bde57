#pragma once
// The toolbar across the top of the layout editor. Its header row carries what works on whole
// layouts: the file list toggle, the paper of the current layout, export and printing. Every action
// goes to the host view at the time of the click and does nothing once the host is gone.
#include "layout_editor/LayoutViewBar.h"

#include <optional>
#include <string>

class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace sorvane {

class NativeLayoutView;

class AnnotToolbar final : public LayoutViewBar {
    Q_OBJECT
public:
    explicit AnnotToolbar(NativeLayoutView* host, QWidget* parent = nullptr);

    QToolButton* fileListToggleBtn = nullptr;
    QComboBox* paperPopup = nullptr;
    QPushButton* exportButton = nullptr;
    QPushButton* printButton = nullptr;
    QPushButton* printAllButton = nullptr;

    // Shows the layout's paper without applying it again; a paper outside the menu selects nothing.
    void syncPaper(const std::optional<std::string>& paper);

    void paperChanged();
    void fileListToggleClicked();
    void exportClicked();
    void printClicked();
    void printAllClicked();
};

}  // namespace sorvane
