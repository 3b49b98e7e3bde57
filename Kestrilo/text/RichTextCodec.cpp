/*
 * Turns styled runs into the markup that the tolerant reader in TextLayout parses back, and
 * derives the plain text, shared style and shared size of such runs. runsToHtml cuts the runs into
 * lines, then wraps each piece in a span, with the underline and script tags around it, passing
 * text, colour and size through the escaping and number helpers. The functions share no state, so
 * they can be called in any order.
 */
#include "text/RichTextCodec.h"

#include "foundation/NumberText.h"
#include "text/UnderlineStyle.h"

#include <cmath>

namespace kestrilo::RichTextCodec {

// One pass over the source, so the "&" of an entity just written is not escaped again. Quotes stay
// as they are, which suits element text but not an attribute value.
std::string escapeText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    return out;
}

namespace {

// A colour text inside style="…" must not end the attribute or add a declaration: quotes and
// brackets become entities, and ";" (which would split the style after decoding) is dropped.
std::string escapeColor(std::string_view color) {
    // The ";" that ends an entity does not split the style: parseAttributes decodes the value
    // before applyTagAttributes splits it.
    std::string out;
    for (char c : color) {
        if (c == ';') continue;
        if (c == '"') out += "&quot;";
        else if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    return out;
}

// "%g", except that the exponent form, which the reader's lengths cannot read, is written out with the
// same six significant digits.
std::string sizeText(double size) {
    if (std::isfinite(size) && size == std::trunc(size) && std::fabs(size) < 1e15) return NumberText::integer(int64_t(size));
    std::string text = NumberText::general(size, 6);
    if (!std::isfinite(size) || text.find('e') == std::string::npos) return text;
    // 0.00001234 prints as "1.234e-05"; its exponent is -5, so 10 decimals give "0.0000123400",
    // trimmed below to "0.00001234".
    const int exponent = int(std::floor(std::log10(std::fabs(size))));
    text = NumberText::fixed(size, std::max(5 - exponent, 0));
    // Without a point the zeros belong to the number: trimming them would turn 1000000000000000
    // into 1.
    if (text.find('.') == std::string::npos) return text;
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text;
}

}  // namespace

std::string plainText(const std::vector<TextLayout::FlatRun>& runs) {
    std::string out;
    for (const TextLayout::FlatRun& run : runs) out += run.text;
    return out;
}

// None means either that two runs differ or that there is no run besides breaks.
std::optional<TextLayout::RunStyle> uniformStyle(const std::vector<TextLayout::FlatRun>& runs) {
    std::optional<TextLayout::RunStyle> candidate;
    for (const TextLayout::FlatRun& run : runs) {
        if (run.text == "\n") continue;
        const TextLayout::RunStyle style{run.color, run.bold, run.italic, UnderlineStyle::normalized(run.underline),
                                         run.sizePt, run.script};
        if (!candidate) {
            candidate = style;
        } else if (!(*candidate == style)) {
            return std::nullopt;
        }
    }
    return candidate;
}

std::optional<double> uniformSizePt(const std::vector<TextLayout::FlatRun>& runs) {
    std::optional<double> first;
    for (const TextLayout::FlatRun& run : runs) {
        // Breaks have no size of their own, one or several (adjacent breaks of one style are one run).
        if (!run.text.empty() && run.text.find_first_not_of('\n') == std::string::npos) continue;
        // Sizes are measured against the first, not their neighbour, so 12, 12.008 and 12.016
        // share no size although each step is within 0.01.
        if (!first) first = run.sizePt;
        else if (!(std::fabs(run.sizePt - *first) <= 0.01)) return std::nullopt;
    }
    return first;
}

std::string runsToHtml(const std::vector<TextLayout::FlatRun>& runs) {
    std::vector<std::vector<TextLayout::FlatRun>> lines(1);
    for (const TextLayout::FlatRun& run : runs) {
        const std::string text = TextLayout::normalizeLineBreaks(run.text);
        size_t start = 0;
        for (bool first = true;; first = false) {
            const size_t lf = text.find('\n', start);
            if (!first) lines.emplace_back();
            std::string piece = text.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
            // An empty piece adds no span, but its line stays: "a\n\nb" becomes three lines and
            // keeps both breaks.
            if (!piece.empty()) {
                TextLayout::FlatRun part = run;
                part.text = std::move(piece);
                lines.back().push_back(std::move(part));
            }
            if (lf == std::string::npos) break;
            start = lf + 1;
        }
    }
    if (runs.empty()) return "";
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += "<br>";
        for (const TextLayout::FlatRun& run : lines[i]) {
            // Normal weight and style are written out because the reader starts from the model's
            // style, which may be bold or italic.
            std::string piece = "<span style=\"color:" + escapeColor(run.color) + ";font-weight:" +
                                (run.bold ? "bold" : "normal") + ";font-style:" + (run.italic ? "italic" : "normal") +
                                ";font-size:" + sizeText(run.sizePt) + "pt\">" + escapeText(run.text) + "</span>";
            if (const std::optional<std::string> key = UnderlineStyle::normalized(run.underline)) {
                piece = "<u data-us=\"" + *key + "\" style=\"" + UnderlineStyle::cssDecorationDeclaration(*key) + "\">" +
                        piece + "</u>";
            }
            if (run.script == "sup") piece = "<sup>" + piece + "</sup>";
            else if (run.script == "sub") piece = "<sub>" + piece + "</sub>";
            out += piece;
        }
    }
    return out;
}

}  // namespace kestrilo::RichTextCodec
