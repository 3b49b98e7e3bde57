#pragma once
// The fonts of a page: for every font resource the tables text showing needs to turn shown bytes into
// text, measure them and style the run (no glyph program is parsed; embedded ones are handed on).
#include "pdf_import/PDFDocument2.h"
#include "pdf_import/PDFImportRecords.h"
#include "text/EmbeddedFontImport.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace kestrilo {

class VecState;

struct PDFFontTables {
    std::map<std::string, std::map<int64_t, std::string>> unicodeMaps;
    std::map<std::string, std::map<int64_t, double>> widthMaps;
    std::map<std::string, bool> isMono;
    std::map<std::string, std::pair<bool, bool>> style;  // bold, italic
    std::set<std::string> twoByteWithoutToUnicode;
    std::map<std::string, PDFPredefinedCMap> predefinedCMap;
    std::set<std::string> twoByte;
    std::map<std::string, std::string> baseFontName;
    std::map<std::string, EmbeddedFontImport::Extracted> embeddedFont;  // variants under variantKey
    std::map<std::string, std::map<int64_t, int>> codeVariant;          // codes a variant draws

    void installInto(VecState& state) const;
};

struct FontDescriptorInfo {
    std::optional<int64_t> flags;
    std::optional<double> italicAngle;
    std::optional<double> stemV;
};

// Codes of CMap ranges are kept within two bytes (what decoding reads), and one range adds at most
// this many entries, so a range chosen by the file cannot grow the map without bound.
inline constexpr int64_t kMaxCMapCode = 0xFFFF;
inline constexpr int64_t kMaxRangeEntries = 65'536;

// DescendantFonts' first dictionary (where a composite font's widths and descriptor are), else the font.
PDFObj metricsDict(const PDFDocument2& doc, const PDFObj& font);
PDFObj descriptorOf(const PDFDocument2& doc, const PDFObj& font);  // null when there is none
PDFFontTables loadPDFFont(const PDFDocument2& doc, const PDFDocument2::Page& page);
std::map<int64_t, std::string> parseToUnicodeCMap(std::string_view text);
std::optional<std::map<int64_t, std::string>> simpleEncodingMap(std::string_view name);
std::optional<std::map<int64_t, std::string>> encodingMapFromDictionary(const PDFDocument2& doc, const PDFObj& encoding);
std::optional<std::string> unicodeForGlyphName(std::string_view name);
std::optional<std::map<int64_t, double>> fontWidthMap(const PDFDocument2& doc, const PDFObj& font);
FontDescriptorInfo fontDescriptorInfo(const PDFDocument2& doc, const PDFObj& font);
// `codeText`: what the file's text says each code is; a Type 1 program's glyphs are found by those
// characters first (TeX's maths extension names its summation sign "summationtext").
std::optional<EmbeddedFontImport::Extracted> embeddedFontOf(const PDFDocument2& doc, const PDFObj& font,
                                                            const std::map<int64_t, std::string>* codeText = nullptr);
std::string cleanBaseFontName(std::string_view name);
std::pair<bool, bool> styleFromFontInfo(std::string_view baseFont, std::optional<int64_t> flags,
                                        std::optional<double> italicAngle, std::optional<double> stemV);
bool isMonospaceFromFontInfo(std::string_view baseFont, std::optional<bool> fixedPitchFlag,
                             const std::optional<std::map<int64_t, double>>& widths);
bool isUniformWidths(const std::map<int64_t, double>& widths);
// Whether a lower-cased font name holds any of the words (weight and slant words in names).
bool nameContainsAny(std::string_view lower, std::initializer_list<std::string_view> words);

}  // namespace kestrilo
