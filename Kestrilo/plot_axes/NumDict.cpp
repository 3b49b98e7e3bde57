/*
 * Filters a dictionary value down to a plain map of its numbers; members that are not numbers are
 * dropped silently, so a caller sees a text entry the same way as an absent key.
 */
#include "plot_axes/NumDict.h"

#include "plot_axes/PlotValue.h"

namespace kestrilo::MetalDensityCompute {

std::unordered_map<std::string, double> numDict(const PlotValue* value) {
    std::unordered_map<std::string, double> numbers;
    const PlotValue::Dict* dict = value ? value->asDict() : nullptr;
    if (!dict) return numbers;
    for (const auto& [key, member] : *dict) {
        if (const auto number = member.number()) numbers.emplace(key, *number);  // text is never a number
    }
    return numbers;
}

std::unordered_map<std::string, double> numDict(const PlotValue& value) { return numDict(&value); }

}  // namespace kestrilo::MetalDensityCompute
