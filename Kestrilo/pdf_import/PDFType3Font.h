#pragma once
// Type 3 fonts made into font programs, so their text stays text and draws in its own glyphs:
// each glyph procedure's fills and image masks become the glyph's outline (a bitmap's pixels are
// traced into their boundary). Procedures are read, never run as page content: text, forms,
// strokes and colour images in them are not followed, so a procedure that shows its own font or
// a form that holds itself costs one pass over its bytes.
#include "pdf_import/PDFDocument2.h"
#include "text/BareCFF.h"
#include "text/EmbeddedFontImport.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrilo {

// Work allowed for one font: pixels traced, outline points kept per glyph and in all.
inline constexpr int64_t kMaxType3MaskPixels = int64_t(1) << 22;
inline constexpr int64_t kMaxType3FontPixels = int64_t(1) << 24;
inline constexpr size_t kMaxType3GlyphPoints = 20'000;
inline constexpr size_t kMaxType3FontPoints = 1'000'000;

// The boundary of a 1-bit image mask's painted pixels, in the mask's unit square (y up, as the
// image is placed), each closed contour with the painted side on its left. `rows` is packed MSB
// first, each row whole bytes; missing bytes paint nothing. `paintedBit` is the sample value that
// paints (0 unless Decode is [1 0]). None past kMaxType3MaskPixels.
std::optional<std::vector<std::vector<BareCFF::Segment>>> traceImageMask(const std::vector<uint8_t>& rows, int64_t width, int64_t height,
                                                          int paintedBit);

// `codeText`: what the file's text says each code is; the glyphs are found by those characters.
// None when the font is no Type 3 font or no glyph could be drawn.
std::optional<EmbeddedFontImport::Extracted> type3FontProgram(const PDFDocument2& doc, const PDFObj& font,
                                                               const std::map<int64_t, std::string>* codeText);

}  // namespace kestrilo
