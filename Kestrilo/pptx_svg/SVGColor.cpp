/*
 * Reads colour text form by form: toHex trims the text, settles the cases without paint, then
 * tries hex, rgb, keyword and hsl in turn, and falls back to black. The rgb and hsl readers and
 * alpha share one splitter, which hands out the pieces between the brackets as views into the
 * caller's text. Opacity is left out of the hex result, so a caller that needs it asks alpha with
 * the same text. The parse functions and named do not trim, and named expects a lower-case key.
 */
#include "pptx_svg/SVGColor.h"

#include "foundation/NumberText.h"
#include "foundation/Unicode.h"
#include "pptx_svg/SVGNumbers.h"
#include "vector_common/NamedColors.h"
#include "vector_common/PPTXVectorMath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

namespace kestrilo::SVGColor {
namespace {

// ASCII letters only and independent of the locale; the bytes of other UTF-8 characters pass
// unchanged.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string hex3(const std::array<double, 3>& channels) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out = "#";
    for (double v : channels) {
        // Rounded before the cast, so 127.5 becomes 128, written "80"; values outside 0 to 255
        // stick to the nearer end.
        int byte = int(std::clamp(std::round(v), 0.0, 255.0));
        out += kDigits[byte >> 4];
        out += kDigits[byte & 15];
    }
    return out;
}

// The pieces inside "name(...)" when the lower-cased text starts with one of the prefixes.
std::optional<std::vector<std::string_view>> functionPieces(std::string_view text,
                                                            std::initializer_list<std::string_view> prefixes) {
    // The lower-cased copy serves only the prefix test. The pieces must be views of text itself,
    // because this string ends with the call.
    const std::string l = lower(text);
    if (std::none_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return l.starts_with(p); }))
        return std::nullopt;
    const size_t open = text.find('(');
    if (open == std::string_view::npos || text.back() != ')') return std::nullopt;
    // A closing bracket at the end lies after the opening one, so the length cannot wrap below
    // zero; "rgb()" gives an empty inside.
    const std::string_view inside = text.substr(open + 1, text.size() - open - 2);
    std::vector<std::string_view> pieces;
    for (std::string_view piece : SVGNumbers::split(inside, ",")) {
        piece = SVGNumbers::trimBlanks(piece);
        if (!piece.empty()) pieces.push_back(piece);
    }
    // The newer form without commas: "rgb(255 0 0 / 50%)".
    if (pieces.size() < 3 && inside.find(',') == std::string_view::npos) pieces = SVGNumbers::split(inside, " \t/");
    // Callers index the first three pieces unchecked. Further pieces stay in the list, where alpha
    // looks for the fourth.
    if (pieces.size() < 3) return std::nullopt;
    return pieces;
}

// strtod's syntax in the C locale, whole piece; values that are not finite give no colour.
std::optional<double> finiteNumber(std::string_view piece) {
    auto v = NumberText::parseDouble(piece);
    // A NaN would pass through the clamp in hex3 and reach a cast to int that has no defined
    // result.
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

std::string removeAll(std::string_view s, std::string_view what) {
    std::string out(s);
    // Each search starts again at the front, so a match formed by an erasure goes too: "dedegg"
    // without "deg" is empty. The text to remove must not be empty, or the loop would not end.
    for (size_t at; (at = out.find(what)) != std::string::npos;) out.erase(at, what.size());
    return out;
}

}  // namespace

std::optional<std::string_view> named(std::string_view key) {
    // Filled once, on the first call, and not changed afterwards, so the views handed out stay
    // valid.
    static const std::unordered_map<std::string, std::string> table = [] {
        std::unordered_map<std::string, std::string> t;
        for (const auto& e : NamedColors::kKeywords) t.emplace(lower(e.camelName), "#" + std::string(e.hex));
        // The twins copy the value of an entry already in the table, so the keyword loop has to
        // run first; at() throws when the partner is absent.
        for (const auto& [grey, gray] : NamedColors::kGreyTwins) t.emplace(lower(grey), t.at(lower(gray)));
        t.emplace("rebeccapurple", "#663399");
        return t;
    }();
    auto it = table.find(std::string(key));
    if (it == table.end()) return std::nullopt;
    return std::string_view(it->second);
}

