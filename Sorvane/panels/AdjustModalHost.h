#pragma once
// What the adjustment windows (image repairs, opacity and gloss, vector to PNG, shape modals) need of
// the view they adjust beyond the document: the image repairs, each committed as one undo step, and a
// drawing of annotations off the page. The layout view implements it.
#include "panels/PanelHost.h"
#include "workspace_model/Annotation.h"

#include <QRectF>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sorvane {

class AdjustModalHost : public virtual PanelHost {
public:
    using ImageSet = std::vector<std::pair<std::string, kestrilo::SharedText>>;  // annotation id, its data URL
    virtual void applyImageTone(const ImageSet& images, double low, double high) = 0;
    virtual void applyImageWhite(const ImageSet& images, const std::string& mode, double value) = 0;
    virtual void applyImageRoundCorners(const ImageSet& images, double pct) = 0;
    // The annotations within `box` (layout pixels) drawn into pxW × pxH premultiplied BGRA pixels,
    // top row first; none when they cannot be drawn.
    virtual std::optional<std::vector<uint8_t>> renderAnnotationsOffscreen(const std::vector<kestrilo::Annotation>& annots,
                                                                           QRectF box, int pxW, int pxH) = 0;
};

}  // namespace sorvane
