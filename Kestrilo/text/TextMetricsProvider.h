#pragma once
// The interface through which code that draws or exports laid-out runs asks for glyph metrics.
#include <algorithm>
#include <cstdint>
#include <string_view>

namespace kestrilo {

struct AscentDescent {
    double ascent = 0;   // positive distance above the baseline, pixels
    double descent = 0;  // positive distance below the baseline, pixels
    bool operator==(const AscentDescent&) const = default;
};

struct UnderlineMetrics {
    double offsetBelowBaseline = 0;  // distance of the underline's top below the baseline
    double thickness = 0;
    bool operator==(const UnderlineMetrics&) const = default;
};

class TextMetricsProvider {
public:
    virtual ~TextMetricsProvider() = default;
    virtual double advance(int64_t family, bool bold, bool italic, char32_t ch, double px) = 0;
    // The advance in a registered embedded font (the style's where it lacks the character), as text
    // laid out in that font measures; providers without embedded fonts measure the style.
    virtual double advanceEmbedded(std::string_view /*contentId*/, int64_t family, bool bold, bool italic, char32_t ch,
                                   double px) {
        return advance(family, bold, italic, ch, px);
    }
    virtual AscentDescent ascentDescent(int64_t family, bool bold, bool italic, double px) = 0;
    // Providers without underline metrics of their own get this default.
    virtual UnderlineMetrics underlineMetrics(int64_t family, bool bold, bool italic, double px) {
        const AscentDescent ad = ascentDescent(family, bold, italic, px);
        return {std::max(ad.descent * 0.5, 1.0), std::max(px / 14, 1.0)};
    }
};

}  // namespace kestrilo
