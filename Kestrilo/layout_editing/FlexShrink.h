#pragma once
// Fitting a row of tabs to the width it has: natural widths shrunk in proportion, never below each
// tab's minimum; and the pieces of a title that must not break, from which the minimum is measured.
#include <string_view>
#include <vector>

namespace kestrilo::FlexShrink {

// One width per entry of `base`; `base` itself when the space holds it (a NaN space included).
std::vector<double> resolveFlexibleLengths(const std::vector<double>& base, const std::vector<double>& mins,
                                           double space);
// Runs of characters between white space, each CJK character a token of its own; substrings of the
// text, in order. A text that is not valid UTF-8 has no tokens.
std::vector<std::string_view> unbreakableTokens(std::string_view text);
// One user-perceived character (a grapheme cluster, as UTF-8).
bool isCJKChar(std::string_view character);

}  // namespace kestrilo::FlexShrink
