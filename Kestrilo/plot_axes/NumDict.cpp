#include "plot_axes/NumDict.h"

#include "workspace_model/JSONValue.h"

namespace kestrilo::MetalDensityCompute {

std::unordered_map<std::string, double> numDict(const JSONValue* value) {
    std::unordered_map<std::string, double> numbers;
    const JSONValue::Object* object = value ? value->asObject() : nullptr;
    if (!object) return numbers;
    for (const auto& [key, member] : *object) {
        if (member.kind() != JSONValue::Kind::Number) continue;  // Booleans and numeric text are not numbers
        if (const auto number = member.asDouble()) numbers.emplace(key, *number);
    }
    return numbers;
}

std::unordered_map<std::string, double> numDict(const JSONValue& value) { return numDict(&value); }

}  // namespace kestrilo::MetalDensityCompute
