#pragma once
// Handle geometry of the editor: pointer movement turned into new boxes and line ends (with the
// object's rotation corrected for, so the opposite handle stays put on screen), where the rotation
// knob sits, the image-crop draft, and the zoom bounds. Angles in degrees; a positive angle turns
// clockwise on screen (y grows downwards).
#include "layout_editing/HandleFracs.h"
#include "vector_geometry/GeoTypes.h"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace kestrilo {

struct Annotation;

namespace LayoutHandleGeom {

// The same eight handles as the grid's table.
inline constexpr const auto& handleFracs = HandleFracs::all;

struct RotateKnob {
    GeoPoint center, handle;
};
struct FrozenRotation {
    GeoPoint center;
    double dist = 0, deg = 0;
};

GeoPoint rotatedPoint(GeoPoint p, GeoPoint around, double deg);
std::pair<double, double> localResizeDelta(double dx, double dy, double rotationDeg);
GeoRect resizedRect(const GeoRect& orig, std::string_view handle, double dx, double dy, bool lockAspect);
GeoRect rotationCorrectedResize(std::string_view handle, const GeoRect& orig, const GeoRect& nr, double rotationDeg);
// (p1, p2) unrotated, so that drawn about their new midpoint the fixed end stays and the dragged
// one lands on newWorldPos.
std::pair<GeoPoint, GeoPoint> rotationCorrectedEndpoint(GeoPoint origP1, GeoPoint origP2, bool draggedIsP1,
                                                        GeoPoint newWorldPos, double rot);
std::optional<RotateKnob> rotateGeom(const Annotation& annotation, double extraDist);
std::optional<RotateKnob> bulkRotateGeom(std::optional<std::array<double, 4>> bbox, double repRotationDeg,
                                         double extraDist, std::optional<FrozenRotation> frozen);

}  // namespace LayoutHandleGeom

// Insets of an image crop from the left, top, right and bottom edges of the image annotation's box.
struct ImageCropDraft {
    double l = 0, t = 0, r = 0, b = 0;
    bool operator==(const ImageCropDraft&) const = default;
};

namespace ImageCropGeometry {

// A draft whose insets are all below this means no crop.
inline constexpr double commitEpsilon = 0.5;
// Keeps at least 4 pixels of the image in each direction.
ImageCropDraft clamped(ImageCropDraft draft, double w, double h);
ImageCropDraft applyHandleDrag(ImageCropDraft draft, std::string_view handle, double dx, double dy);
GeoRect cropBox(double x, double y, double w, double h, const ImageCropDraft& draft);
inline GeoRect imageBox(double x, double y, double w, double h) { return {x, y, w, h}; }

}  // namespace ImageCropGeometry

namespace LayoutZoomLimits {
inline constexpr double min = 0.05;
inline constexpr double max = 29.2;
inline constexpr double zoomFieldMaxPercent = 2920;
inline constexpr double paperGutterPx = 37.79527559055118;  // 1 cm at 96 pixels per inch
}  // namespace LayoutZoomLimits

}  // namespace kestrilo
