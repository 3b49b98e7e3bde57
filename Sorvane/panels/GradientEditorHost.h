#pragma once
// What the gradient editor needs of the view beyond the document: the gradient applied to the selected
// shapes' fill or stroke, live. The layout view implements it.
#include "panels/PanelHost.h"
#include "workspace_model/StyleRecords.h"

#include <optional>
#include <string>

namespace sorvane {

class GradientEditorHost : public virtual PanelHost {
public:
    virtual void applyGradient(const std::optional<kestrilo::Gradient>& gradient, const std::string& target) = 0;
};

}  // namespace sorvane
