/*
 * Shortens strings for display. One function searches for the longest middle cut that a caller's
 * measure accepts; the other reduces a file name to one of its pieces. Neither keeps state.
 */
#include "text/TextHelpers.h"

#include "foundation/Unicode.h"

#include <vector>

namespace kestrilo {

std::string truncateMiddle(std::string_view text, double maxW, const std::function<double(std::string_view)>& measure) {
    if (measure(text) <= maxW) return std::string(text);
    const std::vector<std::string> chars = Unicode::characters(text);
    const int64_t n = int64_t(chars.size());
    if (n < 3) return std::string(text);
    auto candidate = [&](int64_t k) {
        std::string out;
        // An odd count favours the start: of "abcde", k = 3 keeps two at the head and one at the
        // tail, "ab…e".
        const int64_t head = (k + 1) / 2, tail = k / 2;
        for (int64_t i = 0; i < head; ++i) out += chars[size_t(i)];
        out += "\u2026";
        for (int64_t i = n - tail; i < n; ++i) out += chars[size_t(i)];
        return out;
    };
    std::string best = candidate(2);
    // A binary search over the characters kept, at most n - 1 so that one is dropped. It relies on
    // candidates growing wider with k.
    int64_t lo = 2, hi = n - 1;
    while (lo <= hi) {
        const int64_t k = (lo + hi) / 2;
        std::string c = candidate(k);
        if (measure(c) <= maxW) {
            best = std::move(c);
            lo = k + 1;
        } else {
            hi = k - 1;
        }
    }
    return best;
}

std::string shortSampleName(std::string_view fileName) {
    // The extension of the last path component, as the platform removes it: not a leading dot.
    std::string_view base = fileName;
    const size_t slash = fileName.rfind('/');
    const size_t dot = fileName.rfind('.');
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash + 1) && dot + 1 < fileName.size()) {
        base = fileName.substr(0, dot);
    }
    if (base.find('_') == std::string_view::npos) return std::string(base);
    std::string_view last;
    size_t start = 0;
    for (;;) {
        const size_t us = base.find('_', start);
        const std::string_view piece = base.substr(start, us == std::string_view::npos ? std::string_view::npos : us - start);
        // Empty pieces are passed over: "kick_01_" ends in one, so "01" is the label. A base of
        // underscores alone is returned whole.
        if (!piece.empty()) last = piece;
        if (us == std::string_view::npos) break;
        start = us + 1;
    }
    return last.empty() ? std::string(base) : std::string(last);
}

}  // namespace kestrilo
