// DrawingML colour elements to six upper-case hex digits and an opacity.
#include "pptx_import/SorPPTXImport.h"

#include "foundation/Unicode.h"
#include "pptx_import/PptxXml.h"
#include "vector_common/PPTXVectorMath.h"

#include <algorithm>
#include <cmath>

namespace kestrilo {

using namespace PptxXml;

namespace {

// A channel in 0...1 (possibly out of range or not finite) to a byte.
int colorChannelByte(double value) {
    // NaN and both infinities become 0 here, since converting NaN to int is undefined and
    // std::clamp would pass NaN through.
    if (!std::isfinite(value)) return 0;
    return int(std::clamp(std::round(value * 255.0), 0.0, 255.0));
}

// Relies on colorChannelByte staying within 0 to 255, so both nibbles index the digit table.
// Channels (1.0, 0.5, 0) become bytes 255, 128 and 0, hence "FF8000".
std::string hexOfChannels(double r, double g, double b) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (double channel : {r, g, b}) {
        const int byte = colorChannelByte(channel);
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

// Names of the system colours as a light desktop theme draws them; a value the preset table would
// miss must not turn a window background black.
std::optional<std::string> systemColorHex(std::string_view name) {
    // Built on first use and then shared. Keys and values are views of string literals, so they
    // stay valid; lookup is case-sensitive.
    static const std::map<std::string_view, std::string_view> table = {
        {"window", "FFFFFF"},          {"windowText", "000000"},     {"menu", "FFFFFF"},
        {"menuText", "000000"},        {"btnFace", "F0F0F0"},        {"btnText", "000000"},
        {"btnShadow", "A0A0A0"},       {"btnHighlight", "FFFFFF"},   {"highlight", "0078D7"},
        {"highlightText", "FFFFFF"},   {"grayText", "6D6D6D"},       {"captionText", "000000"},
        {"activeCaption", "99B4D1"},   {"inactiveCaption", "BFCDDB"}, {"inactiveCaptionText", "000000"},
        {"infoBk", "FFFFE1"},          {"infoText", "000000"},       {"appWorkspace", "ABABAB"},
        {"background", "000000"},      {"windowFrame", "646464"},    {"scrollBar", "C8C8C8"},
        {"activeBorder", "B4B4B4"},    {"inactiveBorder", "F4F7FC"}, {"3dDkShadow", "696969"},
        {"3dLight", "E3E3E3"},         {"hotLight", "0066CC"},       {"menuBar", "F0F0F0"},
        {"menuHighlight", "3399FF"},   {"gradientActiveCaption", "B9D1EA"},
        {"gradientInactiveCaption", "D7E4F2"},
    };
    const auto found = table.find(name);
    if (found == table.end()) return std::nullopt;
    return std::string(found->second);
}

}  // namespace

// Shapes may say tx1 or bg1 while the theme stores its colours under dk1 or lt1, the element names
// readTheme uses as keys. The mapping is fixed, phClr reads as accent1, and other names such as
// accent2 pass through unchanged.
std::string SorPPTXImport::schemeColorSlot(std::string_view value) {
    if (value == "tx1") return "dk1";
    if (value == "bg1") return "lt1";
    if (value == "tx2") return "dk2";
    if (value == "bg2") return "lt2";
    if (value == "phClr") return "accent1";
    return std::string(value);
}

// Applies the child transforms in document order, each working on the channels the one before it
// left. On black, lumMod 75000 then lumOff 25000 gives lightness 0.25 and "404040"; the other
// order gives 0.1875 and "303030". Input that is not six characters or does not parse comes back
// unchanged, so the result is not always six digits.
std::string SorPPTXImport::applyColorTransforms(const std::string& hex, XmlElement element) {
    if (hex.size() != 6) return hex;
    const std::optional<PPTXVectorMath::RGB> parsed = PPTXVectorMath::rgb(hex);
    if (!parsed) return hex;
    double r = parsed->r, g = parsed->g, b = parsed->b;
    // Changes only the HSL lightness of the current r, g and b. The new lightness is clamped, so a
    // later transform starts from a value within 0 to 1.
    auto withLightness = [&](auto change) {
        PPTXVectorMath::HSL hsl = PPTXVectorMath::rgbToHsl({r, g, b});
        const double l = std::clamp(change(hsl.l), 0.0, 1.0);
        // A grey has no meaningful hue, so the lightness becomes all three channels directly.
        if (hsl.s == 0) {
            r = g = b = l;
            return;
        }
        const PPTXVectorMath::RGB back = PPTXVectorMath::hslToRgb({hsl.h, hsl.s, l});
        r = back.r, g = back.g, b = back.b;
    };
    for (const XmlElement& child : element.children()) {
        const std::optional<double> val = numberAttribute(child, "val");
        // An alpha child gets past this test but matches no branch below; resolveDrawingColor
        // reads it separately.
        if (!val) continue;
        // Percentages are stored in thousandths, so 75000 is 0.75.
        const double v = *val / 100000.0;
        const std::string_view name = child.localName();
        if (name == "lumMod") {
            withLightness([&](double l) { return l * v; });
        } else if (name == "lumOff") {
            withLightness([&](double l) { return l + v; });
        } else if (name == "lum") {
            withLightness([&](double) { return v; });
        } else if (name == "satMod") {
            const PPTXVectorMath::HSL hsl = PPTXVectorMath::rgbToHsl({r, g, b});
            const double s = hsl.s * v;
            if (s <= 0) {
                r = g = b = hsl.l;
            } else {
                const PPTXVectorMath::RGB back = PPTXVectorMath::hslToRgb({hsl.h, std::min(s, 1.0), hsl.l});
                r = back.r, g = back.g, b = back.b;
            }
        } else if (name == "shade") {
            // Scales towards black, whereas tint mixes with white: tint 40000 on a channel of 0
            // gives 0 * 0.4 + 0.6 = 0.6, byte 153.
            r *= v, g *= v, b *= v;
        } else if (name == "tint") {
            r = r * v + (1 - v), g = g * v + (1 - v), b = b * v + (1 - v);
        }
    }
    // Rounding to bytes happens once, after the last transform, so a chain of them does not add up
    // rounding errors.
    return hexOfChannels(r, g, b);
}

// The element's local name selects where the base colour comes from; transforms and opacity are
// then applied to it. An empty element, an unknown name or a missing value leaves hex empty, which
// firstChildColor uses to pass over children that are not colours.
ResolvedColor SorPPTXImport::resolveDrawingColor(XmlElement element) const {
    ResolvedColor out;
    if (!element) return out;
    const std::string_view kind = element.localName();
    std::optional<std::string> base;
    if (kind == "srgbClr") {
        if (auto val = attributeValue(element, "val")) base = std::string(*val);
    } else if (kind == "schemeClr") {
        if (auto val = attributeValue(element, "val")) {
            // themeColors is filled by readTheme, so the result depends on which theme was read
            // last.
            const auto found = themeColors.find(schemeColorSlot(*val));
            if (found != themeColors.end()) base = found->second;
        }
    } else if (kind == "sysClr") {
        // The colour recorded in the file wins over the fixed desktop table, which serves only
        // when lastClr is absent.
        if (auto last = attributeValue(element, "lastClr")) {
            base = std::string(*last);
        } else if (auto val = attributeValue(element, "val")) {
            base = systemColorHex(*val).value_or(PPTXVectorMath::prstColorHex(*val));
        }
    } else if (kind == "prstClr") {
        if (auto val = attributeValue(element, "val")) base = PPTXVectorMath::prstColorHex(*val);
    } else if (kind == "scrgbClr") {
        const auto r = numberAttribute(element, "r"), g = numberAttribute(element, "g"), b = numberAttribute(element, "b");
        if (r && g && b) base = hexOfChannels(*r / 100000.0, *g / 100000.0, *b / 100000.0);
    } else if (kind == "hslClr") {
        const auto h = numberAttribute(element, "hue"), s = numberAttribute(element, "sat");
        const auto l = numberAttribute(element, "lum");
        if (h && s && l) {
            // Hue is in 60000ths of a degree and is passed on as a fraction of a turn: 7200000 is
            // 120 degrees, or 1/3.
            const PPTXVectorMath::RGB rgb = PPTXVectorMath::hslToRgb({*h / 60000.0 / 360.0, *s / 100000.0, *l / 100000.0});
            base = hexOfChannels(rgb.r, rgb.g, rgb.b);
        }
    }
    if (!base) return out;
    // Upper-cased first because applyColorTransforms may return its input as it stands.
    out.hex = applyColorTransforms(Unicode::uppercased(*base), element);
    if (auto alpha = numberAttribute(firstChildElement(element, "alpha"), "val")) {
        out.alpha = std::clamp(*alpha / 100000.0, 0.0, 1.0);
    }
    return out;
}

// Returns the first child that resolves to a colour and adds the "#" that resolveDrawingColor
// leaves out. With no such child the colour is empty, which callers must check.
ColorAndAlpha SorPPTXImport::firstChildColor(XmlElement parent) const {
    if (!parent) return {};
    for (const XmlElement& child : parent.children()) {
        const ResolvedColor resolved = resolveDrawingColor(child);
        if (resolved.hex) return {"#" + *resolved.hex, resolved.alpha};
    }
    return {};
}

}  // namespace kestrilo
