#pragma once
// One polygon vertex, [x, y]: the same type in saved gate geometry and in the membership tests, so
// both go through one point-in-polygon loop without a conversion.
#include <array>

namespace kestrilo {

using GateVertex = std::array<double, 2>;

}  // namespace kestrilo
