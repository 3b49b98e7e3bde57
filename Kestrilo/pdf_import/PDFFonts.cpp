/*
 * Turns the fonts in a page's resources into tables keyed by resource name: the text of each code,
 * widths, style, pitch and the embedded program made ready to draw with. loadPDFFont drives the
 * work one font at a time. It settles the text map first, because building the program uses that
 * map, then reads widths and style, and builds the program last. PDFDocument2 follows references
 * and decodes streams, and its derivedOnce lets pages naming the same font object share one built
 * program. installInto finally copies the finished tables into a VecState. Missing or ill-typed
 * entries mostly end as an absent optional or a skipped item, so callers test for absence.
 */
#include "pdf_import/PDFFonts.h"

#include "foundation/Unicode.h"
#include "pdf_import/PDFCodeGlyphs.h"
#include "pdf_import/PDFPredefinedCMaps.h"
#include "pdf_import/PDFType3Font.h"
#include "pdf_import/VecState.h"
#include "text/Type1Font.h"
#include "vector_common/WinAnsiEncoding.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <unordered_map>

namespace kestrilo {

namespace {

std::string utf8Of(char32_t c) {
    std::string s;
    Unicode::appendUtf8(s, c);
    return s;
}

// Surrogates are ruled out as well as values above 0x10FFFF, so a range that counts up past 0xD7FF
// loses those codes instead of producing text that UTF-8 cannot carry.
bool isScalar(int64_t v) { return v >= 0 && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF); }

// The returned pointer looks into holder, which is overwritten here. The caller has to keep holder
// alive and unchanged for as long as it uses the dictionary. Null means the resolved value is not
// a dictionary.
const PDFObj::Dict* dictOf(const PDFDocument2& doc, const PDFObj& v, PDFObj& holder) {
    holder = doc.resolve(v);
    return holder.dictValue();
}

// The table is built on first use and then only read, so fonts loaded in parallel can share it.
// Its keys are views of string literals, which live as long as the program. A to Z and a to z are
// left to unicodeForGlyphName, which answers them before looking here.
const std::unordered_map<std::string_view, char32_t>& glyphNameTable() {
    static const std::unordered_map<std::string_view, char32_t> table = [] {
        std::unordered_map<std::string_view, char32_t> t = {
            {"space", 0x20}, {"exclam", 0x21}, {"quotedbl", 0x22}, {"numbersign", 0x23}, {"dollar", 0x24},
            {"percent", 0x25}, {"ampersand", 0x26}, {"quotesingle", 0x27}, {"parenleft", 0x28}, {"parenright", 0x29},
            {"asterisk", 0x2A}, {"plus", 0x2B}, {"comma", 0x2C}, {"hyphen", 0x2D}, {"period", 0x2E}, {"slash", 0x2F},
            {"zero", 0x30}, {"one", 0x31}, {"two", 0x32}, {"three", 0x33}, {"four", 0x34}, {"five", 0x35},
            {"six", 0x36}, {"seven", 0x37}, {"eight", 0x38}, {"nine", 0x39}, {"colon", 0x3A}, {"semicolon", 0x3B},
            {"less", 0x3C}, {"equal", 0x3D}, {"greater", 0x3E}, {"question", 0x3F}, {"at", 0x40},
            {"bracketleft", 0x5B}, {"backslash", 0x5C}, {"bracketright", 0x5D}, {"asciicircum", 0x5E},
            {"underscore", 0x5F}, {"grave", 0x60}, {"braceleft", 0x7B}, {"bar", 0x7C}, {"braceright", 0x7D},
            {"asciitilde", 0x7E}, {"fi", 0xFB01}, {"fl", 0xFB02}, {"ff", 0xFB00}, {"ffi", 0xFB03}, {"ffl", 0xFB04},
            {"bullet", 0x2022}, {"endash", 0x2013}, {"emdash", 0x2014}, {"quoteleft", 0x2018},
            {"quoteright", 0x2019}, {"quotedblleft", 0x201C}, {"quotedblright", 0x201D}, {"quotesinglbase", 0x201A},
            {"quotedblbase", 0x201E}, {"ellipsis", 0x2026}, {"perthousand", 0x2030}, {"trademark", 0x2122},
            {"dagger", 0x2020}, {"daggerdbl", 0x2021}, {"Euro", 0x20AC}, {"florin", 0x0192}, {"circumflex", 0x02C6},
            {"tilde", 0x02DC}, {"dotlessi", 0x0131}, {"breve", 0x02D8}, {"dotaccent", 0x02D9}, {"ring", 0x02DA},
            {"ogonek", 0x02DB}, {"caron", 0x02C7}, {"hungarumlaut", 0x02DD}, {"Lslash", 0x0141}, {"lslash", 0x0142},
            {"OE", 0x0152}, {"oe", 0x0153}, {"Scaron", 0x0160}, {"scaron", 0x0161}, {"Zcaron", 0x017D},
            {"zcaron", 0x017E}, {"Ydieresis", 0x0178}, {"minus", 0x2212}, {"registered", 0xAE},
            // Greek and maths by the standard glyph list, as text extractors read dvips' fonts.
            {"alpha", 0x03B1}, {"beta", 0x03B2}, {"gamma", 0x03B3}, {"delta", 0x03B4}, {"epsilon", 0x03B5},
            {"zeta", 0x03B6}, {"eta", 0x03B7}, {"theta", 0x03B8}, {"theta1", 0x03D1}, {"iota", 0x03B9},
            {"kappa", 0x03BA}, {"lambda", 0x03BB}, {"nu", 0x03BD}, {"xi", 0x03BE}, {"omicron", 0x03BF},
            {"pi", 0x03C0}, {"omega1", 0x03D6}, {"rho", 0x03C1}, {"sigma", 0x03C3}, {"sigma1", 0x03C2},
            {"tau", 0x03C4}, {"upsilon", 0x03C5}, {"phi", 0x03C6}, {"phi1", 0x03D5}, {"chi", 0x03C7},
            {"psi", 0x03C8}, {"omega", 0x03C9}, {"Alpha", 0x0391}, {"Beta", 0x0392}, {"Gamma", 0x0393},
            {"Delta", 0x0394}, {"Theta", 0x0398}, {"Lambda", 0x039B}, {"Xi", 0x039E}, {"Pi", 0x03A0},
            {"Sigma", 0x03A3}, {"Upsilon", 0x03A5}, {"Upsilon1", 0x03D2}, {"Phi", 0x03A6}, {"Psi", 0x03A8},
            {"Omega", 0x03A9}, {"infinity", 0x221E}, {"partialdiff", 0x2202}, {"summation", 0x2211},
            {"integral", 0x222B}, {"product", 0x220F}, {"radical", 0x221A}, {"lessequal", 0x2264},
            {"greaterequal", 0x2265}, {"element", 0x2208}, {"arrowright", 0x2192}, {"arrowleft", 0x2190},
            {"similar", 0x223C}, {"approxequal", 0x2248}, {"equivalence", 0x2261}, {"gradient", 0x2207},
            {"minute", 0x2032}, {"asteriskmath", 0x2217},
        };
        // Latin-1 from U+00A1 in code order; U+00AD (soft hyphen) and U+00AE (registered, above) aside.
        static constexpr std::string_view latin1[] = {
            "exclamdown", "cent", "sterling", "currency", "yen", "brokenbar", "section", "dieresis", "copyright",
            "ordfeminine", "guillemotleft", "logicalnot", "", "", "macron", "degree", "plusminus", "twosuperior",
            "threesuperior", "acute", "mu", "paragraph", "periodcentered", "cedilla", "onesuperior", "ordmasculine",
            "guillemotright", "onequarter", "onehalf", "threequarters", "questiondown", "Agrave", "Aacute",
            "Acircumflex", "Atilde", "Adieresis", "Aring", "AE", "Ccedilla", "Egrave", "Eacute", "Ecircumflex",
            "Edieresis", "Igrave", "Iacute", "Icircumflex", "Idieresis", "Eth", "Ntilde", "Ograve", "Oacute",
            "Ocircumflex", "Otilde", "Odieresis", "multiply", "Oslash", "Ugrave", "Uacute", "Ucircumflex",
            "Udieresis", "Yacute", "Thorn", "germandbls", "agrave", "aacute", "acircumflex", "atilde", "adieresis",
            "aring", "ae", "ccedilla", "egrave", "eacute", "ecircumflex", "edieresis", "igrave", "iacute",
            "icircumflex", "idieresis", "eth", "ntilde", "ograve", "oacute", "ocircumflex", "otilde", "odieresis",
            "divide", "oslash", "ugrave", "uacute", "ucircumflex", "udieresis", "yacute", "thorn", "ydieresis"};
        // A name's position gives its scalar: "exclamdown" at 0 is U+00A1 and "cent" at 1 is
        // U+00A2. The two empty strings at 12 and 13 stand in for U+00AD and U+00AE; without them
        // "macron" and every later name would shift down by two.
        for (size_t i = 0; i < std::size(latin1); ++i) {
            if (!latin1[i].empty()) t.emplace(latin1[i], static_cast<char32_t>(0xA1 + i));
        }
        return t;
    }();
    return table;
}

// The scalars of WinAnsi bytes 0x80-0xFF, from the one table the writers use.
const std::array<char32_t, 128>& winAnsiHigh() {
    // Inverts WinAnsiEncoding::byteFor by asking it about each scalar from 0x20 to 0xFFFF, a cost
    // paid once. Where several scalars share a byte the lowest is kept, and a byte that none maps
    // to stays 0, which simpleEncodingMap takes as unmapped.
    static const std::array<char32_t, 128> table = [] {
        std::array<char32_t, 128> t{};
        for (char32_t c = 0x20; c < 0x10000; ++c) {
            const std::optional<uint8_t> b = WinAnsiEncoding::byteFor(c);
            if (b && *b >= 0x80 && t[*b - 0x80] == 0) t[*b - 0x80] = c;
        }
        return t;
    }();
    return table;
}

// Gives the text between each pair of angle brackets and drops everything else, square brackets
// included. The line "<01> <02> [<0041> <0042>]" yields 01, 02, 0041 and 0042, so the caller tells
// a bfrange array from a single destination by the token count. An unclosed bracket ends the scan,
// keeping the tokens found so far.
std::vector<std::string> hexTokens(std::string_view line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (true) {
        const size_t open = line.find('<', i);
        if (open == std::string_view::npos) break;
        const size_t close = line.find('>', open + 1);
        if (close == std::string_view::npos) break;
        out.emplace_back(line.substr(open + 1, close - open - 1));
        i = close + 1;
    }
    return out;
}

// The result is a view into the argument, so it lasts only as long as the characters passed in.
std::string_view trimBrackets(std::string_view s) {
    const auto strip = [](char c) { return c == '<' || c == '>' || c == '[' || c == ']'; };
    while (!s.empty() && strip(s.front())) s.remove_prefix(1);
    while (!s.empty() && strip(s.back())) s.remove_suffix(1);
    return s;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a code, or a plain number, written in hex. None comes back for an empty token or for any
// character that is not a hex digit, a space included.
std::optional<int64_t> cmapHexToInt(std::string_view token) {
    const std::string_view s = trimBrackets(token);
    // Fifteen hex digits are 60 bits, so the sum below cannot overflow a signed 64-bit value.
    if (s.empty() || s.size() > 15) return std::nullopt;
    int64_t v = 0;
    for (char c : s) {
        const int d = hexDigit(c);
        if (d < 0) return std::nullopt;
        v = v * 16 + d;
    }
    return v;
}

// Reads a destination as UTF-16 in groups of four digits: 00660069 gives "fi". A final group of
// two digits counts as a unit of its own, so 41 gives "A". The units are converted together
// because a surrogate pair only means something as a whole.
std::optional<std::string> cmapHexToString(std::string_view token) {
    const std::string_view s = trimBrackets(token);
    if (s.empty() || s.size() % 2 != 0) return std::nullopt;
    std::u16string units;
    for (size_t i = 0; i < s.size(); i += 4) {
        const std::string_view chunk = s.substr(i, 4);
        int v = 0;
        for (char c : chunk) {
            const int d = hexDigit(c);
            if (d < 0) return std::nullopt;
            v = v * 16 + d;
        }
        units.push_back(static_cast<char16_t>(v));
    }
    return Unicode::fromUtf16(units);
}

// A bfrange destination as the scalars it spells in UTF-16 (a surrogate pair is one scalar); none
// when it is not whole UTF-16 or spells no scalar.
std::optional<std::vector<char32_t>> cmapHexToScalars(std::string_view token) {
    const std::string_view s = trimBrackets(token);
    // Stricter than cmapHexToString: only whole four-digit units pass. A shorter form such as 41
    // gives none here, and parseToUnicodeCMap then reads it as a plain number.
    if (s.empty() || s.size() % 4 != 0) return std::nullopt;
    std::vector<char16_t> units;
    for (size_t i = 0; i < s.size(); i += 4) {
        int v = 0;
        for (char c : s.substr(i, 4)) {
            const int d = hexDigit(c);
            if (d < 0) return std::nullopt;
            v = v * 16 + d;
        }
        units.push_back(static_cast<char16_t>(v));
    }
    std::vector<char32_t> out;
    for (size_t i = 0; i < units.size(); ++i) {
        const char32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            // For the pair D835 DC00 this is 0x10000 + (0x35 << 10) + 0 = 0x1D400. The extra
            // increment steps over the low half, which would otherwise be met alone and rejected.
            out.push_back(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            return std::nullopt;
        } else {
            out.push_back(u);
        }
    }
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace

// DescendantFonts' first element when it is a dictionary, else the font itself.
PDFObj metricsDict(const PDFDocument2& doc, const PDFObj& font) {
    // A composite font keeps its widths and descriptor on its descendant, a simple font on itself.
    // Going through here lets the width, descriptor and name lookups treat both alike. The object
    // is returned by value, so it does not depend on the caller's locals.
    const PDFObj descendants = doc.resolve(font["DescendantFonts"]);
    if (descendants.isArray() && !descendants.array().empty()) {
        const PDFObj first = doc.resolve(descendants.array().front());
        if (first.dictValue()) return first;
    }
    return font;
}

// Gives a null object when there is no descriptor dictionary, so callers need only test isNull
// before reading fields.
PDFObj descriptorOf(const PDFDocument2& doc, const PDFObj& font) {
    const PDFObj d = doc.resolve(metricsDict(doc, font)["FontDescriptor"]);
    return d.dictValue() ? d : PDFObj();
}

// Walks the CMap line by line, with section remembering which kind of block it is in, and takes
// one mapping from each line inside a block. Codes are keyed by value alone, so <41> and <0041>
// are the same key, and a later mapping replaces an earlier one.
std::map<int64_t, std::string> parseToUnicodeCMap(std::string_view text) {
    std::map<int64_t, std::string> map;
    enum class Section { none, bfchar, bfrange } section = Section::none;
    size_t pos = 0;
    // The bound includes text.size() so that text ending in a line break closes on one last empty
    // line. A CR LF pair also yields an empty line, which has no tokens and changes nothing.
    while (pos <= text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = Unicode::trimWhitespaces(text.substr(pos, end - pos));
        pos = end + 1;
        if (section == Section::none) {
            if (line.ends_with("beginbfchar")) section = Section::bfchar;
            else if (line.ends_with("beginbfrange")) section = Section::bfrange;
            if (end == text.size()) break;
            continue;
        }
        if (section == Section::bfchar) {
            if (line.starts_with("endbfchar")) {
                section = Section::none;
            } else if (const std::vector<std::string> t = hexTokens(line); t.size() >= 2) {
                const std::optional<int64_t> code = cmapHexToInt(t[0]);
                std::optional<std::string> value = cmapHexToString(t[1]);
                if (code && value && *code <= kMaxCMapCode) map[*code] = std::move(*value);
            }
        } else if (line.starts_with("endbfrange")) {
            section = Section::none;
        } else if (const std::vector<std::string> t = hexTokens(line); t.size() >= 3) {
            const std::optional<int64_t> lo = cmapHexToInt(t[0]), hi = cmapHexToInt(t[1]);
            if (lo && hi && *hi >= *lo && *lo <= kMaxCMapCode) {
                // The upper end comes straight from the file and may have fifteen hex digits. The
                // range is therefore cut at the highest code kept and at a fixed number of
                // entries, or one short line could demand a vast map. top is inclusive, hence the
                // minus one.
                const int64_t top = std::min({*hi, kMaxCMapCode, *lo + kMaxRangeEntries - 1});
                if (t.size() == 3) {
                    // The destination's last character counts up; one written as a surrogate pair
                    // (mathematical letters) counts as the one scalar it stands for.
                    if (std::optional<std::vector<char32_t>> dest = cmapHexToScalars(t[2])) {
                        std::string prefix;
                        // Every scalar but the last is a fixed prefix. For <10> <12> <00410061>
                        // the prefix is "A" and the last scalar counts from "a", so 0x10 gives
                        // "Aa", 0x11 "Ab" and 0x12 "Ac".
                        for (size_t k = 0; k + 1 < dest->size(); ++k) prefix += utf8Of((*dest)[k]);
                        for (int64_t c = *lo; c <= top; ++c) {
                            const int64_t v = int64_t(dest->back()) + (c - *lo);
                            // A value that is no scalar skips only its own code; the loop goes on,
                            // as later codes may be valid again beyond the surrogates.
                            if (isScalar(v)) map[c] = prefix + utf8Of(static_cast<char32_t>(v));
                        }
                    } else if (const std::optional<int64_t> base = cmapHexToInt(t[2])) {
                        // Reached when the destination is not well-formed UTF-16 in whole units.
                        // The digits are then taken as one number: <41> counts from U+0041, and
                        // <01D400> from U+1D400.
                        for (int64_t c = *lo; c <= top; ++c) {
                            const int64_t v = *base + (c - *lo);
                            if (isScalar(v)) map[c] = utf8Of(static_cast<char32_t>(v));
                        }
                    }
                } else {
                    // In the array form each code has its own destination, and these start at
                    // token 2: with lo = 5, code 7 reads token 4. The loop stops at the end of the
                    // range or of the array, whichever comes first. An element that cannot be read
                    // leaves its code unmapped without shifting the others.
                    for (int64_t c = *lo; c <= top && static_cast<size_t>(c - *lo) + 2 < t.size(); ++c) {
                        if (std::optional<std::string> v = cmapHexToString(t[static_cast<size_t>(c - *lo) + 2])) {
                            map[c] = std::move(*v);
                        }
                    }
                }
            }
        }
        if (end == text.size()) break;
    }
    return map;
}

// Gives none for any other name, which loadPDFFont relies on to go on to the predefined CMaps, and
// encodingMapFromDictionary to fall back to ASCII.
std::optional<std::map<int64_t, std::string>> simpleEncodingMap(std::string_view name) {
    const bool mac = name == "MacRomanEncoding";
    if (!mac && name != "WinAnsiEncoding") return std::nullopt;
    std::map<int64_t, std::string> map;
    // Both encodings agree with ASCII from 32 to 126. Control codes and 127 get no entry.
    for (int c = 32; c <= 126; ++c) map[c] = std::string(1, static_cast<char>(c));
    for (int c = 0x80; c <= 0xFF; ++c) {
        if (mac) {
            const uint8_t byte = static_cast<uint8_t>(c);
            map[c] = Unicode::decodeMacRoman(std::span<const uint8_t>(&byte, 1));
        } else if (const char32_t s = winAnsiHigh()[c - 0x80]; s != 0) {
            map[c] = utf8Of(s);
        }
    }
    return map;
}

// Tries a single ASCII letter, then the table, then the uniXXXX form. None means the name is
// unknown, and callers treat that as no text for the glyph.
std::optional<std::string> unicodeForGlyphName(std::string_view name) {
    if (name.size() == 1 && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
        return std::string(name);
    }
    const auto& table = glyphNameTable();
    if (auto it = table.find(name); it != table.end()) return utf8Of(it->second);
    // Exactly four hex digits must follow the prefix: "uni20AC" gives the euro sign. Longer names
    // that spell several characters are not matched, and a surrogate value gives none.
    if (name.size() == 7 && name.starts_with("uni")) {
        int64_t v = 0;
        for (char c : name.substr(3)) {
            const int d = hexDigit(c);
            if (d < 0) return std::nullopt;
            v = v * 16 + d;
        }
        if (isScalar(v)) return utf8Of(static_cast<char32_t>(v));
    }
    return std::nullopt;
}

// Starts from the base encoding and lets Differences override single codes. None is returned when
// the value does not resolve to a dictionary.
std::optional<std::map<int64_t, std::string>> encodingMapFromDictionary(const PDFDocument2& doc, const PDFObj& encoding) {
    PDFObj holder;
    const PDFObj::Dict* dict = dictOf(doc, encoding, holder);
    if (!dict) return std::nullopt;
    const PDFObj base = doc.resolve(holder["BaseEncoding"]);
    // An absent BaseEncoding and one that simpleEncodingMap does not know are handled alike: the
    // map starts with printable ASCII only.
    std::optional<std::map<int64_t, std::string>> map = base.isName() ? simpleEncodingMap(base.name()) : std::nullopt;
    if (!map) {
        map.emplace();
        for (int c = 32; c <= 126; ++c) (*map)[c] = std::string(1, static_cast<char>(c));
    }
    const PDFObj diffs = doc.resolve(holder["Differences"]);
    if (diffs.isArray()) {
        int64_t code = 0;
        for (const PDFObj& e0 : diffs.array()) {
            const PDFObj e = doc.resolve(e0);
            if (e.isNumber()) {
                // A number sets the code for the names that follow, and each name then moves it on
                // by one. [65 /alpha /beta] gives 65 the Greek alpha and 66 the beta.
                code = e.intValue().value_or(0);
            } else if (e.isName()) {
                if (std::optional<std::string> t = unicodeForGlyphName(e.name()); t && code >= 0 && code <= kMaxCMapCode) {
                    (*map)[code] = std::move(*t);
                }
                // The code advances even when the name was unknown or the code out of range, or
                // every later name in the run would land on the wrong code. The test keeps the
                // increment from overflowing, since the starting number is whatever the file
                // holds.
                if (code < INT64_MAX) ++code;
            }
        }
    }
    if (map->empty()) return std::nullopt;
    return map;
}

// Merges the two ways a font lists widths into one map by code: Widths, counted from FirstChar,
// and W, which composite fonts use. W is read second, so its values win where both name a code.
std::optional<std::map<int64_t, double>> fontWidthMap(const PDFDocument2& doc, const PDFObj& font) {
    const PDFObj d = metricsDict(doc, font);
    std::map<int64_t, double> map;
    const int64_t first = doc.resolve(d["FirstChar"]).intValue().value_or(0);
    const PDFObj widths = doc.resolve(d["Widths"]);
    if (widths.isArray() && first >= 0 && first <= kMaxCMapCode) {
        const auto& items = widths.array();
        for (size_t i = 0; i < items.size() && first + static_cast<int64_t>(i) <= kMaxCMapCode; ++i) {
            const PDFObj w = doc.resolve(items[i]);
            // An entry that is not a number leaves its code without a width but still takes up its
            // place, so the widths after it keep their codes.
            if (w.isNumber()) map[first + static_cast<int64_t>(i)] = w.number();
        }
    }
    const PDFObj W = doc.resolve(d["W"]);
    if (W.isArray()) {
        const auto& a = W.array();
        size_t i = 0;
        // W mixes two forms: a code followed by an array of widths, and a first code, a last code
        // and one width. [10 [500 600] 20 22 250] gives 10 the width 500, 11 the width 600, and 20
        // to 22 the width 250. The index moves by two for the first form and by three for the
        // second.
        while (i < a.size()) {
            const PDFObj c = doc.resolve(a[i]);
            // Anything but a number where a group should start ends the reading, because there is
            // no telling where the next group begins. Widths already read are kept.
            if (!c.isNumber() || i + 1 >= a.size()) break;
            const int64_t code = c.intValue().value_or(-1);
            const PDFObj next = doc.resolve(a[i + 1]);
            if (next.isArray()) {
                const auto& ws = next.array();
                for (size_t j = 0; j < ws.size(); ++j) {
                    const PDFObj w = doc.resolve(ws[j]);
                    const int64_t k = code + static_cast<int64_t>(j);
                    if (w.isNumber() && code >= 0 && k <= kMaxCMapCode) map[k] = w.number();
                }
                i += 2;
            } else if (next.isNumber() && i + 2 < a.size() && doc.resolve(a[i + 2]).isNumber()) {
                const int64_t hi = next.intValue().value_or(-1);
                const double w = doc.resolve(a[i + 2]).number();
                if (code >= 0) {
                    const int64_t top = std::min({hi, kMaxCMapCode, code + kMaxRangeEntries - 1});
                    for (int64_t k = code; k <= top; ++k) map[k] = w;
                }
                i += 3;
            } else {
                i += 2;
            }
        }
    }
    if (map.empty()) return std::nullopt;
    // A Type 3 font's widths are in its own glyph space: its matrix takes them to text space,
    // where the other kinds count thousandths.
    if (doc.resolve(d["Subtype"]).isName("Type3")) {
        const PDFObj matrix = doc.resolve(d["FontMatrix"]);
        const PDFObj a = matrix.isArray() && !matrix.array().empty() ? doc.resolve(matrix.array()[0]) : PDFObj();
        // With 0.01 as the matrix's first number the scale is 10, so a width of 50 becomes 500
        // thousandths. The absolute value keeps widths positive under a mirrored matrix. Without a
        // numeric first element the widths stay as written, as they do when the scale is zero or
        // not finite.
        const double scale = a.isNumber() ? std::abs(a.number()) * 1000 : 1;
        if (std::isfinite(scale) && scale > 0)
            for (auto& entry : map) entry.second *= scale;
    }
    return map;
}

// A field the descriptor lacks stays unset and does not become zero. styleFromFontInfo and the
// pitch test depend on that difference to know when to fall back to the name or the widths.
FontDescriptorInfo fontDescriptorInfo(const PDFDocument2& doc, const PDFObj& font) {
    FontDescriptorInfo info;
    const PDFObj fd = descriptorOf(doc, font);
    if (fd.isNull()) return info;
    const PDFObj flags = doc.resolve(fd["Flags"]);
    if (flags.isNumber()) info.flags = flags.intValue();
    const PDFObj angle = doc.resolve(fd["ItalicAngle"]);
    if (angle.isNumber()) info.italicAngle = angle.number();
    const PDFObj stem = doc.resolve(fd["StemV"]);
    if (stem.isNumber()) info.stemV = stem.number();
    return info;
}

// Finds the font's program and turns it into an extracted font, or gives none. codeText is the
// font's code-to-text map and may be null.
std::optional<EmbeddedFontImport::Extracted> embeddedFontOf(const PDFDocument2& doc, const PDFObj& font,
                                                            const std::map<int64_t, std::string>* codeText) {
    // Type 3 comes first because its glyphs are drawn by content streams and not held in a font
    // file, so the descriptor lookups below do not apply to it.
    if (doc.resolve(font["Subtype"]).isName("Type3")) return type3FontProgram(doc, font, codeText);
    const PDFObj fd = descriptorOf(doc, font);
    if (fd.isNull()) return std::nullopt;
    std::optional<std::vector<uint8_t>> file2, file3;
    std::optional<std::string> subtype;
    if (const PDFObj s = doc.resolve(fd["FontFile2"]); s.isStream()) file2 = doc.decodeStream(s);
    if (const PDFObj s = doc.resolve(fd["FontFile3"]); s.isStream()) {
        file3 = doc.decodeStream(s);
        if (const PDFObj st = doc.resolve(s["Subtype"]); st.isName()) subtype = st.name();
    }
    // FontFile is looked at only when neither of the other two could be decoded, so a stream that
    // fails to decode counts the same as a missing one.
    if (!file2 && !file3) {
        // TeX's fonts: Type 1 programs, whose outlines the font service reads as CFF.
        const PDFObj type1 = doc.resolve(fd["FontFile"]);
        if (!type1.isStream()) return std::nullopt;
        const std::optional<std::vector<uint8_t>> program = doc.decodeStream(type1);
        if (!program) return std::nullopt;
        std::map<std::string, std::string, std::less<>> byName;
        // The codes name the program's glyphs by its own encoding only where the font gives none. A
        // code the text map lacks reads as its Latin-1 character (TeX's ∑ in CMEX10 reads "P"), and
        // its glyph is found by that.
        if (doc.resolve(font["Encoding"]).isNull())
            if (const auto names = Type1Font::builtInEncoding(ByteView(*program)))
                for (const auto& [code, glyph] : *names) {
                    // Without a text map the iterator is only a placeholder; the null test in the
                    // next condition keeps it from being compared or read. try_emplace keeps the
                    // first text when several codes name one glyph, and codes come in rising
                    // order, so the lowest code wins.
                    const auto it = codeText ? codeText->find(code) : std::map<int64_t, std::string>::const_iterator();
                    if (codeText && it != codeText->end()) byName.try_emplace(glyph, it->second);
                    else if (code >= 0x20 && code <= 0xFF) byName.try_emplace(glyph, utf8Of(char32_t(code)));
                }
        return EmbeddedFontImport::extractType1(ByteView(*program), [&](std::string_view glyph) -> std::optional<char32_t> {
            const auto named = byName.find(glyph);
            // The names gathered from the program's own encoding take precedence over the standard
            // glyph names, so that a glyph is found under the same character its code reads as.
            const std::optional<std::string> text = named != byName.end() ? named->second : unicodeForGlyphName(glyph);
            if (!text || text->empty()) return std::nullopt;
            size_t pos = 0;
            const char32_t c = Unicode::nextScalar(*text, pos);
            // Only text of exactly one scalar can serve as the glyph's character. A glyph whose
            // text is the two letters "fi" gives none here.
            if (pos != text->size()) return std::nullopt;
            return c;
        });
    }
    return EmbeddedFontImport::extract(file2, file3, subtype);
}

namespace {

// A simple font without /Encoding draws by its program's own encoding, as TeX's Type 1 fonts do.
std::optional<std::map<int64_t, std::string>> builtInEncodingMap(const PDFDocument2& doc, const PDFObj& font) {
    const PDFObj fd = descriptorOf(doc, font);
    if (fd.isNull()) return std::nullopt;
    const PDFObj file = doc.resolve(fd["FontFile"]);
    if (!file.isStream()) return std::nullopt;
    const std::optional<std::vector<uint8_t>> program = doc.decodeStream(file);
    if (!program) return std::nullopt;
    const std::optional<std::map<int64_t, std::string>> names = Type1Font::builtInEncoding(ByteView(*program));
    if (!names) return std::nullopt;
    std::map<int64_t, std::string> map;
    for (const auto& [code, glyph] : *names)
        if (std::optional<std::string> t = unicodeForGlyphName(glyph)) map[code] = std::move(*t);
    // An empty result counts as no encoding, so the caller does not mark the font as mapped on the
    // strength of glyph names that mean nothing to it.
    if (map.empty()) return std::nullopt;
    return map;
}

}  // namespace

// Makes a readable family name: "ABCDEF+Arial-BoldMT" becomes "Arial BoldMT". Blank input gives an
// empty string.
std::string cleanBaseFontName(std::string_view name) {
    std::string_view t = Unicode::trimWhitespacesAndNewlines(name);
    if (t.empty()) return {};
    // The subset tag is six capitals and a plus sign. The length test requires at least one
    // character after it, so a name made of nothing but a tag is left whole.
    if (t.size() > 7 && t[6] == '+' && std::all_of(t.begin(), t.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; })) {
        t.remove_prefix(7);
    }
    std::string out(t);
    for (char& c : out) {
        if (c == ',' || c == '-') c = ' ';
    }
    // Trimmed again because a comma or hyphen at either end has just become a space.
    return std::string(Unicode::trimWhitespacesAndNewlines(out));
}

// Returns bold first, then italic. Measured values decide when they are conclusive; otherwise the
// descriptor flag or the name can each set the style, and with no flags the name alone does.
std::pair<bool, bool> styleFromFontInfo(std::string_view baseFont, std::optional<int64_t> flags,
                                        std::optional<double> italicAngle, std::optional<double> stemV) {
    const std::string lower = Unicode::lowercased(baseFont);
    const bool nameBold = nameContainsAny(lower, {"bold", "black", "heavy", "semibold", "demibold", "demi ", "extrabold", "ultra"});
    const bool nameItalic = nameContainsAny(lower, {"italic", "oblique", "slanted"});
    bool italic, bold;
    // An angle of one degree or less does not settle on upright; it only passes the question to
    // the flags and the name. The same holds below for a stem thinner than 140.
    if (italicAngle && std::abs(*italicAngle) > 1.0) italic = true;
    else if (flags) italic = (*flags & 64) != 0 || nameItalic;
    else italic = nameItalic;
    if (stemV && *stemV >= 140) bold = true;
    else if (flags) bold = (*flags & 0x40000) != 0 || nameBold;
    else bold = nameBold;
    return {bold, italic};
}

// Matches anywhere in the string, without regard to word boundaries. Both the string and the words
// must already be lower case.
bool nameContainsAny(std::string_view lower, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return lower.find(w) != std::string_view::npos; });
}

