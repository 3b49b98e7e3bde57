#pragma once
// Reading annotation dictionaries: a value counts only when it has the kind asked for (and numbers
// only when finite), so a stray text or NaN never reaches geometry.
#include "workspace_model/JSONValue.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kestrilo::PptxDict {

inline std::optional<double> number(const JSONValue::Object& dict, std::string_view key) {
    const auto found = dict.find(key);
    if (found == dict.end() || found->second.kind() != JSONValue::Kind::Number) return std::nullopt;
    const std::optional<double> value = found->second.asDouble();
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

inline const std::string* string(const JSONValue::Object& dict, std::string_view key) {
    const auto found = dict.find(key);
    return found == dict.end() ? nullptr : found->second.asString();
}

inline bool typeIs(const JSONValue::Object& dict, std::string_view type) {
    const std::string* value = string(dict, "type");
    return value && *value == type;
}

// An axis-aligned "rect" between two page points, whichever corners they are.
inline JSONValue::Object rectBetween(std::pair<double, double> a, std::pair<double, double> b) {
    JSONValue::Object box;
    box["type"] = "rect";
    box["x"] = std::min(a.first, b.first);
    box["y"] = std::min(a.second, b.second);
    box["w"] = std::abs(b.first - a.first);
    box["h"] = std::abs(b.second - a.second);
    return box;
}

// A "line" between two page points.
inline JSONValue::Object lineBetween(std::pair<double, double> a, std::pair<double, double> b, const std::string& color,
                                     double width) {
    JSONValue::Object segment;
    segment["type"] = "line";
    segment["x"] = a.first;
    segment["y"] = a.second;
    segment["x2"] = b.first;
    segment["y2"] = b.second;
    segment["color"] = color;
    segment["size"] = width;
    return segment;
}

}  // namespace kestrilo::PptxDict
