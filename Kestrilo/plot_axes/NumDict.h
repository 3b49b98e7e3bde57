#pragma once
// The numeric entries of a dictionary value, as axis parameter dictionaries are read. The rest of
// MetalDensityCompute lives with the plots; this one operation sits here because gating needs it.
#include <string>
#include <unordered_map>

namespace kestrilo {
class PlotValue;
}

namespace kestrilo::MetalDensityCompute {

// When value is a dictionary: its members whose values are numbers (integers, reals and Booleans, as
// every number of a payload counts). Anything else (nullptr included): an empty dictionary.
std::unordered_map<std::string, double> numDict(const PlotValue* value);
std::unordered_map<std::string, double> numDict(const PlotValue& value);

}  // namespace kestrilo::MetalDensityCompute
