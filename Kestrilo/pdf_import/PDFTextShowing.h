#pragma once
// The text operators: text state, showing of strings (each showing operator one run), decoding of
// shown bytes through the page's font tables and the run's advance.
#include "pdf_import/ContentScanner.h"
#include "pdf_import/VecState.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrilo {

void runTextOperator(std::string_view keyword, ContentScanner& scanner, VecState& state);
std::optional<std::string> decodeShownText(std::span<const uint8_t> bytes, const std::string& font, VecState& state);
std::optional<double> shownTextWidth(std::span<const uint8_t> bytes, const std::string& text, const std::string& font,
                                     const VecState& state);
// A TJ displacement wider than this part of the font's space is a word space; the space is the
// width of code 32 of a one-byte font with widths, else a quarter of the size.
inline constexpr double kTJWordGapOfSpace = 0.5;
inline constexpr double kDefaultSpaceWidth = 0.25;
// A TJ displacement back by more than this part of the size overprints: the run is cut there.
inline constexpr double kTJOverprintOfSize = 0.3;
double fontSpaceWidth(const std::string& font, const VecState& state);  // in units of the font size
bool baseFontLooksBold(std::string_view name);
bool baseFontLooksItalic(std::string_view name);

}  // namespace kestrilo
