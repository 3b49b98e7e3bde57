#pragma once
// The core side of the user's gate colour switch: in black mode a plot's gate outlines and gate name
// labels are drawn black, whatever their own colours.
#include "plot_axes/PlotValue.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kestrilo {

namespace PlotLabels {
struct Label;
}

class GateColorModeCore {
public:
    enum Value : uint8_t { black, colored };
    static constexpr std::array<Value, 2> allCases{black, colored};

    constexpr GateColorModeCore(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // "black" or "colored"; any other text gives nothing.
    static std::optional<GateColorModeCore> fromRawValue(std::string_view text);
    std::string_view rawValue() const;

    // Black mode sets "color" to "#000000" in every entry of payload["gates"] when that is a list of
    // dictionaries; anything else is left as it is.
    static void applyToPayload(PlotValue::Dict& payload, GateColorModeCore mode);
    // Black mode turns the gate name labels (roles "gname_...") black; every other label keeps its colour.
    static void applyToLabels(std::vector<PlotLabels::Label>& labels, GateColorModeCore mode);

private:
    Value value_;
};

}  // namespace kestrilo
