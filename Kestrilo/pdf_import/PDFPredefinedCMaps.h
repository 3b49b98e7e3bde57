#pragma once
// Predefined CMaps named as a font's Encoding: which family a name is, and decoding of shown
// strings for the three recognised families (UTF-16BE, UTF-8, Shift-JIS).
#include "pdf_import/PDFImportRecords.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrilo {

std::optional<PDFPredefinedCMap> predefinedCMapForEncoding(std::string_view name);
std::optional<std::string> decodeWithPredefinedCMap(std::span<const uint8_t> bytes, PDFPredefinedCMap cmap);
std::optional<std::string> decodeShiftJIS(std::span<const uint8_t> bytes);
bool containsReplacementCharacter(std::string_view text);

// The scalar of a Shift-JIS pair, U+FFFD when the table has none.
char32_t shiftJISScalar(uint8_t lead, uint8_t trail);

}  // namespace kestrilo
