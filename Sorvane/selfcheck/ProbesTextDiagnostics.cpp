/*
 * Turns the editor's diagnostic texts into numbers, judges those numbers, and prints integer lists
 * and texts for the report lines. The four readers share one scanner, which finds a marker and
 * takes the run of accepted characters after it; each reader then turns away a missing or empty
 * run and hands the rest to the number parser. No state is kept between calls, so the functions
 * can be called in any order.
 */
#include "selfcheck/ProbesTextDiagnostics.h"

#include "foundation/NumberText.h"
#include "selfcheck/SelfCheck.h"

#include <cmath>

namespace sorvane::selfcheck {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The longest run of characters that `keep` accepts, just after the first `marker`; none without it.
template <typename Keep>
std::optional<std::string_view> runAfter(std::string_view text, std::string_view marker, Keep keep) {
    // With the marker "caret=" and the text "caret=12 sel", from is 6 and the scan stops at 8,
    // giving "12". A marker with nothing acceptable after it gives an empty run, not none, so
    // callers test for both. The result is a view into text and must not outlive it.
    const size_t at = text.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    const size_t from = at + marker.size();
    size_t to = from;
    while (to < text.size() && keep(text[to])) ++to;
    return text.substr(from, to - from);
}

std::string hex(uint32_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    // The body runs once even for 0. Digits go in at the front because the lowest four bits come
    // out first: 0x0B gives "B", padded below to "0B".
    do {
        out.insert(out.begin(), kDigits[value & 15]);
        value >>= 4;
    } while (value);
    if (out.size() < 2) out.insert(out.begin(), '0');
    return "\\u{" + out + "}";
}

}  // namespace

std::optional<int64_t> caretIndexFromSelection(std::string_view description) {
    const std::optional<std::string_view> run = runAfter(description, "caret=", isDigit);
    if (!run || run->empty()) return std::nullopt;
    return kestrilo::NumberText::parseInt64(*run);
}

std::optional<double> caretYFromDiagnostics(std::string_view diagnostics) {
    const std::optional<std::string_view> run =
        runAfter(diagnostics, "y:", [](char c) { return isDigit(c) || c == '.' || c == '-'; });
    if (!run || run->empty()) return std::nullopt;
    return kestrilo::NumberText::parseDecimal(*run);
}

double caretHeightFromDiagnostics(std::string_view diagnostics) {
    const std::optional<std::string_view> run = runAfter(diagnostics, "h:", [](char c) { return isDigit(c) || c == '.'; });
    if (!run || run->empty()) return -1;
    return kestrilo::NumberText::parseDecimal(*run).value_or(-1);
}

int64_t lineCountFromDiagnostics(std::string_view diagnostics) {
    const std::optional<std::string_view> run = runAfter(diagnostics, "tlLines=", isDigit);
    if (!run || run->empty()) return -1;
    return kestrilo::NumberText::parseInt64(*run).value_or(-1);
}

bool shiftArrowPasses(const std::vector<int64_t>& carets) { return carets == std::vector<int64_t>{10, 9, 8, 7, 6}; }

bool wrapLinePasses(std::optional<double> yEnd, std::optional<double> yTop) {
    // With both values missing this compares 0 with 4 and fails; with only the top missing, yEnd
    // has to exceed 4.
    return yEnd.value_or(0) > yTop.value_or(-1) + 5;
}

bool pastedCaretHeightPasses(double height) { return std::abs(height - 48) < 0.5; }

std::string integerList(const std::vector<int64_t>& values) {
    std::vector<std::string> printed;
    for (const int64_t v : values) printed.push_back(integer(v));
    return list(printed);
}

std::string debugQuoted(std::string_view text) {
    // The shared form escapes the quote, the backslash, LF, CR and tab; what it leaves raw of the other
    // control characters and line separators is escaped here.
    const std::string base = quoted(text);
    std::string out;
    out.reserve(base.size());
    for (size_t i = 0; i < base.size();) {
        const auto b = static_cast<unsigned char>(base[i]);
        if (b == 0) {
            out += "\\0";
            ++i;
        } else if (b < 0x20 || b == 0x7F) {
            out += hex(b);
            ++i;
        } else if (b == 0xC2 && i + 1 < base.size() && static_cast<unsigned char>(base[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(base[i + 1]) <= 0x9F) {
            out += hex(static_cast<unsigned char>(base[i + 1]));  // U+0080..U+009F, NEL among them
            i += 2;
        } else if (b == 0xE2 && i + 2 < base.size() && static_cast<unsigned char>(base[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(base[i + 2]) == 0xA8 || static_cast<unsigned char>(base[i + 2]) == 0xA9)) {
            out += hex(static_cast<unsigned char>(base[i + 2]) == 0xA8 ? 0x2028 : 0x2029);
            i += 3;
        } else {
            // Other multi-byte characters pass through one byte at a time, unchanged.
            out += base[i++];
        }
    }
    return out;
}

}  // namespace sorvane::selfcheck
