// Colour texts to RGBA. Never fails: what cannot be read is opaque black under the opacity.
#include "foundation/NumberText.h"
#include "foundation/Unicode.h"
#include "text/TextLayout.h"
#include "vector_common/PPTXVectorMath.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace kestrilo::TextLayout {
namespace {

// Built once, on the first call. Keys are lower case, so a text must be lowercased before the
// lookup. Values are 0xRRGGBB: orange, 0xffa500, reads as 255, 165, 0.
const std::unordered_map<std::string, uint32_t>& namedColors() {
    static const std::unordered_map<std::string, uint32_t> table = {
        {"black", 0x000000},     {"white", 0xffffff},     {"red", 0xff0000},       {"green", 0x008000},
        {"blue", 0x0000ff},      {"yellow", 0xffff00},    {"cyan", 0x00ffff},      {"aqua", 0x00ffff},
        {"magenta", 0xff00ff},   {"fuchsia", 0xff00ff},   {"gray", 0x808080},      {"grey", 0x808080},
        {"maroon", 0x800000},    {"olive", 0x808000},     {"lime", 0x00ff00},      {"teal", 0x008080},
        {"navy", 0x000080},      {"purple", 0x800080},    {"orange", 0xffa500},    {"pink", 0xffc0cb},
        {"brown", 0xa52a2a},     {"gold", 0xffd700},      {"darkgray", 0xa9a9a9},  {"darkgrey", 0xa9a9a9},
        {"silver", 0xc0c0c0},    {"darkgreen", 0x006400}, {"darkblue", 0x00008b},  {"lightblue", 0xadd8e6},
        {"lightgreen", 0x90ee90}, {"indigo", 0x4b0082},   {"violet", 0xee82ee},    {"crimson", 0xdc143c},
        {"darkred", 0x8b0000},   {"dimgray", 0x696969},   {"dimgrey", 0x696969},   {"lightgray", 0xd3d3d3},
        {"lightgrey", 0xd3d3d3},
    };
    return table;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// None for an empty text, a character that is not a hex digit, or a value above 32 bits. The size
// test after each digit also keeps the 64-bit accumulator from overflowing on a long text.
std::optional<uint32_t> parseHex32(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : digits) {
        const int d = hexDigit(c);
        if (d < 0) return std::nullopt;
        value = value * 16 + uint64_t(d);
        if (value > 0xffffffffu) return std::nullopt;
    }
    return uint32_t(value);
}

// Expects 0 to 255, so callers shift and mask down to one channel first.
float byte(uint32_t v) { return float(v) / 255.0f; }

// The count of digits picks the layout, so leading zeros matter. In the three-digit form a digit
// times 17 is that digit doubled: a is 10, and 170 is 0xaa. With eight digits the last two are an
// alpha that the opacity scales: 80 under opacity 0.5 gives 128 / 255 * 0.5, about 0.25.
std::optional<RGBA> readHex(std::string_view digits, float alpha) {
    const std::optional<uint32_t> v = parseHex32(digits);
    if (!v) return std::nullopt;
    switch (digits.size()) {
    case 8: return RGBA{byte(*v >> 24), byte((*v >> 16) & 0xff), byte((*v >> 8) & 0xff), byte(*v & 0xff) * alpha};
    case 6: return RGBA{byte(*v >> 16), byte((*v >> 8) & 0xff), byte(*v & 0xff), alpha};
    case 3: return RGBA{byte(((*v >> 8) & 0xf) * 17), byte(((*v >> 4) & 0xf) * 17), byte((*v & 0xf) * 17), alpha};
    default: return std::nullopt;
    }
}

// Takes what readHex refused. Each pair is read by itself and an unreadable one counts as 0, so
// 12zz56 keeps 0x12 and 0x56 around a zero green. It counts characters, not bytes; any count but
// 3, 6 or 8 gives black.
RGBA readPairs(std::string_view d, float alpha) {
    const std::vector<std::string> chars = Unicode::characters(d);
    auto pair = [&](std::string text) { return byte(parseHex32(text).value_or(0)); };
    if (chars.size() == 3) return RGBA{pair(chars[0] + chars[0]), pair(chars[1] + chars[1]), pair(chars[2] + chars[2]), alpha};
    if (chars.size() == 6 || chars.size() == 8) {
        const float a = chars.size() == 8 ? pair(chars[6] + chars[7]) : 1.0f;
        return RGBA{pair(chars[0] + chars[1]), pair(chars[2] + chars[3]), pair(chars[4] + chars[5]), a * alpha};
    }
    return RGBA{0, 0, 0, alpha};
}

// Collects runs of digits, dots and minus signs; any other character ends a run and is dropped. So
// "rgba(255, 0, 0, .5)" gives 255, 0, 0, 0.5, and "50%" gives plain 50, leaving the scale to the
// caller.
std::vector<double> numbersOf(std::string_view text) {
    std::vector<double> out;
    std::string run;
    auto flush = [&] {
        if (!run.empty()) {
            if (std::optional<double> v = NumberText::parseDouble(run)) out.push_back(*v);
        }
        run.clear();
    };
    for (size_t pos = 0; pos < text.size();) {
        const size_t start = pos;
        const char32_t c = Unicode::nextScalar(text, pos);
        if (c == U'.' || c == U'-' || Unicode::isNumeric(c)) {
            run.append(text.substr(start, pos - start));
        } else {
            flush();
        }
    }
    // A number that reaches the end of the text has no separator after it to close it.
    flush();
    return out;
}

using PPTXVectorMath::hueToRgb;

}  // namespace

