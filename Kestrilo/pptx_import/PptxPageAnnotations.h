#pragma once
// Annotations of an embedded PDF page placed in slide space: their boxes, and every coordinate
// mapped from page space through a per-axis placement and the shape's transform.
#include "pptx_import/PptxGeometryTypes.h"
#include "workspace_model/JSONValue.h"

#include <optional>

namespace kestrilo {

// A page point p goes to (destX + scaleX (px - srcX), destY + scaleY (py - srcY)) in the shape's space.
struct PagePlacement {
    double destX = 0, destY = 0;
    double srcX = 0, srcY = 0;
    double scaleX = 1, scaleY = 1;
};

struct AnnotationBox {
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool operator==(const AnnotationBox&) const = default;
};

namespace PptxPageAnnotations {

std::optional<AnnotationBox> annotationBounds(const JSONValue::Object& annot);
// In place; lengths ("size", a text's "w") are multiplied by strokeScale.
void mapAnnotationGeometry(JSONValue::Object& annot, const PlacementTransform& transform, double strokeScale,
                           const PagePlacement& placement);
JSONValue::Object mapCommandPoints(const JSONValue::Object& command, const PlacementTransform& transform,
                                   const PagePlacement& placement);

}  // namespace PptxPageAnnotations
}  // namespace kestrilo
