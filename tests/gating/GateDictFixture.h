#pragma once
// Gate description dictionaries written inline in tests.
#include "gating/GateDesc.h"

#include <initializer_list>
#include <string>
#include <utility>

namespace kestrilo::testing {

inline JSONValue object(std::initializer_list<std::pair<const std::string, JSONValue>> members) {
    return JSONValue(JSONValue::Object(members.begin(), members.end()));
}
inline JSONValue array(std::initializer_list<JSONValue> items) { return JSONValue(JSONValue::Array(items)); }
inline GateDesc::Dict dict(std::initializer_list<std::pair<const std::string, JSONValue>> members) {
    return GateDesc::Dict(members.begin(), members.end());
}

// A linear axis from 0 to 100 in the transform form of the description.
inline JSONValue linearAxis0To100() {
    return object({{"kind", "linear"}, {"params", object({{"linMin", 0}, {"linMax", 100}})}, {"range", 1024}});
}
// A linear FlowJo scale 0 ... 1000; at gateRes 100 a data value v lies at channel v / 10.
inline JSONValue linearScale0To1000() { return object({{"kind", "linear"}, {"minRange", 0}, {"maxRange", 1000}}); }

}  // namespace kestrilo::testing
