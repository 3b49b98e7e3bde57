#pragma once
// The five underline styles as short keys, and their conversions to the vocabularies that meet them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrilo::UnderlineStyle {

inline constexpr const char* single = "single";
inline constexpr const char* double_ = "double";
inline constexpr const char* thick = "thick";
inline constexpr const char* dotted = "dotted";
inline constexpr const char* dashed = "dashed";

// The five keys in the order of the style menus.
const std::vector<std::string>& all();

// The canonical key of a stored value: trimmed, lower-cased; "" and "none" give none, an unknown
// value gives "single".
std::optional<std::string> normalized(std::optional<std::string_view> value);
// The key for a DrawingML underline value (case matters there).
std::optional<std::string> fromPPTX(std::optional<std::string_view> value);
std::string pptxValue(std::string_view key);
std::string cssDecorationDeclaration(std::string_view key);
// The user-visible name of a key, localised.
std::string label(std::string_view key);

}  // namespace kestrilo::UnderlineStyle
