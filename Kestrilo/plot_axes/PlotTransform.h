#pragma once
// The one-way scale of a plot axis: data value to display position (0 at the low end, 1 at the high
// end, not clamped).
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kestrilo {

struct PlotTransform {
    // Immutable once made and safe to call from several threads; copies share what it captured.
    std::function<double(double)> toDisp;

    // out[i] = toDisp(values[i]) bit for bit, for the first min(values, out) entries. The scales made
    // here run inline over the block; any other toDisp is called once per value.
    void toDispBatch(std::span<const float> values, std::span<double> out) const;

    // kind "linear" or "log" (exactly), anything else biexponential. params: "linMin", "linMax",
    // "logMin", "logMax", "fjMax", "fjPos", "fjNeg", "fjWidth"; missing keys take their defaults.
    // range: the channel's full scale (not above 0: 262144). Never fails.
    static PlotTransform make(std::string_view kind, const std::unordered_map<std::string, double>& params,
                              double range);
};

}  // namespace kestrilo
