#pragma once
// Gate description dictionaries written inline in tests.
#include "gating/GateDesc.h"

#include <initializer_list>
#include <string>
#include <utility>

namespace kestrilo::testing {

inline PlotValue object(std::initializer_list<std::pair<const std::string, PlotValue>> members) {
    return PlotValue(PlotValue::Dict(members.begin(), members.end()));
}
inline PlotValue array(std::initializer_list<PlotValue> items) { return PlotValue(PlotValue::List(items)); }
inline GateDesc::Dict dict(std::initializer_list<std::pair<const std::string, PlotValue>> members) {
    return GateDesc::Dict(members.begin(), members.end());
}

// A linear axis from 0 to 100 in the transform form of the description.
inline PlotValue linearAxis0To100() {
    return object({{"kind", "linear"}, {"params", object({{"linMin", 0}, {"linMax", 100}})}, {"range", 1024}});
}
// A linear FlowJo scale 0 ... 1000; at gateRes 100 a data value v lies at channel v / 10.
inline PlotValue linearScale0To1000() { return object({{"kind", "linear"}, {"minRange", 0}, {"maxRange", 1000}}); }

}  // namespace kestrilo::testing
