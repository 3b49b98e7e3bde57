// The installed fonts: an application fontconfig configuration picks the files, HarfBuzz reads them.
// HarfBuzz faces and fonts are immutable once made and safe to share between threads; fontconfig
// is only called under this backend's own lock.
#include "text/FontBackend.h"

#include "foundation/ByteReader.h"
#include "foundation/NumberText.h"

#include <fontconfig/fontconfig.h>
#include <hb-ot.h>
#include <hb.h>

#include <atomic>
#include <map>
#include <mutex>
#include <unordered_map>

namespace kestrilo {
namespace {

// The families the layout asks for, mapped to installed faces with the same metrics where one
// exists; the rules sit after the system's own so they win.
constexpr const char* kAliases = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <match target="pattern"><test name="family"><string>Arial</string></test>
    <edit name="family" mode="assign" binding="strong"><string>Liberation Sans</string></edit></match>
  <match target="pattern"><test name="family"><string>Calibri</string></test>
    <edit name="family" mode="assign" binding="strong"><string>Carlito</string></edit></match>
  <match target="pattern"><test name="family"><string>Courier New</string></test>
    <edit name="family" mode="assign" binding="strong"><string>Liberation Mono</string></edit></match>
  <match target="pattern"><test name="family"><string>Helvetica</string></test>
    <edit name="family" mode="assign" binding="strong"><string>Nimbus Sans</string></edit></match>
  <match target="pattern"><test name="family"><string>Times New Roman</string></test>
    <edit name="family" mode="assign" binding="strong"><string>Liberation Serif</string></edit></match>
  <match target="pattern"><test name="family"><string>Times</string></test>
    <edit name="family" mode="assign" binding="strong"><string>Liberation Serif</string></edit></match>
  <match target="pattern"><test name="family"><string>Courier</string></test>
    <edit name="family" mode="assign" binding="strong"><string>Liberation Mono</string></edit></match>
  <match target="pattern"><test name="family"><string>Menlo</string></test>
    <edit name="family" mode="assign" binding="strong"><string>DejaVu Sans Mono</string></edit></match>
  <match target="pattern"><test name="family"><string>Hiragino Sans</string></test>
    <edit name="family" mode="assign" binding="strong"><string>Noto Sans CJK JP</string></edit></match>
</fontconfig>
)";

// Packs four characters into a tag, the first in the highest byte: 'k', 'e', 'r', 'n' gives
// 0x6B65726E. The uint8_t casts keep a negative char from spreading its sign over the other bytes.
constexpr uint32_t tag(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 | uint8_t(d);
}

// Owns one HarfBuzz face and the font made from it. The font's scale equals the units per em, so
// advances and kerning come out in design units. Nothing changes after the constructor, so the
// const methods need no lock.
class HbFace final : public FontFace {
public:
    // Takes ownership of the face; nullptr when it holds no glyphs or no usable units per em.
    static std::shared_ptr<HbFace> make(hb_face_t* face, std::string identity,
                                        std::shared_ptr<const std::vector<uint8_t>> keepAlive = nullptr) {
        if (!face) return nullptr;
        // The face belongs to make from the call on, so a refused one is destroyed here and the
        // caller must not release it. 16 and 16384 units per em still pass.
        if (hb_face_get_glyph_count(face) == 0 || hb_face_get_upem(face) < 16 || hb_face_get_upem(face) > 16384) {
            hb_face_destroy(face);
            return nullptr;
        }
        return std::shared_ptr<HbFace>(new HbFace(face, std::move(identity), std::move(keepAlive)));
    }
    // Runs before the members go, so HarfBuzz lets go of the bytes while keepAlive_ still holds
    // them.
    ~HbFace() override {
        hb_font_destroy(font_);
        hb_face_destroy(face_);
    }

