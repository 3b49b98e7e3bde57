/*
 * Decides by hand which spellings count as a number before NumberText::parseDouble converts them:
 * decimal judges the whole text, while length cuts off the numeric front and keeps the rest as the
 * unit.
 */
#include "pptx_svg/SVGNumbers.h"

#include "foundation/NumberText.h"

#include <cmath>

namespace kestrilo::SVGNumbers {

std::optional<double> decimal(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // Looks at characters, not their order: "0x10", "inf" and "nan" end here, while "1-2" gets
    // past and is left to parseDouble.
    for (char c : text)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E')) return std::nullopt;
    return NumberText::parseDouble(text);
}

std::optional<Length> length(std::string_view text) {
    text = trimBlanks(text);
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    // The e belongs to the number only when a digit follows it: "2em" is 2 with unit "em", "2e3px"
    // is 2000 with unit "px".
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && text[j] >= '0' && text[j] <= '9') {
            while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
            i = j;
        }
    }
    auto v = NumberText::parseDouble(text.substr(0, i));
    if (!v || !std::isfinite(*v)) return std::nullopt;
    std::string_view unit = text.substr(i);
    if (unit != "%")
        for (char c : unit)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return std::nullopt;
    // The unit is a view into the caller's text, so a Length must not outlive that text.
    return Length{*v, unit};
}

std::vector<std::string_view> split(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> out;
    forEachPiece(text, separators, [&out](std::string_view piece) { out.push_back(piece); });
    return out;
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace kestrilo::SVGNumbers