bool isUniformWidths(const std::map<int64_t, double>& widths) {
    double lo = 0, hi = 0;
    int n = 0;
    for (const auto& [code, w] : widths) {
        // Written as a negation so that NaN is skipped along with zero and negative widths. Unused
        // codes often carry a zero width, which would otherwise make a fixed-pitch font look
        // uneven.
        if (!(w > 0)) continue;
        lo = n == 0 ? w : std::min(lo, w);
        hi = n == 0 ? w : std::max(hi, w);
        ++n;
    }
    // One or two widths say too little to judge by. From three on, the spread may be at most 2% of
    // the smallest: 600 to 610 passes, as 10 is within 12, while 600 to 620 does not.
    if (n < 3) return false;
    return lo > 0 && (hi - lo) <= 0.02 * lo;
}

// Asks the name first, then the flag, then the widths. A telling name wins even over a flag that
// says the font is proportional.
bool isMonospaceFromFontInfo(std::string_view baseFont, std::optional<bool> fixedPitchFlag,
                             const std::optional<std::map<int64_t, double>>& widths) {
    const std::string lower = Unicode::lowercased(baseFont);
    if (nameContainsAny(lower, {"courier", "mono", "consolas", "menlo", "monaco", "typewriter", "fixedsys", "inconsolata",
                            "ocr", "prestige"})) {
        return true;
    }
    // A flag that is present is final either way, so widths are compared only for fonts whose
    // descriptor gives no flags.
    if (fixedPitchFlag) return *fixedPitchFlag;
    if (!widths) return false;
    return isUniformWidths(*widths);
}

