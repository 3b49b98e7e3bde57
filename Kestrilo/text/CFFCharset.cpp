/*
 * Recovers what the glyphs of a CFF font stand for: CIDs when it is CID-keyed, otherwise glyph
 * names and a map from character codes to glyphs. read walks the leading INDEXes in file order,
 * takes table offsets from the Top DICT, and has charsetIds list one id per glyph. The encoding
 * comes last because it is matched through those names or ids. A failure up to the charset gives
 * no result at all, while a short or unreachable encoding table only leaves codes out.
 */
#include "text/CFFCharset.h"

#include "text/CFFSubsetter.h"
#include "text/Type1Font.h"

#include <algorithm>
#include <array>

namespace kestrilo::CFFCharset {

namespace {

constexpr int kOpCharset = 15;
constexpr int kOpEncoding = 16;
constexpr int kOpCharStrings = 17;
// The two-byte operator 12 30 as a single number, 12 × 100 + 30; its presence in the Top DICT
// marks a CID-keyed font.
constexpr int kOpROS = 1230;
// The first SID that refers to the font's own String INDEX: 391 is its entry 0.
constexpr int64_t kStandardStrings = 391;

// SIDs 0-228: the standard strings up to the last of ISO Latin 1; the expert set's (229-390)
// names no text this needs.
constexpr std::array<std::string_view, 229> kStandard = {
    ".notdef", "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quoteright",
    "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash", "zero", "one", "two",
    "three", "four", "five", "six", "seven", "eight", "nine", "colon", "semicolon", "less", "equal", "greater",
    "question", "at", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R",
    "S", "T", "U", "V", "W", "X", "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum",
    "underscore", "quoteleft", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p",
    "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "braceleft", "bar", "braceright", "asciitilde",
    "exclamdown", "cent", "sterling", "fraction", "yen", "florin", "section", "currency", "quotesingle",
    "quotedblleft", "guillemotleft", "guilsinglleft", "guilsinglright", "fi", "fl", "endash", "dagger",
    "daggerdbl", "periodcentered", "paragraph", "bullet", "quotesinglbase", "quotedblbase", "quotedblright",
    "guillemotright", "ellipsis", "perthousand", "questiondown", "grave", "acute", "circumflex", "tilde",
    "macron", "breve", "dotaccent", "dieresis", "ring", "cedilla", "hungarumlaut", "ogonek", "caron", "emdash",
    "AE", "ordfeminine", "Lslash", "Oslash", "OE", "ordmasculine", "ae", "dotlessi", "lslash", "oslash", "oe",
    "germandbls", "onesuperior", "logicalnot", "mu", "trademark", "Eth", "onehalf", "plusminus", "Thorn",
    "onequarter", "divide", "brokenbar", "degree", "thorn", "threequarters", "twosuperior", "registered",
    "minus", "eth", "multiply", "threesuperior", "copyright", "Aacute", "Acircumflex", "Adieresis", "Agrave",
    "Aring", "Atilde", "Ccedilla", "Eacute", "Ecircumflex", "Edieresis", "Egrave", "Iacute", "Icircumflex",
    "Idieresis", "Igrave", "Ntilde", "Oacute", "Ocircumflex", "Odieresis", "Ograve", "Otilde", "Scaron",
    "Uacute", "Ucircumflex", "Udieresis", "Ugrave", "Yacute", "Ydieresis", "Zcaron", "aacute", "acircumflex",
    "adieresis", "agrave", "aring", "atilde", "ccedilla", "eacute", "ecircumflex", "edieresis", "egrave",
    "iacute", "icircumflex", "idieresis", "igrave", "ntilde", "oacute", "ocircumflex", "odieresis", "ograve",
    "otilde", "scaron", "uacute", "ucircumflex", "udieresis", "ugrave", "yacute", "ydieresis", "zcaron"};

// The last entry for an operator wins, even when it is unusable: a good offset followed by an
// entry with no operand or a non-integer one gives none.
std::optional<int64_t> intOf(const std::vector<CFFSubsetter::DictEntry>& dict, int op) {
    std::optional<int64_t> v;
    for (const CFFSubsetter::DictEntry& e : dict)
        if (e.op == op) v = !e.operands.empty() && e.operands[0].isInt() ? std::optional(e.operands[0].value) : std::nullopt;
    return v;
}

// The SID (or CID) of every glyph after .notdef, in glyph order; none when the table runs out.
std::optional<std::vector<uint32_t>> charsetIds(ByteView cff, int64_t at, size_t glyphs) {
    std::vector<uint32_t> ids{0};
    if (at == 0) {  // ISOAdobe: glyph i is SID i
        // ISOAdobe ends at SID 228, so glyphs from 229 on fall back to SID 0, .notdef.
        for (size_t g = 1; g < glyphs; ++g) ids.push_back(uint32_t(g < 229 ? g : 0));
        return ids;
    }
    if (at < 3) return std::vector<uint32_t>(glyphs, 0);  // the expert charsets: no names this knows
    const std::optional<ByteView> from = cff.from(uint64_t(at));
    if (!from) return std::nullopt;
    ByteReader r(*from);
    const uint8_t format = r.u8();
    // Glyph 0 is not stored in the table, which is why ids starts with its 0 and the loop asks for
    // one id fewer than there are glyphs. Every round adds at least one id or leaves.
    while (r.ok() && ids.size() < glyphs) {
        if (format == 0) {
            ids.push_back(r.u16be());
            continue;
        }
        if (format != 1 && format != 2) return std::nullopt;
        const uint32_t first = r.u16be();
        const uint32_t left = format == 1 ? r.u8() : r.u16be();
        // The count excludes the first id: first 34 with left 2 gives 34, 35 and 36. A range that
        // runs past the last glyph is cut there, so ids never outgrows the font.
        for (uint32_t k = 0; k <= left && ids.size() < glyphs; ++k) ids.push_back(first + k);
    }
    if (!r.ok()) return std::nullopt;
    return ids;
}

}  // namespace

// Also empty for 229 to 390, which are standard SIDs without an entry in kStandard; callers see
// such glyphs as unnamed.
std::string_view standardString(int64_t sid) {
    return sid >= 0 && sid < int64_t(kStandard.size()) ? kStandard[size_t(sid)] : std::string_view();
}

std::optional<Glyphs> read(ByteView cff) {
    if (cff.size() < 4) return std::nullopt;
    // Byte 2 of the header is the header's own size, where the Name INDEX starts. The Top DICT and
    // String INDEXes have no offsets of their own: each is found from the end of the one before.
    const auto names = CFFSubsetter::readIndex(cff, cff[2]);
    if (!names) return std::nullopt;
    const auto tops = CFFSubsetter::readIndex(cff, int64_t(names->end));
    if (!tops || tops->items.empty()) return std::nullopt;
    const auto strings = CFFSubsetter::readIndex(cff, int64_t(tops->end));
    const auto top = CFFSubsetter::readDict(tops->items[0]);
    if (!top || !strings) return std::nullopt;
    const std::optional<int64_t> charStringsAt = intOf(*top, kOpCharStrings);
    if (!charStringsAt) return std::nullopt;
    const auto charStrings = CFFSubsetter::readIndex(cff, *charStringsAt);
    if (!charStrings || charStrings->items.empty()) return std::nullopt;
    const size_t glyphs = charStrings->items.size();
    // A missing charset operator means offset 0, the ISOAdobe charset, and is not an error.
    const auto ids = charsetIds(cff, intOf(*top, kOpCharset).value_or(0), glyphs);
    if (!ids) return std::nullopt;
    Glyphs out;
    out.cidKeyed = std::any_of(top->begin(), top->end(), [](const CFFSubsetter::DictEntry& e) { return e.op == kOpROS; });
    if (out.cidKeyed) {
        // In a CID-keyed font the charset's numbers are CIDs, not string ids, so they are handed
        // over as they are, and names and encoding stay empty.
        out.cids = *ids;
        out.cids.resize(glyphs, 0);
        return out;
    }
    out.names.resize(glyphs);
    std::map<std::string, uint16_t, std::less<>> byName;
    for (size_t g = 0; g < ids->size(); ++g) {
        const int64_t sid = (*ids)[g];
        // SID 34 is "A" from the standard strings; SID 393 is entry 2 of the font's strings. An
        // SID past the end of those leaves the name empty without failing the font.
        if (sid < kStandardStrings) out.names[g] = std::string(standardString(sid));
        else if (uint64_t(sid - kStandardStrings) < strings->items.size())
            out.names[g] = std::string(strings->items[size_t(sid - kStandardStrings)].asChars());
        // When several glyphs share a name, the lowest glyph id keeps it for the encoding lookup.
        if (!out.names[g].empty()) byName.try_emplace(out.names[g], uint16_t(g));
    }
    const int64_t encodingAt = intOf(*top, kOpEncoding).value_or(0);
    if (encodingAt == 0) {  // StandardEncoding, by the glyphs' names
        for (int code = 0; code < 256; ++code)
            if (const std::string_view n = Type1Font::standardEncodingName(code); !n.empty())
                if (auto it = byName.find(n); it != byName.end()) out.encoding.emplace(code, it->second);
        return out;
    }
    if (encodingAt == 1) return out;  // the expert encoding: no text this needs
    const std::optional<ByteView> from = cff.from(uint64_t(encodingAt));
    // The names are already known here, so an unreachable encoding costs only the codes.
    if (!from) return out;
    ByteReader r(*from);
    const uint8_t format = r.u8();
    // Encoding tables list codes in glyph order and skip .notdef, so the first code belongs to
    // glyph 1.
    uint16_t glyph = 1;
    // The low seven bits are the format; the top bit only says that supplements follow.
    if ((format & 0x7F) == 0) {
        const uint8_t n = r.u8();
        for (int k = 0; k < n && r.ok(); ++k, ++glyph) {
            const uint8_t code = r.u8();
            // A code listed twice keeps its first glyph, and codes for glyphs the font lacks are
            // ignored.
            if (r.ok() && glyph < glyphs) out.encoding.try_emplace(code, glyph);
        }
    } else if ((format & 0x7F) == 1) {
        const uint8_t ranges = r.u8();
        for (int k = 0; k < ranges && r.ok(); ++k) {
            const int first = r.u8(), left = r.u8();
            // First 65 with left 2 maps codes 65, 66 and 67 to the next three glyphs; glyph
            // carries on from one range to the next. Codes stop at 255 even if the range claims
            // more.
            for (int c = first; c <= first + left && c < 256 && r.ok(); ++c, ++glyph)
                if (glyph < glyphs) out.encoding.try_emplace(c, glyph);
        }
    }
    if (format & 0x80) {  // supplements: more codes for named glyphs
        const uint8_t n = r.u8();
        for (int k = 0; k < n && r.ok(); ++k) {
            const uint8_t code = r.u8();
            const int64_t sid = r.u16be();
            if (!r.ok()) break;
            // A supplement names its glyph by SID, not by glyph id, so the charset is searched for
            // the first glyph with that id; an SID no glyph has adds nothing.
            for (size_t g = 0; g < (*ids).size(); ++g)
                if ((*ids)[g] == sid) {
                    // A supplement adds codes but does not replace one the main table has set.
                    out.encoding.try_emplace(code, uint16_t(g));
                    break;
                }
        }
    }
    return out;
}

}  // namespace kestrilo::CFFCharset
