/*
 * Sorts a font's predefined CMap name into an encoding family and turns shown bytes into UTF-8
 * under that family. The family found from the name is what the decoder switches on: it handles
 * UTF-16BE and UTF-8 itself and hands Shift-JIS to a byte walk backed by a lookup table. The table
 * is built from embedded text on first use and only read afterwards. An empty optional means that
 * no usable text came out.
 */
#include "pdf_import/PDFPredefinedCMaps.h"

#include "foundation/Unicode.h"
#include "pdf_import/ShiftJISTable.h"

#include <vector>

namespace kestrilo {

namespace {

// Rows are the lead bytes 0x81-0x9F (31) then 0xE0-0xFC (29), 60 in all; positions are the trail
// bytes 0x40-0x7E (63) then 0x80-0xFC (125), 188 in all.
constexpr size_t kRows = 60;
constexpr size_t kPositions = 188;

const std::vector<char32_t>& shiftJISTable() {
    static const std::vector<char32_t> table = [] {
        std::vector<char32_t> out;
        out.reserve(kRows * kPositions);
        const std::string_view text(reinterpret_cast<const char*>(kShiftJISTableText));
        size_t pos = 0;
        while (pos < text.size()) out.push_back(Unicode::nextScalar(text, pos));
        // Fixes the size at 60 * 188, so a row and position from the helpers below stay in bounds;
        // entries the text does not reach read as unmapped.
        out.resize(kRows * kPositions, U'\uFFFD');
        return out;
    }();
    return table;
}

int leadRow(uint8_t b) {
    if (b >= 0x81 && b <= 0x9F) return b - 0x81;
    if (b >= 0xE0 && b <= 0xFC) return b - 0xE0 + 31;
    return -1;
}

int trailPosition(uint8_t b) {
    if (b >= 0x40 && b <= 0x7E) return b - 0x40;
    if (b >= 0x80 && b <= 0xFC) return b - 0x80 + 63;
    return -1;
}

}  // namespace

char32_t shiftJISScalar(uint8_t lead, uint8_t trail) {
    const int row = leadRow(lead), position = trailPosition(trail);
    if (row < 0 || position < 0) return U'\uFFFD';
    // Row-major: 0x88 0x9F is row 7, position 94, so entry 7 * 188 + 94 = 1410.
    return shiftJISTable()[static_cast<size_t>(row) * kPositions + static_cast<size_t>(position)];
}

std::optional<PDFPredefinedCMap> predefinedCMapForEncoding(std::string_view name) {
    if (name.starts_with("Identity")) return std::nullopt;
    if (name.find("UTF8") != std::string_view::npos) return PDFPredefinedCMap::utf8;
    if (name.find("UCS2") != std::string_view::npos) return PDFPredefinedCMap::utf16BE;
    if (name.find("UTF16") != std::string_view::npos) return PDFPredefinedCMap::utf16BE;
    if (name.find("RKSJ") != std::string_view::npos) return PDFPredefinedCMap::shiftJIS;
    return std::nullopt;
}

bool containsReplacementCharacter(std::string_view text) { return text.find("\xEF\xBF\xBD") != std::string_view::npos; }

std::optional<std::string> decodeShiftJIS(std::span<const uint8_t> bytes) {
    std::string out;
    bool appended = false;
    size_t i = 0;
    while (i < bytes.size()) {
        const uint8_t b = bytes[i];
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            appended = true;
            ++i;
        } else if (b >= 0xA1 && b <= 0xDF) {
            // Single-byte half-width katakana: 0xB1 gives U+FF61 + 0x10 = U+FF71.
            Unicode::appendUtf8(out, U'\uFF61' + (b - 0xA1));
            appended = true;
            ++i;
        } else if (leadRow(b) < 0) {
            ++i;  // 0x80, 0xA0, 0xFD-0xFF
        } else if (i + 1 >= bytes.size()) {
            ++i;  // a lead byte at the end
        } else if (trailPosition(bytes[i + 1]) < 0) {
            ++i;  // only the lead byte goes; the walk goes on at the trail byte
        } else {
            const char32_t c = shiftJISScalar(b, bytes[i + 1]);
            if (c != U'\uFFFD') {
                Unicode::appendUtf8(out, c);
                appended = true;
            }
            // A pair the table lacks is skipped whole and leaves no mark in the output.
            i += 2;
        }
    }
    if (!appended) return std::nullopt;
    return out;
}

std::optional<std::string> decodeWithPredefinedCMap(std::span<const uint8_t> bytes, PDFPredefinedCMap cmap) {
    switch (cmap) {
    case PDFPredefinedCMap::utf16BE: {
        if (bytes.size() < 2) return std::nullopt;
        std::string out;
        size_t scalars = 0;
        bool replaced = false;
        // An odd last byte is ignored.
        const size_t units = bytes.size() / 2;
        for (size_t k = 0; k < units; ++k) {
            const char32_t u = char32_t(bytes[2 * k]) << 8 | bytes[2 * k + 1];
            char32_t c = u;
            if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
                const char32_t low = char32_t(bytes[2 * k + 2]) << 8 | bytes[2 * k + 3];
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
                    c = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                    ++k;
                } else {
                    // Only the high surrogate is used up; the unit after it is read again on its
                    // own.
                    c = U'\uFFFD';
                }
            } else if (u >= 0xD800 && u <= 0xDFFF) {
                c = U'\uFFFD';
            }
            if (c == U'\uFFFD') replaced = true;
            Unicode::appendUtf8(out, c);
            ++scalars;
        }
        // A lone U+FFFD counts as a failure, while longer strings keep theirs.
        if (replaced && scalars == 1) return std::nullopt;
        return out;
    }
    case PDFPredefinedCMap::utf8: {
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (!Unicode::isValidUtf8(text)) return std::nullopt;
        return std::string(text);
    }
    case PDFPredefinedCMap::shiftJIS: return decodeShiftJIS(bytes);
    }
    return std::nullopt;
}

}  // namespace kestrilo