namespace {

// What a font's program became: fonts drawing each code's own glyph, else the program as it is.
struct FontPrograms {
    std::optional<CodeGlyphFonts> byCode;
    std::optional<EmbeddedFontImport::Extracted> extracted;
};

// The name the file gives a font's program (its descriptor's, else the font's, without the subset
// tag) and the descriptor's ascent and descent, where it gives them.
EmbeddedFontImport::FileFontFacts fileFontFacts(const PDFDocument2& doc, const PDFObj& font) {
    EmbeddedFontImport::FileFontFacts facts;
    const PDFObj fd = descriptorOf(doc, font);
    PDFObj name = fd.isNull() ? PDFObj() : doc.resolve(fd["FontName"]);
    if (!name.isName()) name = doc.resolve(metricsDict(doc, font)["BaseFont"]);
    if (name.isName()) {
        std::string_view n = name.name();
        // The same tag rule as in cleanBaseFontName, but hyphens and commas stay, since this is
        // the font's PostScript name and not one for reading.
        if (n.size() > 7 && n[6] == '+' && std::all_of(n.begin(), n.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; }))
            n.remove_prefix(7);
        facts.postScriptName = std::string(n);
    }
    // A Type 3 font's descriptor measures in its glyph space, not in thousandths of the em.
    if (fd.isNull() || doc.resolve(font["Subtype"]).isName("Type3")) return facts;
    const PDFObj ascent = doc.resolve(fd["Ascent"]), descent = doc.resolve(fd["Descent"]);
    // Both values are taken or neither. They must be finite with the ascent above the descent, so
    // a descriptor that fills in 0 and 0 contributes nothing.
    if (ascent.isNumber() && descent.isNumber() && std::isfinite(ascent.number()) && std::isfinite(descent.number()) &&
        ascent.number() > descent.number())
        facts.ascentDescent = std::pair{ascent.number(), descent.number()};
    return facts;
}