std::optional<std::string> parseHex(std::string_view text) {
    if (text.empty() || text.front() != '#') return std::nullopt;
    std::string_view digits = text.substr(1);
    if (!std::all_of(digits.begin(), digits.end(), isHex)) return std::nullopt;
    if (digits.size() == 3) {
        std::string out = "#";
        // Each digit is doubled: "#1af" becomes "#11aaff".
        for (char c : digits) out.append(2, c);
        return out;
    }
    if (digits.size() == 6) return "#" + lower(digits);
    return std::nullopt;
}

std::optional<std::string> parseRGB(std::string_view text) {
    auto pieces = functionPieces(text, {"rgb(", "rgba("});
    if (!pieces) return std::nullopt;
    std::array<double, 3> channels{};
    for (int i = 0; i < 3; ++i) {
        // A percentage is of 255, as CSS reads it.
        std::string_view piece = (*pieces)[size_t(i)];
        const bool percent = piece.ends_with('%');
        auto v = finiteNumber(percent ? piece.substr(0, piece.size() - 1) : piece);
        if (!v) return std::nullopt;
        // Percent and plain channels may be mixed: "rgb(50%, 0, 300)" gives 127.5, 0 and 300,
        // which hex3 writes as "#8000ff".
        channels[size_t(i)] = percent ? *v / 100 * 255 : *v;
    }
    return hex3(channels);
}

std::optional<std::string> parseHSL(std::string_view text) {
    auto pieces = functionPieces(text, {"hsl(", "hsla("});
    if (!pieces) return std::nullopt;
    auto h = finiteNumber(removeAll((*pieces)[0], "deg"));
    auto s = finiteNumber(removeAll((*pieces)[1], "%"));
    auto l = finiteNumber(removeAll((*pieces)[2], "%"));
    if (!h || !s || !l) return std::nullopt;
    // The first fmod leaves a value between -360 and 360, adding 360 makes it positive, and the
    // second folds it below 360: -30 becomes 330, and 480 becomes 120.
    const double hue = std::fmod(std::fmod(*h, 360) + 360, 360);
    const double sat = std::clamp(*s / 100, 0.0, 1.0), light = std::clamp(*l / 100, 0.0, 1.0);
    const auto rgb = PPTXVectorMath::hslToRgb({hue / 360, sat, light});
    return hex3({rgb.r * 255, rgb.g * 255, rgb.b * 255});
}

std::optional<double> alpha(std::string_view input) {
    const std::string_view text = Unicode::trimWhitespacesAndNewlines(input);
    auto pieces = functionPieces(text, {"rgba(", "hsla(", "rgb(", "hsl("});
    // Any of the four prefixes will do as long as there is a fourth piece. The first three are not
    // read as numbers here, so an alpha can come from text whose colour does not parse.
    if (!pieces || pieces->size() < 4) return std::nullopt;
    std::string_view piece = (*pieces)[3];
    const bool percent = piece.ends_with('%');
    auto v = finiteNumber(percent ? piece.substr(0, piece.size() - 1) : piece);
    if (!v) return std::nullopt;
    return std::clamp(percent ? *v / 100 : *v, 0.0, 1.0);
}

std::string toHex(const std::optional<std::string_view>& input) {
    const std::string_view text = Unicode::trimWhitespacesAndNewlines(input.value_or(""));
    if (text.empty() || text == "none" || text == "transparent") return "transparent";
    if (auto v = parseHex(text)) return *v;
    if (auto v = parseRGB(text)) return *v;
    // Only the keyword lookup needs folded text; the other readers accept either case of their
    // prefix or digits.
    if (auto v = named(lower(text))) return std::string(*v);
    if (auto v = parseHSL(text)) return *v;
    // A reference such as "url(#g)" also ends here, so it has to be resolved before the call.
    return "#000000";
}

}  // namespace kestrilo::SVGColor
