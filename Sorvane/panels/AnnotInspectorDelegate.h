#pragma once
// What the inspector of the selection needs of the view beyond the document: the text being edited and
// its colour, the selected plot item and its gloss, and the edits that go through the view (the box of
// the selection, a plot item's gloss, the colour of edited text, the gradient editor). The layout view
// implements it.
#include "panels/PanelHost.h"
#include "workspace_model/StyleRecords.h"

#include <QRectF>

#include <optional>
#include <string>

namespace sorvane {

class AnnotInspectorDelegate : public virtual PanelHost {
public:
    // The annotation open in the text editor, and the colour of its selected words while one is.
    virtual const std::optional<std::string>& editingAnnotId() const = 0;
    virtual std::optional<std::string> editedTextColor() const = 0;
    // A colour for the edited text's selected words, as the colour picker commits it.
    virtual void colorPickerDidCommit(const std::string& color, const std::string& target) = 0;
    // The plot item's box on the active layout; none when it is not there.
    virtual std::optional<QRectF> activePlotItem(const std::string& itemId) = 0;
    // The gloss of the first selected plot item.
    virtual std::optional<kestrilo::Gloss> primarySelectedPlotItem() = 0;
    virtual void setSelectionSize(std::optional<double> w, std::optional<double> h) = 0;
    virtual void moveSelectionTo(std::optional<double> x, std::optional<double> y) = 0;
    virtual void applyGlossToSelectedItems(const std::optional<kestrilo::Gloss>& gloss) = 0;
    // Opens the gradient editor for the selection's fill or stroke.
    virtual void presentGradientEditor(const std::string& target) = 0;
};

}  // namespace sorvane
