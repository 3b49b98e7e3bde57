#pragma once
// What the object finder needs of the view beyond the document: once the ticked groups became the
// selection, the overlay shows it. The layout view implements it.
#include "panels/PanelHost.h"

namespace sorvane {

class ObjectFinderHost : public virtual PanelHost {
public:
    virtual void syncOverlaySelection() = 0;
};

}  // namespace sorvane
