/*
 * Shrinks a row of widths to a given space in repeated passes, and splits a title into the pieces
 * that must stay whole. The two halves share no state: minimums reach resolveFlexibleLengths as
 * plain numbers, while unbreakableTokens uses isCJKChar to decide which characters stand alone.
 */
#include "layout_editing/FlexShrink.h"

#include "foundation/Unicode.h"

#include <cmath>
#include <string>

namespace kestrilo::FlexShrink {

std::vector<double> resolveFlexibleLengths(const std::vector<double>& base, const std::vector<double>& mins,
                                           double space) {
    const size_t n = base.size();
    double sum = 0;
    for (double b : base) sum += b;
    if (!(space < sum)) return base;
    // A missing minimum counts as 0, so `mins` may be shorter than `base`.
    const auto minOf = [&](size_t i) { return i < mins.size() ? mins[i] : 0.0; };
    std::vector<double> r = base;
    std::vector<bool> frozen(n, false);
    // Entries at or under their minimum have nothing to give, so they are raised to it and left
    // out of the sharing.
    for (size_t i = 0; i < n; ++i)
        if (base[i] <= minOf(i)) frozen[i] = true, r[i] = minOf(i);
    std::vector<double> proposal(n, 0);
    // Every pass that does not return freezes at least one entry, so at most n + 1 run.
    for (size_t pass = 0;; ++pass) {
        double F = 0, B = 0;
        bool anyFlexible = false;
        for (size_t i = 0; i < n; ++i) {
            if (frozen[i]) {
                F += r[i];
            } else {
                B += base[i];
                anyFlexible = true;
            }
        }
        // With everything at its minimum the row may still be wider than the space.
        if (!anyFlexible) return r;
        const double R = space - F - B;
        if (R >= 0) {
            for (size_t i = 0; i < n; ++i)
                if (!frozen[i]) r[i] = base[i];
            return r;
        }
        // Also keeps the division by B below from meeting zero.
        if (B <= 0) return r;
        const double D = std::fabs(R);
        double clampTotal = 0;
        for (size_t i = 0; i < n; ++i) {
            if (frozen[i]) continue;
            // Each pass shares the deficit from the natural widths, not from the last pass's values.
            const double p = base[i] - D * (base[i] / B);
            proposal[i] = p;
            r[i] = p <= minOf(i) ? minOf(i) : p;
            clampTotal += r[i] - p;
        }
        // Without clamping the widths add up to the space. Widths 100, 60, 40 with a first minimum
        // of 90 and space 150 propose 75, 45, 30; the first is held at 90, and the next pass
        // shares the remaining 40 to give 36 and 24.
        if (!(clampTotal > 0)) return r;
        for (size_t i = 0; i < n; ++i)
            if (!frozen[i] && proposal[i] < r[i]) frozen[i] = true;
        if (pass == n) return r;
    }
}

bool isCJKChar(std::string_view character) {
    std::vector<char32_t> scalars;
    for (size_t pos = 0; pos < character.size();) scalars.push_back(Unicode::nextScalar(character, pos));
    if (scalars.size() == 1) {
        const char32_t c = scalars.front();
        return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0x3400 && c <= 0x4DBF) ||
               (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xAC00 && c <= 0xD7A3);
    }
    for (char32_t c : scalars)
        if (c >= 0x20000 && c <= 0x3FFFF) return true;
    return false;
}

// "AB 漢字" gives "AB", "漢" and "字". The views point into `text`, whose buffer must outlive them.
std::vector<std::string_view> unbreakableTokens(std::string_view text) {
    std::vector<std::string_view> tokens;
    if (!Unicode::isValidUtf8(text)) return tokens;
    size_t at = 0, start = std::string_view::npos;
    // Ends the open run just before byte `at`, so it has to run before `at` moves past the current
    // character.
    const auto close = [&] {
        if (start != std::string_view::npos) tokens.push_back(text.substr(start, at - start));
        start = std::string_view::npos;
    };
    for (const std::string& character : Unicode::characters(text)) {
        size_t first = 0;
        const char32_t lead = Unicode::nextScalar(character, first);
        if (Unicode::isWhitespaceOrNewline(lead)) {
            close();
        } else if (isCJKChar(character)) {
            close();
            tokens.push_back(text.substr(at, character.size()));
        } else if (start == std::string_view::npos) {
            start = at;
        }
        at += character.size();
    }
    // A run that reaches the end of the text has no separator to close it.
    close();
    return tokens;
}

}  // namespace kestrilo::FlexShrink
