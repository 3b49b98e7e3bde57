// The overlay's drawing counters as the diagnostic mode prints them.
#include "layout_editor/LayoutEditOverlay.h"

#include "foundation/NumberText.h"

namespace sorvane {

std::string LayoutEditOverlay::drawStateDescription() const {
    return "drawEnter=" + kestrilo::NumberText::integer(drawEnterCount) +
           " caretDrawn=" + kestrilo::NumberText::integer(caretDrawnCount);
}

}  // namespace sorvane
