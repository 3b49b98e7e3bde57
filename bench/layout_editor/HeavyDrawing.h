#pragma once
// The drawing that makes a heavy page: one 2000 × 1500 SVG of `rects` rectangles with a label each
// (twice as many objects), as the benchmarks of heavy pages drop it.
#include <string>

namespace heavy_drawing {

inline std::string svg(int rects = 10'000) {
    std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='2000' height='1500' viewBox='0 0 2000 1500'>";
    for (int i = 0; i < rects; ++i) {
        const int x = (i % 100) * 20, y = (i / 100) * 15;
        svg += "<rect x='" + std::to_string(x) + "' y='" + std::to_string(y) +
               "' width='18' height='13' fill='#3366cc' stroke='#000000' stroke-width='0.5'/>";
        svg += "<text x='" + std::to_string(x + 2) + "' y='" + std::to_string(y + 10) +
               "' font-size='6' font-family='Helvetica'>" + std::to_string(i % 1000) + "</text>";
    }
    return svg + "</svg>";
}

}  // namespace heavy_drawing
