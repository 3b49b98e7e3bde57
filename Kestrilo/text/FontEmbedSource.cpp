// The font resolver's side of PDF font embedding: its faces' tables and the embed source over them.
#include "text/FontEmbedSource.h"

#include "foundation/ByteReader.h"
#include "text/AnnotFontResolver.h"

namespace kestrilo {
namespace {

// Packs four characters with the first in the highest byte: "head" is 0x68656164. Needs all four,
// hence the trailing space in "cvt " and "CFF ". Going through uint8_t keeps a negative char from
// spreading its sign over the other bytes.
constexpr uint32_t tagOf(std::string_view t) {
    return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 | uint8_t(t[3]);
}

// The OS/2 embedding rights: a restricted licence (the usage bits say 2, nothing less strict) or
// bitmap embedding only forbid embedding the outlines. A face without OS/2 states no limit.
bool embeddingPermitted(const FontFace& face) {
    const std::vector<uint8_t> os2 = face.table(tagOf("OS/2"));
    ByteReader r{ByteView(os2)};
    // fsType follows four two-byte fields of OS/2.
    r.seek(8);
    const uint16_t fsType = r.u16be();
    // An absent table arrives as empty bytes, so the read fails here; a table cut short before
    // fsType is treated the same way.
    if (!r.ok()) return true;
    constexpr uint16_t kRestricted = 0x0002, kUsageBits = 0x000F, kBitmapOnly = 0x0200;
    // 0x0002 is refused, but 0x0006 passes because a less strict bit is set beside it. 0x0200
    // refuses whatever the usage bits say.
    return (fsType & kUsageBits) != kRestricted && !(fsType & kBitmapOnly);
}

// One needed table missing or empty gives up the whole set; an optional one is just left out of
// the map.
std::optional<AnnotFontResolver::FontTables> readTables(const FontFace& face, std::initializer_list<const char*> needed,
                                                        std::initializer_list<const char*> optional) {
    AnnotFontResolver::FontTables tables;
    for (const char* tag : needed) {
        std::vector<uint8_t> bytes = face.table(tagOf(tag));
        if (bytes.empty()) return std::nullopt;
        tables.emplace(tag, std::move(bytes));
    }
    for (const char* tag : optional) {
        std::vector<uint8_t> bytes = face.table(tagOf(tag));
        if (!bytes.empty()) tables.emplace(tag, std::move(bytes));
    }
    return tables;
}

}  // namespace

std::optional<AnnotFontResolver::FontTables> AnnotFontResolver::trueTypeTables(int64_t fontKey) {
    // Checked before the cast below: 65536 would wrap to 0 and pick another font's face.
    if (fontKey < 0 || fontKey > 0xFFFF) return std::nullopt;
    const FontFaceRef face = ctFont(uint16_t(fontKey), kEmbedPx).face;
    if (!face) return std::nullopt;
    // The optional three serve hinting, which a font can do without. A face with CFF outlines
    // lacks loca and glyf and so gives nothing here, which sends callers on to cffTables.
    return readTables(*face, {"head", "hhea", "maxp", "hmtx", "loca", "glyf"}, {"cvt ", "fpgm", "prep"});
}

std::optional<AnnotFontResolver::FontTables> AnnotFontResolver::cffTables(int64_t fontKey) {
    if (fontKey < 0 || fontKey > 0xFFFF) return std::nullopt;
    const FontFaceRef face = ctFont(uint16_t(fontKey), kEmbedPx).face;
    if (!face) return std::nullopt;
    auto tables = readTables(*face, {"CFF ", "head", "hhea", "hmtx"}, {});
    if (!tables) return std::nullopt;
    const ByteView cff(tables->at("CFF "));
    // Having the table is not enough: the program must be of a form CFFSubsetter recognises, or
    // isEmbeddable would accept a font that cannot be cut.
    if (!CFFSubsetter::isCIDKeyed(cff) && !CFFSubsetter::isNameKeyed(cff)) return std::nullopt;
    return tables;
}

FontEmbedSource AnnotFontResolver::makeFontEmbedSource() {
    // The callbacks hold the resolver weakly, so a source kept by a registry does not keep it
    // alive. Each locks it for the length of one call and answers with nothing, false or an empty
    // name once it is gone.
    const std::weak_ptr<AnnotFontResolver> weak = weak_from_this();
    const auto permitted = [](const std::shared_ptr<AnnotFontResolver>& fonts, int64_t fontKey) {
        if (fontKey < 0 || fontKey > 0xFFFF) return false;
        const FontFaceRef face = fonts->ctFont(uint16_t(fontKey), kEmbedPx).face;
        return face && embeddingPermitted(*face);
    };
    FontEmbedSource source;
    source.resolveGlyph = [weak](int64_t family, bool bold, bool italic, char32_t ch) -> std::optional<EmbedGlyph> {
        const auto fonts = weak.lock();
        if (!fonts) return std::nullopt;
        const ResolvedGlyph glyph = fonts->resolve(family, bold, italic, ch, kEmbedPx);
        // Glyph 0 is the missing glyph; reporting none lets the caller tell that the character is
        // not covered.
        if (glyph.glyph == 0) return std::nullopt;
        return EmbedGlyph{glyph.fontId, glyph.glyph};
    };
    source.resolveEmbeddedGlyph = [weak](std::string_view contentId, char32_t ch) -> std::optional<EmbedGlyph> {
        const auto fonts = weak.lock();
        if (!fonts || contentId.empty()) return std::nullopt;
        const std::optional<ResolvedGlyph> glyph = fonts->resolveEmbedded(contentId, ch, kEmbedPx);
        if (!glyph || glyph->glyph == 0) return std::nullopt;
        return EmbedGlyph{glyph->fontId, glyph->glyph};
    };
    source.isEmbeddable = [weak, permitted](int64_t fontKey) {
        const auto fonts = weak.lock();
        if (!fonts || !permitted(fonts, fontKey)) return false;
        // Reads the tables without cutting them; that they can be cut is tested by the registry's
        // trial call of subsetFont.
        return fonts->trueTypeTables(fontKey).has_value() || fonts->cffTables(fontKey).has_value();
    };
    source.postScriptName = [weak](int64_t fontKey) -> std::string {
        const auto fonts = weak.lock();
        if (!fonts || fontKey < 0 || fontKey > 0xFFFF) return {};
        const FontFaceRef face = fonts->ctFont(uint16_t(fontKey), kEmbedPx).face;
        // An empty name is acceptable to the registry, which writes "Subset" in its place.
        return face ? face->postScriptName() : std::string();
    };
    source.subsetFont = [weak, permitted](int64_t fontKey,
                                          const std::set<uint16_t>& glyphs) -> std::optional<SubsetFontResult> {
        const auto fonts = weak.lock();
        // The rights are checked here as well, so calling subsetFont without isEmbeddable does not
        // get round them.
        if (!fonts || !permitted(fonts, fontKey)) return std::nullopt;
        // A face with both kinds of outlines goes as TrueType.
        if (const auto tables = fonts->trueTypeTables(fontKey)) {
            if (auto result = TrueTypeSubsetter::subset(*tables, 0x00010000, glyphs)) return SubsetFontResult(std::move(*result));
            // A failed TrueType cut ends here and does not try CFF. In finalize an empty result
            // leads to the fallback font.
            return std::nullopt;
        }
        if (const auto tables = fonts->cffTables(fontKey)) {
            if (auto result = CFFSubsetter::subset(*tables, glyphs)) return SubsetFontResult(std::move(*result));
        }
        return std::nullopt;
    };
    return source;
}

}  // namespace kestrilo
