#pragma once
// The small records the interpreter keeps and the colour, shading, image and text readers produce.
#include "vector_geometry/LumMaskedPolygonImage.h"  // LumMask

#include <cstdint>
#include <memory>
#include <vector>

namespace kestrilo {

// Components are nominally 0 to 1 and never clamped when stored.
struct RGBAColor {
    double r = 0, g = 0, b = 0, a = 1;
    bool operator==(const RGBAColor&) const = default;
};

struct PDFPoint {
    double x = 0, y = 0;
    bool operator==(const PDFPoint&) const = default;
};

// A shading reduced to a linear or radial gradient, in page space.
struct ImportedGradient {
    enum class Kind : uint8_t { linear, radial };
    struct Stop {
        double pos = 0;
        RGBAColor color;
        bool operator==(const Stop&) const = default;
    };
    Kind kind = Kind::linear;
    std::vector<Stop> stops;
    PDFPoint p0, p1;
    double r0 = 0, r1 = 0;
    bool operator==(const ImportedGradient&) const = default;
};

// Lets a gradient ride inside an annotation dictionary while a soft mask is probed.
struct ImportedGradientBox {
    ImportedGradient value;
};


enum class PDFPredefinedCMap : uint8_t { utf16BE, utf8, shiftJIS };

}  // namespace kestrilo
