/*
 * Turns the HTML-like content of a layout text box into one JSON text annotation.
 * textBoxAnnotation drives the work: cleanStyledHtml unescapes and folds the content, font
 * elements far smaller than the largest size are dropped, and plainText strips the tags that are
 * left. Colour, bold and italic are read from the markup, not from the stripped text, so both
 * forms are kept side by side. The page's seenKeys and the running counter are the state shared
 * between boxes; both change only after the checks before them have passed.
 */
#include "flowjo_import/WspRichText.h"

#include "flowjo_import/WXNode.h"
#include "flowjo_import/WspRegex.h"
#include "foundation/NumberText.h"
#include "foundation/Regex.h"
#include "foundation/Unicode.h"

#include <algorithm>
#include <cmath>

namespace kestrilo::WspConvert {

namespace {

// 96 pixels over 72 points: 72 points give 96 pixels, and 10 points give 13.33, which
// pointsToPixels rounds to 13.
constexpr double kTextPointsToPixels = 1.3333333333333333;
constexpr double kLargestExactInteger = 9007199254740992.0;  // 2^53: every integer below is a double
// Group 1 takes whole digits only, so "font-size: 12.5" counts as 12.
constexpr std::string_view kFontSizePattern = "font-size:\\s*(\\d+)";

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Only ASCII digits count: \d also matches other scripts' digits, which do not read as a number.
std::optional<uint32_t> parseUInt32(std::string_view digits, uint32_t base) {
    // An empty run is rejected here, otherwise it would read as 0.
    if (digits.empty()) return std::nullopt;
    uint64_t value = 0;
    for (const char c : digits) {
        const int digit = hexDigit(c);
        if (digit < 0 || uint32_t(digit) >= base) return std::nullopt;
        value = value * base + uint64_t(digit);
        // Checking after each digit keeps the value below 2^32 before the next multiplication, so
        // the 64-bit accumulator cannot overflow however long the input is.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return uint32_t(value);
}

// A numeric reference becomes its scalar; one that names no scalar stays as written.
std::string numericReference(const std::vector<std::string>& groups, uint32_t base) {
    const auto value = groups.size() > 1 ? parseUInt32(groups[1], base) : std::nullopt;
    // Values above 0x10FFFF and the surrogates 0xD800 to 0xDFFF are not Unicode scalars. "&#65;"
    // becomes "A", while "&#xD800;" is returned whole from groups[0].
    if (!value || *value > 0x10FFFF || (*value >= 0xD800 && *value <= 0xDFFF)) return groups[0];
    std::string out;
    Unicode::appendUtf8(out, char32_t(*value));
    return out;
}

// A literal replaced ignoring case (through the converter's case-insensitive patterns; the literals
// here hold no pattern characters).
std::string replaceIgnoringCase(std::string_view text, std::string_view literal, std::string_view with) {
    return replaceMatches(text, literal, [&](const std::vector<std::string>&) { return std::string(with); });
}

// A pattern that respects case, applied directly rather than through the converter's functions.
std::string replaceRespectingCase(std::string_view text, std::string_view pattern, std::string_view with) {
    const auto regex = Regex::cached(pattern);
    if (!regex) return std::string(text);
    return regex->replaceAll(text, [&](const RegexMatch&) { return std::string(with); }).text;
}

// Scans left to right and resumes after each match in the source, so inserted text is not searched
// again. The literal must not be empty, or the position would stop advancing.
std::string replaceLiteral(std::string_view text, std::string_view literal, std::string_view with) {
    std::string out;
    size_t from = 0;
    for (size_t at = text.find(literal); at != std::string_view::npos; at = text.find(literal, from)) {
        out.append(text.substr(from, at - from)).append(with);
        from = at + literal.size();
    }
    out.append(text.substr(from));
    return out;
}

// Hexadecimal digits with an optional sign and nothing else.
std::optional<int64_t> parseSignedHex(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    const auto magnitude = parseUInt32(text, 16);
    if (!magnitude) return std::nullopt;
    // The magnitude fits 32 bits, so negating it as a 64-bit integer cannot overflow.
    return negative ? -int64_t(*magnitude) : int64_t(*magnitude);
}

std::string plainText(std::string_view markup) {
    // Closing paragraphs and line breaks become newlines before the general tag removal below;
    // after it their positions would be lost and the lines would run together.
    std::string text = replaceIgnoringCase(markup, "</p>", "\n");
    text = replaceIgnoringCase(text, "<br>", "\n");
    text = replaceIgnoringCase(text, "<br/>", "\n");
    text = replaceRespectingCase(text, "<[^>]+>", "");
    text = replaceRespectingCase(text, "[^\\S\\n]+", " ");
    // Blanks around newlines go before long newline runs are shortened, because a line holding
    // only a space would split the run. "a \n \n \n b" first becomes "a\n\n\nb" and then "a\n\nb".
    text = replaceRespectingCase(text, "[ \\t]*\\n[ \\t]*", "\n");
    text = replaceRespectingCase(text, "\\n{3,}", "\n\n");
    return std::string(Unicode::trimWhitespacesAndNewlines(text));
}

}  // namespace

int64_t roundedClamped(double value) {
    // NaN is tested first because clamping does not remove it, and converting NaN or an
    // out-of-range double to an integer is undefined.
    if (std::isnan(value)) return 0;
    return int64_t(std::round(std::clamp(value, -kLargestExactInteger, kLargestExactInteger)));
}

int64_t pointsToPixels(double points) { return roundedClamped(points * kTextPointsToPixels); }

// Binary search over the scalar boundaries, which works because a longer prefix never holds fewer
// characters. For "e", a two-byte combining accent and "x" with count 1, the boundaries are 1, 3
// and 4; the search ends with low at 2 and returns the first 3 bytes, keeping the accent with its
// letter. The result is a view into the text and must not outlive it.
std::string_view leadingCharacters(std::string_view text, int64_t count) {
    if (count <= 0) return {};
    if (Unicode::characterCount(text) <= count) return text;
    std::vector<size_t> boundaries;  // scalar starts after the first, then the end
    for (size_t pos = 0; pos < text.size();) {
        Unicode::nextScalar(text, pos);
        boundaries.push_back(pos);
    }
    // The longest prefix ending on a scalar boundary that holds at most `count` characters: the
    // first scalar of the next character would start one more.
    size_t low = 0, high = boundaries.size();  // boundaries[low - 1] fits; boundaries[high] does not
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        if (Unicode::characterCount(text.substr(0, boundaries[mid])) <= count)
            low = mid + 1;
        else
            high = mid;
    }
    return low == 0 ? std::string_view() : text.substr(0, boundaries[low - 1]);
}

std::string decodeHtmlEntities(std::string_view text) {
    std::string out = replaceMatches(text, "&#x([0-9a-fA-F]+);",
                                     [](const std::vector<std::string>& g) { return numericReference(g, 16); });
    out = replaceMatches(out, "&#(\\d+);", [](const std::vector<std::string>& g) { return numericReference(g, 10); });
    out = replaceIgnoringCase(out, "&lt;", "<");
    out = replaceIgnoringCase(out, "&gt;", ">");
    out = replaceIgnoringCase(out, "&quot;", "\"");
    out = replaceIgnoringCase(out, "&nbsp;", " ");
    // This comes last so that "&amp;lt;" yields "&lt;" from this call and not "<"; a second call
    // takes it the rest of the way.
    return replaceLiteral(out, "&amp;", "&");
}

std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // A "%" needs two characters after it, so a text ending in "%4" fails as a whole and no
        // partial result is returned.
        if (text.size() - i < 3) return std::nullopt;
        const int high = hexDigit(text[i + 1]), low = hexDigit(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(char(high * 16 + low));
        i += 2;
    }
    if (!Unicode::isValidUtf8(out)) return std::nullopt;
    return out;
}

