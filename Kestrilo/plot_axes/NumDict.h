#pragma once
// The numeric entries of a JSON object, as axis parameter dictionaries are read. The rest of
// MetalDensityCompute lives with the plots; this one operation sits here because gating needs it.
#include <string>
#include <unordered_map>

namespace kestrilo {
class JSONValue;
}

namespace kestrilo::MetalDensityCompute {

// When value is an object: its members whose values are numbers. Anything else (nullptr included):
// an empty dictionary.
std::unordered_map<std::string, double> numDict(const JSONValue* value);
std::unordered_map<std::string, double> numDict(const JSONValue& value);

}  // namespace kestrilo::MetalDensityCompute
