#include "pptx_svg/SVGNumbers.h"

#include "foundation/NumberText.h"

namespace kestrilo::SVGNumbers {

std::optional<double> decimal(std::string_view text) {
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E')) return std::nullopt;
    return NumberText::parseDouble(text);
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