    // Returns 0, the missing glyph, for a scalar the face does not map; pairKerning and
    // fallbackFace rely on that.
    uint32_t glyph(char32_t scalar) const override {
        hb_codepoint_t glyph = 0;
        return hb_font_get_nominal_glyph(font_, scalar, &glyph) ? glyph : 0;
    }
    double advance(uint32_t glyph) const override { return double(hb_font_get_glyph_h_advance(font_, glyph)); }
    // The pair shaped with kerning alone: the first glyph's advance as shaped less its own, and how
    // far the second is placed aside. A pair the face substitutes or joins has no kerning.
    double pairKerning(char32_t left, char32_t right) const override {
        hb_buffer_t* buffer = hb_buffer_create();
        const uint32_t text[2] = {uint32_t(left), uint32_t(right)};
        hb_buffer_add_utf32(buffer, text, 2, 0, 2);
        hb_buffer_guess_segment_properties(buffer);
        // Each entry covers the whole buffer, 0 to ~0u. Ligatures, contextual alternates and
        // localized forms are off so that fewer pairs are replaced and then turned away by the
        // glyph check below.
        static constexpr hb_feature_t kFeatures[] = {
            {tag('k', 'e', 'r', 'n'), 1, 0, ~0u}, {tag('l', 'i', 'g', 'a'), 0, 0, ~0u}, {tag('c', 'l', 'i', 'g'), 0, 0, ~0u},
            {tag('c', 'a', 'l', 't'), 0, 0, ~0u}, {tag('d', 'l', 'i', 'g'), 0, 0, ~0u}, {tag('l', 'o', 'c', 'l'), 0, 0, ~0u},
        };
        double kern = 0;
        if (hb_buffer_get_direction(buffer) == HB_DIRECTION_LTR) {
            hb_shape(font_, buffer, kFeatures, sizeof kFeatures / sizeof kFeatures[0]);
            unsigned count = 0;
            const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
            const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, nullptr);
            // Both glyphs must still be the plain ones of their scalars. The tests against 0 are
            // needed because two unmapped scalars would otherwise pass as a pair of missing
            // glyphs.
            if (count == 2 && info[0].codepoint == glyph(left) && info[1].codepoint == glyph(right) && info[0].codepoint != 0 &&
                info[1].codepoint != 0) {
                // An own advance of 600 shaped to 560 with no offset gives 560 - 600 + 0 = -40; a
                // negative value draws the pair together.
                kern = double(pos[0].x_advance) - advance(info[0].codepoint) + double(pos[1].x_offset);
            }
        }
        hb_buffer_destroy(buffer);
        return kern;
    }
    const FaceMetrics& metrics() const override { return metrics_; }
    const std::string& postScriptName() const override { return postScriptName_; }
    const std::string& identity() const override { return identity_; }
    std::shared_ptr<const std::vector<uint8_t>> fileBytes() const override { return keepAlive_; }
    // Copies the table, so the result outlives the blob released here. A table the face lacks
    // comes as an empty blob and gives an empty vector.
    std::vector<uint8_t> table(uint32_t t) const override {
        hb_blob_t* blob = hb_face_reference_table(face_, t);
        unsigned length = 0;
        const char* data = hb_blob_get_data(blob, &length);
        std::vector<uint8_t> out(reinterpret_cast<const uint8_t*>(data), reinterpret_cast<const uint8_t*>(data) + length);
        hb_blob_destroy(blob);
        return out;
    }

private:
    HbFace(hb_face_t* face, std::string identity, std::shared_ptr<const std::vector<uint8_t>> keepAlive)
        : face_(face), font_(hb_font_create(face)), identity_(std::move(identity)), keepAlive_(std::move(keepAlive)) {
        const unsigned upem = hb_face_get_upem(face);
        hb_font_set_scale(font_, int(upem), int(upem));  // advances in design units, unhinted
        hb_font_make_immutable(font_);
        metrics_.unitsPerEm = upem;
        // Ascent and descent from 'hhea', underline from 'post', read as the tables hold them.
        const std::vector<uint8_t> hhea = table(tag('h', 'h', 'e', 'a'));
        // The two values follow the 4-byte version. 'hhea' stores a descent below the baseline as
        // a negative number, so -240 becomes a descender of 240. If the reader runs out of bytes,
        // the FaceMetrics defaults stay.
        ByteReader h{ByteView(hhea)};
        h.skip(4);
        const int16_t ascender = h.i16be(), descender = h.i16be();
        if (h.ok()) {
            metrics_.ascender = ascender;
            metrics_.descender = -double(descender);
        }
        const std::vector<uint8_t> post = table(tag('p', 'o', 's', 't'));
        ByteReader p{ByteView(post)};
        p.skip(8);
        const int16_t position = p.i16be(), thickness = p.i16be();
        if (p.ok()) {
            metrics_.underlinePosition = position;
            metrics_.underlineThickness = thickness;
        }
        char name[128];
        unsigned size = sizeof name;
        // size goes in as the buffer's room and comes back as the bytes written without the
        // terminator, so a name longer than 127 bytes is cut. Without such a name the string stays
        // empty.
        if (hb_ot_name_get_utf8(face, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &size, name) > 0) {
            postScriptName_.assign(name, size);
        }
    }

