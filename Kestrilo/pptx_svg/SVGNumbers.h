#pragma once
// Numbers as the SVG reader takes them from attribute texts. Internal to the reader.
#include <optional>
#include <string_view>
#include <vector>

namespace kestrilo::SVGNumbers {

// The whole text as a decimal number (sign, digits, fraction, exponent); none for anything else,
// hexadecimal and the words inf and nan included.
std::optional<double> decimal(std::string_view text);
// A CSS length or number: the leading number (an exponent only where digits follow the e) and the
// unit word or "%" right after it; none when the text does not begin with a number or more follows.
struct Length {
    double value = 0;
    std::string_view unit;
};
std::optional<Length> length(std::string_view text);
// Pieces between separators (consecutive separators give no empty piece).
std::vector<std::string_view> split(std::string_view text, std::string_view separators);
// The same pieces handed to each(piece) in turn, without a list.
template <class Each>
void forEachPiece(std::string_view text, std::string_view separators, Each each) {
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || separators.find(text[i]) != std::string_view::npos) {
            if (i > start) each(text.substr(start, i - start));
            start = i + 1;
        }
    }
}
std::string_view trimBlanks(std::string_view text);  // spaces and tabs

}  // namespace kestrilo::SVGNumbers