// The pattern matches inputs whose quoted value starts with "%3C", an encoded "<". The decoded
// value serves only to choose between the sample name and nothing; it is not written to the
// output.
std::string replaceInputValues(std::string_view text, std::string_view sampleName) {
    const auto replace = [&](const std::vector<std::string>& groups) -> std::string {
        const std::string& raw = groups.size() > 1 ? groups[1] : groups[0];
        std::string value = raw;
        // A value that cannot be decoded keeps its raw text, which starts with "%3C" and so fails
        // the "<Anno" test below: its input is removed.
        if (auto decoded = percentDecoded(raw)) {
            std::replace(decoded->begin(), decoded->end(), '+', ' ');
            value = std::move(*decoded);
        }
        if (!containsOrMatches(value, "^<Anno\\b")) return {};
        std::string_view name = sampleName;
        if (name.ends_with(".fcs")) name.remove_suffix(4);
        return std::string(name);
    };
    return replaceMatches(text, "<input\\b[^>]*\\bvalue=\\x22(%3C[^\\x22]*)\\x22[^>]*/?>", replace);
}

std::string cleanStyledHtml(std::string_view content, std::string_view sampleName) {
    // Content can be escaped twice: "&amp;lt;p&amp;gt;" becomes "&lt;p&gt;" and then "<p>". The
    // patterns below need real tags.
    std::string text = decodeHtmlEntities(decodeHtmlEntities(content));
    text = replaceInputValues(text, sampleName);
    // Must follow the placeholder step, which would otherwise find its inputs already gone. An
    // input directly before a closing tag is left in place by the lookahead.
    text = removeMatches(text, "<input\\b[^>]*/?>(?!</)");
    // Source line breaks become spaces, so the newlines plainText later produces stand for
    // paragraph ends and break tags. Folding double spaces afterwards turns "a \n b" into "a b".
    text = replaceRespectingCase(text, "[\\r\\n\\t]+", " ");
    text = replaceRespectingCase(text, "  +", " ");
    return std::string(Unicode::trimWhitespaces(text));
}

std::optional<int64_t> firstFontSize(std::string_view text) {
    const auto groups = firstMatchGroups(text, kFontSizePattern);
    if (!groups || groups->size() < 2) return std::nullopt;
    return NumberText::parseInt64((*groups)[1]);
}

