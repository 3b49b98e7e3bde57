#pragma once
// A filled shape painted through a luminosity soft mask, as an RGBA image the PDF importer places.
#include "vector_geometry/GeoTypes.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrilo {

// The soft mask of an imported transparency group: one byte per pixel, row-major, top row first.
struct LumMask {
    std::vector<uint8_t> samples;
    int64_t w = 0;
    int64_t h = 0;
};

struct MaskedImage {
    std::vector<uint8_t> rgba;  // not premultiplied; uncovered pixels all 0
    int64_t width = 0;
    int64_t height = 0;
};

// Non-zero winding coverage of the polygon at pixel centres, in layout coordinates.
std::vector<uint8_t> polygonMask(const std::vector<GeoPoint>& points, int64_t width, int64_t height, double originX,
                                 double originY, double scale);

// The polygon filled with the colour, its alpha following the mask, at most 2048 pixels a side.
// Absent with `failed` set when the input cannot become an image (a tiny region, fewer than 3
// points, a distorted aspect, or a mask with fewer samples than its size); absent with `failed`
// clear when the image would be fully transparent.
std::optional<MaskedImage> lumMaskedPolygonImage(const std::vector<GeoPoint>& points, const LumMask& mask,
                                                 const GeoRect& rect, double red, double green, double blue,
                                                 double opacity, bool& failed);

}  // namespace kestrilo
