/*
 * Collects the glyphs drawn with each font while pages are made, then turns them into PDF font
 * objects in one pass. The first use() of a font makes a trial cut, takes an object number from
 * the writer and hands it out with a resource name, so pages can refer to a font not yet written.
 * Later uses add to that font's glyph set and character map. finalize() cuts each program to the
 * collected glyphs, adds the objects it depends on and fills the number taken earlier, so it must
 * run after the last use() and with the same writer.
 */
#include "text/EmbeddedFontRegistry.h"

#include "foundation/ByteReader.h"
#include "foundation/NumberText.h"
#include "vector_common/ZlibDeflate.h"

#include <algorithm>
#include <cmath>

namespace kestrilo {
namespace {

// Upper-case hexadecimal, zero-filled to at least `digits`.
std::string hex(uint64_t value, size_t digits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    // Takes the lowest four bits first and puts each digit in front. Zero yields no digits here
    // and is made up by the padding: 0x41 with four digits gives "41", then "0041"; 0 gives
    // "0000".
    for (; value != 0; value >>= 4) out.insert(out.begin(), kDigits[value & 0xF]);
    if (out.size() < digits) out.insert(0, digits - out.size(), '0');
    return out;
}

// Empty for what is not a Unicode scalar (a surrogate, beyond U+10FFFF): no map entry for it.
// What a reader takes a drawn character for. Nothing for a private-use one: an imported font's glyph
// without text is drawn by one as a stand-in, and the file it came from gave readers nothing.
std::u16string utf16(char32_t ch) {
    if (ch >= 0xD800 && ch <= 0xDFFF) return {};
    if (ch >= 0xE000 && ch <= 0xF8FF) return {};
    if (ch < 0x10000) return std::u16string(1, char16_t(ch));
    if (ch > 0x10FFFF) return {};
    // The surrogate pair: U+1F600 leaves 0xF600, whose upper ten bits 0x3D give D83D and lower ten
    // bits 0x200 give DE00.
    const char32_t v = ch - 0x10000;
    return {char16_t(0xD800 + (v >> 10)), char16_t(0xDC00 + (v & 0x3FF))};
}

// NaN and infinities become 0, since converting them to an integer is undefined. Halves round away
// from zero, so -2.5 gives -3.
int64_t rounded(double v) { return std::isfinite(v) ? int64_t(std::round(v)) : 0; }

// The fields both subset kinds carry.
struct Metrics {
    // Points into the subset result, as advanceWidth does, so a Metrics must not outlive the
    // result it was made from.
    const std::vector<uint8_t>* fontData;
    int64_t unitsPerEm;
    double ascentEm, descentEm;
    const std::function<double(uint16_t)>* advanceWidth;
};

// One generic lambda serves both alternatives of the variant because they share these field names;
// renaming a field in one subsetter's result breaks the build here.
Metrics metricsOf(const SubsetFontResult& result) {
    return std::visit(
        [](const auto& r) { return Metrics{&r.fontData, r.unitsPerEm, r.ascentEm, r.descentEm, &r.advanceWidth}; },
        result);
}

// A compressed stream; the dictionary keeps the lengths the decoded program needs.
PDFValue flateStream(PDFDict dict, std::span<const uint8_t> data) {
    return PDFValue::stream(std::move(dict), ZlibDeflate::zlibStream(data), "FlateDecode");
}

// Goes with the Identity-H encoding of both the embedded and the fallback font: the two-byte codes
// pass through as CIDs unchanged.
PDFValue cidSystemInfo() {
    return PDFValue::dict({{"Registry", PDFValue::string("Adobe")},
                           {"Ordering", PDFValue::string("Identity")},
                           {"Supplement", PDFValue::integer(0)}});
}

// The face's PostScript name as a PDF name may hold it (printable ASCII without delimiters or
// spaces, at most 63 characters before the tag's 7), "Subset" when nothing of it is left.
std::string subsetFontName(std::string_view postScriptName) {
    std::string name;
    for (const char c : postScriptName) {
        // Bytes of non-ASCII text fall out whether char is signed (below the space) or unsigned
        // (above the tilde).
        if (c <= ' ' || c > '~' || std::string_view("()<>[]{}/%#").find(c) != std::string_view::npos) continue;
        // Counts kept characters, so skipped ones use up no room: 56 here and the 7 of the tag
        // make 63.
        if (name.size() < 56) name += c;
    }
    return name.empty() ? std::string("Subset") : name;
}

}  // namespace

EmbeddedFontRegistry::EmbeddedFontRegistry(FontEmbedSource source) : source_(std::move(source)) {}

std::optional<EmbeddedFontRegistry::Use> EmbeddedFontRegistry::use(PDFWriter& writer, int64_t fontKey, uint16_t glyphID,
                                                                   std::optional<char32_t> scalar) {
    // A known font is not put to the source again: this path records the glyph and returns the
    // same number and name as before.
    if (auto it = states_.find(fontKey); it != states_.end()) {
        FontState& state = it->second;
        state.usedGlyphs.insert(glyphID);
        // A glyph drawn without a usable character leaves no entry, so a later draw of it with a
        // real one can still supply the text.
        if (const std::u16string units = scalar ? utf16(*scalar) : u""; !units.empty())
            state.glyphToUnicode.try_emplace(glyphID, units);  // the first character stays
        return Use{state.objId, state.resourceName};
    }
    // A font isEmbeddable turns down is not added to refused_; it is asked about again on its next
    // use.
    if (refused_.count(fontKey) || !source_.isEmbeddable || !source_.isEmbeddable(fontKey)) return std::nullopt;
    // Cut the program once now: a font whose subset fails would leave pages naming a font that
    // never gets written, so it is drawn another way from the start.
    if (!source_.subsetFont || !source_.subsetFont(fontKey, {glyphID})) {
        // Remembered so that the trial cut is not repeated for each further glyph of the font.
        refused_.insert(fontKey);
        return std::nullopt;
    }
    FontState state;
    // The number exists from here on, but its content comes from finalize.
    state.objId = writer.newObject();
    // Counted before the push below, so the first font accepted is CF1. Refused fonts take no
    // number.
    state.resourceName = "CF" + NumberText::integer(order_.size() + 1);
    state.usedGlyphs.insert(glyphID);
    if (const std::u16string units = scalar ? utf16(*scalar) : u""; !units.empty()) state.glyphToUnicode.emplace(glyphID, units);
    // Copied out before state is moved into the map.
    const Use result{state.objId, state.resourceName};
    states_.emplace(fontKey, std::move(state));
    // states_ is unordered; this list gives finalize a stable order to write in. Both are filled
    // together, which the states_.at() there relies on.
    order_.push_back(fontKey);
    return result;
}

std::string EmbeddedFontRegistry::subsetTag(int64_t objId) {
    std::string tag(6, 'A');
    uint64_t v = uint64_t(objId);
    // Fills from the right, lowest base-26 digit first, with A as zero: 38 is 1 * 26 + 12, giving
    // "AAAABM". Six letters tell apart numbers below 26^6 = 308915776; higher digits are dropped.
    for (size_t i = tag.size(); i-- > 0 && v != 0; v /= 26) tag[i] = char('A' + v % 26);
    return tag;
}

std::string EmbeddedFontRegistry::toUnicodeCMap(const std::vector<std::pair<uint16_t, std::u16string>>& entries) {
    std::string s =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    // 250 entries make blocks of 100, 100 and 50, each headed by its own count.
    for (size_t start = 0; start < entries.size(); start += 100) {
        const size_t end = std::min(entries.size(), start + 100);
        s += NumberText::integer(end - start) + " beginbfchar\n";
        for (size_t i = start; i < end; ++i) {
            s += "<" + hex(entries[i].first, 4) + "> <";
            // Four digits a unit, so a character beyond U+FFFF comes out as one eight-digit string
            // such as D83DDE00.
            for (const char16_t unit : entries[i].second) s += hex(unit, 4);
            s += ">\n";
        }
        s += "endbfchar\n";
    }
    s += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend";
    return s;
}

void EmbeddedFontRegistry::finalize(PDFWriter& writer) {
    for (const int64_t fontKey : order_) {
        const FontState& state = states_.at(fontKey);
        if (state.usedGlyphs.empty()) continue;
        std::vector<uint16_t> glyphs(state.usedGlyphs.begin(), state.usedGlyphs.end());
        // The set's iteration order is unspecified; sorting makes the widths ascend by glyph and
        // the output repeatable.
        std::sort(glyphs.begin(), glyphs.end());
        std::vector<std::pair<uint16_t, std::u16string>> mapped(state.glyphToUnicode.begin(), state.glyphToUnicode.end());
        std::sort(mapped.begin(), mapped.end());
        // Called once on either path below. With no character known for any glyph it adds no
        // object, and the font goes without a ToUnicode entry.
        const auto writeToUnicode = [&]() -> std::optional<int64_t> {
            if (mapped.empty()) return std::nullopt;
            const std::string cmap = toUnicodeCMap(mapped);
            return writer.addObject(flateStream({}, ByteView::of(cmap).bytes));
        };

        // The trial cut in use() had a single glyph, so the cut with the full set can still fail;
        // the pages are already drawn by then, hence the fallback.
        const std::optional<SubsetFontResult> subset =
            source_.subsetFont ? source_.subsetFont(fontKey, std::set<uint16_t>(glyphs.begin(), glyphs.end())) : std::nullopt;
        if (!subset) {
            writeFallbackFont(writer, state, writeToUnicode());
            continue;
        }
        // Decides every key that differs between the two kinds: CIDFontType0C, FontFile3 and
        // CIDFontType0 for CFF, and Length1, FontFile2, CIDFontType2 and CIDToGIDMap for TrueType.
        const bool cff = std::holds_alternative<CFFSubsetter::Result>(*subset);
        const Metrics m = metricsOf(*subset);
        // The same name goes into the descriptor, the CID font and the Type 0 font, which have to
        // agree.
        const std::string baseFont = subsetTag(state.objId) + "+" + subsetFontName(source_.postScriptName ? source_.postScriptName(fontKey) : "");

        // Length1 is the size of the program before compression, so it is taken from fontData and
        // not from the stream.
        PDFDict programDict;
        if (cff) programDict.emplace_back("Subtype", PDFValue::name("CIDFontType0C"));
        else programDict.emplace_back("Length1", PDFValue::integer(int64_t(m.fontData->size())));
        const int64_t program = writer.addObject(flateStream(std::move(programDict), *m.fontData));

        // PDF widths are in thousandths of the em: at 2048 units per em an advance of 1229 becomes
        // 600. The lower bound of 1 keeps a zero unitsPerEm from dividing by zero.
        const double scale = 1000.0 / double(std::max<int64_t>(m.unitsPerEm, 1));
        const int64_t ascent = rounded(m.ascentEm * scale), descent = rounded(m.descentEm * scale);
        const int64_t descriptor = writer.addObject(PDFValue::dict({
            {"Type", PDFValue::name("FontDescriptor")},
            {"FontName", PDFValue::name(baseFont)},
            {"Flags", PDFValue::integer(4)},
            {"FontBBox", PDFValue::array({PDFValue::integer(0), PDFValue::integer(descent), PDFValue::integer(1000),
                                          PDFValue::integer(ascent)})},
            {"ItalicAngle", PDFValue::integer(0)},
            {"Ascent", PDFValue::integer(ascent)},
            {"Descent", PDFValue::integer(descent)},
            {"CapHeight", PDFValue::integer(ascent)},
            {"StemV", PDFValue::integer(80)},
            {cff ? "FontFile3" : "FontFile2", PDFValue::ref(program)},
        }));

        // One "glyph [width]" pair for each glyph, two array items each, such as 36 [600] 40
        // [722].
        PDFValue::Array widths;
        widths.reserve(glyphs.size() * 2);
        for (const uint16_t g : glyphs) {
            // Without an advance function the width is written as 0; since the glyph then has an
            // entry, the DW of 1000 does not apply to it.
            const double advance = *m.advanceWidth ? (*m.advanceWidth)(g) : 0.0;
            widths.push_back(PDFValue::integer(g));
            widths.push_back(PDFValue::array({PDFValue::integer(rounded(advance * scale))}));
        }
        PDFDict cidFont{{"Type", PDFValue::name("Font")},
                        {"Subtype", PDFValue::name(cff ? "CIDFontType0" : "CIDFontType2")},
                        {"BaseFont", PDFValue::name(baseFont)},
                        {"CIDSystemInfo", cidSystemInfo()},
                        {"FontDescriptor", PDFValue::ref(descriptor)},
                        {"DW", PDFValue::integer(1000)},
                        {"W", PDFValue::array(std::move(widths))}};
        // The entry belongs to CIDFontType2 alone. Identity makes the CID, and so the code in the
        // page, the glyph index in the TrueType program.
        if (!cff) cidFont.emplace_back("CIDToGIDMap", PDFValue::name("Identity"));
        const int64_t cid = writer.addObject(PDFValue::dict(std::move(cidFont)));

        const std::optional<int64_t> toUnicode = writeToUnicode();
        PDFDict type0{{"Type", PDFValue::name("Font")},
                      {"Subtype", PDFValue::name("Type0")},
                      {"BaseFont", PDFValue::name(baseFont)},
                      {"Encoding", PDFValue::name("Identity-H")},
                      {"DescendantFonts", PDFValue::array({PDFValue::ref(cid)})}};
        if (toUnicode) type0.emplace_back("ToUnicode", PDFValue::ref(*toUnicode));
        // Fills the number use() handed out, so the references in the pages now lead to this font.
        writer.setObject(state.objId, PDFValue::dict(std::move(type0)));
    }
}

// Pages already name this font, so its number must hold a font: a Type 0 font over a CID font
// without a program (the reader substitutes one), with the ToUnicode map so the text still reads.
void EmbeddedFontRegistry::writeFallbackFont(PDFWriter& writer, const FontState& state, std::optional<int64_t> toUnicode) {
    // No subset result means no measured metrics, so these are fixed figures, and there is no
    // FontFile entry.
    const int64_t descriptor = writer.addObject(PDFValue::dict({
        {"Type", PDFValue::name("FontDescriptor")},
        {"FontName", PDFValue::name("Helvetica")},
        {"Flags", PDFValue::integer(32)},
        {"FontBBox", PDFValue::array({PDFValue::integer(0), PDFValue::integer(-200), PDFValue::integer(1000),
                                      PDFValue::integer(800)})},
        {"ItalicAngle", PDFValue::integer(0)},
        {"Ascent", PDFValue::integer(800)},
        {"Descent", PDFValue::integer(-200)},
        {"CapHeight", PDFValue::integer(700)},
        {"StemV", PDFValue::integer(80)},
    }));
    // There is no W array, so DW gives each glyph a width of 1000 whatever its real advance was.
    const int64_t cid = writer.addObject(PDFValue::dict({{"Type", PDFValue::name("Font")},
                                                         {"Subtype", PDFValue::name("CIDFontType2")},
                                                         {"BaseFont", PDFValue::name("Helvetica")},
                                                         {"CIDSystemInfo", cidSystemInfo()},
                                                         {"FontDescriptor", PDFValue::ref(descriptor)},
                                                         {"DW", PDFValue::integer(1000)}}));
    PDFDict type0{{"Type", PDFValue::name("Font")},
                  {"Subtype", PDFValue::name("Type0")},
                  {"BaseFont", PDFValue::name("Helvetica")},
                  {"Encoding", PDFValue::name("Identity-H")},
                  {"DescendantFonts", PDFValue::array({PDFValue::ref(cid)})}};
    if (toUnicode) type0.emplace_back("ToUnicode", PDFValue::ref(*toUnicode));
    // The same reserved number as on the normal path; left unfilled, the pages' references would
    // lead to no font.
    writer.setObject(state.objId, PDFValue::dict(std::move(type0)));
}

}  // namespace kestrilo
