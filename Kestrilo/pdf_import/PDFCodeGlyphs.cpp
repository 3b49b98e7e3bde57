/*
 * Turns the CFF or Type 1 program embedded in a PDF font into wrapped fonts in which each drawn
 * glyph is reached by a character. codeGlyphFonts first has programGlyphs read the program into a
 * table from code to glyph id, with advances, where simpleCodes fills that table for simple fonts.
 * It then gives each glyph one character in one of several maps, and wraps the same CFF once per
 * map. A program that can't be read, or whose layout isn't handled, gives nullopt rather than a
 * partial result.
 */
#include "pdf_import/PDFCodeGlyphs.h"

#include "foundation/Unicode.h"
#include "pdf_import/PDFFonts.h"
#include "text/CFFCharset.h"
#include "text/Type1Font.h"

#include <algorithm>
#include <cmath>

namespace kestrilo {

namespace {

// A program's glyphs as codes reach them.
struct ProgramGlyphs {
    std::vector<uint8_t> cff;
    size_t glyphCount = 0;
    std::vector<std::string> names;       // by glyph id; empty for a CID-keyed program
    std::vector<double> advances;         // by glyph id, thousandths of the em
    // Filled by emplace and try_emplace only, so the first source to claim a code keeps it.
    std::map<int64_t, uint16_t> codeGlyph;
    // Set for Type0 fonts; it stops codeGlyphFonts from reading a code as the character of the
    // same number.
    bool twoByte = false;
    // For a Type 1 program this is taken from the source bytes, not from the CFF made out of them.
    std::string id;  // of the stream as decoded
};

// The text's character if it has exactly one: "A" gives U+0041, while "fi" and empty text give
// nullopt.
std::optional<char32_t> onlyScalar(std::string_view text) {
    if (text.empty()) return std::nullopt;
    size_t pos = 0;
    const char32_t c = Unicode::nextScalar(text, pos);
    if (pos != text.size()) return std::nullopt;
    return c;
}

// Code → glyph name by the font's /Encoding dictionary's Differences; empty without one.
std::map<int64_t, std::string> differences(const PDFDocument2& doc, const PDFObj& font) {
    std::map<int64_t, std::string> out;
    const PDFObj encoding = doc.resolve(font["Encoding"]);
    if (!encoding.dictValue()) return out;
    const PDFObj diffs = doc.resolve(encoding["Differences"]);
    if (!diffs.isArray()) return out;
    // A number sets the running code and each name takes it and moves it on: [65 /A /B 97 /a]
    // gives 65 A, 66 B and 97 a. Names met while the code is outside 0 to 255 are skipped, and a
    // code named twice keeps the later name.
    int64_t code = 0;
    for (const PDFObj& e0 : diffs.array()) {
        const PDFObj e = doc.resolve(e0);
        if (e.isNumber()) code = e.intValue().value_or(0);
        else if (e.isName() && code >= 0 && code < 256) out[code++] = e.name();
    }
    return out;
}

// The codes of a simple font: by the Differences' names, else by the program's own encoding where
// the font names none, else by the text each code stands for.
void simpleCodes(const PDFDocument2& doc, const PDFObj& font, ProgramGlyphs& p,
                 const std::map<int64_t, uint16_t>& builtIn, const std::map<int64_t, std::string>* codeText) {
    // Both tables start at glyph 1, so no code reaches glyph 0 through them, and a name or
    // character carried by two glyphs belongs to the lower id.
    std::map<std::string, uint16_t, std::less<>> byName;
    std::map<char32_t, uint16_t> byCharacter;
    for (size_t g = 1; g < p.names.size(); ++g) {
        if (p.names[g].empty()) continue;
        byName.try_emplace(p.names[g], uint16_t(g));
        if (const std::optional<std::string> t = unicodeForGlyphName(p.names[g]))
            if (const std::optional<char32_t> c = onlyScalar(*t)) byCharacter.try_emplace(*c, uint16_t(g));
    }
    // The three passes run from strongest to weakest; since none replaces an entry, swapping them
    // would change which glyph a code draws.
    for (const auto& [code, name] : differences(doc, font))
        if (auto it = byName.find(name); it != byName.end()) p.codeGlyph.emplace(code, it->second);
    const PDFObj encoding = doc.resolve(font["Encoding"]);
    // An encoding given as a name, or a dictionary with a BaseEncoding, rules out the program's
    // own table; the codes left over then go by their text.
    const bool ownEncoding = encoding.isNull() || (encoding.dictValue() && doc.resolve(encoding["BaseEncoding"]).isNull());
    if (ownEncoding)
        for (const auto& [code, glyph] : builtIn) p.codeGlyph.try_emplace(code, glyph);
    if (codeText)
        for (const auto& [code, text] : *codeText)
            if (code < 256)
                if (const std::optional<char32_t> c = onlyScalar(text))
                    if (auto it = byCharacter.find(*c); it != byCharacter.end()) p.codeGlyph.try_emplace(code, it->second);
}

std::optional<ProgramGlyphs> programGlyphs(const PDFDocument2& doc, const PDFObj& font,
                                           const std::map<int64_t, std::string>* codeText) {
    const PDFObj subtype = doc.resolve(font["Subtype"]);
    const PDFObj fd = descriptorOf(doc, font);
    if (fd.isNull()) return std::nullopt;
    ProgramGlyphs p;
    if (subtype.isName("Type0")) {
        // Identity-H: a code is its CID; a CID-keyed program finds the glyph by its charset.
        const PDFObj encoding = doc.resolve(font["Encoding"]);
        // Codes are used as CIDs without consulting a CMap, which holds only for the Identity
        // encodings.
        if (!encoding.isName("Identity-H") && !encoding.isName("Identity-V")) return std::nullopt;
        const PDFObj file3 = doc.resolve(fd["FontFile3"]);
        if (!file3.isStream() || !doc.resolve(file3["Subtype"]).isName("CIDFontType0C")) return std::nullopt;
        std::optional<std::vector<uint8_t>> bytes = doc.decodeStream(file3);
        if (!bytes) return std::nullopt;
        const std::optional<CFFCharset::Glyphs> glyphs = CFFCharset::read(ByteView(*bytes));
        if (!glyphs) return std::nullopt;
        p.id = EmbeddedFontImport::contentId(ByteView(*bytes));
        p.cff = std::move(*bytes);
        p.twoByte = true;
        p.glyphCount = glyphs->cidKeyed ? glyphs->cids.size() : glyphs->names.size();
        if (glyphs->cidKeyed) {
            // Inverts the charset: if glyph 3 has CID 120, code 120 draws glyph 3. Of glyphs
            // sharing a CID the first wins.
            for (size_t g = 1; g < glyphs->cids.size(); ++g)
                if (glyphs->cids[g] <= kMaxCMapCode) p.codeGlyph.try_emplace(glyphs->cids[g], uint16_t(g));
        } else {
            for (size_t g = 1; g < p.glyphCount; ++g) p.codeGlyph.emplace(int64_t(g), uint16_t(g));
        }
        const PDFObj descendant = metricsDict(doc, font);
        // 1000 is the PDF default when DW is absent. Widths listed for single codes overwrite it
        // below, so codeGlyph must be filled before this.
        const double dw = doc.resolve(descendant["DW"]).isNumber() ? doc.resolve(descendant["DW"]).number() : 1000;
        p.advances.assign(p.glyphCount, dw);
        if (const auto widths = fontWidthMap(doc, font))
            for (const auto& [code, w] : *widths)
                if (auto it = p.codeGlyph.find(code); it != p.codeGlyph.end()) p.advances[it->second] = w;
        return p;
    }
    if (!subtype.isName("Type1") && !subtype.isName("MMType1")) return std::nullopt;
    std::map<int64_t, uint16_t> builtIn;
    // A FontFile stream takes precedence: if it fails to decode or convert, the font is given up
    // without trying FontFile3.
    if (const PDFObj file = doc.resolve(fd["FontFile"]); file.isStream()) {
        const std::optional<std::vector<uint8_t>> program = doc.decodeStream(file);
        if (!program) return std::nullopt;
        std::optional<Type1Font::Converted> converted = Type1Font::toCFF(ByteView(*program));
        if (!converted) return std::nullopt;
        p.id = EmbeddedFontImport::contentId(ByteView(*program));
        p.cff = std::move(converted->cff);
        p.names = std::move(converted->glyphNames);
        p.advances = std::move(converted->advances);
        p.glyphCount = p.names.size();
        // The built-in encoding speaks of glyph names, so they are turned into ids here; the
        // Type1C branch gets ids directly.
        std::map<std::string, uint16_t, std::less<>> byName;
        for (size_t g = 1; g < p.names.size(); ++g) byName.try_emplace(p.names[g], uint16_t(g));
        if (const auto names = Type1Font::builtInEncoding(ByteView(*program)))
            for (const auto& [code, glyph] : *names)
                if (auto it = byName.find(glyph); it != byName.end()) builtIn.emplace(code, it->second);
    } else if (const PDFObj file3 = doc.resolve(fd["FontFile3"]); file3.isStream() && doc.resolve(file3["Subtype"]).isName("Type1C")) {
        std::optional<std::vector<uint8_t>> bytes = doc.decodeStream(file3);
        if (!bytes) return std::nullopt;
        std::optional<CFFCharset::Glyphs> glyphs = CFFCharset::read(ByteView(*bytes));
        if (!glyphs || glyphs->cidKeyed) return std::nullopt;
        p.id = EmbeddedFontImport::contentId(ByteView(*bytes));
        p.cff = std::move(*bytes);
        p.names = std::move(glyphs->names);
        p.glyphCount = p.names.size();
        builtIn = std::move(glyphs->encoding);
    } else {
        return std::nullopt;
    }
    simpleCodes(doc, font, p, builtIn, codeText);
    // False for Type1C, which brings no advances here; its glyphs start at 500 until the file's
    // widths replace that.
    const bool ownAdvances = p.advances.size() == p.glyphCount;
    if (!ownAdvances) p.advances.assign(p.glyphCount, 500);
    // The file's widths place its glyphs, not the program's (an office program's combining accent
    // has a width in its program and none in the file): a glyph takes the width its codes agree
    // on, and where they differ the program's own, else the first code's.
    if (const auto widths = fontWidthMap(doc, font)) {
        // An empty optional marks a glyph whose codes disagree. With codes 65 and 97 on one glyph
        // at widths 600 and 650, the entry is emptied and the program's advance stays; without own
        // advances the first width, 600, is kept.
        std::map<uint16_t, std::optional<double>> agreed;
        for (const auto& [code, w] : *widths)
            if (auto it = p.codeGlyph.find(code); it != p.codeGlyph.end()) {
                auto [at, fresh] = agreed.try_emplace(it->second, w);
                if (!fresh && at->second != w && ownAdvances) at->second.reset();
            }
        for (const auto& [glyph, w] : agreed)
            if (w && std::isfinite(*w)) p.advances[glyph] = *w;
    }
    return p;
}

std::string scalarText(char32_t c) {
    std::string s;
    Unicode::appendUtf8(s, c);
    return s;
}

}  // namespace

// Variant 0 is the base font and keeps the plain resource name; variant 2 of "F1" becomes "F1", a
// newline and "2".
std::string variantKey(const std::string& resource, int variant) {
    if (variant <= 0) return resource;
    return resource + '\n' + std::to_string(variant);
}

std::optional<CodeGlyphFonts> codeGlyphFonts(const PDFDocument2& doc, const PDFObj& font,
                                             const std::map<int64_t, std::string>* codeText) {
    std::optional<ProgramGlyphs> p = programGlyphs(doc, font, codeText);
    // Needs at least one glyph besides glyph 0, and a count that keeps glyph ids within uint16_t.
    if (!p || p->codeGlyph.empty() || p->glyphCount < 2 || p->glyphCount > 65535) return std::nullopt;
    CodeGlyphFonts out;
    // One character map per output font, index 0 being the base. A character can lead to one glyph
    // only within a map, so a second glyph for it needs another font.
    std::vector<std::map<char32_t, uint16_t>> maps(1);
    std::map<uint16_t, std::pair<int, char32_t>> placed;  // glyph → (font, character)
    char32_t nextPrivate = kFirstPrivateGlyph;
    // Codes with text first, so a code only guessed at takes no character that text names.
    for (const bool withText : {true, false})
        for (const auto& [code, glyph] : p->codeGlyph) {
            const auto text = codeText ? codeText->find(code) : std::map<int64_t, std::string>::const_iterator();
            const bool hasText = codeText && text != codeText->end();
            if (glyph == 0 || glyph >= p->glyphCount || hasText != withText) continue;
            // A glyph already placed is reused from its font, and a code without text takes on the
            // character it was placed under.
            if (auto it = placed.find(glyph); it != placed.end()) {
                if (it->second.first > 0) out.variantOfCode[code] = it->second.first;
                if (!hasText) out.addedText[code] = scalarText(it->second.second);
                continue;
            }
            std::optional<char32_t> c;
            // Index of the font that takes the glyph. If codes 65 and 193 both read "A" but draw
            // glyphs 10 and 40, glyph 10 goes into map 0 and glyph 40 into map 1, and code 193 is
            // recorded as variant 1.
            int k = 0;
            if (hasText) {
                c = onlyScalar(text->second);
                // Text of several characters (a ligature's "fi") is drawn character by character.
                if (!c) continue;
                while (k < int(maps.size()) && maps[size_t(k)].count(*c)) ++k;
                if (k > kMaxGlyphVariants) c.reset(), k = 0;
            } else if (!p->twoByte && code > 0 && (code < 0x09 || (code > 0x0D && code != 0x20)) && !maps[0].count(char32_t(code))) {
                c = char32_t(code);  // what a simple font's code reads as without a text map, as extractors read it
            }
            if (!c) {
                // Once the private range is used up the code is left out, while the remaining
                // codes are still handled.
                if (nextPrivate > kLastPrivateGlyph) continue;
                c = nextPrivate++;
                k = 0;
            }
            // The search stops at the first map lacking the character, so k is never more than one
            // past the end and a single new map is enough.
            if (k == int(maps.size())) maps.emplace_back();
            maps[size_t(k)].emplace(*c, glyph);
            placed.emplace(glyph, std::make_pair(k, *c));
            // Codes missing from variantOfCode are drawn with the base font.
            if (k > 0) out.variantOfCode[code] = k;
            if (!hasText) out.addedText[code] = scalarText(*c);
        }
    const std::string& id = p->id;
    // All the fonts share the CFF and advances and differ in their character map and id. If one
    // can't be wrapped, the whole result is dropped, since codes may already point to it.
    for (size_t k = 0; k < maps.size(); ++k) {
        // A variant's id is its program's and its number, so a page's fonts dedupe as files do.
        const std::string variantId = k == 0 ? id : EmbeddedFontImport::contentId(ByteView::of(id + "#" + std::to_string(k)));
        std::optional<std::vector<uint8_t>> data = EmbeddedFontImport::wrapCFF(ByteView(p->cff), "QV" + variantId, p->advances, maps[k]);
        if (!data) return std::nullopt;
        const std::optional<int64_t> glyphs = EmbeddedFontImport::glyphCount(*data);
        if (!glyphs) return std::nullopt;
        EmbeddedFontImport::Extracted e{std::move(*data), EmbeddedFontImport::SourceKind::wrappedCFF, *glyphs, variantId};
        // Variant k ends up at variants[k - 1], so the fonts must be appended in map order to
        // match the numbers in variantOfCode.
        if (k == 0) out.font = std::move(e);
        else out.variants.push_back(std::move(e));
    }
    return out;
}

}  // namespace kestrilo
