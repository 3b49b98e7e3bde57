#pragma once
// Numbers as the SVG reader takes them from attribute texts. Internal to the reader.
#include <optional>
#include <string_view>
#include <vector>

namespace kestrilo::SVGNumbers {

// The whole text as a decimal number (sign, digits, fraction, exponent); none for anything else,
// hexadecimal and the words inf and nan included.
std::optional<double> decimal(std::string_view text);
// Pieces between separators (consecutive separators give no empty piece).
std::vector<std::string_view> split(std::string_view text, std::string_view separators);
std::string_view trimBlanks(std::string_view text);  // spaces and tabs

}  // namespace kestrilo::SVGNumbers