    hb_face_t* face_;
    hb_font_t* font_;
    FaceMetrics metrics_;
    std::string postScriptName_;
    std::string identity_;
    // The bytes that face_ reads in place, which must live as long as it does. Null for a face
    // opened from an installed file.
    std::shared_ptr<const std::vector<uint8_t>> keepAlive_;
};

// Keeps sorted lists, names and opened faces in maps until it is destroyed. Public methods that
// touch fontconfig or the maps take lock_; the private helpers assume it is held and must not take
// it, since a std::mutex cannot be locked twice by one thread.
class SystemFontBackend final : public FontBackend {
public:
    SystemFontBackend() {
        config_ = FcConfigCreate();
        FcConfigParseAndLoad(config_, nullptr, FcTrue);  // the system's configuration and font folders
        FcConfigParseAndLoadFromMemory(config_, reinterpret_cast<const FcChar8*>(kAliases), FcTrue);
        // Scans the font folders named by the parsed configuration, so it has to follow the
        // parsing.
        FcConfigBuildFonts(config_);
    }
    ~SystemFontBackend() override {
        for (auto& [key, set] : sorted_) FcFontSetDestroy(set);
        FcConfigDestroy(config_);
    }

    FontFaceRef namedFace(std::string_view family, bool bold, bool italic) override {
        std::lock_guard guard(lock_);
        // The family that the plain style resolves to, aliases applied. A styled list may begin
        // with another family that has the style; comparing with this name keeps a bold request
        // from changing the typeface.
        const std::string plainFamily = primaryFamily(family);
        FcFontSet* set = sortedFor(family, bold, italic);
        if (!set) return nullptr;
        for (int i = 0; i < set->nfont; ++i) {
            FcPattern* font = set->fonts[i];
            if (familyOf(font) != plainFamily) continue;
            // FC_WEIGHT_DEMIBOLD divides plain from bold: a semibold face serves a bold request, a
            // medium one a plain request. Below, any slant but roman counts as italic, so an
            // oblique face serves too.
            if (bold && weightOf(font) < FC_WEIGHT_DEMIBOLD) continue;
            if (!bold && weightOf(font) >= FC_WEIGHT_DEMIBOLD) continue;
            if (italic != (slantOf(font) != FC_SLANT_ROMAN)) continue;
            if (FontFaceRef face = open(font)) return face;
        }
        // No face of the asked style in the family: the caller keeps the plain face. The plain
        // face itself is whatever fontconfig puts first that opens.
        if (bold || italic) return nullptr;
        for (int i = 0; i < set->nfont; ++i) {
            if (FontFaceRef face = open(set->fonts[i])) return face;
        }
        return nullptr;
    }