// When withFileFacts gives no result the font stays exactly as it was extracted.
void applyFileFacts(EmbeddedFontImport::Extracted& font, const EmbeddedFontImport::FileFontFacts& facts) {
    if (std::optional<EmbeddedFontImport::Extracted> named = EmbeddedFontImport::withFileFacts(font, facts)) font = std::move(*named);
}

}  // namespace

// Builds the tables for the fonts in one page's resources. Without a usable Resources or Font
// dictionary the tables come back empty, and an entry that is not a dictionary is passed over.
// Each table holds a name only where something was found, apart from style and pitch, which are
// set for every font read.
PDFFontTables loadPDFFont(const PDFDocument2& doc, const PDFDocument2::Page& page) {
    PDFFontTables t;
    const auto res = page.find("Resources");
    if (res == page.end()) return t;
    const PDFObj resources = doc.resolve(res->second);
    if (!resources.dictValue()) return t;
    const PDFObj fonts = doc.resolve(resources["Font"]);
    if (!fonts.dictValue()) return t;
    for (const auto& [name, value] : *fonts.dictValue()) {  // file order of the dictionary's keys: sorted
        const PDFObj font = doc.resolve(value);
        if (!font.dictValue()) continue;
        const PDFObj subtype = doc.resolve(font["Subtype"]);
        const PDFObj encoding = doc.resolve(font["Encoding"]);
        if (subtype.isName("Type0") || (encoding.isName() && encoding.name().starts_with("Identity"))) t.twoByte.insert(name);
        // Text sources are tried in turn while this is false: ToUnicode, a named or dictionary
        // Encoding, the program's own encoding, and lastly a predefined CMap.
        bool mapped = false;
        if (const PDFObj tu = doc.resolve(font["ToUnicode"]); tu.isStream()) {
            if (std::optional<std::vector<uint8_t>> bytes = doc.decodeStream(tu)) {
                // Invalid bytes, in a comment for instance, are replaced and do not cause the
                // whole CMap to be refused.
                const std::string text = Unicode::decodeUtf8Lossy(
                    std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
                t.unicodeMaps[name] = parseToUnicodeCMap(text);
                mapped = true;
            }
        }
        if (!mapped) {
            if (encoding.isName()) {
                if (auto m = simpleEncodingMap(encoding.name())) {
                    t.unicodeMaps[name] = std::move(*m);
                    mapped = true;
                }
            } else if (encoding.dictValue()) {
                if (auto m = encodingMapFromDictionary(doc, encoding)) {
                    t.unicodeMaps[name] = std::move(*m);
                    mapped = true;
                }
            }
        }
        // The program's own encoding counts only when the font states none. Composite fonts are
        // left out because their codes are not single bytes into such an encoding.
        if (!mapped && encoding.isNull() && !subtype.isName("Type0")) {
            if (auto m = builtInEncodingMap(doc, font)) {
                t.unicodeMaps[name] = std::move(*m);
                mapped = true;
            }
        }
        if (!mapped && encoding.isName()) {
            if (std::optional<PDFPredefinedCMap> cmap = predefinedCMapForEncoding(encoding.name())) {
                t.predefinedCMap[name] = *cmap;
            } else if (encoding.name().starts_with("Identity")) {
                // Identity codes are glyph numbers and say nothing about characters, so the font
                // is marked as two-byte with no text known from the file.
                t.twoByteWithoutToUnicode.insert(name);
            }
        }
        std::optional<std::map<int64_t, double>> widths = fontWidthMap(doc, font);
        if (widths) t.widthMaps[name] = *widths;
        const PDFObj base = doc.resolve(font["BaseFont"]);
        const std::string baseName = base.isName() ? base.name() : std::string();
        if (!baseName.empty()) t.baseFontName[name] = cleanBaseFontName(baseName);
        const FontDescriptorInfo info = fontDescriptorInfo(doc, font);
        t.style[name] = styleFromFontInfo(baseName, info.flags, info.italicAngle, info.stemV);
        std::optional<bool> fixedPitch;
        // The lowest flag bit is the fixed-pitch one. With no flags the optional stays empty,
        // which is what sends isMonospaceFromFontInfo on to the widths.
        if (info.flags) fixedPitch = (*info.flags & 1) != 0;
        t.isMono[name] = isMonospaceFromFontInfo(baseName, fixedPitch, widths);
        const auto codeText = t.unicodeMaps.find(name);
        // Points into the table entry, so nothing may replace that map before programs has run.
        // The text that codeGlyphFonts adds is merged only afterwards.
        const std::map<int64_t, std::string>* text = codeText != t.unicodeMaps.end() ? &codeText->second : nullptr;
        // A font object shared by many pages (TeX's bitmap fonts hold every glyph of the document) is
        // traced and assembled once; its text map comes from the same object.
        const auto programs = [&] {
            FontPrograms f;
            // Fonts that draw by code are preferred; the program as a whole is extracted only when
            // there are none, so at most one of the two members is set.
            f.byCode = codeGlyphFonts(doc, font, text);
            if (!f.byCode) f.extracted = embeddedFontOf(doc, font, text);
            // The export names the font and sets its text's extent as the file did.
            const EmbeddedFontImport::FileFontFacts facts = fileFontFacts(doc, font);
            if (f.byCode) {
                // The facts go in before the result is handed to derivedOnce, so each page sharing
                // the object gets fonts already named. Variants need them as much as the main
                // font.
                applyFileFacts(f.byCode->font, facts);
                for (EmbeddedFontImport::Extracted& v : f.byCode->variants) applyFileFacts(v, facts);
            } else if (f.extracted) {
                applyFileFacts(*f.extracted, facts);
            }
            return f;
        };
        // The shared result is const and is copied into made, so the moves below empty only this
        // page's copy. A font written directly in the resources has no object number to be shared
        // under and is built each time. If building throws, derivedOnce passes the same exception
        // to every page that asks for that object.
        FontPrograms made = value.isRef() ? *doc.derivedOnce<FontPrograms>("embeddedFont", value.ref().num, programs) : programs();
        if (made.byCode) {
            // Added text only fills codes that had none; what the file itself said is kept. A font
            // without a text map gets one here if there is text to add.
            for (const auto& [code, added] : made.byCode->addedText) t.unicodeMaps[name].try_emplace(code, added);
            t.embeddedFont[name] = std::move(made.byCode->font);
            // Variants are numbered from 1, so variants[0] is stored under variantKey(name, 1),
            // while the main font has the plain name.
            for (size_t k = 0; k < made.byCode->variants.size(); ++k)
                t.embeddedFont[variantKey(name, int(k + 1))] = std::move(made.byCode->variants[k]);
            if (!made.byCode->variantOfCode.empty()) t.codeVariant[name] = std::move(made.byCode->variantOfCode);
        } else if (std::optional<EmbeddedFontImport::Extracted> e = std::move(made.extracted)) {
            // An office program's TrueType subset draws by codes; text finds its glyphs by character.
            const auto text = t.unicodeMaps.find(name);
            // Limited to single-byte TrueType fonts with a text map, as the map is what links a
            // code's glyph to its character.
            if (e->kind == EmbeddedFontImport::SourceKind::fontFile2 && !t.twoByte.count(name) && text != t.unicodeMaps.end()) {
                std::map<int64_t, char32_t> characters;
                for (const auto& [code, value] : text->second) {
                    size_t pos = 0;
                    const char32_t c = value.empty() ? 0 : Unicode::nextScalar(value, pos);
                    // Keeps a code only if it fits in one byte and its text is exactly one scalar.
                    // A code that reads as two letters has no single character to be found by.
                    if (code < 256 && c != 0 && pos == value.size()) characters.emplace(code, c);
                }
                // If the character table cannot be added, the font data stays as extracted and is
                // still stored.
                if (auto data = EmbeddedFontImport::withCodeCharacters(ByteView(e->data), characters)) e->data = std::move(*data);
            }
            t.embeddedFont[name] = std::move(*e);
        }
    }
    return t;
}

// Replaces the state's font tables outright, so fonts from an earlier page do not linger. The
// tables are copied, which leaves this object whole for installing into another state.
void PDFFontTables::installInto(VecState& s) const {
    s.fontUnicodeMaps = unicodeMaps;
    s.fontWidthMaps = widthMaps;
    s.fontIsMono = isMono;
    s.fontStyle = style;
    s.fontTwoByteWithoutToUnicode = twoByteWithoutToUnicode;
    s.fontPredefinedCMap = predefinedCMap;
    s.fontTwoByte = twoByte;
    s.fontBaseFontName = baseFontName;
    s.fontEmbeddedFont = embeddedFont;
    s.fontCodeVariant = codeVariant;
}

}  // namespace kestrilo
