/*
 * Maps underline values between the short keys and the words of other formats, then turns a text
 * run's underline into rectangles to fill. The conversions compare word by word and fall back to a
 * plain single line, so an unrecognised word still underlines the text. `underlineRects` passes
 * the run's stored value through `normalized` before choosing a shape, and an absent value or
 * "none" yields no rectangles.
 */
#include "text/UnderlineStyle.h"

#include "foundation/Unicode.h"
#include "sample_data/Localization.h"
#include "text/TextLayout.h"
#include "text/TextMetricsProvider.h"

#include <algorithm>

namespace kestrilo {

namespace UnderlineStyle {

const std::vector<std::string>& all() {
    static const std::vector<std::string> keys = {single, double_, thick, dotted, dashed};
    return keys;
}

std::optional<std::string> normalized(std::optional<std::string_view> value) {
    if (!value) return std::nullopt;
    const std::string v = Unicode::lowercased(Unicode::trimWhitespaces(*value));
    if (v.empty() || v == "none") return std::nullopt;
    for (const std::string& key : all()) {
        if (v == key) return key;
    }
    return std::string(single);
}

// Folds a larger vocabulary into the keys, so a round trip through `pptxValue` can change the
// word: "dotDash" becomes dotted and is written back as "dotted". "sng" and "wavy" match no test
// and end as single.
std::optional<std::string> fromPPTX(std::optional<std::string_view> value) {
    if (!value) return std::nullopt;
    const std::string_view v = Unicode::trimWhitespaces(*value);
    if (v.empty() || v == "none") return std::nullopt;
    if (v == "dbl" || v == "wavyDbl") return std::string(double_);
    for (std::string_view heavy : {"heavy", "dottedHeavy", "dashHeavy", "dashLongHeavy", "dotDashHeavy",
                                   "dotDotDashHeavy", "wavyHeavy"}) {
        if (v == heavy) return std::string(thick);
    }
    if (v == "dotted" || v == "dotDash" || v == "dotDotDash") return std::string(dotted);
    if (v == "dash" || v == "dashLong") return std::string(dashed);
    return std::string(single);
}

std::string pptxValue(std::string_view key) {
    if (key == double_) return "dbl";
    if (key == thick) return "heavy";
    if (key == dotted) return "dotted";
    if (key == dashed) return "dash";
    return "sng";
}

std::string cssDecorationDeclaration(std::string_view key) {
    if (key == double_) return "text-decoration:underline;text-decoration-style:double";
    if (key == dotted) return "text-decoration:underline;text-decoration-style:dotted";
    if (key == dashed) return "text-decoration:underline;text-decoration-style:dashed";
    if (key == thick) return "text-decoration:underline;text-decoration-thickness:2px";
    return "text-decoration:underline";
}

std::string label(std::string_view key) {
    if (key == double_) return Loc("二重線");
    if (key == thick) return Loc("太線");
    if (key == dotted) return Loc("点線");
    if (key == dashed) return Loc("破線");
    return Loc("単線");
}

}  // namespace UnderlineStyle

namespace TextLayout {

// Each scalar is measured alone, so the sum holds no kerning between neighbours. The loop has no
// increment of its own and relies on `nextScalar` moving `pos` forward.
double runAdvance(const Run& run, TextMetricsProvider& metrics) {
    double width = 0;
    for (size_t pos = 0; pos < run.text.size();) {
        width += metrics.advance(run.fam, run.bold, run.italic, Unicode::nextScalar(run.text, pos), run.px);
    }
    return width;
}

std::vector<UnderlineRect> underlineRects(const Run& run, TextMetricsProvider& metrics) {
    std::vector<UnderlineRect> rects;
    const std::optional<std::string> style = UnderlineStyle::normalized(run.underline);
    if (!style || run.text.empty()) return rects;
    const double w = runAdvance(run, metrics);
    // The negated test also stops a NaN width, which `w <= 0` would let through.
    if (!(w > 0)) return rects;
    const UnderlineMetrics um = metrics.underlineMetrics(run.fam, run.bold, run.italic, run.px);
    const double t = std::max(um.thickness, 0.5);
    const double x = run.lx, y = run.ly + um.offsetBelowBaseline;
    constexpr size_t kMaxPieces = 4096;
    // Clips the last piece to the run's end: with w = 10 and t = 1, dashes start at 0 and 7, and
    // the second is 3 long instead of 4. The cap bounds the list for a very wide run.
    auto pieces = [&](double length, double step) {
        for (double p = 0; p < w && rects.size() < kMaxPieces; p += step) {
            const double piece = std::min(length, w - p);
            if (piece > 0) rects.push_back({x + p, y, piece, t});
        }
    };
    if (*style == UnderlineStyle::double_) {
        rects.push_back({x, y, w, t});
        // An offset of 2t leaves a gap one thickness high between the two lines.
        rects.push_back({x, y + 2 * t, w, t});
    } else if (*style == UnderlineStyle::thick) {
        rects.push_back({x, y, w, 2 * t});
    } else if (*style == UnderlineStyle::dotted) {
        pieces(t, 2 * t);
    } else if (*style == UnderlineStyle::dashed) {
        pieces(4 * t, 4 * t + 3 * t);
    } else {
        rects.push_back({x, y, w, t});
    }
    return rects;
}

}  // namespace TextLayout
}  // namespace kestrilo
