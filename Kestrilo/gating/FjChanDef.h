#pragma once
// The channel scale on which FlowJo drew a gate's axis: its kind and parameters, and the map from data
// values into FlowJo channel space used by the gate-grid membership tests.
#include "plot_axes/PlotValue.h"
#include "workspace_model/JSONValue.h"

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

namespace kestrilo {

struct FjChanDef {
    // The dictionary form (in gate descriptions): numbers are integers, reals or Booleans (1 and 0);
    // text is never a number.
    using Dict = PlotValue::Dict;

    std::string kind = "linear";  // "biex", "log"; any other text is linear
    double minRange = 0;
    double maxRange = 1048576;
    std::optional<double> offset;   // "log": data value at channel 0
    std::optional<double> decades;  // "log"
    std::optional<double> pos;      // "biex": positive decades
    std::optional<double> neg;      // "biex": negative decades
    std::optional<double> width;    // "biex": width basis
    std::optional<double> length;   // "biex": channels of the scale (FlowJo's table has 16 to each)

    FjChanDef() = default;
    FjChanDef(std::string kind, double minRange, double maxRange, std::optional<double> offset = std::nullopt,
              std::optional<double> decades = std::nullopt, std::optional<double> pos = std::nullopt,
              std::optional<double> neg = std::nullopt, std::optional<double> width = std::nullopt,
              std::optional<double> length = std::nullopt);
    // Never fails: missing entries take kind "linear", minRange 0, maxRange 1048576, optionals absent.
    explicit FjChanDef(const Dict& dict);
    // The same reading of a JSON object (numbers are JSON numbers or Booleans).
    explicit FjChanDef(const JSONValue::Object& object);

    // Absent when there is no dictionary or its "kind" is not text.
    static std::optional<FjChanDef> fromDict(const Dict* dict);
    // Absent unless the value is a JSON object whose "kind" is a JSON string; then read as the
    // dictionary form is, with the same number rule (a text that spells a number is not one), so a
    // scale reads alike from a saved workspace and from a gate description.
    static std::optional<FjChanDef> fromJSON(const JSONValue* json);
    static std::optional<FjChanDef> fromJSON(const std::optional<JSONValue>& json) {
        return fromJSON(json ? &*json : nullptr);
    }

    Dict dict() const;
    JSONValue json() const;

    // Data value to channel position, the kind's channel range mapped onto 0...resolution, unclamped.
    // The function holds only numbers (and the biexponential table) and is safe on any thread.
    std::function<double(double)> toChannel(double resolution) const;
    // Data value to its whole pixel on FlowJo's gate grid of `resolution` pixels, for events and gate
    // vertices alike: the nearest whole channel position on linear and log scales; on a biexponential
    // scale the pixel whose table channels hold the value (FlowJo reads each pixel off a run of whole
    // table channels, so a value belongs to the pixel it falls in, not the nearest one). NaN where
    // toChannel gives NaN. Safe on any thread, as toChannel's function.
    std::function<double(double)> toPixel(double resolution) const;

    // Every field; numbers by IEEE comparison, so NaN never equals NaN.
    friend bool operator==(const FjChanDef&, const FjChanDef&) = default;
};

}  // namespace kestrilo
