#include "layout_editor/LayoutEditorInstall.h"

#include "layout_editor/NativeLayoutView.h"
#include "shell/SessionWindows.h"

namespace sorvane {

void enableLayoutEditor() {
    NativeCombinedWindowController::layoutViewFactory() = [](const Session& session, QWidget* parent) -> QWidget* {
        return new NativeLayoutView(session, parent);
    };
}

}  // namespace sorvane
