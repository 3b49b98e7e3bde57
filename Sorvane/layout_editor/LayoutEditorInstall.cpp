#include "layout_editor/LayoutEditorInstall.h"

#include "layout_editor/LayoutView.h"
#include "export_ui/SelectionExport.h"
#include "shell/AppDelegate.h"
#include "shell/ShellViewController.h"
#include "shell/SessionWindows.h"

namespace sorvane {

void enableLayoutEditor() {
    CombinedWindowController::layoutViewFactory() = [](const Session& session, QWidget* parent) -> QWidget* {
        return new LayoutView(session, parent);
    };
    // With its layout shown, the session's window undoes and redoes the layout document's steps.
    AppDelegate::undoRoutes().push_back([](QWidget*, const Session& session, bool redo) {
        CombinedWindowController* controller = session ? CombinedWindowController::find(session.get()) : nullptr;
        auto* view = controller ? dynamic_cast<LayoutView*>(controller->layoutView()) : nullptr;
        if (!view || !view->isVisible()) return false;
        view->undoLayoutStep(redo);
        return true;
    });
    LayoutView::registerSelectionSaveCommands();
    // Other programs that take the editor's own copy as a picture get it at 300 dpi.
    LayoutView::selectionPNGRenderer() = [](LayoutView& view, const kestrilo::ClipboardBlob& blob) {
        return SelectionExport::buildCopyPNG(view, blob, 300);
    };
    // Files dropped on a workspace window or placed from the File menu go into that session's layout.
    ShellViewController::layoutFileImporter() = [](const Session& session, const std::vector<std::string>& paths,
                                                         double x, double y) {
        CombinedWindowController* controller = session ? CombinedWindowController::find(session.get()) : nullptr;
        auto* view = controller ? dynamic_cast<LayoutView*>(controller->layoutView()) : nullptr;
        if (!view) return;
        view->importFilesIntoWorkspace(std::vector<std::filesystem::path>(paths.begin(), paths.end()), x, y);
    };
}

}  // namespace sorvane