// The negated test sends NaN to 0 along with the negatives. With both ends handled first, the
// rounded value fits a byte: 0.5 gives 127.5, which rounds to 128.
uint8_t componentByte(float component) {
    if (!(component > 0)) return 0;
    if (component >= 1) return 255;
    return uint8_t(std::lround(component * 255.0f));
}

RGBA cssColor(std::string_view text, double opacity) {
    // std::clamp would let NaN through, so it becomes 0 beforehand.
    const float alpha = float(std::clamp(std::isnan(opacity) ? 0.0 : opacity, 0.0, 1.0));
    // Plain hex texts are answered here without trimming or lowercasing. One with spaces around it
    // fails here and gets its second try below.
    if (!text.empty() && text[0] == '#') {
        if (std::optional<RGBA> c = readHex(text.substr(1), alpha)) return *c;
    }
    const std::string t = Unicode::lowercased(Unicode::trimWhitespacesAndNewlines(text));
    // These are clear whatever the opacity, unlike unreadable texts, which are black under it.
    if (t.empty() || t == "none" || t == "transparent") return RGBA{0, 0, 0, 0};
    if (t[0] == '#') {
        if (std::optional<RGBA> c = readHex(std::string_view(t).substr(1), alpha)) return *c;
        return readPairs(std::string_view(t).substr(1), alpha);
    }
    // The prefix also covers rgba. Channels are not clamped here, so 300 becomes about 1.18;
    // componentByte limits such values when bytes are made.
    if (t.starts_with("rgb")) {
        const std::vector<double> n = numbersOf(t);
        if (n.size() < 3) return RGBA{0, 0, 0, alpha};
        return RGBA{float(n[0] / 255), float(n[1] / 255), float(n[2] / 255), float((n.size() > 3 ? n[3] : 1) * alpha)};
    }
    if (t.starts_with("hsl")) {
        const std::vector<double> n = numbersOf(t);
        if (n.size() < 3) return RGBA{0, 0, 0, alpha};
        // fmod keeps the sign of its input, hence the added turn and second fmod: -30 becomes 330,
        // and 390 becomes 30.
        const double h = std::fmod(std::fmod(n[0], 360.0) + 360.0, 360.0);
        const double s = n[1] / 100, l = n[2] / 100;
        const float a = float((n.size() > 3 ? n[3] : 1) * alpha);
        if (s == 0) return RGBA{float(l), float(l), float(l), a};
        // For l = 0.25 and s = 1, q is 0.5 and p is 0. The hues passed on below lie a third of a
        // turn apart and may fall outside 0 to 1.
        const double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
        const double p = 2 * l - q;
        return RGBA{float(hueToRgb(p, q, h / 360 + 1.0 / 3)), float(hueToRgb(p, q, h / 360)),
                    float(hueToRgb(p, q, h / 360 - 1.0 / 3)), a};
    }
    if (auto it = namedColors().find(t); it != namedColors().end()) {
        return RGBA{byte(it->second >> 16), byte((it->second >> 8) & 0xff), byte(it->second & 0xff), alpha};
    }
    return RGBA{0, 0, 0, alpha};
}

}  // namespace kestrilo::TextLayout
