#pragma once
// An ellipse gate rasterised on the FlowJo gate grid: per pixel row the first and last column inside,
// per pixel column the first and last row inside. A pixel is inside when its row span or its column
// span holds it; the union keeps the pixels near the steep and the flat parts of the outline that
// either span alone would drop.
#include <cstdint>
#include <optional>
#include <vector>

namespace kestrilo {

struct FjEllipseRaster {
    int64_t rowY0 = 0;            // pixel row of rowLo[0] / rowHi[0]
    std::vector<int64_t> rowLo;   // first column inside of row rowY0 + i; empty span lo 1, hi 0
    std::vector<int64_t> rowHi;   // last column inside of row rowY0 + i
    int64_t colX0 = 0;            // pixel column of colLo[0] / colHi[0]
    std::vector<int64_t> colLo;   // first row inside of column colX0 + j
    std::vector<int64_t> colHi;   // last row inside of column colX0 + j

    // The ellipse in channel pixels (centre, radii along its own axes, rotation in radians); none when
    // a number is not finite, a radius is not positive, or max(rx, ry) + 2 reaches 1000000.
    static std::optional<FjEllipseRaster> make(double cx, double cy, double rx, double ry, double angle);
    // The same raster, with its lists kept to the rows and columns within a few grid sizes of the
    // grid (resolution > 0): the spans of the lines beyond them are worked out when a pixel there is
    // tested, with the same arithmetic, so every answer is the same and a huge ellipse costs little.
    static std::optional<FjEllipseRaster> make(double cx, double cy, double rx, double ry, double angle,
                                               double resolution);

    // Pixel column x, row y.
    bool contains(int64_t x, int64_t y) const;

    bool operator==(const FjEllipseRaster&) const = default;

    // The ellipse A·dx² + B·dx·dy + C·dy² ≤ 1 about (cx, cy), and the rows and columns its bounding
    // square covers, for the lines the lists leave out.
    struct Lines {
        double cx = 0, cy = 0, a = 0, b = 0, c = 0;
        int64_t rowFirst = 0, colFirst = 0;
        uint64_t count = 0;
        bool operator==(const Lines&) const = default;
    };
    Lines lines;
};

}  // namespace kestrilo
