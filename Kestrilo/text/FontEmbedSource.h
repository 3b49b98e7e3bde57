#pragma once
// What a PDF export asks of the fonts: which font and glyph draw a character, whether that font's
// program may be embedded, and the program cut down to the glyphs drawn. Functions, so the export's
// font registry can be driven by the system fonts or by a test's own.
#include "text/CFFSubsetter.h"
#include "vector_common/TrueTypeSubsetter.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string_view>
#include <variant>

namespace kestrilo {

struct EmbedGlyph {
    int64_t fontKey = 0;
    uint16_t glyphID = 0;
    bool operator==(const EmbedGlyph&) const = default;
};

// A TrueType font file (embedded as FontFile2) or a bare CID-keyed CFF (FontFile3).
using SubsetFontResult = std::variant<TrueTypeSubsetter::Result, CFFSubsetter::Result>;

struct FontEmbedSource {
    // (family, bold, italic, scalar): none when no usable glyph draws it (glyph 0 counts as none).
    std::function<std::optional<EmbedGlyph>(int64_t, bool, bool, char32_t)> resolveGlyph;
    // (content id of a registered font, scalar): that font's own glyph, as text set in it shows
    // where the font has one; none otherwise (the style's glyph then stands in, as on the canvas).
    std::function<std::optional<EmbedGlyph>(std::string_view, char32_t)> resolveEmbeddedGlyph;
    std::function<bool(int64_t)> isEmbeddable;
    // The font program holding at least the given glyphs, ids unchanged.
    std::function<std::optional<SubsetFontResult>(int64_t, const std::set<uint16_t>&)> subsetFont;
    // The face's own PostScript name, which its subset keeps after the tag; empty when unknown.
    std::function<std::string(int64_t)> postScriptName;
};

}  // namespace kestrilo
