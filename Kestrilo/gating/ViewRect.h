#pragma once
// A rectangle in view coordinates (x to the right, y downward); (x, y) is its top-left corner.

namespace kestrilo {

struct ViewRect {
    double x = 0, y = 0, w = 0, h = 0;
    bool operator==(const ViewRect&) const = default;
};

}  // namespace kestrilo
