#pragma once
// The fonts one PDF document draws with embedded programs: which glyphs of which font the pages use
// and which characters they stand for, and, after the last page, each font written as a Type 0 font
// (Identity-H, so the two-byte codes in the pages are glyph ids) with its subset program, descriptor,
// widths and ToUnicode map. One registry per document, used from one thread.
#include "text/FontEmbedSource.h"
#include "vector_common/PDFWriter.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kestrilo {

class EmbeddedFontRegistry {
public:
    struct Use {
        int64_t objId = 0;         // the Type 0 font the pages refer to
        std::string resourceName;  // "CF1", "CF2", ... in order of first use
        bool operator==(const Use&) const = default;
    };

    explicit EmbeddedFontRegistry(FontEmbedSource source);

    // Records a glyph drawn with a font (and the character it was drawn for). None only when the
    // font is new and cannot be embedded; nothing is recorded then.
    std::optional<Use> use(PDFWriter& writer, int64_t fontKey, uint16_t glyphID, std::optional<char32_t> scalar);
    // Writes every used font; once, after the last page.
    void finalize(PDFWriter& writer);

    const std::vector<int64_t>& order() const { return order_; }

    // The six capital letters that tag a subset font's name ("AAAAAM" for object 12): the object
    // number in base 26, so every font of a document has its own.
    static std::string subsetTag(int64_t objId);
    // The ToUnicode CMap of glyph → UTF-16 code units, in bfchar blocks of at most 100 entries.
    static std::string toUnicodeCMap(const std::vector<std::pair<uint16_t, std::u16string>>& sortedEntries);

private:
    struct FontState {
        int64_t objId = 0;
        std::string resourceName;
        std::unordered_set<uint16_t> usedGlyphs;
        std::unordered_map<uint16_t, std::u16string> glyphToUnicode;  // the first character drawn
    };
    void writeFallbackFont(PDFWriter& writer, const FontState& state, std::optional<int64_t> toUnicode);

    FontEmbedSource source_;
    std::unordered_map<int64_t, FontState> states_;
    std::vector<int64_t> order_;
    // Fonts whose program could not be cut on first use: drawn another way for the whole document.
    std::unordered_set<int64_t> refused_;
};

}  // namespace kestrilo