    FontFaceRef fallbackFace(std::string_view family, bool bold, bool italic, char32_t scalar) override {
        std::lock_guard guard(lock_);
        FcFontSet* set = sortedFor(family, bold, italic);
        if (!set) return nullptr;
        for (int i = 0; i < set->nfont; ++i) {
            FcCharSet* charset = nullptr;
            // The charset test spares opening fonts that lack the scalar. The opened face is asked
            // again, and the search goes on if it has no glyph after all.
            if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &charset) != FcResultMatch) continue;
            if (!FcCharSetHasChar(charset, FcChar32(scalar))) continue;
            FontFaceRef face = open(set->fonts[i]);
            if (face && face->glyph(scalar) != 0) return face;
        }
        return nullptr;
    }

    // Takes no lock: it touches neither fontconfig nor the maps, and the serial is atomic. The
    // size limit keeps the length within the blob's unsigned count.
    FontFaceRef faceFromBytes(std::shared_ptr<const std::vector<uint8_t>> bytes) override {
        if (!bytes || bytes->empty() || bytes->size() > 0x7fffffff) return nullptr;
        // The blob refers to the vector's memory without copying it, which is why bytes is handed
        // on to the face. Data that HarfBuzz cannot read as a font yields a face without glyphs,
        // which make turns into nullptr.
        hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes->data()), unsigned(bytes->size()),
                                         HB_MEMORY_MODE_READONLY, nullptr, nullptr);
        hb_face_t* face = hb_face_create(blob, 0);
        hb_blob_destroy(blob);
        // Each face of bytes its own name (no '#': that would read as a file and index).
        static std::atomic<uint64_t> serial{0};
        return HbFace::make(face, "memory:" + NumberText::integer(int64_t(++serial)), std::move(bytes));
    }

    std::string installedFamily(std::string_view name) override {
        if (name.empty() || name.size() > 200) return {};
        std::lock_guard guard(lock_);
        const std::string key(name);
        // A hit may be an empty string: names that were not found are kept too, so the searches
        // below run once per name.
        if (auto it = installed_.find(key); it != installed_.end()) return it->second;
        std::string result;
        // A family name: the first face fontconfig gives it is of that family, or of the one a
        // look-alike rule names.
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(key.c_str()));
        FcConfigSubstitute(config_, pattern, FcMatchPattern);
        FcChar8* substituted = nullptr;
        // Copied into a string before the pattern that owns it is destroyed. "Arial" becomes
        // "Liberation Sans" here; if that heads the sorted list, it matches asked though not key
        // and is the result.
        const std::string asked = FcPatternGetString(pattern, FC_FAMILY, 0, &substituted) == FcResultMatch
                                      ? reinterpret_cast<char*>(substituted)
                                      : key;
        FcPatternDestroy(pattern);
        if (FcFontSet* set = sortedFor(name, false, false); set && set->nfont > 0) {
            // Sorting answers an unknown family with the nearest fonts, so a filled list proves
            // nothing until the name matches.
            const std::string first = familyOf(set->fonts[0]);
            if (sameName(first, key) || sameName(first, asked)) result = first;
        }
        // A PostScript name ("DejaVuSans-Bold") names its face's family, also as a PDF's cleaned
        // font name gives it, its style set apart by a space ("LMMono10 Regular").
        if (result.empty()) result = familyOfPostScriptName(key);
        // Only the last space becomes the hyphen, so "Some Font Bold" is tried as "Some
        // Font-Bold".
        if (const size_t space = key.rfind(' '); result.empty() && space != std::string::npos && space > 0)
            result = familyOfPostScriptName(key.substr(0, space) + "-" + key.substr(space + 1));
        installed_.emplace(key, result);
        return result;
    }

