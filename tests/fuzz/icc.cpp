// The ICC reader on arbitrary bytes: no crash, hang or growth; a profile it makes converts colours,
// in range and outside, to sRGB values in 0...1, the same on every call.
#include "image/ICCProfile.h"
#include "FuzzCheck.h"

#include <cmath>
#include <limits>
#include <vector>

using namespace kestrilo;
using kestrilo::fuzz::require;

namespace {

bool unit(double v) { return v >= 0 && v <= 1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto profile = ICCProfile::parse(ByteView(data, size));
    if (!profile) return 0;
    const int n = profile->componentCount();
    require(n == 1 || n == 3 || n == 4, "1, 3 or 4 components");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::vector<double>> colours = {
        std::vector<double>(4, 0.0), std::vector<double>(4, 1.0), std::vector<double>(4, nan),
        {-1.0, 2.0, 0.5, 0.25}, {data[0] / 255.0, data[size / 2] / 255.0, data[size - 1] / 255.0, 0.5}};
    for (const auto& colour : colours) {
        const auto first = profile->toSRGB(colour);
        const auto again = profile->toSRGB(colour);
        require(first.has_value() == again.has_value(), "the same answer twice");
        if (!first) continue;
        require(unit(first->r) && unit(first->g) && unit(first->b), "sRGB values in 0...1");
        require(*first == *again, "the cached result");
    }
    require(!profile->toSRGB(std::vector<double>(size_t(n - 1), 0.5)), "too few components give nothing");
    return 0;
}