std::vector<int64_t> styledFontSizes(std::string_view markup) {
    std::vector<int64_t> sizes;
    const auto regex = cachedRegex(kFontSizePattern);
    if (!regex) return sizes;
    for (const RegexMatch& match : regex->allMatches(markup).matches)
        if (const auto size = NumberText::parseInt64(match.text(1))) sizes.push_back(*size);
    return sizes;
}

std::string smallFontFilter(const std::vector<std::string>& groups, int64_t maxSize) {
    if (groups.empty()) return {};
    if (groups.size() < 2) return groups[0];
    const auto size = firstFontSize(groups[1]);
    // Only a size in the opening tag counts, and the half is an integer division: with a largest
    // size of 13 the limit is 6, so size 6 stays and size 5 goes. An element without a size stays.
    if (size && *size < maxSize / 2) return {};
    return groups[0];
}

std::optional<std::string> styledTextFill(const WXNode& box) {
    const std::string fill = box.attr("fill");
    if (!fill.starts_with('#')) return std::nullopt;
    const std::string_view digits = std::string_view(fill).substr(1);
    const int64_t count = Unicode::characterCount(digits);
    if (count == 6) return fill;
    if (count != 8) return std::nullopt;
    // The eight-digit form carries alpha first: "#80FF0000" gives "#FF0000" and "#00FFFFFF" gives
    // nothing. Partial transparency is dropped, not blended.
    const std::string_view alpha = leadingCharacters(digits, 2);
    const auto alphaValue = parseSignedHex(alpha);
    if (alphaValue && *alphaValue == 0) return std::nullopt;  // fully transparent
    return "#" + std::string(digits.substr(alpha.size()));
}

std::optional<JSONValue::Object> textBoxAnnotation(const WXNode& box, std::string_view content,
                                                   TextBoxContext& page, int64_t& counter) {
    // The sample name is empty here, so annotation fields vanish from the text.
    std::string markup = cleanStyledHtml(content, "");
    const std::vector<int64_t> sizes = styledFontSizes(markup);
    const int64_t maxSize = sizes.empty() ? 0 : *std::max_element(sizes.begin(), sizes.end());
    // Text set at under half the largest size is FlowJo's hidden field text, not the box's own.
    if (maxSize >= 1 && std::any_of(sizes.begin(), sizes.end(), [&](int64_t s) { return s < maxSize / 2; }))
        markup = replaceMatches(markup, "(<font[^>]*>)([\\s\\S]*?)(</font>)",
                                [&](const std::vector<std::string>& g) { return smallFontFilter(g, maxSize); });

    const std::string text = plainText(markup);
    if (text.empty()) return std::nullopt;

    const double x = box.num("x"), y = box.num("y");
    // Boxes are compared on a grid of 6-pixel cells, widened by the page scale. At scale 1, x = 90
    // and x = 91 give 20 and 20.2 and share cell 20, while x = 93 gives 20.67 and lands in cell
    // 21.
    const double cell = 6 * page.scale;
    std::string key = NumberText::integer(roundedClamped(x * kTextPointsToPixels / cell));
    key += ',';
    key += NumberText::integer(roundedClamped(y * kTextPointsToPixels / cell));
    key += ',';
    key += leadingCharacters(text, 8);
    // The insert tests and records the key in one step. It comes after the empty-text check, so a
    // box without text does not claim a place.
    if (!page.seenKeys.insert(std::move(key)).second) return std::nullopt;

    std::string color = "#000000";
    if (const auto groups = firstMatchGroups(markup, "color\\s*[:=]\\s*[\\x22']?(#[0-9a-fA-F]{3,8})\\b");
        groups && groups->size() > 1)
        color = (*groups)[1];
    // Numeric weights count from 600 up. The tag test wants ">" or white space after "<b", so
    // "<br>" does not make the text bold; the italic test keeps out "<input" in the same way.
    const bool bold = containsOrMatches(markup, "font-weight\\s*:\\s*(bold|[6-9]\\d0)") ||
                      containsOrMatches(markup, "<b[>\\s]");
    const bool italic =
        containsOrMatches(markup, "font-style\\s*:\\s*italic") || containsOrMatches(markup, "<i[>\\s]");
    const auto fill = styledTextFill(box);

    // Lower bounds keep the box usable: a zero width becomes 1, a largest size of 4 becomes 6, and
    // markup without any size gets 14.
    JSONValue::Object annotation{
        {"id", "a" + NumberText::integer(counter)},
        {"type", "text"},
        {"x", pointsToPixels(x)},
        {"y", pointsToPixels(y)},
        {"w", std::max<int64_t>(1, pointsToPixels(box.num("width")))},
        {"autoWidth", true},
        {"fillColor", fill ? *fill : std::string("transparent")},
        {"html", nullptr},
        {"text", text},
        {"size", std::max<int64_t>(6, maxSize > 0 ? maxSize : 14)},
        {"color", std::move(color)},
        {"bold", bold},
        {"italic", italic},
        {"rotation", 0},
        {"textAlign", "left"},
    };
    ++counter;
    return annotation;
}

}  // namespace kestrilo::WspConvert
