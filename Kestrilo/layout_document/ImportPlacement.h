#pragma once
// Placing imported annotations on a page, and the image kinds the import takes. Pure functions.
#include "workspace_model/Annotation.h"

#include <optional>
#include <string>
#include <vector>

namespace kestrilo {

namespace ImportFormatPriority {
inline const std::vector<std::string> imageExtensions{"png", "jpg", "jpeg", "gif", "bmp", "webp"};
inline const std::vector<std::string> clipboardImageKinds{"png", "tiff", "jpeg", "gif", "bmp"};
}  // namespace ImportFormatPriority

namespace ImportPlacement {

struct FitWithin {
    std::optional<double> w, h;  // page pixels; an unset side does not limit
};
struct Bounds {
    double l = 0, t = 0, r = 0, b = 0;
    bool operator==(const Bounds&) const = default;
};

std::optional<Bounds> annotBounds(const std::vector<Annotation>& annots);
// One annotation mapped by X(v) = dropX + scale·(v − origin x), likewise in y; lengths in points
// follow the fit factor only.
Annotation transformAnnot(Annotation a, double originX, double originY, double scale, double dropX, double dropY,
                          double fit);
// The content's top-left corner lands on the drop point, scaled by the unit scale and shrunk (never
// enlarged) to fit the box.
std::vector<Annotation> place(std::vector<Annotation> annots, double dropX, double dropY,
                              const std::optional<FitWithin>& fitWithin, double unitScale);

}  // namespace ImportPlacement
}  // namespace kestrilo
