// The live step of a drag of the selection, shared by the overlay's move gesture and the diagnostic mode.
#include "layout_editor/LayoutView.h"

#include "layout_document/LayoutDoc.h"

namespace sorvane {

void LayoutView::dragSelectionLive(double dx, double dy) {
    kestrilo::LayoutDoc& d = doc();
    d.moveSelectedFromSnapshot(dx, dy);
    std::vector<std::string> items;
    for (const std::string& id : d.selSet())
        if (d.itemIndex(id)) items.push_back(id);
    if (!items.empty()) followMovedPlots(items);
    if (!dragGeomBoxBase) {
        if (const std::optional<kestrilo::LayoutDoc::Rect> box = d.selectionGeomBox())
            dragGeomBoxBase = QRectF(box->x - dx, box->y - dy, box->w, box->h);
    }
    dragGeomBoxDelta = QPointF(dx, dy);
    rebuildDisplayList(false);
}

}  // namespace sorvane