private:
    // Called with lock_ held.
    std::string familyOfPostScriptName(const std::string& name) {
        // FcFontList applies no substitution rules, unlike the sorted lists, so a name no
        // installed font carries gives an empty family instead of a near match.
        std::string family;
        FcPattern* byName = FcPatternCreate();
        FcPatternAddString(byName, FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8*>(name.c_str()));
        FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
        if (FcFontSet* list = FcFontList(config_, byName, objects)) {
            if (list->nfont > 0) family = familyOf(list->fonts[0]);
            FcFontSetDestroy(list);
        }
        FcObjectSetDestroy(objects);
        FcPatternDestroy(byName);
        return family;
    }

    // Ignores ASCII case, spaces, hyphens and underscores: "DejaVu-Sans" and "dejavu sans" both
    // become "dejavusans". An empty first name matches nothing.
    static bool sameName(std::string_view a, std::string_view b) {
        const auto squeeze = [](std::string_view s) {
            std::string out;
            for (char c : s)
                if (c != ' ' && c != '-' && c != '_') out += char(c >= 'A' && c <= 'Z' ? c + 32 : c);
            return out;
        };
        return !a.empty() && squeeze(a) == squeeze(b);
    }

    std::string primaryFamily(std::string_view family) {
        auto it = primary_.find(std::string(family));
        if (it != primary_.end()) return it->second;
        std::string result;
        if (FcFontSet* set = sortedFor(family, false, false); set && set->nfont > 0) result = familyOf(set->fonts[0]);
        primary_.emplace(std::string(family), result);
        return result;
    }

    // The returned list belongs to sorted_ and callers must not destroy it. The key is the family,
    // '#' and the style letters: "Arial#" for plain, "Arial#bi" for bold italic.
    FcFontSet* sortedFor(std::string_view family, bool bold, bool italic) {
        const std::string key = std::string(family) + (bold ? "#b" : "#") + (italic ? "i" : "");
        if (auto it = sorted_.find(key); it != sorted_.end()) return it->second;
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(std::string(family).c_str()));
        FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        // Rules first, defaults second: FcDefaultSubstitute fills in just what is still unset, and
        // FcFontSort expects both to have run.
        FcConfigSubstitute(config_, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result;
        // FcTrue drops fonts that add no characters to those before them, which shortens the list
        // without losing coverage for fallbackFace.
        FcFontSet* set = FcFontSort(config_, pattern, FcTrue, nullptr, &result);
        FcPatternDestroy(pattern);
        sorted_.emplace(key, set);
        return set;
    }

    static std::string familyOf(FcPattern* font) {
        FcChar8* name = nullptr;
        return FcPatternGetString(font, FC_FAMILY, 0, &name) == FcResultMatch ? reinterpret_cast<char*>(name) : "";
    }
    // A font without an integer weight counts as regular, as one without a slant counts as roman
    // in slantOf.
    static int weightOf(FcPattern* font) {
        int weight = FC_WEIGHT_REGULAR;
        FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
        return weight;
    }
    static int slantOf(FcPattern* font) {
        int slant = FC_SLANT_ROMAN;
        FcPatternGetInteger(font, FC_SLANT, 0, &slant);
        return slant;
    }

    // One face per file and index, whoever asks.
    FontFaceRef open(FcPattern* font) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) return nullptr;
        int index = 0;
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        // The low 16 bits of fontconfig's index are the face's place in the file, the high ones a
        // named instance. 0x20001 therefore opens face 1, and the instances of a face share one
        // entry.
        const std::string identity = std::string(reinterpret_cast<char*>(file)) + "#" + NumberText::integer(index & 0xFFFF);
        if (auto it = faces_.find(identity); it != faces_.end()) return it->second;
        FontFaceRef face;
        if (hb_blob_t* blob = hb_blob_create_from_file_or_fail(reinterpret_cast<char*>(file))) {
            face = HbFace::make(hb_face_create(blob, unsigned(index & 0xFFFF)), identity);
            hb_blob_destroy(blob);
        }
        faces_.emplace(identity, face);  // a file that does not open is not tried again
        return face;
    }

    std::mutex lock_;
    FcConfig* config_ = nullptr;
    std::map<std::string, FcFontSet*> sorted_;
    std::map<std::string, std::string> primary_;
    std::map<std::string, std::string> installed_;
    std::unordered_map<std::string, FontFaceRef> faces_;
};

}  // namespace

// Each call loads the configuration and scans the fonts anew, with maps of its own, so the result
// is worth keeping.
std::shared_ptr<FontBackend> makeSystemFontBackend() { return std::make_shared<SystemFontBackend>(); }

}  // namespace kestrilo
